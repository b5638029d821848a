#pragma once
// The program's pixel buffer: width × height 32-bit pixels 0xAARRGGBB, straight alpha, row-major,
// top row first, stride exactly width × 4 bytes.
//
// Storage is a QImage in Format_ARGB32, whose memory layout is exactly this one. QImage is
// reference counted and copies on write, so copying a Raster is cheap and shares pixels, and
// mutablePixels() detaches before anything is changed. toQImage()/fromQImage() hand the same
// pixel memory across without a copy.
#include "common/base/Limits.h"

#include <QImage>
#include <cstdint>
#include <memory>

// A Raster's sides are at most kMaxRasterSide and its pixels at most kMaxImagePixels (Limits.h).

class Raster {
public:
    Raster() = default;
    // A width × height raster of transparent black. Sizes that are not positive, or too large to
    // allocate, give an empty raster (check isEmpty()).
    Raster(int width, int height);
    Raster(int width, int height, uint32_t fill);

    // Shares the image's pixels when it is already ARGB32; converts otherwise.
    static Raster fromQImage(const QImage& image);
    // Copies pixels from a caller buffer with the given stride in bytes.
    static Raster fromPixels(const uint32_t* pixels, int width, int height, int strideBytes);

    // A QImage over the same pixels (Format_ARGB32), shared with this raster.
    QImage toQImage() const { return image_; }

    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    bool isEmpty() const { return image_.isNull() || image_.width() <= 0 || image_.height() <= 0; }
    size_t pixelCount() const { return size_t(width()) * size_t(height()); }

    const uint32_t* pixels() const { return reinterpret_cast<const uint32_t*>(image_.constBits()); }
    const uint32_t* row(int y) const { return reinterpret_cast<const uint32_t*>(image_.constScanLine(y)); }
    uint32_t pixel(int x, int y) const { return row(y)[x]; }

    // Detaches from any other holder first, so the change is private to this raster.
    uint32_t* mutablePixels() { return reinterpret_cast<uint32_t*>(image_.bits()); }
    uint32_t* mutableRow(int y) { return reinterpret_cast<uint32_t*>(image_.scanLine(y)); }
    void setPixel(int x, int y, uint32_t argb) { mutableRow(y)[x] = argb; }

    // True when both rasters share the same pixel memory.
    bool sharesWith(const Raster& other) const { return !isEmpty() && pixels() == other.pixels(); }
    bool operator==(const Raster& other) const;

private:
    QImage image_;
};

// True when every pixel's alpha is 255.
bool IsOpaque(const Raster& img);

using RasterPtr = std::shared_ptr<const Raster>;

inline RasterPtr MakeRasterPtr(Raster r) { return std::make_shared<const Raster>(std::move(r)); }
