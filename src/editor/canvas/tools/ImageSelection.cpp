// The image selection: the Selection tool (rectangle, ellipse, freehand) and the Wand, lifting the
// selected pixels, the masks the tools draw, and the overlay picture of a mask.
#include "editor/canvas/tools/ToolBehaviours.h"

#include "editor/canvas/tools/ToolMarks.h"
#include "editor/imageops/ImageOps.h"
#include "editor/model/Limits.h"
#include "editor/undo/History.h"

#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

// The pixel index range [x0, x1) × [y0, y1) a rectangle covers, clipped to the image.
QRect pixelRange(QSize size, const QRectF& r)
{
    // Rounding outwards includes pixels that are only partly covered: 2.3 to 5.1 gives x0 = 2 and
    // x1 = 6, so columns 2 to 5. A QRect built from two points includes both corners, hence the -
    // 1 below.
    const int x0 = std::max(0, int(std::floor(r.left())));
    const int y0 = std::max(0, int(std::floor(r.top())));
    const int x1 = std::min(size.width(), int(std::ceil(r.right())));
    const int y1 = std::min(size.height(), int(std::ceil(r.bottom())));
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
}

// Rounds down and does not truncate, so a point at -0.5 belongs to pixel -1 and not to pixel 0.
QPoint pixelOf(QPointF p) { return QPoint(int(std::floor(p.x())), int(std::floor(p.y()))); }

// One class serves both tools. A press inside the existing selection lifts its pixels, and the
// rest of the gesture moves them through lifted_. Otherwise the Wand finishes its work in the
// press, while the Selection tool sets drawing_, collects the outline in move and turns it into a
// mask in release. The two states exclude each other within a gesture.
class SelectTool final : public ToolBehaviour {
public:
    explicit SelectTool(bool wand) : wand_(wand) {}

    void press(CanvasTools& c, const Pointer& p) override
    {
        lifted_ = ObjectDrag{};
        // A true result means the press is used up, even when the lift was refused for lack of
        // room, so no new outline is started.
        if (liftImageSelection(c, p, lifted_))
            return;
        Document& e = c.doc;
        if (!wand_) {
            drawing_ = true;
            // Both forms of outline are started, because the shape option is read only later, in
            // move and release.
            rect_ = QRectF(p.image, QSizeF(0, 0));
            lasso_.assign(1, p.image);
            return;
        }
        if (!c.insideImage(p.image)) {
            clearImageSelection(e);
            c.notify(DocChange::ImageSelection);
            return;
        }
        const QPoint px = pixelOf(p.image);
        std::vector<uint8_t> m = selectSimilar(e, px.x(), px.y(), c.options.tolerance, c.options.contiguous);
        // The old mask is combined index by index with the new one, so it counts only if both have
        // the same size.
        const bool has = e.hasImageSelection && e.selectionMask.size() == m.size();
        // Shift adds to the selection and Alt takes away from it. Shift without an earlier
        // selection simply keeps the new mask, while Alt without one yields all zeros, which
        // clears the selection.
        if (p.shift() && has) {
            for (size_t i = 0; i < m.size(); ++i)
                m[i] = (m[i] || e.selectionMask[i]) ? 1 : 0;
        } else if (p.alt()) {
            for (size_t i = 0; i < m.size(); ++i)
                m[i] = (has && e.selectionMask[i] && !m[i]) ? 1 : 0;
        }
        setImageSelection(e, std::move(m));
    }

    void move(CanvasTools& c, const Pointer& p) override
    {
        if (drawing_) {
            if (c.options.selectionShape == SelectionShape::Freehand) {
                const QPointF last = c.view.toScreen(lasso_.back());
                // The distance is measured on screen, so the outline gets equally fine steps at
                // any zoom, and tiny movements don't fill the list with points.
                if (QLineF(last, p.screen).length() > 2)
                    lasso_.push_back(p.image);
            } else {
                const QPointF start = c.st.dragStart;
                QPointF q = p.image;
                if (p.shift()) {
                    const QPointF d = q - start;
                    // Shift makes a square or circle from the longer side while keeping the
                    // direction of the drag: an offset of (-30, 10) becomes (-30, 30).
                    const double side = std::max(std::abs(d.x()), std::abs(d.y()));
                    q = start + QPointF(d.x() < 0 ? -side : side, d.y() < 0 ? -side : side);
                }
                rect_ = QRectF(start, q);
            }
        } else if (lifted_.mode != ObjectDrag::Mode::None) {
            lifted_.follow(c, p);
        }
    }

    void release(CanvasTools& c, const Pointer& p) override
    {
        Document& e = c.doc;
        if (lifted_.mode != ObjectDrag::Mode::None) {
            lifted_.finish(c);
            return;
        }
        if (!drawing_)
            return;
        const QSize size(e.image->width(), e.image->height());
        const SelectionShape shape = c.options.selectionShape;
        const QRectF r = rect_.normalized();
        std::vector<uint8_t> m;
        // Outlines too small to be meant leave the mask empty. The limit is 3 screen pixels, so at
        // zoom 2 a side of 1.5 image pixels is enough.
        if (shape == SelectionShape::Freehand && lasso_.size() >= 3)
            m = lassoMask(size, lasso_);
        else if (shape != SelectionShape::Freehand && r.width() * c.view.zoom >= 3 && r.height() * c.view.zoom >= 3)
            m = shape == SelectionShape::Ellipse ? ellipseMask(size, r) : rectangleMask(size, r);
        drawing_ = false;
        lasso_.clear();
        rect_ = QRectF();
        // A plain click ends here and removes the selection, since it draws no usable outline.
        if (m.empty()) {
            clearImageSelection(e);
            c.notify(DocChange::ImageSelection);
            return;
        }
        // Shift joins the new shape to the old selection; any other release replaces it.
        if (p.shift() && e.hasImageSelection && e.selectionMask.size() == m.size())
            for (size_t i = 0; i < m.size(); ++i)
                m[i] = (m[i] || e.selectionMask[i]) ? 1 : 0;
        setImageSelection(e, std::move(m));
    }

    bool dragging() const override { return drawing_ || lifted_.mode != ObjectDrag::Mode::None; }
    void activate(CanvasTools& c, Tool) override { dropSelections(c, true); }

    // The outline being drawn: a white line under black dashes, seen on any picture.
    void paintPreview(const CanvasTools& c, QPainter& p, const QRectF& canvas) const override
    {
        (void)canvas;
        if (!drawing_)
            return;
        QPainterPath path;
        switch (c.options.selectionShape) {
        case SelectionShape::Freehand: {
            QPolygonF poly;
            for (QPointF q : lasso_)
                poly << c.view.toScreen(q);
            // addPolygon leaves the path open, so the preview shows the line as drawn. lassoMask
            // closes it when the mask is made.
            path.addPolygon(poly);
            break;
        }
        case SelectionShape::Ellipse: path.addEllipse(c.view.toScreen(rect_.normalized())); break;
        case SelectionShape::Rectangle: path.addRect(c.view.toScreen(rect_.normalized())); break;
        }
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor::fromRgba(kCanvasSelectionUnder), 1));
        p.drawPath(path);
        p.setPen(QPen(QColor::fromRgba(kCanvasSelectionDashes), 1, Qt::DashLine));
        p.drawPath(path);
    }

    bool draggingObjectsOnly() const override { return lifted_.mode != ObjectDrag::Mode::None; }

private:
    bool wand_;
    bool drawing_ = false;
    QRectF rect_;                   // rectangle or ellipse being drawn (image coordinates)
    std::vector<QPointF> lasso_;    // freehand outline being drawn (image coordinates)
    ObjectDrag lifted_;             // moving the pixels lifted at the press
};

} // namespace

// Turns the selected pixels into a picture object and sets up a drag for it. False means the press
// was not on the selection and the caller should go on; true means it was dealt with, including
// the case where the lift was refused with a message.
bool liftImageSelection(CanvasTools& c, const Pointer& p, ObjectDrag& drag)
{
    Document& e = c.doc;
    if (!e.hasImageSelection || p.shift() || p.alt() || !c.insideImage(p.image))
        return false;
    const int W = e.image->width();
    const QPoint px = pixelOf(p.image);
    // The size is compared first because the lookup after it would otherwise read a mask that
    // doesn't fit the image.
    if (e.selectionMask.size() != e.image->pixelCount() || !e.selectionMask[size_t(px.y()) * W + px.x()])
        return false;
    const auto [l, t, r, b] = e.selectionBounds;
    Raster picture(r - l, b - t);
    if (picture.isEmpty())
        return false;
    Obj o;
    o.kind = Kind::Image;
    o.shadow = false;
    o.width = 0;
    o.x1 = float(l); o.y1 = float(t); o.x2 = float(r); o.y2 = float(b);
    // The lifted pixels become a picture the document's pictures must have room for.
    QString over;
    // Three checks follow one another, each made only while no reason for refusal has been found.
    // They all come before pushUndo, so a refusal leaves the document untouched.
    DocumentBudget budget = budgetOf(e.objects, W, e.image->height(), &over);
    if (over.isEmpty())
        over = budget.pictureRoom(qint64(picture.pixelCount()));
    if (over.isEmpty())
        over = budget.add(o, W, e.image->height());
    if (!over.isEmpty()) {
        c.showMessage(QStringLiteral("The selection can't be lifted: the document would then hold %1.").arg(over));
        return true;
    }
    // The undo step must come before the pixels are moved out, so that undoing restores them to
    // the image.
    pushUndo(e);
    Raster& img = detachImage(e);
    for (int y = t; y < b; ++y) {
        uint32_t* row = img.mutableRow(y);
        uint32_t* out = picture.mutableRow(y - t);
        const uint8_t* m = e.selectionMask.data() + size_t(y) * W;
        for (int x = l; x < r; ++x)
            if (m[x]) {
                // The pixel is copied before it is zeroed. The output starts at the bounds'
                // corner, so image column x lands in column x - l.
                out[x - l] = row[x];
                row[x] = 0;
            }
    }
    o.image = MakeRasterPtr(std::move(picture));
    // The mask may go only now, since the loop above reads it. From here on the lifted picture is
    // the selected object.
    clearImageSelection(e);
    e.objects.push_back(o);
    e.selection.assign(1, int32_t(e.objects.size()) - 1);
    drag = ObjectDrag{};
    drag.mode = ObjectDrag::Mode::Move;
    // The step pushed above is marked as belonging to this drag, so lifting and moving count as
    // one action.
    drag.undoPushed = true;
    drag.origins.assign(1, o);
    c.notify(DocChange::All);
    return true;
}

std::unique_ptr<ToolBehaviour> makeSelectTool(bool wand) { return std::make_unique<SelectTool>(wand); }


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
    // Half a pixel is the least radius, which keeps the divisions below away from zero.
    const double rx = std::max(n.width() / 2, 0.5), ry = std::max(n.height() / 2, 0.5);
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            // A pixel belongs to the ellipse when its centre lies inside. In a 4 × 4 box, pixel
            // (0, 0) gives 0.75² + 0.75² = 1.125 and stays out, while (1, 0) gives 0.25² + 0.75² =
            // 0.625 and is taken.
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
        // The painter lives in its own block so that it has finished with the bitmap before the
        // rows are read.
        QPainter p(&alpha);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-box.left(), -box.top());
        QPainterPath path;
        // With this rule, an area that the outline goes round twice, as where a loop crosses
        // itself, is left unselected.
        path.setFillRule(Qt::OddEvenFill);
        path.addPolygon(polygon);
        path.closeSubpath();
        p.fillPath(path, Qt::black);
    }
    for (int y = 0; y < box.height(); ++y) {
        const uchar* row = alpha.constScanLine(y);
        uint8_t* out = m.data() + size_t(y + box.top()) * size.width() + box.left();
        // Antialiasing gives edge pixels partial coverage; those at 128 or more, about half
        // covered, count as selected.
        for (int x = 0; x < box.width(); ++x)
            out[x] = row[x] >= 128 ? 1 : 0;
    }
    return m;
}

// Takes any non-zero byte as selected and keeps mask, bounds, flag and overlay in step with each
// other. A mask that is empty, all zeros or of the wrong size clears the selection. No undo step
// is made here.
void setImageSelection(Document& e, std::vector<uint8_t> mask)
{
    const int W = e.image ? e.image->width() : 0, H = e.image ? e.image->height() : 0;
    // The bounds start inside out, so if no selected pixel narrows them the test below sees an
    // empty box.
    int l = W, t = H, r = 0, b = 0;
    if (mask.size() == size_t(W) * H) {
        for (int y = 0; y < H; ++y) {
            const uint8_t* row = mask.data() + size_t(y) * W;
            const uint8_t* first = std::find_if(row, row + W, [](uint8_t v) { return v != 0; });
            if (first == row + W)
                continue;
            // Searching backwards and taking base() gives the place just after the last selected
            // pixel. For a row 0 1 1 0 0, first is at 1 and last at 3, so the bounds stay
            // half-open.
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
    // Stored masks hold only 0 and 1, whatever non-zero values the caller used.
    for (uint8_t& v : mask)
        v = v ? 1 : 0;
    Raster overlay(r - l, b - t);
    // Places outside the image count as unselected, so a selection touching the image's edge gets
    // an outline there too.
    const auto selected = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < W && y < H && mask[size_t(y) * W + x];
    };
    for (int y = t; y < b; ++y) {
        uint32_t* out = overlay.mutableRow(y - t);
        for (int x = l; x < r; ++x) {
            if (!mask[size_t(y) * W + x])
                continue;
            const bool inner = selected(x - 1, y) && selected(x + 1, y) && selected(x, y - 1) && selected(x, y + 1);
            // Pixels with all four neighbours selected get the tint, and the others form the
            // outline. Its two colours alternate every three steps of x + y: sums 0 to 2 take the
            // last constant, sums 3 to 5 the one before it.
            out[x - l] = inner ? 0x331E88E5u : (((x + y) / 3) % 2 ? 0xFF000000u : 0xFFFFFFFFu);
        }
    }
    // The mask is moved away only after the overlay is finished, because the neighbour test reads
    // it.
    e.selectionMask = std::move(mask);
    e.selectionBounds = {l, t, r, b};
    e.hasImageSelection = true;
    e.selectionOverlay = MakeRasterPtr(std::move(overlay));
    notifyChanged(e, DocChange::ImageSelection);
}
