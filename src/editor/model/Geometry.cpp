/*
 * Works out where one annotation object lies, what area it paints and whether a point touches it,
 * and edits its coordinates in place. For arrows and lines, bounds and hitTest both sample the
 * same cubic through pointAt, which takes its inner points from curveControls. paintBounds starts
 * from bounds and adds margins for stroke, arrow head and shadow. The queries sort box corners
 * themselves, so they accept an object that is not normalised yet; transform restores the corner
 * order after mapping.
 */
#include "editor/model/Geometry.h"

#include <algorithm>
#include <cmath>

namespace {

QPointF P1(const Obj& o) { return {o.x1, o.y1}; }
QPointF P2(const Obj& o) { return {o.x2, o.y2}; }

// The normalised box of the two points.
QRectF Box(const Obj& o)
{
    const double l = std::min(o.x1, o.x2), t = std::min(o.y1, o.y2);
    const double r = std::max(o.x1, o.x2), b = std::max(o.y1, o.y2);
    return {l, t, r - l, b - t};
}

QRectF Grown(const QRectF& r, double m)
{
    return {r.x() - m, r.y() - m, r.width() + 2 * m, r.height() + 2 * m};
}

// Union that also works for rectangles of zero width or height (QRectF::united ignores those).
QRectF Extend(const QRectF& r, QPointF p)
{
    const double l = std::min(r.left(), p.x()), t = std::min(r.top(), p.y());
    const double rr = std::max(r.right(), p.x()), b = std::max(r.bottom(), p.y());
    return {l, t, rr - l, b - t};
}

double DistanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double len2 = dx * dx + dy * dy;
    double t = 0;
    // When a and b coincide, t stays 0 and the result is the distance to a, with no division by
    // zero.
    if (len2 > 0)
        t = std::clamp(((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / len2, 0.0, 1.0);
    const double qx = a.x() + t * dx - p.x(), qy = a.y() + t * dy - p.y();
    return std::sqrt(qx * qx + qy * qy);
}

// Left and top edges inclusive, right and bottom exclusive.
bool InsideHalfOpen(const QRectF& r, QPointF p)
{
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

} // namespace

CurveControls curveControls(const Obj& o)
{
    const QPointF p1 = P1(o), p2 = P2(o);
    // A quadratic curve becomes an identical cubic when each inner point lies two thirds of the
    // way from its end to the handle. Ends (0, 0) and (60, 0) with handle (30, 60) give (20, 40)
    // and (40, 40).
    if (o.hasControl) {
        const QPointF m(o.cx, o.cy);
        return {p1 + (m - p1) * (2.0 / 3.0), p2 + (m - p2) * (2.0 / 3.0)};
    }
    // Inner points at exact thirds make pointAt move evenly along the segment as t grows.
    return {p1 + (p2 - p1) / 3.0, p1 + (p2 - p1) * (2.0 / 3.0)};
}

QPointF pointAt(const Obj& o, double t)
{
    const CurveControls c = curveControls(o);
    const double u = 1 - t;
    return P1(o) * (u * u * u) + c.c1 * (3 * u * u * t) + c.c2 * (3 * u * t * t) + P2(o) * (t * t * t);
}

QRectF bounds(const Obj& o)
{
    switch (o.kind) {
    case Kind::Arrow:
    case Kind::Line: {
        QPointF p = pointAt(o, 0);
        QRectF r(p, QSizeF(0, 0));
        for (int i = 1; i <= 24; ++i)
            r = Extend(r, pointAt(o, i / 24.0));
        // The growth also gives a level or upright line some thickness, without which paintBounds
        // would return an empty rectangle. A level line of width 4 gets a box 16 high.
        return Grown(r, 2.0 * o.width);
    }
    case Kind::Callout: {
        QRectF r = Box(o);
        // An unplaced tail is left out here; paintBounds adds it.
        return o.hasControl ? Extend(r, QPointF(o.cx, o.cy)) : r;
    }
    case Kind::Pen: {
        if (o.points.empty())
            return {};
        // Starting from the first point instead of a default rectangle keeps the origin out of the
        // union.
        QRectF r(QPointF(o.points[0].x, o.points[0].y), QSizeF(0, 0));
        for (const ObjPoint& p : o.points)
            r = Extend(r, QPointF(p.x, p.y));
        return Grown(r, o.width / 2.0);
    }
    default:
        return Box(o);
    }
}

bool castsShadow(const Obj& o)
{
    if (!o.shadow)
        return false;
    switch (kindFacts(o.kind).shadow) {
    case ShadowRule::WhenSet: return true;
    case ShadowRule::UnlessHighlighter: return o.highlighter == 0;
    case ShadowRule::Never: break;
    }
    return false;
}

double shadowDistance(const Obj& o)
{
    // Width 10 gives 4.5; the cap of 7 is reached at width 22.5.
    return std::min(0.2 * o.width + 2.5, 7.0);
}

QPointF calloutTailTip(const Obj& o)
{
    return o.hasControl ? QPointF(o.cx, o.cy) : unplacedTailTip(o);
}

QRectF paintBounds(const Obj& o)
{
    QRectF b = bounds(o);
    // The default tail is drawn too, so it counts for repaints and the grown canvas; otherwise a
    // callout near the bottom edge would lose its tail on export.
    if (o.kind == Kind::Callout && !o.hasControl && b.width() > 0 && b.height() > 0)
    {
        // For a box from (0, 0) to (100, 50) the tip is (20, 90), so the area reaches down to 90
        // before the margins.
        const QPointF tip = calloutTailTip(o);
        b.setCoords(std::min(b.left(), tip.x()), std::min(b.top(), tip.y()), std::max(b.right(), tip.x()),
                    std::max(b.bottom(), tip.y()));
    }
    const bool pointMarker = o.kind == Kind::Step || o.kind == Kind::Stamp;
    if ((b.width() <= 0 || b.height() <= 0) && !pointMarker)
        return {};
    // These margins come on top of what bounds already added. An arrow of width 4 with a shadow
    // gets 4 here, 6 for the head and 3.3 + 3 for the shadow, 16.3 in all.
    double m = o.width > 0 ? o.width / 2.0 + 2 : 2;
    if (o.kind == Kind::Arrow)
        m += 1.5 * o.width;
    if (castsShadow(o))
        m += shadowDistance(o) + 3;
    return Grown(b, m);
}

bool hitTest(const Obj& o, QPointF p, double tolerance)
{
    switch (o.kind) {
    case Kind::Arrow:
    case Kind::Line: {
        // The floor of 3 keeps thin lines easy to pick and meets width / 2 exactly at width 6.
        // With tolerance 4, a line of width 2 with a head is hit within 4 + 3 + 2 = 9 pixels.
        const double reach = tolerance + (o.width < 6 ? 3.0 : o.width / 2.0) +
                             ((o.startHead != 0 || o.endHead != 0) ? 2.0 : 0.0);
        QPointF prev = pointAt(o, 0);
        // Testing the chords between samples, not the samples themselves, leaves no gaps on long
        // curves.
        for (int i = 1; i <= 32; ++i) {
            const QPointF next = pointAt(o, i / 32.0);
            if (DistanceToSegment(p, prev, next) <= reach)
                return true;
            prev = next;
        }
        return false;
    }
    case Kind::Callout: {
        const QRectF box = Box(o);
        if (InsideHalfOpen(Grown(box, tolerance), p))
            return true;
        // The tail counts as a straight band from the box centre to the tip, whatever its drawn
        // outline.
        return o.hasControl && DistanceToSegment(p, box.center(), QPointF(o.cx, o.cy)) <= tolerance + 8;
    }
    case Kind::Pen: {
        const double reach = tolerance + o.width / 2.0;
        if (o.points.empty())
            return false;
        // A single point forms no segment, so the loop below would never run; the dot is tested as
        // a disc.
        if (o.points.size() == 1) {
            const QPointF q(o.points[0].x, o.points[0].y);
            return std::hypot(p.x() - q.x(), p.y() - q.y()) <= reach;
        }
        for (size_t i = 1; i < o.points.size(); ++i) {
            const QPointF a(o.points[i - 1].x, o.points[i - 1].y), b(o.points[i].x, o.points[i].y);
            if (DistanceToSegment(p, a, b) <= reach)
                return true;
        }
        return false;
    }
    default:
        return InsideHalfOpen(Grown(Box(o), tolerance), p);
    }
}

void move(Obj& o, float dx, float dy)
{
    // Shifting both corners equally keeps their order, so no normalise is needed here.
    o.x1 += dx; o.y1 += dy;
    o.x2 += dx; o.y2 += dy;
    o.cx += dx; o.cy += dy;
    for (ObjPoint& p : o.points) {
        p.x += dx;
        p.y += dy;
    }
}

void transform(Obj& o, const std::function<QPointF(QPointF)>& f)
{
    auto apply = [&](float& x, float& y) {
        const QPointF q = f(QPointF(x, y));
        x = float(q.x());
        y = float(q.y());
    };
    apply(o.x1, o.y1);
    apply(o.x2, o.y2);
    apply(o.cx, o.cy);
    for (ObjPoint& p : o.points)
        apply(p.x, p.y);
    // A mirroring f swaps the corners: x → 100 − x turns 10 and 40 into 90 and 60, which this puts
    // back as 60 and 90.
    normalise(o);
}

void normalise(Obj& o)
{
    // Sorting x and y separately would alter a line: (0, 10) to (10, 0) would become (0, 0) to
    // (10, 10).
    if (!isBoxKind(o.kind))
        return;
    if (o.x1 > o.x2)
        std::swap(o.x1, o.x2);
    if (o.y1 > o.y2)
        std::swap(o.y1, o.y2);
}

QString stepLabel(int32_t number, int32_t style)
{
    const int64_t n0 = std::max<int64_t>(1, number);
    // Roman numerals have no natural end, but a label of millions of "M"s cannot be drawn in any
    // useful time: beyond this the number is shown in decimal.
    constexpr int64_t kRomanLimit = 100000;
    if (style == 1 || style == 2) {
        const char first = style == 1 ? 'A' : 'a';
        QString s;
        // The letters have no zero digit, hence the n - 1 in both places. 26 gives "Z"; 28 gives
        // "B", then n = 1 gives "A" in front: "AB".
        for (int64_t n = n0; n > 0; n = (n - 1) / 26)
            s.prepend(QChar(first + int((n - 1) % 26)));
        return s;
    }
    if (style == 3 && n0 <= kRomanLimit) {
        static const struct { int value; const char* text; } kRoman[] = {
            {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"},
            {50, "L"}, {40, "XL"}, {10, "X"}, {9, "IX"}, {5, "V"}, {4, "IV"}, {1, "I"},
        };
        QString s;
        int64_t n = n0;
        // Values run from high to low with the subtractive pairs among them, so taking the largest
        // that fits is enough: 1994 becomes M, CM, XC, IV.
        for (const auto& r : kRoman) {
            while (n >= r.value) {
                s += QLatin1String(r.text);
                n -= r.value;
            }
        }
        return s;
    }
    return QString::number(n0);
}
