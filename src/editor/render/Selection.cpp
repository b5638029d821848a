// Selection decorations: the dashed outline of selected boxes and the handles of a single
// selected object, drawn in screen pixels over the canvas.
#include "editor/render/Selection.h"

#include "editor/model/Geometry.h"

#include <QPainter>
#include <cmath>

namespace {
// Puts the two stored corners in order, since they may be in either order: x1 = 50 and x2 = 10
// give left 10 and width 40.
QRectF boxOf(const Obj& o)
{
    return QRectF(QPointF(std::min(o.x1, o.x2), std::min(o.y1, o.y2)),
                  QPointF(std::max(o.x1, o.x2), std::max(o.y1, o.y2)));
}

constexpr QRgb kSelectionBlue = 0xFF1E88E5;
}  // namespace

std::vector<QPointF> handlesOf(const Obj& o)
{
    if (o.kind == Kind::Arrow || o.kind == Kind::Line)
        return {QPointF(o.x1, o.y1), QPointF(o.x2, o.y2), pointAt(o, 0.5)};
    const QRectF b = bounds(o);
    const double l = b.left(), t = b.top(), r = b.right(), bt = b.bottom();
    const double mx = (l + r) / 2, my = (t + bt) / 2;
    // The order is relied on elsewhere: corners have even indexes and edge midpoints odd ones,
    // which isHandleShown tests, and the tail has to follow as number 8, which drawSelection
    // tests.
    std::vector<QPointF> h{{l, t}, {mx, t}, {r, t}, {r, my}, {r, bt}, {mx, bt}, {l, bt}, {l, my}};
    if (o.kind == Kind::Callout)
        h.push_back(calloutTailTip(o));
    return h;
}

bool isHandleShown(const Obj& o, int index)
{
    // The range test is needed besides the parity test, because -2 % 2 is also 0.
    if (o.kind == Kind::Step || o.kind == Kind::Stamp)
        return index >= 0 && index < 8 && index % 2 == 0;
    return index >= 0 && index < int(handlesOf(o).size());
}

void drawSelection(QPainter& p, const std::vector<Obj>& objects, const std::vector<int32_t>& selection, double zoom,
                   QPointF offset, double displayScale)
{
    // Points are mapped here instead of through a painter transform, so pen widths and handle
    // sizes do not grow with the zoom. At zoom 2 and offset 5, image x 10 lands on 25.
    auto toScreen = [&](QPointF pt) { return pt * zoom + offset; };
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int32_t index : selection) {
        if (index < 0 || size_t(index) >= objects.size())
            continue;
        const Obj& o = objects[size_t(index)];
        // Arrows and lines get no dashed box; they show only their handles, and only when selected
        // alone.
        if (o.kind == Kind::Arrow || o.kind == Kind::Line)
            continue;
        const QRectF b = bounds(o);
        QPen dashed(QColor::fromRgba(kSelectionBlue), 1, Qt::DashLine, Qt::FlatCap, Qt::MiterJoin);
        p.setPen(dashed);
        p.setBrush(Qt::NoBrush);
        // Half-pixel aligned so the 1-pixel line lands on whole screen pixels.
        const QRectF s(toScreen(b.topLeft()), toScreen(b.bottomRight()));
        // Position and size are rounded separately: left 10.4 and width 20.3 become 10.5 and 20,
        // so the right edge falls on 30.5.
        p.drawRect(QRectF(std::round(s.left()) + 0.5, std::round(s.top()) + 0.5, std::round(s.width()),
                          std::round(s.height())));
        if (o.kind == Kind::Callout) {
            QPen dotted(QColor::fromRgba(0xA01E88E5), 1, Qt::DotLine, Qt::FlatCap, Qt::RoundJoin);
            p.setPen(dotted);
            p.drawLine(toScreen(boxOf(o).center()), toScreen(calloutTailTip(o)));
        }
    }

    // The index is checked again because the loop above merely skipped a bad one.
    if (selection.size() == 1 && selection[0] >= 0 && size_t(selection[0]) < objects.size()) {
        const Obj& o = objects[size_t(selection[0])];
        const double scale = std::isfinite(displayScale) && displayScale > 0 ? displayScale : 1.0;
        // Half the side of a handle: a scale of 1.5 rounds 7.5 up to 8, giving 16 pixels.
        const double r = std::round(5 * scale);
        p.setPen(QPen(QColor::fromRgba(kSelectionBlue), std::max(std::round(scale) + 0.5, 1.5)));
        const std::vector<QPointF> handles = handlesOf(o);
        const bool line = o.kind == Kind::Arrow || o.kind == Kind::Line;
        for (int i = 0; i < int(handles.size()); ++i) {
            if (!isHandleShown(o, i))
                continue;
            const QPointF c = toScreen(handles[size_t(i)]);
            const QRectF square(c.x() - r, c.y() - r, 2 * r, 2 * r);
            // Index 2 is the curve midpoint only for arrows and lines; for boxes it is the
            // top-right corner, hence the test on the kind.
            p.setBrush(line && i == 2 ? QColor::fromRgba(0xFFFFB300) : QColor(Qt::white));
            if (line || (o.kind == Kind::Callout && i == 8))
                p.drawEllipse(square);
            else
                p.drawRect(square);
        }
    }
    p.restore();
}
