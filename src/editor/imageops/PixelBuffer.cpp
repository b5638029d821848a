/*
 * Allocates, copies and windows rasters, checking each size before any pixels are allocated.
 */
#include "editor/imageops/PixelBuffer.h"

#include "common/ImageFiles.h"
#include "common/base/Limits.h"

#include <algorithm>
#include <cstring>
#include <new>

Raster freshRaster(int width, int height)
{
    // Widened before multiplying: 65536 × 65536 is 2^32, which overflows a 32-bit int.
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxImagePixels)
        return {};
    return Raster(width, height);
}

Raster copyRaster(const Raster& src)
{
    Raster out = freshRaster(src.width(), src.height());
    // Empty when `src` is empty or allocation failed; there is then nothing to copy into.
    if (!out.isEmpty())
        std::memcpy(out.mutablePixels(), src.pixels(), src.pixelCount() * 4);
    return out;
}

Raster windowOf(const Raster& src, int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxImagePixels)
        return {};
    return CropRaster(src, x, y, width, height);
}

