#include "editor/imageops/ImageOps.h"

#include "editor/imageops/EdgePattern.h"
#include "editor/imageops/PixelBuffer.h"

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
void replaceDocument(Document& e, Raster image, std::vector<Obj> objects)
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
    Raster out = freshRaster(swap ? h : w, swap ? w : h);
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
            // A plain loop: the vectoriser reverses whole registers.
            for (int x = 0; x < w; ++x)
                d[x] = s[w - 1 - x];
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

Status rotateDoc(Document& e, int operation)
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

Status cropTo(Document& e, const QRectF& rect)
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
    Raster cropped = windowOf(*e.image, int(left), int(top), cw, ch);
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

Status replaceImage(Document& e, Raster image, int dx, int dy)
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

// ---- Auto trim ----------------------------------------------------------------------------------

QRect trimRect(const Raster& img)
{
    if (img.isEmpty())
        return {};
    const int w = img.width(), h = img.height();
    const uint32_t ref = img.pixel(0, 0);
    // Per channel: |c − ref| < 8.
    auto matches = [ref](uint32_t p) {
        for (int shift = 0; shift < 32; shift += 8) {
            const int d = int(p >> shift & 0xFF) - int(ref >> shift & 0xFF);
            if (d >= 8 || d <= -8)
                return false;
        }
        return true;
    };
    auto rowMatches = [&](int y, int x0, int x1) {
        const uint32_t* r = img.row(y);
        for (int x = x0; x < x1; ++x)
            if (!matches(r[x]))
                return false;
        return true;
    };
    int top = 0, bottom = h;
    while (top < bottom && rowMatches(top, 0, w))
        ++top;
    if (top == bottom)
        return {};
    while (bottom > top && rowMatches(bottom - 1, 0, w))
        --bottom;
    // Columns, looking only at the rows that remain: left and right move in together row by row,
    // so each row is read along its length once.
    int left = w, right = 0;
    for (int y = top; y < bottom; ++y) {
        const uint32_t* r = img.row(y);
        int x = 0;
        while (x < left && matches(r[x]))
            ++x;
        left = std::min(left, x);
        int xr = w;
        while (xr > right && matches(r[xr - 1]))
            --xr;
        right = std::max(right, xr);
    }
    return QRect(left, top, right - left, bottom - top);
}

Status autoTrim(Document& e)
{
    if (!e.image || e.image->isEmpty())
        return Status::Fail(QStringLiteral("The document has no image."));
    const QRect keep = trimRect(*e.image);
    if (keep == QRect(0, 0, e.image->width(), e.image->height()))
        return Status::Fail(QStringLiteral("There is no border to trim."));
    if (keep.width() < 2 || keep.height() < 2)
        return Status::Fail(QStringLiteral("Trimming would leave less than 2 × 2 pixels."));
    return cropTo(e, QRectF(keep));
}

// ---- Resize, canvas size, canvas colour ---------------------------------------------------------

qint64 maxDocumentPixels() { return std::min<qint64>(kMaxImagePixels, ImageDecodeBudget()); }

namespace {

// A side of a new image, and the whole of it, within what an operation may produce.
Status checkNewSize(qint64 w, qint64 h)
{
    if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide)
        return Status::Fail(QStringLiteral("Width and height must be between 1 and %1 pixels.").arg(kMaxImageSide));
    if (w * h > maxDocumentPixels())
        return Status::Fail(QStringLiteral("%1 × %2 pixels is more than this computer can edit (at most %3 million pixels).")
                                .arg(w).arg(h).arg(maxDocumentPixels() / 1000000));
    return Status::Ok();
}

// ResizeRaster's pixels. An opaque image is scaled as RGB32 straight from its own memory, which
// spares the conversions to premultiplied alpha and back (each a pass over the whole picture);
// with every alpha 255 premultiplying changes nothing, so the result is the same.
Raster resizePixels(const Raster& src, int w, int h)
{
    if (!IsOpaque(src))
        return ResizeRaster(src, w, h);
    const QImage view(reinterpret_cast<const uchar*>(src.pixels()), src.width(), src.height(), src.width() * 4,
                      QImage::Format_RGB32);
    QImage scaled = view.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull() || scaled.format() != QImage::Format_RGB32 || !scaled.reinterpretAsFormat(QImage::Format_ARGB32))
        return ResizeRaster(src, w, h);
    return Raster::fromQImage(scaled);
}

} // namespace

Result<QSize> resizeOutcome(QSize current, QSize entered, bool keepProportions)
{
    QSize out = entered;
    if (keepProportions && current.width() > 0 && current.height() > 0) {
        // In doubles: the entries may be anything the prompt's fields accept.
        if (entered.width() != current.width())
            out.setHeight(int(std::clamp(std::round(double(current.height()) * entered.width() / current.width()),
                                         -1.0, kMaxImageSide + 1.0)));
        else if (entered.height() != current.height())
            out.setWidth(int(std::clamp(std::round(double(current.width()) * entered.height() / current.height()),
                                        -1.0, kMaxImageSide + 1.0)));
        else
            return Result<QSize>::Fail(QStringLiteral("The size did not change."));
    }
    if (out == current)
        return Result<QSize>::Fail(QStringLiteral("The size did not change."));
    if (out.width() < 1 || out.height() < 1 || out.width() > kMaxImageSide || out.height() > kMaxImageSide)
        return Result<QSize>::Fail(QStringLiteral("Width and height must be between 1 and %1 pixels.").arg(kMaxImageSide));
    return Result<QSize>::Ok(out);
}

Status scaleImage(Document& e, int newWidth, int newHeight)
{
    if (!e.image || e.image->isEmpty())
        return Status::Fail(QStringLiteral("The document has no image."));
    if (Status s = checkNewSize(newWidth, newHeight); !s)
        return s;
    const int w = e.image->width(), h = e.image->height();
    if (newWidth == w && newHeight == h)
        return Status::Fail(QStringLiteral("The size did not change."));
    Raster scaled = resizePixels(*e.image, newWidth, newHeight);
    if (scaled.isEmpty() || scaled.width() != newWidth || scaled.height() != newHeight)
        return outOfMemory("resize the image");

    const double sx = double(newWidth) / w, sy = double(newHeight) / h, g = std::sqrt(sx * sy);
    std::vector<Obj> objects = e.objects;
    for (Obj& o : objects) {
        transform(o, [sx, sy](QPointF p) { return QPointF(p.x() * sx, p.y() * sy); });
        o.width = float(o.width * g);
        o.fontSize = float(o.fontSize * g);
        o.blurCache.reset();
        // Widths and font sizes stay within what the renderer accepts, as coordinates do.
        clampToLimits(o);
    }
    replaceDocument(e, std::move(scaled), std::move(objects));
    return Status::Ok();
}

QPoint canvasOffset(QSize oldSize, QSize newSize, int anchor)
{
    // Integer division truncating toward zero, as for every division here.
    const int cx = (newSize.width() - oldSize.width()) / 2, cy = (newSize.height() - oldSize.height()) / 2;
    switch (anchor) {
    case CanvasAnchor::TopLeft: return {0, 0};
    case CanvasAnchor::Top: return {cx, 0};
    case CanvasAnchor::Left: return {0, cy};
    default: return {cx, cy};
    }
}

Status resizeCanvas(Document& e, int newWidth, int newHeight, int anchor)
{
    if (!e.image || e.image->isEmpty())
        return Status::Fail(QStringLiteral("The document has no image."));
    if (anchor < 0 || anchor >= kCanvasAnchorCount)
        return Status::Fail(QStringLiteral("Unknown canvas anchor %1.").arg(anchor));
    if (Status s = checkNewSize(newWidth, newHeight); !s)
        return s;
    const QSize oldSize(e.image->width(), e.image->height()), newSize(newWidth, newHeight);
    if (newSize == oldSize)
        return Status::Fail(QStringLiteral("The size did not change."));
    const QPoint d = canvasOffset(oldSize, newSize, anchor);
    Raster canvas = windowOf(*e.image, -d.x(), -d.y(), newWidth, newHeight);
    if (canvas.isEmpty() || canvas.width() != newWidth || canvas.height() != newHeight)
        return outOfMemory("change the canvas size");
    return replaceImage(e, std::move(canvas), d.x(), d.y());
}

QRect canvasToFit(const Document& e)
{
    if (!e.image || e.image->isEmpty())
        return {};
    double left = 0, top = 0, right = e.image->width(), bottom = e.image->height();
    for (const Obj& o : e.objects) {
        if (o.kind == Kind::Blur || o.kind == Kind::Spotlight)
            continue;
        const QRectF p = paintBounds(o);
        if (p.isEmpty() || !std::isfinite(p.left()) || !std::isfinite(p.top()) || !std::isfinite(p.right())
            || !std::isfinite(p.bottom()))
            continue;
        left = std::min(left, p.left());
        top = std::min(top, p.top());
        right = std::max(right, p.right());
        bottom = std::max(bottom, p.bottom());
    }
    // Coordinates are kept within ±kMaxCoordinate, but bounds add margins: stay well inside int.
    auto toInt = [](double v) { return int(std::clamp(v, -1.0e9, 1.0e9)); };
    const int l = toInt(std::floor(left)), t = toInt(std::floor(top));
    return QRect(QPoint(l, t), QPoint(toInt(std::ceil(right)) - 1, toInt(std::ceil(bottom)) - 1));
}

Status expandCanvasToFit(Document& e)
{
    if (!e.image || e.image->isEmpty())
        return Status::Fail(QStringLiteral("The document has no image."));
    const QRect fit = canvasToFit(e);
    if (fit == QRect(0, 0, e.image->width(), e.image->height()))
        return Status::Fail(QStringLiteral("Every object already lies on the canvas."));
    if (Status s = checkNewSize(fit.width(), fit.height()); !s)
        return s;
    Raster canvas = windowOf(*e.image, fit.left(), fit.top(), fit.width(), fit.height());
    if (canvas.isEmpty() || canvas.width() != fit.width() || canvas.height() != fit.height())
        return outOfMemory("expand the canvas");
    return replaceImage(e, std::move(canvas), -fit.left(), -fit.top());
}

Status canvasColour(Document& e, uint32_t argb)
{
    if (!e.image || e.image->isEmpty())
        return Status::Fail(QStringLiteral("The document has no image."));
    const Raster& src = *e.image;
    // An opaque image stays as it is, shared with the undo record.
    Raster filled = IsOpaque(src) ? src : freshRaster(src.width(), src.height());
    if (filled.isEmpty())
        return outOfMemory("fill the transparent areas");
    if (!filled.sharesWith(src)) {
        const uint32_t br = argb >> 16 & 0xFF, bg = argb >> 8 & 0xFF, bb = argb & 0xFF;
        const uint32_t* in = src.pixels();
        uint32_t* out = filled.mutablePixels();
        for (size_t i = 0, n = src.pixelCount(); i < n; ++i) {
            const uint32_t p = in[i], a = p >> 24;
            const uint32_t r = (p >> 16 & 0xFF) * a / 255 + br * (255 - a) / 255;
            const uint32_t g = (p >> 8 & 0xFF) * a / 255 + bg * (255 - a) / 255;
            const uint32_t b = (p & 0xFF) * a / 255 + bb * (255 - a) / 255;
            out[i] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
    pushUndo(e);
    setImage(e, MakeRasterPtr(std::move(filled)));
    return Status::Ok();
}

// ---- Cut out ------------------------------------------------------------------------------------

namespace {

// Where the seam runs at position i along it, relative to the strip's start.
double seamOffset(int edge, int i)
{
    switch (edge) {
    case CutEdge::Wave: return 5 * wavePattern(i);
    case CutEdge::Sawtooth: return 5 * sawtoothPattern(i);
    default: return 0;
    }
}

// The first index at or past the seam s among 0 … size − 1 (indices below it keep their pixels).
int seamSplit(double s, int size) { return int(std::clamp(std::ceil(s), 0.0, double(size))); }

// Pixels within 1.2 of the seam s: the range [first, last] of indices, clipped to 0 … size − 1.
std::pair<int, int> seamGap(double s, int size)
{
    // |i − s| < 1.2: i > s − 1.2 and i < s + 1.2.
    const int first = int(std::max(0.0, std::floor(s - 1.2) + 1));
    const int last = int(std::min(double(size - 1), std::ceil(s + 1.2) - 1));
    return {first, last};
}

} // namespace

Status cutOut(Document& e, int from, int to, bool vertical, int edge)
{
    if (!e.image || e.image->isEmpty())
        return Status::Fail(QStringLiteral("The document has no image."));
    if (edge < 0 || edge >= kCutEdgeCount)
        return Status::Fail(QStringLiteral("Unknown cut-out edge %1.").arg(edge));
    const Raster& src = *e.image;
    const int w = src.width(), h = src.height();
    const int size = vertical ? w : h;
    const int a = std::clamp(std::min(from, to), 0, size), b = std::clamp(std::max(from, to), 0, size);
    const int n = b - a;
    if (n <= 0)
        return Status::Fail(QStringLiteral("The strip to cut out lies outside the image."));
    if (n >= size)
        return Status::Fail(QStringLiteral("The strip to cut out covers the whole image."));

    const bool gap = edge != CutEdge::Straight;
    Raster out = freshRaster(vertical ? w - n : w, vertical ? h : h - n);
    uint32_t* dst = out.mutablePixels();
    if (!dst)
        return outOfMemory("cut out the strip");
    const int ow = out.width(), oh = out.height();
    if (vertical) {
        // Each row keeps its columns before the seam and takes the rest from past the strip.
        for (int y = 0; y < h; ++y) {
            const double s = a + seamOffset(edge, y);
            const int k = seamSplit(s, ow);
            const uint32_t* in = src.row(y);
            uint32_t* row = dst + size_t(y) * size_t(ow);
            std::memcpy(row, in, size_t(k) * 4);
            std::memcpy(row + k, in + k + n, size_t(ow - k) * 4);
            if (gap) {
                const auto [g0, g1] = seamGap(s, ow);
                for (int x = g0; x <= g1; ++x)
                    row[x] = 0;
            }
        }
    } else {
        // The same on rows: each column has its own seam.
        std::vector<int> split(static_cast<size_t>(w));
        for (int x = 0; x < w; ++x)
            split[size_t(x)] = seamSplit(a + seamOffset(edge, x), oh);
        for (int y = 0; y < oh; ++y) {
            const uint32_t* above = src.row(y);
            const uint32_t* below = src.row(y + n);
            uint32_t* row = dst + size_t(y) * size_t(ow);
            for (int x = 0; x < w; ++x)
                row[x] = y < split[size_t(x)] ? above[x] : below[x];
        }
        if (gap) {
            for (int x = 0; x < w; ++x) {
                const auto [g0, g1] = seamGap(a + seamOffset(edge, x), oh);
                for (int y = g0; y <= g1; ++y)
                    dst[size_t(y) * size_t(ow) + size_t(x)] = 0;
            }
        }
    }

    // Objects follow the pixels they lie on, judged by the centre of their bounds.
    std::vector<Obj> objects = e.objects;
    for (Obj& o : objects) {
        const QPointF c = bounds(o).center();
        const double at = vertical ? c.x() : c.y();
        const double back = at >= b ? n : (at > a ? at - a : 0);
        if (back != 0) {
            move(o, vertical ? float(-back) : 0.0f, vertical ? 0.0f : float(-back));
            keepCoordinatesInRange(o);
        }
    }

    replaceDocument(e, std::move(out), std::move(objects));
    return Status::Ok();
}

// ---- Erase --------------------------------------------------------------------------------------

Status beginErase(Document& e)
{
    if (!e.image || e.image->isEmpty())
        return Status::Fail(QStringLiteral("The document has no image."));
    // The private copy is made here, at the press, in fresh memory; the segments then change it
    // in place.
    Raster copy = copyRaster(*e.image);
    if (copy.isEmpty())
        return outOfMemory("erase");
    pushUndo(e);
    setImage(e, std::make_shared<Raster>(std::move(copy)));
    return Status::Ok();
}

namespace {

// Sets every pixel whose centre lies within r of (px, py) to `colour`.
void eraseDisc(uint32_t* pixels, int w, int h, double px, double py, double r, uint32_t colour)
{
    const double r2 = r * r;
    const int y0 = std::max(0, int(std::ceil(py - 0.5 - r)));
    const int y1 = std::min(h - 1, int(std::floor(py - 0.5 + r)));
    for (int y = y0; y <= y1; ++y) {
        const double dy = y + 0.5 - py;
        const double rest = r2 - dy * dy;
        if (rest < 0)
            continue;
        const double half = std::sqrt(rest);
        auto inside = [&](int x) {
            const double dx = x + 0.5 - px;
            return dx * dx + dy * dy <= r2;
        };
        // The square root gives the span; its two ends are checked exactly against the distance.
        int x0 = int(std::ceil(px - 0.5 - half)), x1 = int(std::floor(px - 0.5 + half));
        while (x0 <= x1 && !inside(x0))
            ++x0;
        while (inside(x0 - 1))
            --x0;
        while (x1 >= x0 && !inside(x1))
            --x1;
        while (inside(x1 + 1))
            ++x1;
        x0 = std::max(x0, 0);
        x1 = std::min(x1, w - 1);
        if (x0 <= x1)
            std::fill(pixels + size_t(y) * size_t(w) + x0, pixels + size_t(y) * size_t(w) + x1 + 1, colour);
    }
}

// The part [t0, t1] of the segment p + t × d (t in 0 … 1) inside the rectangle; false when none.
bool clipSegment(QPointF p, QPointF d, double left, double top, double right, double bottom, double& t0,
                 double& t1)
{
    t0 = 0;
    t1 = 1;
    const double pq[4][2] = {{-d.x(), p.x() - left}, {d.x(), right - p.x()},
                             {-d.y(), p.y() - top}, {d.y(), bottom - p.y()}};
    for (const auto& [dp, q] : pq) {
        if (dp == 0) {
            if (q < 0)
                return false;
            continue;
        }
        const double t = q / dp;
        if (dp < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    return t0 <= t1;
}

} // namespace

Status eraseSegment(Document& e, QPointF from, QPointF to, float eraserWidth, bool toWhite)
{
    if (!e.image || e.image->isEmpty())
        return Status::Fail(QStringLiteral("The document has no image."));
    auto usable = [](double v) { return std::isfinite(v) && std::abs(v) <= kMaxEraseCoordinate; };
    if (!usable(from.x()) || !usable(from.y()) || !usable(to.x()) || !usable(to.y()))
        return Status::Fail(QStringLiteral("The eraser lies too far from the image."));
    if (!std::isfinite(eraserWidth))
        return Status::Fail(QStringLiteral("The eraser width is not a number."));
    const double half = eraserWidth / 2.0;
    const double r = std::min(std::max(half, 1.0), kMaxEraseCoordinate);
    const double step = half > 1 ? r / 3 : 1.0 / 3;
    const QPointF d = to - from;
    const int64_t n = std::max<int64_t>(1, int64_t(std::floor(std::hypot(d.x(), d.y()) / step)));

    // Only the points whose disc can reach a pixel are visited: those in the image grown by r.
    const int w = e.image->width(), h = e.image->height();
    double t0, t1;
    if (!clipSegment(from, d, -r, -r, w + r, h + r, t0, t1))
        return Status::Ok();
    const int64_t i0 = std::max<int64_t>(0, int64_t(std::floor(t0 * double(n))));
    const int64_t i1 = std::min<int64_t>(n, int64_t(std::ceil(t1 * double(n))));

    // A new Raster object over the same pixels: once the old one is released, the pixels are
    // this document's alone (after beginErase) and are changed without a copy; while an undo
    // record still shares them, the first write copies them.
    auto next = std::make_shared<Raster>(*e.image);
    setImage(e, next);
    uint32_t* px = next->mutablePixels();
    if (!px)
        return outOfMemory("erase");
    const uint32_t colour = toWhite ? 0xFFFFFFFFu : 0x00000000u;
    for (int64_t i = i0; i <= i1; ++i) {
        const double t = double(i) / double(n);
        eraseDisc(px, w, h, from.x() + d.x() * t, from.y() + d.y() * t, r, colour);
    }
    return Status::Ok();
}

// ---- Colour filters -----------------------------------------------------------------------------

namespace {

// The loops below read one raster and write a fresh one (no copy first, one pass), without calls
// or tables inside, so the compiler vectorises them. Work on channels treats the pixels as bytes
// B, G, R, A (little-endian 0xAARRGGBB); the alpha byte is put back afterwards, block by block
// while the block is still in cache.
constexpr size_t kBlock = 4096;   // pixels

inline uint32_t clampChannel(int v) { return uint32_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

inline void keepAlpha(const uint32_t* in, uint32_t* out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = (out[i] & 0x00FFFFFFu) | (in[i] & 0xFF000000u);
}

// Both are inlined into filterInto, so its AVX2 copy gets AVX2 loops.
#if defined(__GNUC__)
#define ORV_INLINE [[gnu::always_inline]] inline
#else
#define ORV_INLINE inline
#endif

// The filters that treat every colour channel alike.
template <class F>
ORV_INLINE void perChannel(const uint32_t* in, uint32_t* out, size_t n, F f)
{
    for (size_t i = 0; i < n; i += kBlock) {
        const size_t m = std::min(kBlock, n - i);
        const auto* s = reinterpret_cast<const uint8_t*>(in + i);
        auto* d = reinterpret_cast<uint8_t*>(out + i);
        for (size_t j = 0; j < m * 4; ++j)
            d[j] = uint8_t(f(int(s[j])));
        keepAlpha(in + i, out + i, m);
    }
}

// The filters that mix the three colour channels of a pixel.
template <class F>
ORV_INLINE void perPixel(const uint32_t* in, uint32_t* out, size_t n, F f)
{
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = in[i];
        out[i] = (p & 0xFF000000u) | f(int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF));
    }
}

inline uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

// The per-pixel formulas divide integers, truncating. They are computed in float, which the
// vectoriser handles best, and give the integer results exactly: the sums below stay under 2^24,
// so they are exact in float, and a quotient q = x / d of integers (x ≥ 0) is either whole or at
// least 1/d away from the next whole number. Taking (x + 0.5) / d keeps it 0.5/d away on both
// sides, far more than float's error at these sizes (below 10^-4), and truncating that gives
// floor(x / d).
inline int divFloor1000(float x) { return int((x + 0.5f) * 0.001f); }
// Luma: (299 R + 587 G + 114 B) div 1000.
inline int lumaOf(float r, float g, float b) { return divFloor1000(299.f * r + 587.f * g + 114.f * b); }
// x div 100 truncated toward zero, x a whole number of either sign (|x| < 2^24).
inline int divTrunc100(float x) { return int(x * 0.01f + (x < 0 ? -0.005f : 0.005f)); }

// 5 × centre − left − right − top − bottom per colour channel; border rows and columns copied.
void sharpen(const Raster& src, Raster& dst)
{
    const int w = src.width(), h = src.height();
    for (int y = 0; y < h; ++y) {
        const uint32_t* mid = src.row(y);
        uint32_t* out = dst.mutableRow(y);
        if (y == 0 || y == h - 1 || w < 3) {
            std::memcpy(out, mid, size_t(w) * 4);
            continue;
        }
        const auto* u = reinterpret_cast<const uint8_t*>(src.row(y - 1));
        const auto* m = reinterpret_cast<const uint8_t*>(mid);
        const auto* b = reinterpret_cast<const uint8_t*>(src.row(y + 1));
        auto* d = reinterpret_cast<uint8_t*>(out);
        for (size_t j = 4, end = size_t(w - 1) * 4; j < end; ++j) {
            const int v = 5 * int(m[j]) - int(m[j - 4]) - int(m[j + 4]) - int(u[j]) - int(b[j]);
            d[j] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
        keepAlpha(mid + 1, out + 1, size_t(w - 2));
        out[0] = mid[0];
        out[w - 1] = mid[w - 1];
    }
}

// Filter `filter` of `src` into `dst` (same size). On x86-64 a second copy is built for AVX2
// (eight 32-bit multiplications at once), chosen when the program starts on such a processor.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void filterInto(const Raster& src, Raster& dst, int filter)
{
    if (filter == Filter::Sharpen) {
        sharpen(src, dst);
        return;
    }
    const uint32_t* in = src.pixels();
    uint32_t* out = dst.mutablePixels();
    const size_t n = src.pixelCount();
    switch (filter) {
    case Filter::Grayscale:
        perPixel(in, out, n, [](int r, int g, int b) {
            const uint32_t l = uint32_t(lumaOf(float(r), float(g), float(b)));
            return rgb(l, l, l);
        });
        break;
    case Filter::Sepia:
        perPixel(in, out, n, [](int ri, int gi, int bi) {
            const float r = float(ri), g = float(gi), b = float(bi);
            const int nr = divFloor1000(393.f * r + 769.f * g + 189.f * b);
            const int ng = divFloor1000(349.f * r + 686.f * g + 168.f * b);
            const int nb = divFloor1000(272.f * r + 534.f * g + 131.f * b);
            return rgb(uint32_t(std::min(nr, 255)), uint32_t(std::min(ng, 255)), uint32_t(std::min(nb, 255)));
        });
        break;
    case Filter::Saturate:
        perPixel(in, out, n, [](int r, int g, int b) {
            const int l = lumaOf(float(r), float(g), float(b));
            // L + (c − L) × 135 div 100, the division truncating toward zero.
            auto sat = [l](int c) { return clampChannel(l + divTrunc100(float((c - l) * 135))); };
            return rgb(sat(r), sat(g), sat(b));
        });
        break;
    case Filter::Invert:
        for (size_t i = 0; i < n; ++i)
            out[i] = in[i] ^ 0x00FFFFFFu;
        break;
    case Filter::Brighten: perChannel(in, out, n, [](int c) { return std::min(c + 22, 255); }); break;
    case Filter::Darken: perChannel(in, out, n, [](int c) { return std::max(c - 22, 0); }); break;
    // In 16 bits: the products stay within ±3060.
    case Filter::MoreContrast:
        perChannel(in, out, n, [](int c) {
            const int v = int16_t(12 * c - 1536) / int16_t(10) + 128;
            return v < 0 ? 0 : (v > 255 ? 255 : v);
        });
        break;
    case Filter::LessContrast:
        perChannel(in, out, n, [](int c) {
            const int v = int16_t(5 * c - 640) / int16_t(6) + 128;
            return v < 0 ? 0 : (v > 255 ? 255 : v);
        });
        break;
    }
}

// The filtered image in a fresh raster; empty when memory is short.
Raster filtered(const Raster& src, int filter)
{
    Raster out = freshRaster(src.width(), src.height());
    if (!out.isEmpty())
        filterInto(src, out, filter);
    return out;
}

} // namespace

bool applyColourFilter(Raster& img, int filter)
{
    if (filter < 0 || filter >= kFilterCount)
        return false;
    if (img.isEmpty())
        return true;
    Raster out = filtered(img, filter);
    if (out.isEmpty())
        return false;
    img = std::move(out);
    return true;
}

Status colourFilter(Document& e, int filter)
{
    if (filter < 0 || filter >= kFilterCount)
        return Status::Fail(QStringLiteral("Unknown colour filter %1.").arg(filter));
    if (!e.image || e.image->isEmpty())
        return Status::Fail(QStringLiteral("The document has no image."));
    Raster result = filtered(*e.image, filter);
    if (result.isEmpty())
        return outOfMemory("filter the image");
    if (e.hasImageSelection && e.selectionMask.size() == e.image->pixelCount()) {
        // Filtered as a whole (Sharpen reads across the selection's edge), kept only where
        // selected: the unselected pixels go back to what they were.
        uint32_t* out = result.mutablePixels();
        const uint32_t* in = e.image->pixels();
        const uint8_t* mask = e.selectionMask.data();
        for (size_t i = 0, n = result.pixelCount(); i < n; ++i)
            out[i] = mask[i] ? out[i] : in[i];
    }
    pushUndo(e);
    setImage(e, MakeRasterPtr(std::move(result)));
    return Status::Ok();
}

// ---- Similar colours and fill -------------------------------------------------------------------

namespace {

// out[i] = 1 where every channel of px[i] lies within `limit` of the reference's, else 0.
// Branch-free, so it vectorises; an AVX2 copy as for the filters.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void matchInto(const uint32_t* px, size_t n, uint32_t ref, int limit, uint8_t* out)
{
    const int rb = int(ref & 0xFF), rg = int(ref >> 8 & 0xFF), rr = int(ref >> 16 & 0xFF), ra = int(ref >> 24);
    const unsigned span = unsigned(2 * limit);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = px[i];
        // −limit ≤ d ≤ limit, as one unsigned comparison of d + limit.
        const bool ok = (unsigned(int(p & 0xFF) - rb + limit) <= span)
                      & (unsigned(int(p >> 8 & 0xFF) - rg + limit) <= span)
                      & (unsigned(int(p >> 16 & 0xFF) - rr + limit) <= span)
                      & (unsigned(int(p >> 24) - ra + limit) <= span);
        out[i] = uint8_t(ok);
    }
}

} // namespace

std::vector<uint8_t> similarMask(const Raster& img, int x, int y, int tolerance, bool contiguous)
{
    if (img.isEmpty())
        return {};
    const int w = img.width(), h = img.height();
    if (x < 0 || y < 0 || x >= w || y >= h)
        return std::vector<uint8_t>(img.pixelCount(), 0);
    const int limit = std::clamp(tolerance, 0, 100) * 255 / 100;
    std::vector<uint8_t> mask(img.pixelCount());
    matchInto(img.pixels(), img.pixelCount(), img.pixel(x, y), limit, mask.data());
    if (!contiguous)
        return mask;

    // Scan-line fill over the matches: 1 = matching and not reached yet, 2 = reached. Every span
    // is marked once, and each marked span pushes one seed per run of open pixels next to it, so
    // the work stays in proportion to the image.
    constexpr uint8_t kOpen = 1, kReached = 2;
    uint8_t* m = mask.data();
    std::vector<int32_t> seeds;
    seeds.push_back(int32_t(size_t(y) * size_t(w) + size_t(x)));
    while (!seeds.empty()) {
        const size_t s = size_t(seeds.back());
        seeds.pop_back();
        if (m[s] != kOpen)
            continue;
        const int sy = int(s / size_t(w));
        uint8_t* row = m + size_t(sy) * size_t(w);
        int left = int(s - size_t(sy) * size_t(w)), right = left;
        while (left > 0 && row[left - 1] == kOpen)
            --left;
        while (right + 1 < w && row[right + 1] == kOpen)
            ++right;
        std::fill(row + left, row + right + 1, kReached);
        for (int ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= h)
                continue;
            const uint8_t* next = m + size_t(ny) * size_t(w);
            for (int nx = left; nx <= right; ++nx) {
                if (next[nx] == kOpen && (nx == left || next[nx - 1] != kOpen))
                    seeds.push_back(int32_t(size_t(ny) * size_t(w) + size_t(nx)));
            }
        }
    }
    // Reached pixels become 1, the rest 0.
    for (size_t i = 0, n = mask.size(); i < n; ++i)
        m[i] = uint8_t(m[i] >> 1);
    return mask;
}

std::vector<uint8_t> selectSimilar(const Document& e, int x, int y, int tolerance, bool contiguous)
{
    if (!e.image)
        return {};
    return similarMask(*e.image, x, y, tolerance, contiguous);
}

Status floodFill(Document& e, int x, int y, uint32_t colour, int tolerance)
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
    Raster filled = freshRaster(w, h);
    if (filled.isEmpty() || region.size() != filled.pixelCount())
        return outOfMemory("fill the image");
    uint32_t* out = filled.mutablePixels();
    const uint32_t* in = e.image->pixels();
    const uint8_t* marked = region.data();
    for (size_t i = 0, n = region.size(); i < n; ++i)
        out[i] = marked[i] ? colour : in[i];
    pushUndo(e);
    setImage(e, MakeRasterPtr(std::move(filled)));
    return Status::Ok();
}
