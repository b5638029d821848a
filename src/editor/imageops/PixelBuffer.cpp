#include "editor/imageops/PixelBuffer.h"

#include "common/base/Limits.h"

#include <algorithm>
#include <cstring>
#include <new>

Raster freshRaster(int width, int height)
{
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxImagePixels)
        return {};
    // Large rasters come from fresh huge-page mappings, which start zero: no fill pass.
    return Raster(width, height);
}

Raster copyRaster(const Raster& src)
{
    Raster out = freshRaster(src.width(), src.height());
    if (!out.isEmpty())
        std::memcpy(out.mutablePixels(), src.pixels(), src.pixelCount() * 4);
    return out;
}

Raster windowOf(const Raster& src, int x, int y, int width, int height)
{
    Raster out = freshRaster(width, height);
    if (out.isEmpty() || src.isEmpty())
        return out;
    // The overlap with the source, in 64 bits: the offsets may be far out.
    const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(x) + width, src.width());
    const int64_t y1 = std::min<int64_t>(int64_t(y) + height, src.height());
    if (x0 >= x1 || y0 >= y1)
        return out;
    uint32_t* dst = out.mutablePixels();
    for (int64_t sy = y0; sy < y1; ++sy)
        std::memcpy(dst + size_t(sy - y) * size_t(width) + size_t(x0 - x), src.row(int(sy)) + x0, size_t(x1 - x0) * 4);
    return out;
}

