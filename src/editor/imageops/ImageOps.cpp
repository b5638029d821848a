#include "editor/imageops/ImageOps.h"

#include "common/ImageFiles.h"
#include "common/base/Limits.h"
#include "editor/model/Geometry.h"
#include "editor/model/Limits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// Undo records kept per document; the oldest goes first.
constexpr size_t kUndoDepth = 60;

// Records the current state (the image shared, the objects copied) before an edit: the redo
// history ends here and the document becomes dirty.
void recordUndo(Editor& e)
{
    e.undoStack.push_back(UndoRecord{e.image, e.objects});
    if (e.undoStack.size() > kUndoDepth)
        e.undoStack.erase(e.undoStack.begin());
    e.redoStack.clear();
    e.dirty = true;
}

void clearImageSelection(Editor& e)
{
    e.selectionMask.clear();
    e.selectionBounds = {};
    e.hasImageSelection = false;
    e.selectionOverlay.reset();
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

    recordUndo(e);
    setImage(e, MakeRasterPtr(std::move(rotated)));
    e.objects = std::move(objects);
    clearImageSelection(e);
    e.cropPending = false;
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
        return Status::Fail(QStringLiteral("The crop area is larger than %1 pixels a side.").arg(kMaxImageSide));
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

    recordUndo(e);
    setImage(e, MakeRasterPtr(std::move(cropped)));
    e.objects = std::move(objects);
    clearImageSelection(e);
    e.cropPending = false;
    return Status::Ok();
}
