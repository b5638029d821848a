#pragma once
// Animated GIF89a writer with a fixed 256-colour palette, 4×4 ordered dithering, frame
// differencing against the picture shown so far, and its own LZW coder. Self-contained and
// stateless: safe to call from any thread, one call per file.
#include "common/Raster.h"
#include "common/Status.h"

#include <QString>
#include <cstdint>
#include <vector>

class QIODevice;

// One picture of an animation. Pixels are 0xAARRGGBB; a pixel is opaque when its alpha is 128
// or more, otherwise it is written as transparent. The first frame sets the canvas size; later
// frames are laid at the canvas's top-left corner, padded with transparent cells or cropped.
struct GifFrame {
    Raster image;

    int width() const { return image.isEmpty() ? 0 : image.width(); }
    int height() const { return image.isEmpty() ? 0 : image.height(); }
};

// Delays are in hundredths of a second, one per frame in frame order. A frame without an entry
// shows for 10; negative entries are written as 0 and values above 65535 as 65535.
constexpr int32_t kGifDefaultDelay = 10;

// The fixed palette shared by every file: 0..251 a 6×7×6 colour cube (index = 42·r + 6·g + b),
// 252/253/254 the greys 64/128/192, 255 black, which is also every frame's transparent index.
constexpr int kGifTransparentIndex = 255;
// Red, green, blue of palette entry `index`, as 0xFFRRGGBB.
uint32_t GifPaletteColor(int index);

// Writes the animation to `path`, through a temporary file in the same folder that replaces the
// target only once every byte is written and flushed. Returns false, leaving any existing file
// untouched and no new file behind, when the list is empty, the first frame is empty, the
// canvas exceeds 65535 in either direction, the target is not a regular file, or any write,
// flush or rename fails (a full disk included).
bool WriteGif(const QString& path, const std::vector<GifFrame>& frames, const std::vector<int32_t>& delays);
// The same with the reason for a failure.
Status SaveGif(const QString& path, const std::vector<GifFrame>& frames, const std::vector<int32_t>& delays);
// Encodes to an open device, checking every write. Nothing is written when the input is refused.
Status EncodeGif(QIODevice& out, const std::vector<GifFrame>& frames, const std::vector<int32_t>& delays);

// A still picture as a one-frame GIF (delay 0): the ".gif" writer for SaveImageFile.
Status WriteGifFile(const QString& path, const Raster& single);
// Registers WriteGifFile with SetGifFileWriter. Call once at start-up (tests too).
void InstallGifFileWriter();
