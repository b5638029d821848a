// The image selection: masks drawn by the Selection tool, and the overlay picture of a mask.
#include "editor/canvas/tools/CanvasTools.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

// The pixel index range [x0, x1) × [y0, y1) a rectangle covers, clipped to the image.
QRect pixelRange(QSize size, const QRectF& r)
{
    const int x0 = std::max(0, int(std::floor(r.left())));
    const int y0 = std::max(0, int(std::floor(r.top())));
    const int x1 = std::min(size.width(), int(std::ceil(r.right())));
    const int y1 = std::min(size.height(), int(std::ceil(r.bottom())));
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
}

} // namespace

std::vector<uint8_t> rectangleMask(QSize size, const QRectF& rect)
{
    std::vector<uint8_t> m(size_t(size.width()) * size.height(), 0);
    const QRect r = pixelRange(size, rect.normalized());
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::fill_n(m.begin() + ptrdiff_t(size_t(y) * size.width() + r.left()), std::max(0, r.width()), 1);
    return m;
}

std::vector<uint8_t> ellipseMask(QSize size, const QRectF& rect)
{
    std::vector<uint8_t> m(size_t(size.width()) * size.height(), 0);
    const QRectF n = rect.normalized();
    const QRect r = pixelRange(size, n);
    const double cx = n.center().x(), cy = n.center().y();
    const double rx = std::max(n.width() / 2, 0.5), ry = std::max(n.height() / 2, 0.5);
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            if (dx * dx + dy * dy <= 1)
                m[size_t(y) * size.width() + x] = 1;
        }
    return m;
}

std::vector<uint8_t> lassoMask(QSize size, const std::vector<QPointF>& points)
{
    std::vector<uint8_t> m(size_t(size.width()) * size.height(), 0);
    if (points.size() < 3)
        return m;
    QPolygonF polygon;
    for (QPointF p : points)
        polygon << p;
    // Only the polygon's bounding box needs a bitmap.
    const QRect box = polygon.boundingRect().toAlignedRect().intersected(QRect(QPoint(0, 0), size));
    if (box.isEmpty())
        return m;
    QImage alpha(box.size(), QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter p(&alpha);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-box.left(), -box.top());
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        path.addPolygon(polygon);
        path.closeSubpath();
        p.fillPath(path, Qt::black);
    }
    for (int y = 0; y < box.height(); ++y) {
        const uchar* row = alpha.constScanLine(y);
        uint8_t* out = m.data() + size_t(y + box.top()) * size.width() + box.left();
        for (int x = 0; x < box.width(); ++x)
            out[x] = row[x] >= 128 ? 1 : 0;
    }
    return m;
}

void setImageSelection(Document& e, std::vector<uint8_t> mask)
{
    const int W = e.image ? e.image->width() : 0, H = e.image ? e.image->height() : 0;
    int l = W, t = H, r = 0, b = 0;
    if (mask.size() == size_t(W) * H) {
        for (int y = 0; y < H; ++y) {
            const uint8_t* row = mask.data() + size_t(y) * W;
            const uint8_t* first = std::find_if(row, row + W, [](uint8_t v) { return v != 0; });
            if (first == row + W)
                continue;
            const uint8_t* last = std::find_if(std::make_reverse_iterator(row + W), std::make_reverse_iterator(row),
                                               [](uint8_t v) { return v != 0; }).base();
            l = std::min(l, int(first - row));
            r = std::max(r, int(last - row));
            t = std::min(t, y);
            b = y + 1;
        }
    }
    if (r <= l || b <= t) {
        clearImageSelection(e);
        notifyChanged(e, DocChange::ImageSelection);
        return;
    }
    for (uint8_t& v : mask)
        v = v ? 1 : 0;
    Raster overlay(r - l, b - t);
    const auto selected = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < W && y < H && mask[size_t(y) * W + x];
    };
    for (int y = t; y < b; ++y) {
        uint32_t* out = overlay.mutableRow(y - t);
        for (int x = l; x < r; ++x) {
            if (!mask[size_t(y) * W + x])
                continue;
            const bool inner = selected(x - 1, y) && selected(x + 1, y) && selected(x, y - 1) && selected(x, y + 1);
            out[x - l] = inner ? 0x331E88E5u : (((x + y) / 3) % 2 ? 0xFF000000u : 0xFFFFFFFFu);
        }
    }
    e.selectionMask = std::move(mask);
    e.selectionBounds = {l, t, r, b};
    e.hasImageSelection = true;
    e.selectionOverlay = MakeRasterPtr(std::move(overlay));
    notifyChanged(e, DocChange::ImageSelection);
}
