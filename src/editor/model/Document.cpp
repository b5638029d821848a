#include "editor/model/Document.h"

#include "common/ImageFiles.h"
#include "editor/model/Geometry.h"
#include "editor/model/Limits.h"

#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// How far the output may grow past each edge of the image.
constexpr double kGrowLimit = 8000;

int32_t& VersionCounter()
{
    static int32_t counter = 0;
    return counter;
}

} // namespace


int32_t nextImageVersion()
{
    int32_t& c = VersionCounter();
    c = c == INT32_MAX ? 1 : c + 1;
    return c;
}

std::unique_ptr<Document> newDocument(const Raster& image, const QString& filePath, const QString& captureTitle)
{
    if (image.isEmpty())
        return nullptr;
    auto e = std::make_unique<Document>();
    setImage(*e, MakeRasterPtr(image));
    e->filePath = filePath;
    e->captureTitle = captureTitle;
    e->captureTime = QDateTime::currentDateTimeUtc();
    return e;
}

void setImage(Document& e, RasterPtr raster)
{
    if (!raster || raster->isEmpty())
        return;
    e.image = std::move(raster);
    e.imageVersion = nextImageVersion();
    notifyChanged(e, DocChange::Image);
}

Raster& detachImage(Document& e)
{
    // The pixels are copied on the first write through the new Raster (copy-on-write), so the old
    // image stays intact for undo records and other holders. The Raster object is new either way,
    // which gives it a new identity for blur caches.
    auto copy = std::make_shared<Raster>(e.image ? *e.image : Raster());
    Raster& ref = *copy;
    RasterPtr shared = std::move(copy);
    if (!e.image) {
        e.image = std::move(shared);
        return ref;
    }
    setImage(e, std::move(shared));
    return ref;
}

namespace {

// The premultiplied form of an image. For an opaque one (every capture) it is the same bytes,
// so the bitmap shares the image's memory, holding the image alive, instead of copying tens of
// megabytes into fresh memory; the image is immutable once installed, so the sharing is safe.
QImage PremultipliedOf(const RasterPtr& image, bool& opaque)
{
    opaque = false;
    if (!image || image->isEmpty())
        return {};
    if (!IsOpaque(*image))
        return image->toQImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    opaque = true;
    auto* keep = new RasterPtr(image);
    return QImage(reinterpret_cast<const uchar*>(image->pixels()), image->width(), image->height(),
                  qsizetype(image->width()) * 4, QImage::Format_ARGB32_Premultiplied,
                  [](void* k) { delete static_cast<RasterPtr*>(k); }, keep);
}

} // namespace

const QImage& ensureImageBitmap(const Document& e)
{
    ImageBitmap& b = e.imageBitmap;
    if (b.version != e.imageVersion || b.bitmap.isNull()) {
        b.bitmap = PremultipliedOf(e.image, b.opaque);
        b.version = e.imageVersion;
    }
    return b.bitmap;
}

DrawSource drawSourceOf(const Document& e)
{
    DrawSource s;
    s.image = e.image.get();
    s.bitmap = &ensureImageBitmap(e);
    s.imageVersion = e.imageVersion;
    return s;
}

QRect grownBounds(const Document& e)
{
    const int W = e.image ? e.image->width() : 0, H = e.image ? e.image->height() : 0;
    double l = 0, t = 0, r = W, b = H;
    for (const Obj& o : e.objects) {
        if (o.kind == Kind::Blur || o.kind == Kind::Spotlight)
            continue;
        const QRectF p = paintBounds(o);
        // Non-finite coordinates (only from damaged files) cannot be placed anywhere: skipped.
        if (!(p.width() > 0) || !(p.height() > 0) || !std::isfinite(p.left()) || !std::isfinite(p.top()) ||
            !std::isfinite(p.right()) || !std::isfinite(p.bottom()))
            continue;
        l = std::min(l, p.left());
        t = std::min(t, p.top());
        r = std::max(r, p.right());
        b = std::max(b, p.bottom());
    }
    // Bounds of curves come from floating-point sampling: 31.000000000000004 is 31, not 32, or a
    // straight line would add an empty row of canvas.
    constexpr double kSlack = 1e-6;
    const int left = int(std::max(std::floor(l + kSlack), -kGrowLimit));
    const int top = int(std::max(std::floor(t + kSlack), -kGrowLimit));
    const int right = int(std::min(std::ceil(r - kSlack), W + kGrowLimit));
    const int bottom = int(std::min(std::ceil(b - kSlack), H + kGrowLimit));
    return QRect(left, top, right - left, bottom - top);
}

bool isGrown(const Document& e)
{
    const int W = e.image ? e.image->width() : 0, H = e.image ? e.image->height() : 0;
    return grownBounds(e) != QRect(0, 0, W, H);
}

Result<Flattened> flatten(const Document& e, const ObjectDrawer& draw, FlattenExtent extent)
{
    if (!e.image || e.image->isEmpty())
        return Result<Flattened>::Fail(QStringLiteral("The document has no image."));
    const Raster& src = *e.image;
    const QRect g = extent == FlattenExtent::Grown ? grownBounds(e) : QRect(0, 0, src.width(), src.height());
    if (!draw && !e.objects.empty())
        return Result<Flattened>::Fail(QStringLiteral("No object renderer is installed."));

    // Objects far past the edge must not make a tiny picture cost gigabytes: the grown canvas is
    // refused, before anything is allocated, beyond the budget of Limits.h.
    const qint64 canvasPixels = qint64(g.width()) * qint64(g.height());
    if (canvasPixels > maxFlattenPixels(qint64(src.width()) * src.height()))
        return Result<Flattened>::Fail(
            QStringLiteral("The objects reach too far past the image: the picture would be %1 × %2 pixels, "
                           "more than the %3 pixels allowed.")
                .arg(g.width()).arg(g.height()).arg(maxFlattenPixels(qint64(src.width()) * src.height())));

    QImage canvas;
    if (g == QRect(0, 0, src.width(), src.height())) {
        // Same size: start from the image's own pixels; the first paint detaches the copy.
        canvas = src.toQImage();
    } else {
        canvas = Raster(g.width(), g.height()).toQImage();
        if (canvas.isNull())
            return Result<Flattened>::Fail(QStringLiteral("The image would be too large (%1 × %2 pixels).")
                                               .arg(g.width()).arg(g.height()));
        const int dx = -g.left(), dy = -g.top();
        for (int y = 0; y < src.height(); ++y)
            std::memcpy(reinterpret_cast<uint32_t*>(canvas.scanLine(y + dy)) + dx, src.row(y), size_t(src.width()) * 4);
    }

    if (!e.objects.empty()) {
        const DrawSource source = drawSourceOf(e);
        QPainter p(&canvas);
        if (!p.isActive())
            return Result<Flattened>::Fail(QStringLiteral("Couldn't draw on the image."));
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        p.translate(-g.left(), -g.top());
        drawInOrder(p, e.objects, source, draw);
        p.end();
    }

    Flattened f;
    f.image = Raster::fromQImage(canvas);
    f.offsetX = -g.left();
    f.offsetY = -g.top();
    if (f.image.isEmpty())
        return Result<Flattened>::Fail(QStringLiteral("Not enough memory to flatten the image."));
    return Result<Flattened>::Ok(std::move(f));
}

Result<Flattened> flatten(const Document& e, FlattenExtent extent)
{
    return flatten(e, objectDrawer(), extent);
}

Result<Raster> exportImage(const Document& e, const ObjectDrawer& draw)
{
    if (!e.image || e.image->isEmpty())
        return Result<Raster>::Fail(QStringLiteral("The document has no image."));
    const Raster& src = *e.image;
    const int W = src.width(), H = src.height();

    if (e.hasImageSelection && e.selectionMask.size() == size_t(W) * size_t(H)) {
        const int l = std::clamp(e.selectionBounds[0], 0, W), t = std::clamp(e.selectionBounds[1], 0, H);
        const int r = std::clamp(e.selectionBounds[2], 0, W), b = std::clamp(e.selectionBounds[3], 0, H);
        if (r > l && b > t) {
            Raster out(r - l, b - t);
            if (out.isEmpty())
                return Result<Raster>::Fail(QStringLiteral("Not enough memory for the selection."));
            for (int y = t; y < b; ++y) {
                const uint8_t* m = e.selectionMask.data() + size_t(y) * W;
                const uint32_t* in = src.row(y);
                uint32_t* o = out.mutableRow(y - t);
                for (int x = l; x < r; ++x)
                    o[x - l] = m[x] ? in[x] : 0u;
            }
            return Result<Raster>::Ok(std::move(out));
        }
    }

    if (e.cropPending) {
        const QRectF c = e.cropRect.normalized();
        const double l = std::max(std::floor(c.left()), 0.0), t = std::max(std::floor(c.top()), 0.0);
        const double r = std::min(std::ceil(c.right()), double(W)), b = std::min(std::ceil(c.bottom()), double(H));
        if (r > l && b > t)
            return Result<Raster>::Ok(CropRaster(src, int(l), int(t), int(r - l), int(b - t)));
    }

    auto f = flatten(e, draw, FlattenExtent::ImageOnly);
    if (!f.ok())
        return Result<Raster>::Fail(f.error);
    return Result<Raster>::Ok(std::move(f.value.image));
}

Result<Raster> exportImage(const Document& e)
{
    return exportImage(e, objectDrawer());
}


int32_t nextStepNumber(const std::vector<Obj>& objects)
{
    bool any = false;
    int32_t highest = 0;
    for (const Obj& o : objects) {
        if (o.kind != Kind::Step)
            continue;
        highest = any ? std::max(highest, o.stepNumber) : o.stepNumber;
        any = true;
    }
    if (!any || highest >= INT32_MAX)
        return 1;
    return std::max<int32_t>(1, highest + 1);
}

void clearImageSelection(Document& e)
{
    e.selectionMask.clear();
    e.selectionBounds = {};
    e.hasImageSelection = false;
    e.selectionOverlay.reset();
}

int addListener(Document& e, std::function<void(DocChanges)> listener)
{
    const int id = e.nextListenerId++;
    e.listeners.emplace_back(id, std::move(listener));
    return id;
}

void removeListener(Document& e, int id)
{
    std::erase_if(e.listeners, [id](const auto& l) { return l.first == id; });
}

void notifyChanged(Document& e, DocChanges what)
{
    // A copy: a listener may add or remove listeners while being told.
    const auto listeners = e.listeners;
    for (const auto& l : listeners)
        if (l.second)
            l.second(what);
}
