#include "editor/imageops/ImageOps.h"

#include "common/ImageFiles.h"
#include "common/base/Limits.h"
#include "editor/model/Geometry.h"
#include "editor/model/Limits.h"
#include "editor/undo/History.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// The common ending of operations that move pixels: record the state before, install the new
// image and the objects moved with it. Selected pixels and a pending crop no longer mark the same
// place, so both go.
void replaceDocument(Editor& e, Raster image, std::vector<Obj> objects)
{
    pushUndo(e);
    setImage(e, MakeRasterPtr(std::move(image)));
    e.objects = std::move(objects);
    clearImageSelection(e);
    e.cropPending = false;
}

// Mapping far-away objects may carry them past the coordinate range every other part of the
// editor relies on.
void keepCoordinatesInRange(Obj& o)
{
    auto clamp = [](float& v) {
        if (std::isfinite(v))
            v = std::clamp(v, -kMaxCoordinate, kMaxCoordinate);
    };
    for (float* v : {&o.x1, &o.y1, &o.x2, &o.y2, &o.cx, &o.cy})
        clamp(*v);
    for (ObjPoint& p : o.points) {
        clamp(p.x);
        clamp(p.y);
    }
}

bool validRotation(int op) { return op >= 0 && op < kRotationCount; }

Status outOfMemory(const char* what)
{
    return Status::Fail(QStringLiteral("There is not enough memory to %1.").arg(QLatin1String(what)));
}

} // namespace

// ---- Rotate and flip ----------------------------------------------------------------------------

Raster rotateRaster(const Raster& src, int operation)
{
    if (src.isEmpty() || !validRotation(operation))
        return {};
    const int w = src.width(), h = src.height();
    const bool swap = operation == Rotation::Left || operation == Rotation::Right;
    Raster out(swap ? h : w, swap ? w : h);
    if (out.isEmpty())
        return out;
    const size_t ow = size_t(out.width());
    uint32_t* dst = out.mutablePixels();
    if (!dst)
        return {};
    switch (operation) {
    case Rotation::Left:
    case Rotation::Right: {
        // Square tiles keep both the rows read and the columns written in cache.
        constexpr int kTile = 64;
        const bool left = operation == Rotation::Left;
        for (int ty = 0; ty < h; ty += kTile) {
            const int yEnd = std::min(h, ty + kTile);
            for (int tx = 0; tx < w; tx += kTile) {
                const int xEnd = std::min(w, tx + kTile);
                for (int y = ty; y < yEnd; ++y) {
                    const uint32_t* s = src.row(y);
                    if (left) {
                        for (int x = tx; x < xEnd; ++x)
                            dst[size_t(w - 1 - x) * ow + size_t(y)] = s[x];
                    } else {
                        for (int x = tx; x < xEnd; ++x)
                            dst[size_t(x) * ow + size_t(h - 1 - y)] = s[x];
                    }
                }
            }
        }
        break;
    }
    case Rotation::Half:
    case Rotation::FlipHorizontal:
        for (int y = 0; y < h; ++y) {
            const uint32_t* s = src.row(y);
            uint32_t* d = dst + size_t(operation == Rotation::Half ? h - 1 - y : y) * ow;
            std::reverse_copy(s, s + w, d);
        }
        break;
    case Rotation::FlipVertical:
        for (int y = 0; y < h; ++y)
            std::memcpy(dst + size_t(h - 1 - y) * ow, src.row(y), size_t(w) * 4);
        break;
    }
    return out;
}

QPointF rotatePoint(QPointF p, int operation, int oldWidth, int oldHeight)
{
    const double w = oldWidth, h = oldHeight;
    switch (operation) {
    case Rotation::Left: return {p.y(), w - p.x()};
    case Rotation::Right: return {h - p.y(), p.x()};
    case Rotation::Half: return {w - p.x(), h - p.y()};
    case Rotation::FlipHorizontal: return {w - p.x(), p.y()};
    case Rotation::FlipVertical: return {p.x(), h - p.y()};
    default: return p;
    }
}

Status rotateDoc(Editor& e, int operation)
{
    if (!validRotation(operation))
        return Status::Fail(QStringLiteral("Unknown rotation %1.").arg(operation));
    if (!e.image || e.image->isEmpty())
        return Status::Fail(QStringLiteral("The document has no image."));
    Raster rotated = rotateRaster(*e.image, operation);
    if (rotated.isEmpty())
        return outOfMemory("rotate the image");

    const int w = e.image->width(), h = e.image->height();
    std::vector<Obj> objects = e.objects;
    for (Obj& o : objects) {
        transform(o, [&](QPointF p) { return rotatePoint(p, operation, w, h); });
        keepCoordinatesInRange(o);
        o.blurCache.reset();
        if (o.kind == Kind::Image && o.image && !o.image->isEmpty()) {
            Raster picture = rotateRaster(*o.image, operation);
            if (picture.isEmpty())
                return outOfMemory("rotate the pictures in the document");
            o.image = MakeRasterPtr(std::move(picture));
        }
    }

    replaceDocument(e, std::move(rotated), std::move(objects));
    return Status::Ok();
}

// ---- Crop ---------------------------------------------------------------------------------------

Status cropTo(Editor& e, const QRectF& rect)
{
    if (!e.image || e.image->isEmpty())
        return Status::Fail(QStringLiteral("The document has no image."));
    const double x = rect.x(), y = rect.y(), rw = rect.width(), rh = rect.height();
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(rw) || !std::isfinite(rh))
        return Status::Fail(QStringLiteral("The crop area is not a valid rectangle."));
    const double aw = std::round(std::abs(rw)), ah = std::round(std::abs(rh));
    if (aw < 2 || ah < 2)
        return Status::Fail(QStringLiteral("The crop area is smaller than 2 × 2 pixels."));
    if (aw > kMaxImageSide || ah > kMaxImageSide || aw * ah > double(kMaxImagePixels))
        return Status::Fail(QStringLiteral("The crop area is too large: at most %1 pixels a side and %2 million pixels.")
                                .arg(kMaxImageSide).arg(kMaxImagePixels / 1000000));
    const int cw = int(aw), ch = int(ah);
    const double left = std::floor(std::min(x, x + rw)), top = std::floor(std::min(y, y + rh));
    const int iw = e.image->width(), ih = e.image->height();
    if (left >= iw || top >= ih || left + cw <= 0 || top + ch <= 0)
        return Status::Fail(QStringLiteral("The crop area lies outside the image."));

    // Overlapping the image bounds left and top to (−30000, image size), well inside int.
    Raster cropped = CropRaster(*e.image, int(left), int(top), cw, ch);
    if (cropped.isEmpty() || cropped.width() != cw || cropped.height() != ch)
        return outOfMemory("crop the image");

    std::vector<Obj> objects = e.objects;
    for (Obj& o : objects) {
        move(o, float(-left), float(-top));
        keepCoordinatesInRange(o);
    }

    replaceDocument(e, std::move(cropped), std::move(objects));
    return Status::Ok();
}

Status replaceImage(Editor& e, Raster image, int dx, int dy)
{
    if (image.isEmpty())
        return Status::Fail(QStringLiteral("The new image is empty."));
    if (image.width() > kMaxImageSide || image.height() > kMaxImageSide
        || int64_t(image.width()) * image.height() > kMaxImagePixels)
        return Status::Fail(QStringLiteral("The new image would be too large."));
    std::vector<Obj> objects = e.objects;
    if (dx != 0 || dy != 0) {
        for (Obj& o : objects) {
            move(o, float(dx), float(dy));
            keepCoordinatesInRange(o);
        }
    }
    replaceDocument(e, std::move(image), std::move(objects));
    return Status::Ok();
}

// ---- Colour filters -----------------------------------------------------------------------------

namespace {

inline int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline uint32_t argb(uint32_t a, int r, int g, int b)
{
    return a << 24 | uint32_t(clamp255(r)) << 16 | uint32_t(clamp255(g)) << 8 | uint32_t(clamp255(b));
}
inline int red(uint32_t p) { return int(p >> 16 & 0xFF); }
inline int green(uint32_t p) { return int(p >> 8 & 0xFF); }
inline int blue(uint32_t p) { return int(p & 0xFF); }
inline int luma(int r, int g, int b) { return (299 * r + 587 * g + 114 * b) / 1000; }

// The filters that treat every colour channel alike, as a table of their 256 results.
std::array<uint8_t, 256> channelTable(int filter)
{
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        int v = c;
        switch (filter) {
        case Filter::Invert: v = 255 - c; break;
        case Filter::Brighten: v = c + 22; break;
        case Filter::Darken: v = c - 22; break;
        // Integer division truncates toward zero, as C++ does.
        case Filter::MoreContrast: v = (12 * c - 1536) / 10 + 128; break;
        case Filter::LessContrast: v = (5 * c - 640) / 6 + 128; break;
        }
        t[size_t(c)] = uint8_t(clamp255(v));
    }
    return t;
}

void sharpen(const Raster& src, Raster& dst)
{
    const int w = src.width(), h = src.height();
    for (int y = 1; y + 1 < h; ++y) {
        const uint32_t* up = src.row(y - 1);
        const uint32_t* mid = src.row(y);
        const uint32_t* down = src.row(y + 1);
        uint32_t* out = dst.mutableRow(y);
        for (int x = 1; x + 1 < w; ++x) {
            const uint32_t c = mid[x], l = mid[x - 1], r = mid[x + 1], t = up[x], b = down[x];
            auto ch = [&](int (*f)(uint32_t)) { return 5 * f(c) - f(l) - f(r) - f(t) - f(b); };
            out[x] = argb(c >> 24, ch(red), ch(green), ch(blue));
        }
    }
}

} // namespace

bool applyColourFilter(Raster& img, int filter)
{
    if (filter < 0 || filter >= kFilterCount)
        return false;
    if (img.isEmpty())
        return true;
    if (filter == Filter::Sharpen) {
        const Raster source = img;   // shares the unfiltered pixels; img detaches on its first write
        if (!img.mutablePixels())
            return false;
        sharpen(source, img);
        return true;
    }
    uint32_t* p = img.mutablePixels();
    if (!p)
        return false;
    const size_t n = img.pixelCount();
    switch (filter) {
    case Filter::Grayscale:
        for (size_t i = 0; i < n; ++i) {
            const int l = luma(red(p[i]), green(p[i]), blue(p[i]));
            p[i] = argb(p[i] >> 24, l, l, l);
        }
        break;
    case Filter::Sepia:
        for (size_t i = 0; i < n; ++i) {
            const int r = red(p[i]), g = green(p[i]), b = blue(p[i]);
            p[i] = argb(p[i] >> 24, (393 * r + 769 * g + 189 * b) / 1000, (349 * r + 686 * g + 168 * b) / 1000,
                        (272 * r + 534 * g + 131 * b) / 1000);
        }
        break;
    case Filter::Saturate:
        for (size_t i = 0; i < n; ++i) {
            const int r = red(p[i]), g = green(p[i]), b = blue(p[i]);
            const int l = luma(r, g, b);
            p[i] = argb(p[i] >> 24, l + (r - l) * 135 / 100, l + (g - l) * 135 / 100, l + (b - l) * 135 / 100);
        }
        break;
    default: {
        const std::array<uint8_t, 256> t = channelTable(filter);
        for (size_t i = 0; i < n; ++i)
            p[i] = (p[i] & 0xFF000000u) | uint32_t(t[size_t(red(p[i]))]) << 16
                 | uint32_t(t[size_t(green(p[i]))]) << 8 | t[size_t(blue(p[i]))];
        break;
    }
    }
    return true;
}

Status colourFilter(Editor& e, int filter)
{
    if (filter < 0 || filter >= kFilterCount)
        return Status::Fail(QStringLiteral("Unknown colour filter %1.").arg(filter));
    if (!e.image || e.image->isEmpty())
        return Status::Fail(QStringLiteral("The document has no image."));
    Raster filtered = *e.image;
    if (!applyColourFilter(filtered, filter))
        return outOfMemory("filter the image");
    if (e.hasImageSelection && e.selectionMask.size() == e.image->pixelCount()) {
        // Filtered as a whole (Sharpen reads across the selection's edge), kept only where selected.
        Raster result = *e.image;
        uint32_t* out = result.mutablePixels();
        if (!out)
            return outOfMemory("filter the image");
        const uint32_t* in = filtered.pixels();
        const uint8_t* mask = e.selectionMask.data();
        for (size_t i = 0, n = result.pixelCount(); i < n; ++i)
            if (mask[i])
                out[i] = in[i];
        filtered = std::move(result);
    }
    pushUndo(e);
    setImage(e, MakeRasterPtr(std::move(filtered)));
    return Status::Ok();
}

// ---- Similar colours and fill -------------------------------------------------------------------

std::vector<uint8_t> similarMask(const Raster& img, int x, int y, int tolerance, bool contiguous)
{
    if (img.isEmpty())
        return {};
    const int w = img.width(), h = img.height();
    std::vector<uint8_t> mask(img.pixelCount(), 0);
    if (x < 0 || y < 0 || x >= w || y >= h)
        return mask;
    const int limit = std::clamp(tolerance, 0, 100) * 255 / 100;
    const uint32_t ref = img.pixel(x, y);
    const uint32_t* px = img.pixels();
    auto matches = [ref, limit](uint32_t p) {
        for (int shift = 0; shift < 32; shift += 8) {
            const int d = int(p >> shift & 0xFF) - int(ref >> shift & 0xFF);
            if (d > limit || d < -limit)
                return false;
        }
        return true;
    };
    if (!contiguous) {
        for (size_t i = 0, n = img.pixelCount(); i < n; ++i)
            mask[i] = matches(px[i]) ? 1 : 0;
        return mask;
    }

    // Scan-line fill: every span is marked once, and each marked span pushes one seed per run of
    // open pixels next to it, so the work stays in proportion to the image.
    std::vector<int32_t> seeds;
    seeds.push_back(int32_t(size_t(y) * size_t(w) + size_t(x)));
    auto open = [&](size_t i) { return !mask[i] && matches(px[i]); };
    while (!seeds.empty()) {
        const size_t s = size_t(seeds.back());
        seeds.pop_back();
        if (!open(s))
            continue;
        const int sy = int(s / size_t(w));
        const size_t rowStart = size_t(sy) * size_t(w);
        int left = int(s - rowStart), right = left;
        while (left > 0 && open(rowStart + size_t(left - 1)))
            --left;
        while (right + 1 < w && open(rowStart + size_t(right + 1)))
            ++right;
        std::fill(mask.begin() + ptrdiff_t(rowStart + size_t(left)), mask.begin() + ptrdiff_t(rowStart + size_t(right) + 1), 1);
        for (int ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= h)
                continue;
            const size_t nRow = size_t(ny) * size_t(w);
            bool inRun = false;
            for (int nx = left; nx <= right; ++nx) {
                const bool o = open(nRow + size_t(nx));
                if (o && !inRun)
                    seeds.push_back(int32_t(nRow + size_t(nx)));
                inRun = o;
            }
        }
    }
    return mask;
}

std::vector<uint8_t> selectSimilar(const Editor& e, int x, int y, int tolerance, bool contiguous)
{
    if (!e.image)
        return {};
    return similarMask(*e.image, x, y, tolerance, contiguous);
}

Status floodFill(Editor& e, int x, int y, uint32_t colour, int tolerance)
{
    if (!e.image || e.image->isEmpty())
        return Status::Fail(QStringLiteral("The document has no image."));
    const int w = e.image->width(), h = e.image->height();
    if (x < 0 || y < 0 || x >= w || y >= h)
        return Status::Fail(QStringLiteral("The point lies outside the image."));
    const size_t at = size_t(y) * size_t(w) + size_t(x);
    const bool inSelection = e.hasImageSelection && e.selectionMask.size() == e.image->pixelCount()
                             && e.selectionMask[at];
    const std::vector<uint8_t> wand = inSelection ? std::vector<uint8_t>{} : similarMask(*e.image, x, y, tolerance, true);
    const std::vector<uint8_t>& region = inSelection ? e.selectionMask : wand;
    Raster filled = *e.image;
    uint32_t* out = filled.mutablePixels();
    if (!out || region.size() != filled.pixelCount())
        return outOfMemory("fill the image");
    for (size_t i = 0, n = region.size(); i < n; ++i)
        if (region[i])
            out[i] = colour;
    pushUndo(e);
    setImage(e, MakeRasterPtr(std::move(filled)));
    return Status::Ok();
}
