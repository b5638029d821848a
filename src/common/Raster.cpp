#include "common/Raster.h"

#include "common/LargeBuffer.h"
#include "common/base/Limits.h"

#include <algorithm>
#include <cstring>

namespace {

bool SizeIsSane(int w, int h)
{
    return w > 0 && h > 0 && w <= kMaxRasterSide && h <= kMaxRasterSide && qint64(w) * h <= kMaxImagePixels;
}

// Pictures of a few megabytes and more live in a LargeBuffer (huge pages, already zero); smaller
// ones in QImage's own memory. Null when the memory cannot be had.
constexpr size_t kLargeBytes = size_t(4) << 20;

QImage allocate(int w, int h, uint32_t fill)
{
    const size_t bytes = size_t(w) * size_t(h) * 4;
    QImage image;
    if (bytes < kLargeBytes) {
        image = QImage(w, h, QImage::Format_ARGB32);
    } else {
        auto* buffer = new LargeBuffer(bytes);
        if (!buffer->data()) {
            delete buffer;
            return {};
        }
        image = QImage(buffer->data(), w, h, qsizetype(w) * 4, QImage::Format_ARGB32,
                       [](void* b) { delete static_cast<LargeBuffer*>(b); }, buffer);
        if (fill == 0)
            return image;
    }
    if (!image.isNull())
        image.fill(fill);
    return image;
}
}

Raster::Raster(int width, int height)
{
    if (SizeIsSane(width, height))
        image_ = allocate(width, height, 0u);
}

Raster::Raster(int width, int height, uint32_t fill)
{
    if (SizeIsSane(width, height))
        image_ = allocate(width, height, fill);
}

Raster Raster::fromQImage(const QImage& image)
{
    Raster r;
    if (image.isNull() || !SizeIsSane(image.width(), image.height()))
        return r;
    if (image.format() == QImage::Format_ARGB32)
        r.image_ = image;
    else
        r.image_ = image.convertToFormat(QImage::Format_ARGB32);
    // A 32-bit QImage always has a stride of width × 4 (rows are 4-byte aligned).
    Q_ASSERT(r.image_.isNull() || r.image_.bytesPerLine() == r.image_.width() * 4);
    if (r.image_.devicePixelRatio() != 1.0)
        r.image_.setDevicePixelRatio(1.0);
    return r;
}

Raster Raster::fromPixels(const uint32_t* pixels, int width, int height, int strideBytes)
{
    Raster r(width, height);
    if (r.isEmpty() || !pixels)
        return r;
    const auto* src = reinterpret_cast<const uchar*>(pixels);
    for (int y = 0; y < height; ++y)
        std::memcpy(r.mutableRow(y), src + size_t(y) * strideBytes, size_t(width) * 4);
    return r;
}

bool Raster::operator==(const Raster& other) const
{
    if (isEmpty() || other.isEmpty())
        return isEmpty() == other.isEmpty();
    if (width() != other.width() || height() != other.height())
        return false;
    return std::memcmp(pixels(), other.pixels(), pixelCount() * 4) == 0;
}

bool IsOpaque(const Raster& img)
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
