#include "editor/imageops/PixelBuffer.h"

#include "common/base/Limits.h"
#include "common/png/BigBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
// Rasters from this size on are asked for in huge pages (a 1280 × 800 picture and up).
constexpr size_t kHugeFrom = size_t(4) << 20;
} // namespace

Raster freshRaster(int width, int height)
{
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxImagePixels)
        return {};
    // Huge pages come whole: a small picture would hold a 2 MiB page for a few bytes.
    const size_t bytes = size_t(width) * size_t(height) * 4;
    if (bytes < kHugeFrom)
        return Raster(width, height);
    auto* buffer = new (std::nothrow) BigBuffer;
    if (!buffer)
        return {};
    if (!buffer->reserve(bytes)) {
        delete buffer;
        return {};
    }
    // The QImage owns the buffer from here: its last holder releases it.
    QImage image(buffer->data(), width, height, width * 4, QImage::Format_ARGB32,
                 [](void* b) { delete static_cast<BigBuffer*>(b); }, buffer);
    if (image.isNull()) {
        delete buffer;
        return {};
    }
    return Raster::fromQImage(image);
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

bool isOpaque(const Raster& img)
{
    const uint32_t* p = img.pixels();
    const size_t n = img.pixelCount();
    // AND of the alpha bytes, in blocks so the loop vectorises and still stops early.
    constexpr size_t kBlock = 4096;
    for (size_t i = 0; i < n; i += kBlock) {
        uint32_t all = 0xFF000000u;
        for (size_t j = i, end = std::min(n, i + kBlock); j < end; ++j)
            all &= p[j];
        if ((all & 0xFF000000u) != 0xFF000000u)
            return false;
    }
    return true;
}
