#include "editor/render/RedrawCache.h"

#include "editor/render/Render.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace {
// Larger pictures (a huge object at a high zoom) are not worth their memory: drawn directly.
constexpr qint64 kMaxPicturePixels = qint64(4096) * 4096;
// Pictures unused for this many draws are dropped (old positions of a dragged object, deleted objects).
constexpr uint64_t kMaxIdleDraws = 64;

template <class T>
void put(QByteArray& k, const T& v)
{
    k.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void putString(QByteArray& k, const QString& s)
{
    put(k, qint64(s.size()));
    k.append(reinterpret_cast<const char*>(s.constData()), s.size() * qsizetype(sizeof(QChar)));
}

bool readsDocumentImage(Kind kind)
{
    return kind == Kind::Blur || kind == Kind::Spotlight || kind == Kind::Magnify;
}

// Every field that drawObject reads, the document image identity for the kinds that read it, and
// the part of the transform that a whole-pixel shift does not change.
void fingerprint(QByteArray& k, const Obj& o, const DrawSource& src, const QTransform& t, int hints)
{
    k.clear();
    put(k, kindNumber(o.kind));
    put(k, o.x1), put(k, o.y1), put(k, o.x2), put(k, o.y2), put(k, o.cx), put(k, o.cy);
    put(k, o.hasControl);
    put(k, qint64(o.points.size()));
    if (!o.points.empty())
        k.append(reinterpret_cast<const char*>(o.points.data()), qsizetype(o.points.size() * sizeof(ObjPoint)));
    put(k, o.strokeColor), put(k, o.fillColor), put(k, o.textColor);
    put(k, o.width), put(k, o.opacity), put(k, o.shadow);
    put(k, o.shapeStyle), put(k, o.startHead), put(k, o.endHead), put(k, o.tapered), put(k, o.dash);
    put(k, o.highlighter);
    putString(k, o.text);
    putString(k, o.fontName);
    put(k, o.fontSize), put(k, o.bold), put(k, o.italic);
    put(k, o.stepNumber), put(k, o.stepStyle), put(k, o.stamp);
    put(k, o.blurMode), put(k, o.strength), put(k, o.zoom);
    put(k, static_cast<const void*>(o.image.get()));
    if (readsDocumentImage(o.kind)) {
        put(k, static_cast<const void*>(src.image)), put(k, static_cast<const void*>(src.bitmap));
        put(k, src.imageVersion);
        put(k, src.image ? src.image->width() : 0), put(k, src.image ? src.image->height() : 0);
    }
    put(k, t.m11()), put(k, t.m22());
    put(k, t.dx() - std::floor(t.dx())), put(k, t.dy() - std::floor(t.dy()));
    put(k, hints);
}

// The smallest rectangle holding every pixel that is not fully transparent; empty when none is.
// Bounds are generous, so trimming pictures to this saves a good part of every composite.
QRect paintedArea(const QImage& picture)
{
    int top = picture.height(), bottom = -1, left = picture.width(), right = -1;
    for (int y = 0; y < picture.height(); ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(picture.constScanLine(y));
        int x0 = 0, x1 = picture.width() - 1;
        while (x0 <= x1 && row[x0] == 0)
            ++x0;
        if (x0 > x1)
            continue;
        while (row[x1] == 0)
            --x1;
        top = std::min(top, y), bottom = y;
        left = std::min(left, x0), right = std::max(right, x1);
    }
    return bottom < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The raster engine hands a blend or fill taller than about 96 rows to helper threads and waits
// for them. On a busy two-core machine that hand-off costs more than the blend itself, and the
// canvas does hundreds of such blends per redraw; so large ones are issued in strips it keeps.
constexpr int kStripRows = 64;

void drawPictureInStrips(QPainter& p, QPoint at, const QImage& picture)
{
    for (int y = 0; y < picture.height(); y += kStripRows)
        p.drawImage(QPoint(at.x(), at.y() + y), picture, QRect(0, y, picture.width(), std::min(kStripRows, picture.height() - y)));
}

void fillInStrips(QPainter& p, const QRect& r, const QColor& colour)
{
    for (int y = r.top(); y <= r.bottom(); y += kStripRows)
        p.fillRect(QRect(r.left(), y, r.width(), std::min(kStripRows, r.bottom() + 1 - y)), colour);
}

// The spotlight's dimming outside its picture: the same even-odd fill as drawSpotlight, over the
// document rectangle minus the (whole-pixel) rectangle the picture covers.
void dimOutside(QPainter& p, const Obj& o, const DrawSource& src, const QTransform& t, const QRect& picture)
{
    if (!src.image || src.image->isEmpty())
        return;
    const int alpha = o.opacity >= 1 ? 255 : !(o.opacity > 0) ? 0 : int(o.opacity * 255);
    if (alpha <= 0)
        return;
    const QColor colour(0, 0, 0, alpha);
    const QRectF outer = t.mapRect(QRectF(-2, -2, src.image->width() + 4, src.image->height() + 4));
    const QRectF hole = QRectF(picture) & outer;
    const QRect aligned = outer.toAlignedRect();
    if (QRectF(aligned) == outer) {
        // Whole pixels on every edge: full coverage everywhere, so plain rectangles give the same
        // pixels as the anti-aliased path, without rasterising it.
        const QRect h = hole.toAlignedRect();
        p.setRenderHint(QPainter::Antialiasing, false);
        if (h.isEmpty()) {
            fillInStrips(p, aligned, colour);
            return;
        }
        fillInStrips(p, QRect(aligned.left(), aligned.top(), aligned.width(), h.top() - aligned.top()), colour);
        fillInStrips(p, QRect(aligned.left(), h.top(), h.left() - aligned.left(), h.height()), colour);
        fillInStrips(p, QRect(h.right() + 1, h.top(), aligned.right() - h.right(), h.height()), colour);
        fillInStrips(p, QRect(aligned.left(), h.bottom() + 1, aligned.width(), aligned.bottom() - h.bottom()), colour);
        return;
    }
    QPainterPath dim;
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(outer);
    if (!hole.isEmpty())
        dim.addRect(hole);
    p.fillPath(dim, colour);
}
}  // namespace

void RedrawCache::draw(QPainter& p, const std::vector<Obj>& objects, const DrawSource& source, QRect clip)
{
    ++frame_;
    rendered_ = 0;
    const QPaintDevice* device = p.device();
    if (!device)
        return;
    QRect full(0, 0, device->width(), device->height());
    if (device->devType() != QInternal::Image)
        full.setSize(QSize(int(std::ceil(device->width() * device->devicePixelRatio())),
                           int(std::ceil(device->height() * device->devicePixelRatio()))));
    clip = clip.isEmpty() ? full : clip & full;
    clipped_ = clip != full;
    const QTransform t = p.combinedTransform();
    if (p.hasClipping())
        clip &= t.mapRect(p.clipBoundingRect()).toAlignedRect();
    const bool pictures = p.opacity() >= 1.0 && p.compositionMode() == QPainter::CompositionMode_SourceOver &&
                          t.type() <= QTransform::TxScale && t.m11() > 0 && t.m22() > 0;
    forEachInDrawOrder(objects, [&](const Obj& o) { drawOne(p, o, source, clip, pictures); });
    trim();
}

void RedrawCache::drawOne(QPainter& p, const Obj& o, const DrawSource& src, const QRect& clip, bool pictures)
{
    auto direct = [&] {
        p.save();
        if (clipped_) {
            const QTransform world = p.worldTransform();
            p.resetTransform();
            if (const qreal dpr = p.device()->devicePixelRatio(); dpr != 1)
                p.scale(1 / dpr, 1 / dpr);
            p.setClipRect(clip, Qt::IntersectClip);
            p.setWorldTransform(world);
        }
        drawObject(p, o, src);
        p.restore();
    };
    if (!pictures)
        return direct();
    const QTransform t = p.combinedTransform();
    const QPoint shift(int(std::floor(t.dx())), int(std::floor(t.dy())));
    fingerprint(key_, o, src, t, int(p.renderHints()));
    auto it = entries_.find(key_);
    if (it == entries_.end()) {
        // A new picture, unless the object's drawing misses the repainted area (then nothing is
        // drawn and nothing stored: it is rendered when it comes into view).
        const QRectF bounds = drawnBounds(o);
        if (bounds.isEmpty())
            return direct();  // degenerate objects (a zero-width box still paints a hairline)
        const QRect area = t.mapRect(bounds).toAlignedRect();
        if (!area.intersects(clip) && o.kind != Kind::Spotlight)
            return;
        if (qint64(area.width()) * area.height() > kMaxPicturePixels)
            return direct();
        Entry e;
        e.picture = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        if (e.picture.isNull())
            return direct();
        e.picture.fill(Qt::transparent);
        {
            QPainter sp(&e.picture);
            sp.setRenderHints(p.renderHints());
            sp.setTransform(t * QTransform::fromTranslate(-area.left(), -area.top()));
            drawObject(sp, o, src);
        }
        e.offset = area.topLeft() - shift;
        // A spotlight's picture also marks the hole cut out of its dimming: kept whole.
        if (o.kind != Kind::Spotlight) {
            const QRect painted = paintedArea(e.picture);
            if (painted != e.picture.rect()) {
                e.picture = painted.isEmpty() ? QImage() : e.picture.copy(painted);
                e.offset += painted.topLeft();
            }
        }
        e.keepImage = o.image;
        bytes_ += e.picture.sizeInBytes();
        ++rendered_;
        it = entries_.insert(key_, std::move(e));
    }
    Entry& e = it.value();
    e.lastUse = frame_;
    const QRect area(e.offset + shift, e.picture.size());
    const bool spot = o.kind == Kind::Spotlight;
    if (!spot && (e.picture.isNull() || !area.intersects(clip)))
        return;
    // Pictures are in device pixels: composite them without the world transform (and undo the
    // high-DPI scale that the painter applies on top of it).
    p.save();
    p.resetTransform();
    if (const qreal dpr = p.device()->devicePixelRatio(); dpr != 1)
        p.scale(1 / dpr, 1 / dpr);
    if (clipped_)
        p.setClipRect(clip, Qt::IntersectClip);  // a partial repaint dims only the repainted area
    if (spot)
        dimOutside(p, o, src, t, area);
    if (!e.picture.isNull() && area.intersects(clip))
        drawPictureInStrips(p, area.topLeft(), e.picture);
    p.restore();
}

void RedrawCache::trim()
{
    std::vector<std::pair<uint64_t, QByteArray>> idle;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->lastUse + kMaxIdleDraws < frame_) {
            bytes_ -= it->picture.sizeInBytes();
            it = entries_.erase(it);
        } else {
            if (it->lastUse < frame_ && bytes_ > budget_)
                idle.emplace_back(it->lastUse, it.key());
            ++it;
        }
    }
    if (bytes_ <= budget_)
        return;
    std::sort(idle.begin(), idle.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [use, key] : idle) {
        if (bytes_ <= budget_)
            break;
        auto it = entries_.find(key);
        bytes_ -= it->picture.sizeInBytes();
        entries_.erase(it);
    }
}

void RedrawCache::clear()
{
    entries_.clear();
    bytes_ = 0;
}
