/*
 * Paints annotation objects with QPainter. drawObject lays down two offset passes of translucent
 * black when the object casts a shadow, then the object itself; each pass goes through
 * drawObjectPass, which picks a drawing function by kind. Drawing functions that take part in
 * shadows get a Pass and ask it for their colours, so the same geometry serves both uses.
 * drawnBounds rebuilds that geometry from the same helpers to say how far the painting reaches, so
 * a change to what a kind paints has to be matched there. fitTextBox paints nothing: it resizes a
 * text or callout box to its measured text.
 */
#include "editor/render/Render.h"

#include "editor/model/Geometry.h"
#include "editor/model/Limits.h"
#include "editor/render/BlurEffects.h"
#include "editor/render/Stamps.h"
#include "editor/render/TextPath.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

QColor withOpacity(uint32_t argb, double opacity)
{
    const double op = std::clamp(std::isfinite(opacity) ? opacity : 0.0, 0.0, 1.0);
    QColor c = QColor::fromRgba(argb);
    c.setAlpha(int(double(argb >> 24) * op + 0.5));
    return c;
}

// Keeps only the alpha of the source colour; the shadow itself is black. The product is truncated,
// not rounded: an opaque colour at factor 0.22 and full opacity gives 56.1, so alpha 56.
QColor shadowColour(uint32_t argb, double factor, double opacity)
{
    const double op = std::clamp(std::isfinite(opacity) ? opacity : 0.0, 0.0, 1.0);
    const double f = std::clamp(std::isfinite(factor) ? factor : 0.0, 0.0, 1.0);
    return QColor(0, 0, 0, int(double(argb >> 24) * f * op));
}

namespace {
double len(QPointF v) { return std::hypot(v.x(), v.y()); }

// Unit vector along `v`; `fallback` when v is shorter than `minLen`.
QPointF unitOr(QPointF v, double minLen, QPointF fallback)
{
    // The strict comparison sends a zero vector to the fallback even when minLen is 0, so the
    // division never sees a zero length.
    const double l = len(v);
    return l > minLen ? v / l : fallback;
}

// Objects may be stored with their corners in any order; sorting them here gives a box whose width
// and height are not negative.
QRectF boxOf(const Obj& o)
{
    return QRectF(QPointF(std::min(o.x1, o.x2), std::min(o.y1, o.y2)),
                  QPointF(std::max(o.x1, o.x2), std::max(o.y1, o.y2)));
}

// Colours of one pass: the object's opacity in the normal pass, the shadow rule in a shadow pass.
struct Pass {
    bool shadow = false;
    // Read only in a shadow pass; drawObject gives 0.22 for the far shadow and 0.16 for the near
    // one.
    double factor = 0;
    double opacity = 1;
    QColor operator()(uint32_t c) const { return shadow ? shadowColour(c, factor, opacity) : withOpacity(c, opacity); }
};

QPen roundPen(const QColor& c, double w)
{
    QPen pen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    return pen;
}

// Dashes are in units of the pen width: a dash three widths long, a dot one width, one width apart.
// With round caps each dash grows by half a width at both ends, so the pattern is shortened to match.
void applyDash(QPen& pen, int dash, bool roundCaps)
{
    // With round caps at width 4, the pattern {2, 2} is a line of 8 plus 2 at each end, so 12
    // painted and 4 clear. The 0.001 dash is almost nothing but its two caps, which makes a round
    // dot. Other dash values leave the pen solid.
    if (dash == 1)
        pen.setDashPattern(roundCaps ? QList<qreal>{2, 2} : QList<qreal>{3, 1});
    else if (dash == 2)
        pen.setDashPattern(roundCaps ? QList<qreal>{0.001, 2} : QList<qreal>{1, 1});
}

void strokePath(QPainter& p, const QPainterPath& path, const QPen& pen)
{
    p.strokePath(path, pen);
}

// ---- Arrow and Line -------------------------------------------------------------------------

void drawArrowLine(QPainter& p, const Obj& o, const Pass& pass)
{
    if (!isColourSet(o.strokeColor))
        return;
    // w is the stroke width with a floor of 0.5, and b is the head size: 12 at width 4, and at
    // least 10. A NaN width fails the comparison and gets the floor values too.
    double w = o.width, b;
    if (w > 0.5) {
        b = std::max(10.0, 3 * w);
    } else {
        w = 0.5;
        b = 10;
    }
    const QColor colour = pass(o.strokeColor);
    const QPointF p1(o.x1, o.y1), p2(o.x2, o.y2);
    const CurveControls cc = curveControls(o);
    // Both directions point outwards, away from the line. They follow the curve's end tangent
    // unless the control point lies within 0.5 of the end, where the tangent is too short to
    // trust; then the straight line between the ends decides, and (1, 0) if the ends coincide.
    const QPointF endDir = len(p2 - cc.c2) > 0.5 ? unitOr(p2 - cc.c2, 0, {1, 0}) : unitOr(p2 - p1, 0.0001, {1, 0});
    const QPointF startDir = len(p1 - cc.c1) > 0.5 ? unitOr(p1 - cc.c1, 0, {1, 0}) : unitOr(p1 - p2, 0.0001, {1, 0});
    // Only the filled triangle (type 1) shortens the body. At b = 12 the body stops 9.6 before the
    // tip, inside the triangle, so a thick line doesn't stick out around the point.
    const double startInset = o.startHead == 1 ? 0.8 * b : 0;
    const double endInset = o.endHead == 1 ? 0.8 * b : 0;

    if (!o.tapered) {
        QPen pen = roundPen(colour, w);
        applyDash(pen, o.dash, true);
        QPainterPath path(p1 - startDir * startInset);
        if (o.hasControl)
            path.cubicTo(cc.c1, cc.c2, p2 - endDir * endInset);
        else
            path.lineTo(p2 - endDir * endInset);
        strokePath(p, path, pen);
    } else {
        // The width changes along a tapered body, which one pen stroke can't do, so the body
        // becomes a filled polygon. s holds the summed chord lengths up to each of the 49 samples,
        // an approximation of arc length. The dash setting has no effect here.
        constexpr int kSamples = 48;
        QPointF pts[kSamples + 1];
        double s[kSamples + 1];
        for (int i = 0; i <= kSamples; ++i) {
            pts[i] = pointAt(o, double(i) / kSamples);
            s[i] = i == 0 ? 0 : s[i - 1] + len(pts[i] - pts[i - 1]);
        }
        // The body covers arc lengths lo to hi, between the two insets. grow is the divisor in
        // halfWidth, and its minimum of 1 keeps that division valid when the heads take up the
        // whole line.
        const double total = s[kSamples];
        const double lo = startInset, hi = total - endInset;
        const double grow = std::max(hi - lo, 1.0);
        // The normal comes from the two neighbouring samples, or from one side only at the ends.
        // Coinciding neighbours give a fixed normal instead of a division by zero.
        auto normalAt = [&](int i) {
            const QPointF d = pts[std::min(i + 1, kSamples)] - pts[std::max(i - 1, 0)];
            const double l = len(d);
            return l > 1e-9 ? QPointF(-d.y() / l, d.x() / l) : QPointF(0, 1);
        };
        // Full width runs from 0.25 w at lo to 1.15 w at hi, so at w = 8 the body grows from 2 to
        // 9.2. The result is halved because keep offsets both sides from the centre line.
        auto halfWidth = [&](double at) { return (0.25 * w + (1.15 * w - 0.25 * w) * (at - lo) / grow) / 2; };
        // The kept samples, plus the exact points where the insets end, so the body always meets
        // the arrow heads however coarse the sampling is on a long arrow.
        std::vector<QPointF> left, right;
        auto keep = [&](QPointF at, QPointF normal, double arc) {
            const double h = halfWidth(arc);
            left.push_back(at + normal * h);
            right.push_back(at - normal * h);
        };
        for (int i = 0; i <= kSamples; ++i) {
            // The lo point is tested before the sample and the hi point after it, so on a body
            // longer than its insets the points are stored in order of arc length. With s going
            // from 8 to 12 and lo at 9, f is 0.25, a quarter of the way along the chord.
            if (i > 0 && s[i - 1] < lo && s[i] > lo && lo > 0) {
                const double f = (lo - s[i - 1]) / (s[i] - s[i - 1]);
                keep(pts[i - 1] + (pts[i] - pts[i - 1]) * f, normalAt(i), lo);
            }
            if (s[i] >= lo && s[i] <= hi + 0.01)
                keep(pts[i], normalAt(i), s[i]);
            // Uses the same 0.01 as the test above: a sample that close behind hi has already been
            // kept as the end, so no second point is put beside it.
            if (i > 0 && s[i - 1] < hi && s[i] > hi + 0.01 && endInset > 0) {
                const double f = (hi - s[i - 1]) / (s[i] - s[i - 1]);
                keep(pts[i - 1] + (pts[i] - pts[i - 1]) * f, normalAt(i - 1), hi);
            }
        }
        // Going up the left side and back down the right side gives one closed outline; a single
        // kept sample has no area to fill.
        if (left.size() > 1) {
            QPolygonF poly;
            poly.reserve(int(left.size() * 2));
            for (const QPointF& q : left)
                poly << q;
            for (auto it = right.rbegin(); it != right.rend(); ++it)
                poly << *it;
            QPainterPath path;
            // Where a tight bend makes the outline overlap itself in the same direction, winding
            // fill stays solid; odd-even fill would leave a hole.
            path.setFillRule(Qt::WindingFill);
            path.addPolygon(poly);
            path.closeSubpath();
            p.fillPath(path, colour);
        }
    }
    // The heads get the real end points, not the inset ones, and the adjusted w and b, so that
    // they match the body.
    drawHead(p, p2, endDir, o.endHead, b, colour, w);
    drawHead(p, p1, startDir, o.startHead, b, colour, w);
}

// ---- Box kinds ------------------------------------------------------------------------------

void drawShape(QPainter& p, const Obj& o, const Pass& pass)
{
    const QPainterPath path = shapePath(o.shapeStyle, boxOf(o));
    if (isColourSet(o.fillColor))
        p.fillPath(path, pass(o.fillColor));
    if (o.width > 0 && isColourSet(o.strokeColor)) {
        // Flat caps add nothing to a dash, hence the false passed to applyDash: at width 4 a dash
        // is 12 long with a gap of 4.
        QPen pen(pass(o.strokeColor), o.width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
        applyDash(pen, o.dash, false);
        strokePath(p, path, pen);
    }
}

// Shoelace formula; the modulo joins the last point to the first. With y pointing down, a positive
// result means clockwise: (0,0), (1,0), (1,1), (0,1) gives +1.
double signedArea(const QPolygonF& poly)
{
    double a = 0;
    for (int i = 0, n = int(poly.size()); i < n; ++i) {
        const QPointF& p = poly[i];
        const QPointF& q = poly[(i + 1) % n];
        a += p.x() * q.y() - q.x() * p.y();
    }
    return a / 2;
}

QPointF calloutTip(const Obj& o)
{
    return calloutTailTip(o);
}

QRectF calloutTextRect(const Obj& o)
{
    const QRectF box = boxOf(o);
    // The outline width is added to the text margin so that text stays clear of it. Font size 20
    // and width 2 give an inset of 9, so a 100 by 60 box leaves 82 by 49.2 for text. The minimum
    // of 4 keeps the layout size positive in tiny boxes.
    const double inset = std::max(0.35 * o.fontSize, 6.0) + o.width;
    return QRectF(box.left() + inset, box.top() + 0.6 * inset, std::max(box.width() - 2 * inset, 4.0),
                  std::max(box.height() - 1.2 * inset, 4.0));
}

// The lines are laid out relative to the text rectangle's top-left corner, so a user has to add
// that corner, as drawCallout and drawnBounds do.
std::shared_ptr<const TextLines> calloutText(const Obj& o)
{
    const QRectF r = calloutTextRect(o);
    return textLines(o.text, annotationFont(o.fontName, o.bold, o.italic), o.fontSize, r.size(), Qt::AlignCenter);
}

void drawCallout(QPainter& p, const Obj& o, const Pass& pass)
{
    const QRectF box = boxOf(o);
    const QPainterPath body = shapePath(o.shapeStyle, box);
    const QPointF c = box.center(), tip = calloutTip(o);
    const double d = len(tip - c);
    // A tip that sits on the centre gives no direction, so the tail then points straight down.
    const QPointF v = d > 0.0001 ? (tip - c) / d : QPointF(0, 1);
    // k is half the width of the tail's base, which lies at the body's centre: 13.2 for a 100 by
    // 60 box, and at least 6.
    const double k = std::max(0.22 * std::min(box.width(), box.height()), 6.0);
    const QPointF n(-v.y(), v.x());
    QPainterPath tail;
    tail.moveTo(c + n * k);
    tail.lineTo(c - n * k);
    tail.lineTo(tip);
    tail.closeSubpath();
    // The outlines go first at double width. The fill then covers their inner half along with the
    // lines where body and tail cross, leaving one contour of o.width around the joined shape.
    // Stroking after the fill would show those inner lines.
    if (o.width > 0 && isColourSet(o.strokeColor)) {
        const QPen pen = roundPen(pass(o.strokeColor), 2 * o.width);
        strokePath(p, body, pen);
        strokePath(p, tail, pen);
    }
    if (isColourSet(o.fillColor)) {
        // Body and tail filled as one non-zero-winding path: with both outlines running the same
        // way round, the overlap is filled once and no seam shows (cheaper than a path union).
        QPainterPath both = body;
        both.setFillRule(Qt::WindingFill);
        const bool tailClockwise = signedArea(tail.toFillPolygon()) > 0;
        const bool bodyClockwise = signedArea(body.toFillPolygon()) > 0;
        // If the two ran in opposite directions, their windings would cancel to zero in the
        // overlap and leave it unfilled, so the triangle is then walked the other way round.
        if (tailClockwise == bodyClockwise) {
            both.addPath(tail);
        } else {
            QPainterPath reversed(tip);
            reversed.lineTo(c - n * k);
            reversed.lineTo(c + n * k);
            reversed.closeSubpath();
            both.addPath(reversed);
        }
        p.fillPath(both, pass(o.fillColor));
    }
    // The text is left out of the shadow passes; only outline and fill cast the callout's shadow.
    if (!pass.shadow && !o.text.isEmpty() && isColourSet(o.textColor))
        fillText(p, *calloutText(o), calloutTextRect(o).topLeft(), pass(o.textColor));
}

QRectF textObjectRect(const Obj& o)
{
    const QRectF box = boxOf(o);
    return QRectF(box.left() + 4, box.top() + 4, std::max(box.width() - 8, 4.0), std::max(box.height() - 8, 4.0));
}

std::shared_ptr<const TextLines> textObjectText(const Obj& o)
{
    const QRectF r = textObjectRect(o);
    // An empty text is laid out as a single space, so the layout never gets an empty string.
    return textLines(o.text.isEmpty() ? QStringLiteral(" ") : o.text, annotationFont(o.fontName, o.bold, o.italic),
                     o.fontSize, r.size(), Qt::AlignLeft | Qt::AlignTop);
}

// Unlike a callout, a text object paints its glyphs in the shadow passes too, since it may have no
// background to cast a shadow.
void drawText(QPainter& p, const Obj& o, const Pass& pass)
{
    const QRectF box = boxOf(o);
    if (isColourSet(o.fillColor))
        p.fillPath(shapePath(1, box), pass(o.fillColor));
    const auto t = textObjectText(o);
    const QPointF at = textObjectRect(o).topLeft();
    // The halo pen is centred on the glyph outline, so it is twice o.width; the fill drawn
    // afterwards covers the inner half and keeps the letters at their normal weight.
    if (o.width > 0 && isColourSet(o.strokeColor))
        strokeText(p, *t, at, roundPen(pass(o.strokeColor), 2 * o.width));
    if (isColourSet(o.textColor))
        fillText(p, *t, at, pass(o.textColor));
}

QRectF centredSquare(const QRectF& box)
{
    const double s = std::min(box.width(), box.height());
    return QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
}

QPainterPath stepTextPath(const Obj& o)
{
    const QRectF sq = centredSquare(boxOf(o));
    const double s = sq.width();
    const QString label = stepLabel(o.stepNumber, o.stepStyle);
    // Longer labels get smaller type to fit the badge: in a square of 50, one character is set at
    // 29, two at 24, more at 18. The layout rectangle is three squares wide around the same
    // centre, which leaves a wide label room on both sides.
    const double em = s * (label.size() == 1 ? 0.58 : label.size() == 2 ? 0.48 : 0.36);
    return textPath(label, annotationFont(o.fontName, true, false), em, QRectF(sq.left() - s, sq.top(), 3 * s, s),
                    Qt::AlignCenter);
}

void drawStep(QPainter& p, const Obj& o, const Pass& pass)
{
    const QRectF sq = centredSquare(boxOf(o));
    const double s = sq.width();
    QPainterPath path;
    // The style numbers are mapped differently here than in shapePath: 1 and 2 are a circle, 0 is
    // a rounded square (shapePath's style 1), and other values are a plain square.
    if (o.shapeStyle == 1 || o.shapeStyle == 2)
        path.addEllipse(sq);
    else if (o.shapeStyle == 0)
        path = shapePath(1, sq);
    else
        path.addRect(sq);
    // Without a fill colour the stroke colour fills the badge, and no outline is drawn because it
    // would have the same colour. An outline needs both colours and a positive width.
    const bool fillSet = isColourSet(o.fillColor), strokeSet = isColourSet(o.strokeColor);
    if (fillSet)
        p.fillPath(path, pass(o.fillColor));
    else if (strokeSet)
        p.fillPath(path, pass(o.strokeColor));
    if (o.width > 0 && strokeSet && fillSet)
        strokePath(p, path, roundPen(pass(o.strokeColor), o.width));
    if (!pass.shadow && isColourSet(o.textColor) && s > 0)
        p.fillPath(stepTextPath(o), pass(o.textColor));
}

// At most kMaxPenPoints of the points, evenly picked, first and last kept. Project files are cut to
// that many when read; this keeps the cost of a stroke bounded for documents built otherwise.
std::vector<ObjPoint> thinnedPoints(const std::vector<ObjPoint>& pts)
{
    if (pts.size() <= kMaxPenPoints)
        return pts;
    std::vector<ObjPoint> out;
    out.reserve(kMaxPenPoints);
    // The step is fractional and spans first to last index: 9 points cut to 5 would give a step of
    // 2 and pick 0, 2, 4, 6, 8. The min below guards the last index against rounding.
    const double step = double(pts.size() - 1) / double(kMaxPenPoints - 1);
    for (uint32_t i = 0; i < kMaxPenPoints; ++i)
        out.push_back(pts[std::min(pts.size() - 1, size_t(std::llround(i * step)))]);
    return out;
}

// A cardinal spline through the points as a chain of cubic Béziers: the tangent at each inner point
// is 0.3 × tension × (next − previous); the end tangents are 0.3 × tension × (neighbour − end).
QPainterPath cardinalSpline(const std::vector<ObjPoint>& allPoints, double tension)
{
    // Needs at least one point, since the path starts at P(0).
    const std::vector<ObjPoint> pts = thinnedPoints(allPoints);
    const double k = 0.3 * tension;
    const int n = int(pts.size());
    auto P = [&](int i) { return QPointF(pts[size_t(i)].x, pts[size_t(i)].y); };
    QPainterPath path(P(0));
    for (int i = 0; i + 1 < n; ++i) {
        const QPointF a = P(i), b = P(i + 1);
        // Both segments meeting at an inner point use the same tangent there, which makes the
        // joint smooth. For x = 0, 10, 20 at tension 0.4, k is 0.12: the first segment has ta =
        // 1.2 and tb = 2.4, so its control points lie at 1.2 and 7.6.
        const QPointF ta = i == 0 ? (b - a) * k : (b - P(i - 1)) * k;
        const QPointF tb = i + 2 >= n ? (b - a) * k : (P(i + 2) - a) * k;
        path.cubicTo(a + ta, b - tb, b);
    }
    return path;
}

void drawPen(QPainter& p, const Obj& o, const Pass& pass)
{
    if (o.points.empty() || !isColourSet(o.strokeColor))
        return;
    const double w = std::max<double>(o.width, 0.5);
    const QColor colour = pass(o.strokeColor);
    // A single point has no length to stroke, so it becomes a filled disc as wide as the pen.
    if (o.points.size() == 1) {
        QPainterPath dot;
        dot.addEllipse(QPointF(o.points[0].x, o.points[0].y), w / 2, w / 2);
        p.fillPath(dot, colour);
        return;
    }
    const QPen pen(colour, w, Qt::SolidLine, o.highlighter == 0 ? Qt::RoundCap : Qt::SquareCap, Qt::RoundJoin);
    if (o.points.size() == 2) {
        QPainterPath line(QPointF(o.points[0].x, o.points[0].y));
        line.lineTo(o.points[1].x, o.points[1].y);
        strokePath(p, line, pen);
        return;
    }
    strokePath(p, cardinalSpline(o.points, 0.4), pen);
}

// Effect results are straight-alpha rasters; drawing converts them to premultiplied pixels. The
// converted copy is kept beside each live result so that a redraw blits it directly. Entries die
// with their result.
const QImage& premultipliedOf(const RasterPtr& result)
{
    // The returned reference points into this static vector, and the next call may erase or append
    // entries and move them. Use it at once, as drawBlur does, and don't keep it. Nothing locks
    // the vector, so calls must stay on one thread.
    struct Entry {
        std::weak_ptr<const Raster> owner;
        const Raster* raw = nullptr;
        QImage image;
    };
    static std::vector<Entry> entries;
    // An address alone doesn't identify a result: a new raster may be allocated where a dead one
    // was. The weak owner has to be alive and be the same object as well.
    for (const Entry& e : entries)
        if (e.raw == result.get() && !e.owner.expired() && e.owner.lock() == result)
            return e.image;
    // Dead entries are removed only on a miss, so their images can outlive the result until
    // another one has to be converted.
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return e.owner.expired(); }),
                  entries.end());
    entries.push_back({result, result.get(), result->toQImage().convertToFormat(QImage::Format_ARGB32_Premultiplied)});
    return entries.back().image;
}

void drawBlur(QPainter& p, const Obj& o, const DrawSource& src)
{
    if (!src.image || src.image->isEmpty())
        return;
    const Raster& image = *src.image;
    if (o.blurMode == 2) {
        const QRect area = blurAreaOf(o, image.width(), image.height());
        if (area.isEmpty())
            return;
        // A redact box hides what is under it whatever the object's opacity: its colour's own alpha
        // only, and opaque black when no colour is set.
        const uint32_t c = isColourSet(o.fillColor) ? o.fillColor : 0xFF000000u;
        p.fillRect(QRectF(area), QColor::fromRgba(c));
        return;
    }
    QRect area;
    // The call also sets area; its top-left corner is where the result belongs in the image.
    const RasterPtr result = blurResultFor(o, image, src.imageVersion, &area);
    if (!result)
        return;
    p.drawImage(QPointF(area.topLeft()), premultipliedOf(result));
}

void drawSpotlight(QPainter& p, const Obj& o, const DrawSource& src)
{
    if (!src.image || src.image->isEmpty())
        return;
    const double W = src.image->width(), H = src.image->height();
    const QPainterPath hole = shapePath(o.shapeStyle, boxOf(o));
    // Opacity is how dark the surroundings get: 0.5 gives alpha 127. Writing the test as !(opacity
    // > 0) sends NaN to 0.
    const int alpha = o.opacity >= 1 ? 255 : !(o.opacity > 0) ? 0 : int(o.opacity * 255);
    if (alpha > 0) {
        QPainterPath dim;
        // Odd-even fill counts the hole as a second layer inside the rectangle and leaves it
        // clear. The rectangle reaches 2 pixels past the image on each side, so its soft edge
        // doesn't fall on the image's border.
        dim.setFillRule(Qt::OddEvenFill);
        dim.addRect(-2, -2, W + 4, H + 4);
        dim.addPath(hole);
        p.fillPath(dim, QColor(0, 0, 0, alpha));
    }
    // The outline uses its colour's own alpha; the object's opacity affects the dimming only.
    if (o.width > 0 && isColourSet(o.strokeColor))
        strokePath(p, hole, roundPen(QColor::fromRgba(o.strokeColor), o.width));
}

void drawMagnify(QPainter& p, const Obj& o, const DrawSource& src, const Pass& pass)
{
    const QRectF box = boxOf(o);
    const QPainterPath path = shapePath(o.shapeStyle, box);
    if (pass.shadow) {
        p.fillPath(path, shadowColour(0xFF000000u, pass.factor, pass.opacity));
        return;
    }
    if (box.width() > 2 && box.height() > 2) {
        // Declared out here because bitmap may point to it until the drawing is done. Converting
        // the whole raster on each call is the slow route, taken only when the caller supplies no
        // bitmap.
        QImage fallback;
        const QImage* bitmap = src.bitmap;
        if ((!bitmap || bitmap->isNull()) && src.image && !src.image->isEmpty()) {
            fallback = src.image->toQImage();
            bitmap = &fallback;
        }
        if (bitmap && !bitmap->isNull()) {
            // Zoom 2 on a 100 by 60 box takes the 50 by 30 area around the same centre and
            // stretches it over the box. Zoom values of 1 or less, and NaN, show the area at its
            // normal size.
            const double z = o.zoom > 1 ? double(o.zoom) : 1.0;
            const QSizeF sourceSize(box.width() / z, box.height() / z);
            const QRectF source(box.center().x() - sourceSize.width() / 2, box.center().y() - sourceSize.height() / 2,
                                sourceSize.width(), sourceSize.height());
            p.save();
            // Intersecting keeps a clip the caller has already set. The restore below has to come
            // before the outline is stroked, or the outline's outer half would be clipped away.
            p.setClipPath(path, Qt::IntersectClip);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            // White underneath keeps the unmagnified drawing from showing through transparent
            // image pixels.
            p.fillPath(path, Qt::white);
            p.drawImage(box, *bitmap, source);
            p.restore();
        }
    }
    if (o.width > 0 && isColourSet(o.strokeColor))
        strokePath(p, path, roundPen(pass(o.strokeColor), o.width));
}

void drawImageObject(QPainter& p, const Obj& o, const Pass& pass)
{
    if (!o.image || o.image->isEmpty())
        return;
    const QRectF box = boxOf(o);
    if (pass.shadow) {
        p.fillRect(box, shadowColour(0xFF000000u, pass.factor, pass.opacity));
        return;
    }
    const double op = std::clamp(std::isfinite(o.opacity) ? double(o.opacity) : 0.0, 0.0, 1.0);
    if (op > 0) {
        p.save();
        // Multiplies rather than replaces, so an opacity already set on the painter still counts.
        p.setOpacity(p.opacity() * op);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(box, o.image->toQImage());
        p.restore();
    }
    // Drawn after the restore because pass already puts the object's opacity into the colour;
    // inside the block it would be applied twice.
    if (o.width > 0 && isColourSet(o.strokeColor)) {
        QPainterPath r;
        r.addRect(box);
        strokePath(p, r, roundPen(pass(o.strokeColor), o.width));
    }
}
}  // namespace

QPainterPath shapePath(int style, const QRectF& boxIn)
{
    QRectF box = boxIn.normalized();
    // A minimum side of 1 gives flat or empty boxes something to fill and stroke.
    box.setWidth(std::max(box.width(), 1.0));
    box.setHeight(std::max(box.height(), 1.0));
    QPainterPath path;
    if (style == 0) {
        path.addRect(box);
        return path;
    }
    if (style == 2) {
        path.addEllipse(box);
        return path;
    }
    // The corner radius is a quarter of the shorter side, at most 16: a 100 by 60 box gets 15, a
    // 200 by 100 box gets 16. With a shorter side below 4 the corners would be under one unit, so
    // a plain rectangle is used. Styles other than 0 and 2 end up here.
    const double r = std::min(box.width(), box.height()) * 0.25;
    const double d = r > 16 ? 32 : 2 * r;
    if (d < 2) {
        path.addRect(box);
        return path;
    }
    const double l = box.left(), t = box.top(), rt = box.right() - d, bt = box.bottom() - d;
    // arcMoveTo starts the outline on the first arc; without it a line from the origin would be
    // added. Each arcTo then draws the straight side leading up to its corner.
    path.arcMoveTo(QRectF(l, t, d, d), 180);
    path.arcTo(QRectF(l, t, d, d), 180, -90);
    path.arcTo(QRectF(rt, t, d, d), 90, -90);
    path.arcTo(QRectF(rt, bt, d, d), 0, -90);
    path.arcTo(QRectF(l, bt, d, d), 270, -90);
    path.closeSubpath();
    return path;
}

// u must be a unit vector pointing out through the tip, since b is measured along it. Types other
// than 1 to 4 draw nothing.
void drawHead(QPainter& p, QPointF tip, QPointF u, int type, double b, const QColor& colour, double w)
{
    const QPointF n(-u.y(), u.x());
    switch (type) {
    case 1: {
        const QPointF base = tip - u * b;
        QPainterPath tri(base + n * 0.55 * b);
        tri.lineTo(tip);
        tri.lineTo(base - n * 0.55 * b);
        tri.closeSubpath();
        p.fillPath(tri, colour);
        // A thin stroke in the same colour rounds the triangle's corners, which also carries it
        // slightly past the tip.
        p.strokePath(tri, QPen(colour, std::max(0.3 * w, 1.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        break;
    }
    case 2: {
        // The second term keeps the dot wider than a thick line: at w = 4 and b = 12 the radius is
        // 5.2, not 3.84. The square below follows the same idea, but stays upright whatever the
        // line's direction.
        const double r = std::max(0.32 * b, 1.3 * w);
        QPainterPath dot;
        dot.addEllipse(tip, r, r);
        p.fillPath(dot, colour);
        break;
    }
    case 3: {
        const double h = std::max(0.3 * b, 1.2 * w);
        p.fillRect(QRectF(tip.x() - h, tip.y() - h, 2 * h, 2 * h), colour);
        break;
    }
    case 4: {
        const QPointF base = tip - u * b;
        QPainterPath chevron(base + n * 0.6 * b);
        chevron.lineTo(tip);
        chevron.lineTo(base - n * 0.6 * b);
        p.strokePath(chevron, QPen(colour, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        break;
    }
    default:
        break;
    }
}

void drawObjectPass(QPainter& p, const Obj& o, const DrawSource& src, bool shadowPass, double factor)
{
    Pass pass;
    pass.shadow = shadowPass;
    pass.factor = factor;
    pass.opacity = o.opacity;
    switch (o.kind) {
    case Kind::Arrow:
    case Kind::Line:
        drawArrowLine(p, o, pass);
        break;
    case Kind::Shape:
        drawShape(p, o, pass);
        break;
    case Kind::Callout:
        drawCallout(p, o, pass);
        break;
    case Kind::Text:
        drawText(p, o, pass);
        break;
    case Kind::Step:
        drawStep(p, o, pass);
        break;
    case Kind::Stamp:
        // Stamps, blurs and spotlights paint nothing in a shadow pass. The stamp takes the opacity
        // directly because it gets no Pass.
        if (!shadowPass)
            drawStamp(p, o.stamp, centredSquare(boxOf(o)), o.opacity);
        break;
    case Kind::Pen:
        drawPen(p, o, pass);
        break;
    case Kind::Blur:
        if (!shadowPass)
            drawBlur(p, o, src);
        break;
    case Kind::Spotlight:
        if (!shadowPass)
            drawSpotlight(p, o, src);
        break;
    case Kind::Magnify:
        drawMagnify(p, o, src, pass);
        break;
    default:
        drawImageObject(p, o, pass);
        break;
    }
}

void drawObject(QPainter& p, const Obj& o, const DrawSource& src)
{
    if (castsShadow(o)) {
        // The translations add up: with d = 10 the first shadow lies at 10 and the second at 5.5.
        // Where the two overlap the shadow is darker, which gives it a soft falloff. The restore
        // brings the object itself back to its own place.
        const double d = shadowDistance(o);
        p.save();
        p.translate(d, d);
        drawObjectPass(p, o, src, true, 0.22);
        p.translate(-0.45 * d, -0.45 * d);
        drawObjectPass(p, o, src, true, 0.16);
        p.restore();
    }
    drawObjectPass(p, o, src, false, 0);
}

// The result has to enclose everything drawObject paints, shadows included; a rectangle that is
// too small would let visible parts be skipped or cut off.
QRectF drawnBounds(const Obj& o)
{
    QRectF r = paintBounds(o);
    auto add = [&r](const QRectF& extra) { r = r.isEmpty() ? extra : r.united(extra); };
    // The parts that may reach past the model's paint bounds: text lines that overflow their box
    // (stroked halo included), arrow heads, a callout's default tail, a freehand spline's overshoot.
    const double w = std::max<double>(o.width, 0.0);
    switch (o.kind) {
    case Kind::Arrow:
    case Kind::Line: {
        // A Bézier curve stays inside the hull of its control points, so their bounding box
        // encloses it without sampling. b is computed as in drawArrowLine; at width 4 the margin
        // is 16 on each side.
        const CurveControls cc = curveControls(o);
        const QPolygonF hull{QPointF(o.x1, o.y1), cc.c1, cc.c2, QPointF(o.x2, o.y2)};
        const double b = std::max(10.0, 3 * w);
        add(hull.boundingRect().adjusted(-b - w, -b - w, b + w, b + w));
        break;
    }
    case Kind::Callout:
        add(QRectF(calloutTip(o), QSizeF(0, 0)).adjusted(-w, -w, w, w));
        if (!o.text.isEmpty()) {
            const QRectF b = calloutText(o)->bounds;
            if (!b.isNull())
                add(b.translated(calloutTextRect(o).topLeft()));
        }
        break;
    case Kind::Text: {
        const QRectF b = textObjectText(o)->bounds;
        if (!b.isNull())
            add(b.translated(textObjectRect(o).topLeft()).adjusted(-w, -w, w, w));
        break;
    }
    case Kind::Step:
        if (o.x2 - o.x1 > 0 && o.y2 - o.y1 > 0)
            add(stepTextPath(o).boundingRect());
        break;
    case Kind::Pen:
        // Only three or more points are drawn as a spline that can swing outside them. The control
        // point rectangle encloses the curve and is cheaper than its exact bounds.
        if (o.points.size() > 2)
            add(cardinalSpline(o.points, 0.4).controlPointRect().adjusted(-w, -w, w, w));
        break;
    default:
        break;
    }
    if (r.isEmpty())
        return r;
    if (castsShadow(o)) {
        // The nearer shadow lies between the object and the far one, so uniting those two covers
        // it as well.
        const double d = shadowDistance(o);
        r = r.united(r.translated(d, d));
    }
    // Anti-aliased edges reach into the next pixel.
    return r.adjusted(-w - 2, -w - 2, w + 2, w + 2);
}

void installRenderer()
{
    setObjectDrawer(&drawObject);
}

// Keeps the top-left corner and writes the corners back in sorted order. Kinds other than text and
// callout are left alone.
void fitTextBox(Obj& o)
{
    if (o.kind != Kind::Text && o.kind != Kind::Callout)
        return;
    const QRectF box = boxOf(o);
    const QFont font = annotationFont(o.fontName, o.bold, o.italic);
    // An empty text is measured as one letter, so its box keeps the height of a line.
    const QString text = o.text.isEmpty() ? QStringLiteral("W") : o.text;
    const QRectF textRect = o.kind == Kind::Text ? textObjectRect(o) : calloutTextRect(o);
    const QSizeF measured = textBlockSize(text, font, o.fontSize, textRect.width());
    if (measured.isEmpty())
        return;
    double width = box.width(), height = box.height();
    if (o.kind == Kind::Text) {
        const bool oneLine = !text.contains(QChar('\n')) && !text.contains(QChar('\r'));
        const double unwrapped = textBlockSize(text, font, o.fontSize, 1e9).width();
        // A text box is only ever narrowed, and only if its single line fits with 30 to spare: a
        // line of 100 in a box of 200 gives 130, of which 122 is text area. The line still doesn't
        // wrap, so the height measured at the old width holds.
        if (oneLine && unwrapped + 30 < width)
            width = unwrapped + 30;
        height = measured.height() + 10;
    } else if (measured.height() > textRect.height()) {
        // A callout only grows, by the height that is missing: text 70 high in an area of 50 adds
        // 20.
        height += measured.height() - textRect.height();
    }
    o.x1 = float(box.left());
    o.y1 = float(box.top());
    o.x2 = float(box.left() + width);
    o.y2 = float(box.top() + height);
}
