#pragma once
// Sizes every part of the program agrees on. Toolkit-free, so the launcher shares them.
//
// Three limits bound a picture's size, each for its own reason, from the widest to the narrowest:
//  - kMaxImagePixels bounds memory: no picture has more pixels, whatever its shape.
//  - kMaxRasterSide bounds the shape of anything the program holds: long and thin pictures
//    (scrolling captures, strips of frames) may be far longer than wide within the pixel limit.
//  - kMaxImageSide bounds what the editor's operations make (resize, canvas size, effects that
//    grow the image): the sizes a user can type, small enough that a result can always be drawn,
//    undone and saved again.

// The largest picture the program makes, grabs or reads: 2^28 pixels (16384 × 16384), 1 GiB at
// four bytes a pixel. Anything bigger is refused before its pixel memory is allocated; beyond
// this a single image is almost certainly a corrupt header or a hostile file.
constexpr long long kMaxImagePixels = 1LL << 28;

// The longest side a picture (a Raster) may have: 131 072 pixels. A row is then at most 512 KiB
// and a side times four bytes stays far inside an int.
constexpr int kMaxRasterSide = 1 << 17;

// The longest side an editor operation may produce: 30 000 pixels.
constexpr int kMaxImageSide = 30000;

static_assert(kMaxImageSide <= kMaxRasterSide);
static_assert(1LL * kMaxImageSide * kMaxImageSide > kMaxImagePixels, "both bounds matter for editor operations");
