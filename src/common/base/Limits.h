#pragma once
// Sizes every part of the program agrees on. Toolkit-free, so the launcher shares them.

// The largest picture the program makes, grabs or reads: 2^28 pixels (16384 × 16384), 1 GiB at
// four bytes a pixel. Anything bigger is refused before its pixel memory is allocated; beyond
// this a single image is almost certainly a corrupt header or a hostile file.
constexpr long long kMaxImagePixels = 1LL << 28;
