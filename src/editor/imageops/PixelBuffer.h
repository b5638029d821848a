#pragma once
// New rasters for the image operations, checked against the picture limit. `Raster` starts every
// picture transparent (large ones in memory that is already zero, see common/Raster.h), so nothing
// here fills a raster before writing into it.
#include "common/Raster.h"

// A width × height raster of transparent black; empty when the size is not positive, beyond
// kMaxImagePixels, or the memory cannot be had.
Raster freshRaster(int width, int height);

// A private copy of `src` in a fresh raster (empty when it cannot be allocated).
Raster copyRaster(const Raster& src);

// The width × height window of `src` whose top-left is at (x, y) of `src` (either may be
// negative); what lies outside `src` is transparent. CropRaster's pixels, but empty (not 1 × 1)
// for a size that is not positive or beyond kMaxImagePixels.
Raster windowOf(const Raster& src, int x, int y, int width, int height);
