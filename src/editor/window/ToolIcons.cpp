/*
 * Draws the tool icons as vector paths, in whatever colour and size the caller asks for. makeIcons
 * builds one stroke path and one fill path per tool in grid coordinates, and toolIcon keeps that
 * array for the life of the program. drawToolIcon maps the grid onto the target box, then paints
 * the stroke and the fill over it in the same colour.
 */
#include "editor/window/ToolIcons.h"

#include "editor/model/Document.h"

#include <QColor>
#include <QPainter>
#include <QPolygonF>
#include <array>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace {

// Needs at least one point, since the first is read before the loop. The moveTo starts a new
// subpath, so repeated calls on one path stay separate pieces.
void line(QPainterPath& p, std::initializer_list<QPointF> points)
{
    auto it = points.begin();
    p.moveTo(*it);
    for (++it; it != points.end(); ++it)
        p.lineTo(*it);
}

void closed(QPainterPath& p, std::initializer_list<QPointF> points)
{
    // addPolygon leaves the outline open; closing it gives the last corner a proper join when
    // stroked.
    p.addPolygon(QPolygonF(QList<QPointF>(points)));
    p.closeSubpath();
}

void circle(QPainterPath& p, QPointF c, double r) { p.addEllipse(c, r, r); }

// A rectangle outline in dashes of 3 with gaps of 2.
void dashedRect(QPainterPath& p, const QRectF& r)
{
    // The first corner is repeated so that the fourth side can read corners[side + 1] like the
    // others.
    const QPointF corners[5] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft(), r.topLeft()};
    for (int side = 0; side < 4; ++side) {
        const QPointF a = corners[side], b = corners[side + 1];
        const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        // Each side starts a fresh dash at its corner, and the last dash is cut at the side's end.
        // On a side of 17 the dashes start at 0, 5, 10 and 15, the last only 2 long. A side of
        // length zero skips the loop, so the divisions by length never see zero.
        for (double t = 0; t < length; t += 5) {
            const double e = std::min(t + 3, length);
            p.moveTo(a + (b - a) * (t / length));
            p.lineTo(a + (b - a) * (e / length));
        }
    }
}

// Entries are addressed by the Tool value, so the order of the blocks doesn't matter. A tool
// without a block would keep two empty paths and draw nothing.
std::array<ToolIcon, kToolCount> makeIcons()
{
    std::array<ToolIcon, kToolCount> icons;
    {   // Move: a four-way arrow.
        QPainterPath& s = icons[size_t(Tool::Move)].stroke;
        line(s, {{12, 3}, {12, 21}});
        line(s, {{3, 12}, {21, 12}});
        line(s, {{9, 6}, {12, 3}, {15, 6}});
        line(s, {{9, 18}, {12, 21}, {15, 18}});
        line(s, {{6, 9}, {3, 12}, {6, 15}});
        line(s, {{18, 9}, {21, 12}, {18, 15}});
    }
    {   // Arrow.
        line(icons[size_t(Tool::Arrow)].stroke, {{4.5, 19.5}, {15, 9}});
        closed(icons[size_t(Tool::Arrow)].fill, {{20, 4}, {11.5, 7.5}, {16.5, 12.5}});
    }
    {   // Line: a segment with dots at its ends.
        line(icons[size_t(Tool::Line)].stroke, {{6, 18}, {18, 6}});
        circle(icons[size_t(Tool::Line)].fill, {5, 19}, 2.2);
        circle(icons[size_t(Tool::Line)].fill, {19, 5}, 2.2);
    }
    // Shape: a rounded rectangle.
    icons[size_t(Tool::Shape)].stroke.addRoundedRect(QRectF(3.5, 6, 17, 12), 3, 3);
    {   // Callout: a speech bubble with its tail.
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(3, 3.5, 18, 12), 3, 3);
        QPainterPath tail;
        // The tail's top edge at y = 15 lies just inside the body, whose bottom is at 15.5. That
        // overlap lets united() merge the two into one outline with no line across the tail's
        // mouth.
        closed(tail, {{7.5, 15}, {6, 21}, {13, 15}});
        icons[size_t(Tool::Callout)].stroke = bubble.united(tail);
    }
    {   // Text: a capital T.
        QPainterPath& s = icons[size_t(Tool::Text)].stroke;
        line(s, {{5, 7}, {5, 4.5}, {19, 4.5}, {19, 7}});
        line(s, {{12, 4.5}, {12, 19.5}});
        line(s, {{9, 19.5}, {15, 19.5}});
    }
    {   // Step: a numbered circle.
        QPainterPath& s = icons[size_t(Tool::Step)].stroke;
        circle(s, {12, 12}, 8.5);
        line(s, {{10, 9}, {12.5, 7.2}, {12.5, 16.8}});
        line(s, {{10, 16.8}, {15, 16.8}});
    }
    {   // Stamp: a star.
        QPolygonF star;
        // Ten corners, 36 degrees apart, alternate between tips at radius 9 and notches at 3.8.
        // The angle starts at -90 degrees, which is up because y grows downwards, so the first tip
        // is at (12, 3.8).
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? 3.8 : 9.0;
            const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
            star << QPointF(12 + r * std::cos(a), 12.8 + r * std::sin(a));
        }
        icons[size_t(Tool::Stamp)].stroke.addPolygon(star);
        icons[size_t(Tool::Stamp)].stroke.closeSubpath();
    }
    {   // Highlight: a marker over a broad stroke.
        closed(icons[size_t(Tool::Highlight)].stroke, {{14, 3}, {20, 9}, {12.5, 16.5}, {6.5, 10.5}});
        line(icons[size_t(Tool::Highlight)].stroke, {{6.5, 10.5}, {5, 15}, {8, 18}, {12.5, 16.5}});
        icons[size_t(Tool::Highlight)].fill.addRoundedRect(QRectF(3, 19.5, 18, 2.8), 1.2, 1.2);
    }
    {   // Pen: a pencil.
        QPainterPath& s = icons[size_t(Tool::Pen)].stroke;
        closed(s, {{16, 3.5}, {20.5, 8}, {9, 19.5}, {4.5, 15}});
        line(s, {{4.5, 15}, {3.5, 20.5}, {9, 19.5}});
        line(s, {{13.5, 6}, {18, 10.5}});
    }
    {   // Blur: a chequered square.
        icons[size_t(Tool::Blur)].stroke.addRect(QRectF(4, 4, 16, 16));
        const double cell = 16.0 / 3;
        // The cells whose row and column sum is even are filled: the four corners and the centre,
        // five of nine.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                if ((r + c) % 2 == 0)
                    icons[size_t(Tool::Blur)].fill.addRect(QRectF(4 + c * cell, 4 + r * cell, cell, cell));
    }
    {   // Spotlight: a bright circle with rays.
        QPainterPath& s = icons[size_t(Tool::Spotlight)].stroke;
        circle(s, {12, 12}, 4.8);
        // Eight rays at 45-degree steps, from radius 7.5 to 10, leave a gap around the circle of
        // radius 4.8.
        for (int i = 0; i < 8; ++i) {
            const double a = i * std::numbers::pi / 4;
            line(s, {{12 + 7.5 * std::cos(a), 12 + 7.5 * std::sin(a)}, {12 + 10 * std::cos(a), 12 + 10 * std::sin(a)}});
        }
    }
    {   // Magnify: a lens with a plus.
        QPainterPath& s = icons[size_t(Tool::Magnify)].stroke;
        circle(s, {10, 10}, 6.5);
        line(s, {{7.3, 10}, {12.7, 10}});
        line(s, {{10, 7.3}, {10, 12.7}});
        // The handle's near edge is about 7.07 from the lens centre. The ring reaches 6.5 plus
        // half the 1.6 pen, or 7.3, so the two touch.
        closed(icons[size_t(Tool::Magnify)].fill, {{14.2, 15.8}, {15.8, 14.2}, {21.2, 19.6}, {19.6, 21.2}});
    }
    {   // Fill: a tipped bucket and a drop.
        QPainterPath& s = icons[size_t(Tool::Fill)].stroke;
        closed(s, {{10, 3.5}, {18.5, 12}, {11, 19.5}, {2.5, 11}});
        line(s, {{2.5, 11}, {18.5, 12}});
        QPainterPath& f = icons[size_t(Tool::Fill)].fill;
        // The four curves start and end at the tip (20, 13.5), so the drop closes itself without
        // closeSubpath.
        f.moveTo(20, 13.5);
        f.cubicTo(21.8, 16.5, 22, 17.2, 22, 18);
        f.cubicTo(22, 19.2, 21, 20, 20, 20);
        f.cubicTo(19, 20, 18, 19.2, 18, 18);
        f.cubicTo(18, 17.2, 18.2, 16.5, 20, 13.5);
    }
    {   // Erase: an eraser on a baseline.
        QPainterPath& s = icons[size_t(Tool::Erase)].stroke;
        closed(s, {{14, 3.5}, {21, 10.5}, {12, 19.5}, {5, 12.5}});
        line(s, {{9.5, 8}, {16.5, 15}});
        line(s, {{12, 20.5}, {21, 20.5}});
        // Fills the lower left half of the body; its corners (9.5, 8) and (16.5, 15) are the ends
        // of the dividing line above.
        closed(icons[size_t(Tool::Erase)].fill, {{5, 12.5}, {9.5, 8}, {16.5, 15}, {12, 19.5}});
    }
    // Selection: a dashed rectangle.
    dashedRect(icons[size_t(Tool::Selection)].stroke, QRectF(3.5, 5, 17, 14));
    {   // Wand: a stick and sparkles.
        QPainterPath& s = icons[size_t(Tool::Wand)].stroke;
        line(s, {{3.5, 20.5}, {14.5, 9.5}});
        line(s, {{18, 2.5}, {18, 9.5}});
        line(s, {{14.5, 6}, {21.5, 6}});
        line(s, {{8.5, 3.5}, {8.5, 6.5}});
        line(s, {{7, 5}, {10, 5}});
        line(s, {{19.5, 13.5}, {19.5, 16.5}});
        line(s, {{18, 15}, {21, 15}});
    }
    {   // Crop: two crop marks.
        QPainterPath& s = icons[size_t(Tool::Crop)].stroke;
        line(s, {{7, 2.5}, {7, 17}, {21.5, 17}});
        line(s, {{2.5, 7}, {17, 7}, {17, 21.5}});
    }
    {   // Cut Out: scissors.
        QPainterPath& s = icons[size_t(Tool::CutOut)].stroke;
        circle(s, {6.5, 17.5}, 3);
        circle(s, {17.5, 17.5}, 3);
        line(s, {{8.5, 15.2}, {17, 3.5}});
        line(s, {{15.5, 15.2}, {7, 3.5}});
    }
    {   // Eyedropper: a pipette.
        QPainterPath& s = icons[size_t(Tool::Eyedropper)].stroke;
        closed(s, {{12.5, 8.5}, {15.5, 11.5}, {7, 20}, {4, 20}, {4, 17}});
        line(s, {{11, 7}, {17, 13}});
        circle(icons[size_t(Tool::Eyedropper)].fill, {17.3, 6.7}, 3.3);
    }
    return icons;
}

} // namespace

const ToolIcon& toolIcon(Tool tool)
{
    // Built on the first call and then shared, so the returned reference stays valid. The index
    // isn't checked: `tool` must be below kToolCount.
    static const std::array<ToolIcon, kToolCount> icons = makeIcons();
    return icons[size_t(tool)];
}

void drawToolIcon(QPainter& painter, Tool tool, const QRectF& box, const QColor& colour)
{
    const ToolIcon& icon = toolIcon(tool);
    // Callers go on using the painter, as the tools bar does for its labels, so the transform,
    // pen, brush and render hint must be put back.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    // The smaller side decides, which keeps the drawing square. A 48 × 36 box gives a scale of 1.5
    // and a 36 × 36 icon at the box's top left, not centred.
    const double scale = std::min(box.width(), box.height()) / 24.0;
    // Scaling has to follow the translation; the other way round, the box's offset would be scaled
    // as well.
    painter.scale(scale, scale);
    // The width is in grid units and grows with the icon: 1.6 pixels at scale 1, 2.4 at scale 1.5.
    painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(icon.stroke);
    // Without a pen the solid parts keep their exact size instead of growing by half a line width.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(icon.fill);
    painter.restore();
}
