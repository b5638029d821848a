// The sixteen stamp pictures. Every coordinate is a fraction of the stamp square's side, measured
// from its top-left corner, so a stamp scales with its box.
#include "editor/render/Stamps.h"

#include "editor/render/Render.h"
#include "editor/render/TextPath.h"

#include "common/Fonts.h"

#include <QPainter>
#include <QRawFont>
#include <cmath>

namespace {
// Maps fractions to painter coordinates: with l = 100 and s = 50, x = 0.5 becomes 125. Fractions
// below 0 or above 1 are allowed, and the heart uses them for control points.
struct Square {
    double l, t, s;
    QPointF at(double x, double y) const { return {l + x * s, t + y * s}; }
    QRectF rect(double x, double y, double w, double h) const { return {l + x * s, t + y * s, w * s, h * s}; }
};

// The alpha is clamped before the shift so that it fits the top byte, and the mask drops whatever
// the colour carries there: 0x2E9E4F with alpha 128 gives 0x802E9E4F.
QColor rgb(uint32_t rgb, int alpha) { return QColor::fromRgba((uint32_t(std::clamp(alpha, 0, 255)) << 24) | (rgb & 0xFFFFFF)); }

void disc(QPainter& p, const QRectF& r, const QColor& c)
{
    QPainterPath path;
    path.addEllipse(r);
    p.fillPath(path, c);
}

// The first point has to be a moveTo, because a lineTo on an empty path would start from (0, 0).
QPainterPath pathThrough(std::initializer_list<QPointF> pts, bool closed)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF& q : pts) {
        if (first)
            path.moveTo(q);
        else
            path.lineTo(q);
        first = false;
    }
    // Closing matters for stroking: the last corner gets a join instead of two caps. A fill closes
    // the shape by itself.
    if (closed)
        path.closeSubpath();
    return path;
}

void polyline(QPainter& p, std::initializer_list<QPointF> pts, const QPen& pen, bool closed = false)
{
    p.strokePath(pathThrough(pts, closed), pen);
}

QPainterPath polygon(std::initializer_list<QPointF> pts)
{
    return pathThrough(pts, true);
}

// The width is a fraction of the side, so 0.11 on a side of 100 is 11 units. Round caps add half
// of that beyond each end, which the end points of a mark must leave room for.
QPen glyphPen(const Square& q, double width, const QColor& c)
{
    return QPen(c, width * q.s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Text centred both ways in `r`, filled with `c`.
void glyph(QPainter& p, const QString& text, const QString& family, double em, const QRectF& r, const QColor& c)
{
    p.fillPath(textPath(text, annotationFont(family, true, false), em, r, Qt::AlignCenter), c);
}

// Unlike the width given to glyphPen, `outline` is in painter units, so callers multiply by the
// side themselves. The stroke comes after the fill because its inner half lies over the white.
void pointer(QPainter& p, const Square& q, double outline, int alpha)
{
    const QPainterPath path = polygon({q.at(0.25, 0.1), q.at(0.25, 0.84), q.at(0.42, 0.68), q.at(0.54, 0.95),
                                       q.at(0.66, 0.9), q.at(0.54, 0.63), q.at(0.76, 0.63)});
    p.fillPath(path, rgb(0xFFFFFF, alpha));
    p.strokePath(path, QPen(rgb(0x000000, alpha), outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// A raised thumb drawn with paths, used when no installed font has the thumbs-up sign.
QPainterPath thumbsUpOutline(const Square& q)
{
    QPainterPath hand;
    // This bar ends at x = 0.36 and the palm starts at 0.39, so a gap stays visible between them
    // after united.
    hand.addRoundedRect(q.rect(0.25, 0.47, 0.11, 0.3), 0.02 * q.s, 0.02 * q.s);
    QPainterPath palm(q.at(0.39, 0.49));
    palm.lineTo(q.at(0.49, 0.35));
    palm.cubicTo(q.at(0.52, 0.3), q.at(0.5, 0.24), q.at(0.53, 0.21));
    palm.cubicTo(q.at(0.58, 0.17), q.at(0.65, 0.22), q.at(0.62, 0.31));
    palm.lineTo(q.at(0.59, 0.42));
    palm.lineTo(q.at(0.71, 0.42));
    palm.cubicTo(q.at(0.77, 0.42), q.at(0.78, 0.5), q.at(0.74, 0.52));
    palm.cubicTo(q.at(0.78, 0.55), q.at(0.77, 0.62), q.at(0.72, 0.63));
    palm.cubicTo(q.at(0.76, 0.66), q.at(0.74, 0.73), q.at(0.69, 0.73));
    palm.cubicTo(q.at(0.72, 0.77), q.at(0.69, 0.8), q.at(0.65, 0.8));
    palm.lineTo(q.at(0.39, 0.77));
    palm.closeSubpath();
    return hand.united(palm);
}

// Asks the one font that QRawFont picks for the family, so a character that only some other font
// could supply does not count.
bool familyHasCharacter(const QString& family, char32_t ucs4)
{
    QFont f(family);
    f.setPixelSize(64);
    return QRawFont::fromFont(f).supportsCharacter(uint(ucs4));
}
}  // namespace

// All drawing goes through fillPath, strokePath and fillRect with explicit colours and pens. The
// painter's own pen and brush are neither used nor changed, so no save and restore is needed.
void drawStamp(QPainter& p, int stamp, const QRectF& boxIn, double opacity)
{
    // Without this, a box with a negative width would fail the test below and draw nothing.
    const QRectF box = boxIn.normalized();
    // Written as a negation so that a NaN width, for which every comparison is false, is rejected
    // too.
    if (!(box.width() > 0) || !std::isfinite(box.width()))
        return;
    // The square sits at the box's top-left corner and is not centred: a 200 by 100 box uses its
    // left 100 by 100.
    const Square q{box.left(), box.top(), std::min(box.width(), box.height())};
    // std::clamp would let a NaN through to lround, so a non-finite opacity becomes 0 first.
    const double op = std::clamp(std::isfinite(opacity) ? opacity : 0.0, 0.0, 1.0);
    const int a = int(std::lround(255 * op));
    const QColor white = rgb(0xFFFFFF, a);
    const QRectF whole = q.rect(0, 0, 1, 1);
    const QPen pen = glyphPen(q, 0.11, white);

    // The case numbers are the values held in Obj::stamp, so renumbering a case changes the
    // picture that existing objects show.
    switch (stamp) {
    case 0:  // Check
        disc(p, whole, rgb(0x2E9E4F, a));
        polyline(p, {q.at(0.28, 0.53), q.at(0.44, 0.69), q.at(0.74, 0.36)}, pen);
        break;
    case 1:  // Cross
        disc(p, whole, rgb(0xE53935, a));
        polyline(p, {q.at(0.34, 0.34), q.at(0.66, 0.66)}, pen);
        polyline(p, {q.at(0.66, 0.34), q.at(0.34, 0.66)}, pen);
        break;
    case 2: {  // Warning
        const QPainterPath tri = polygon({q.at(0.5, 0.06), q.at(0.96, 0.9), q.at(0.04, 0.9)});
        p.fillPath(tri, rgb(0xFDD835, a));
        // The pen is centred on the outline, so the corner at 0.04 reaches 0.04 - 0.08 / 2 = 0,
        // just the edge of the square. A wider pen needs the corners moved inwards.
        p.strokePath(tri, glyphPen(q, 0.08, rgb(0xF9A825, a)));
        polyline(p, {q.at(0.5, 0.36), q.at(0.5, 0.6)}, glyphPen(q, 0.1, rgb(0x212121, a)));
        disc(p, q.rect(0.445, 0.69, 0.11, 0.11), rgb(0x212121, a));
        break;
    }
    case 3:  // Info
        disc(p, whole, rgb(0x1E88E5, a));
        disc(p, q.rect(0.44, 0.2, 0.12, 0.12), white);
        polyline(p, {q.at(0.5, 0.45), q.at(0.5, 0.76)}, pen);
        break;
    case 4:  // Question
        disc(p, whole, rgb(0x8E24AA, a));
        glyph(p, QStringLiteral("?"), QStringLiteral("Segoe UI"), 0.62 * q.s, whole, white);
        break;
    case 5: {  // Star
        QPainterPath star;
        // Ten points 36 degrees apart alternate between the outer radius 0.48 and the inner 0.2.
        // Subtracting 90 degrees puts the first one straight up, as y grows downwards: (0.5, 0.53
        // - 0.48) = (0.5, 0.05).
        for (int i = 0; i < 10; ++i) {
            const double ang = (i * 36.0 - 90.0) * M_PI / 180.0;
            const double r = (i % 2 == 0 ? 0.48 : 0.2);
            const QPointF pt = q.at(0.5 + r * std::cos(ang), 0.53 + r * std::sin(ang));
            if (i == 0)
                star.moveTo(pt);
            else
                star.lineTo(pt);
        }
        star.closeSubpath();
        p.fillPath(star, rgb(0xFFC107, a));
        p.strokePath(star, glyphPen(q, 0.05, rgb(0xF57F17, a)));
        break;
    }
    case 6: {  // Heart
        // Runs from the bottom tip up the left side to the notch at (0.5, 0.27) and back down the
        // right. The halves mirror each other, with x values that add up to 1, such as 0.27 and
        // 0.73, so change them in pairs.
        QPainterPath heart(q.at(0.5, 0.9));
        heart.cubicTo(q.at(0.1, 0.62), q.at(-0.02, 0.22), q.at(0.27, 0.12));
        heart.cubicTo(q.at(0.4, 0.08), q.at(0.48, 0.18), q.at(0.5, 0.27));
        heart.cubicTo(q.at(0.52, 0.18), q.at(0.6, 0.08), q.at(0.73, 0.12));
        heart.cubicTo(q.at(1.02, 0.22), q.at(0.9, 0.62), q.at(0.5, 0.9));
        heart.closeSubpath();
        p.fillPath(heart, rgb(0xE53935, a));
        break;
    }
    case 7:  // Plus
        disc(p, whole, rgb(0x2E9E4F, a));
        polyline(p, {q.at(0.28, 0.5), q.at(0.72, 0.5)}, pen);
        polyline(p, {q.at(0.5, 0.28), q.at(0.5, 0.72)}, pen);
        break;
    case 8:  // Minus
        disc(p, whole, rgb(0xE53935, a));
        polyline(p, {q.at(0.28, 0.5), q.at(0.72, 0.5)}, pen);
        break;
    case 9:  // Pointer
        pointer(p, q, 0.045 * q.s, a);
        break;
    case 10: {  // Click
        const QPointF c = q.at(0.27, 0.27);
        QPainterPath inner, outer;
        inner.addEllipse(c, 0.25 * q.s, 0.25 * q.s);
        outer.addEllipse(c, 0.35 * q.s, 0.35 * q.s);
        // The rings have their own base alphas, so these are scaled by the opacity here instead of
        // using `a`: at 0.5 they become 96 and 56.
        p.strokePath(inner, glyphPen(q, 0.05, rgb(0xFB8C00, int(std::lround(192 * op)))));
        p.strokePath(outer, glyphPen(q, 0.04, rgb(0xFB8C00, int(std::lround(112 * op)))));
        // The pointer is drawn last, over the rings, in a square shrunk to 0.9 and shifted by 0.1,
        // which keeps the bottom-right corner in place. Its tip lands at x = 0.1 + 0.9 × 0.25 =
        // 0.325.
        pointer(p, Square{q.l + 0.1 * q.s, q.t + 0.1 * q.s, 0.9 * q.s}, 0.045 * q.s, a);
        break;
    }
    case 11:  // Flag
        polyline(p, {q.at(0.22, 0.08), q.at(0.22, 0.95)}, glyphPen(q, 0.07, rgb(0x5D4037, a)));
        // The pole's right edge is at 0.22 + 0.035 = 0.255, so cloth starting at 0.25 overlaps it
        // and leaves no gap.
        p.fillPath(polygon({q.at(0.25, 0.1), q.at(0.88, 0.27), q.at(0.25, 0.48)}), rgb(0xE53935, a));
        break;
    case 12: {  // Pin
        const QRectF head = q.rect(0.18, 0.04, 0.64, 0.64);
        QPainterPath pin;
        // Qt counts angles anticlockwise from three o'clock, so -150 is the lower left, about
        // (0.22, 0.52), and a sweep of -240 runs clockwise over the top to the lower right, about
        // (0.78, 0.52). The lines to the tip continue from there. Without arcMoveTo, arcTo would
        // first draw a line from the origin.
        pin.arcMoveTo(head, -150);
        pin.arcTo(head, -150, -240);
        pin.lineTo(q.at(0.78, 0.52));
        pin.lineTo(q.at(0.5, 0.96));
        pin.lineTo(q.at(0.22, 0.52));
        pin.closeSubpath();
        p.fillPath(pin, rgb(0xE53935, a));
        disc(p, q.rect(0.38, 0.24, 0.24, 0.24), white);
        break;
    }
    case 13: {  // NEW badge
        const QRectF badge = q.rect(0, 0.25, 1, 0.5);
        // The corner radius is a quarter of the badge's height, an eighth of the side, until
        // shapePath's limit of 32 is reached at a side of 256; beyond that the corners look
        // sharper.
        p.fillPath(shapePath(1, badge), rgb(0xFB8C00, a));
        glyph(p, QStringLiteral("NEW"), UiFontFamilyName(), 0.3 * q.s, badge, white);
        break;
    }
    case 14: {  // Thumbs up
        disc(p, whole, rgb(0x1E88E5, a));
        // The family is resolved before the check so that the font asked about is the one glyph
        // then draws with.
        const QString family = resolveFontFamily(QStringLiteral("Segoe UI Symbol"));
        if (familyHasCharacter(family, U'\U0001F44D'))
            glyph(p, QString::fromUcs4(U"\U0001F44D"), family, 0.5 * q.s, whole, white);
        else
            p.fillPath(thumbsUpOutline(q), white);
        break;
    }
    case 15: {  // Idea
        const QColor bulb = rgb(0xFDD835, a);
        // The pale disc goes first so that the bulb and its base lie on top. Its alpha is scaled
        // separately: at opacity 0.5 it is 32.
        disc(p, whole, rgb(0xFDD835, int(std::lround(64 * op))));
        disc(p, q.rect(0.24, 0.08, 0.52, 0.52), bulb);
        p.fillPath(polygon({q.at(0.33, 0.5), q.at(0.67, 0.5), q.at(0.62, 0.7), q.at(0.38, 0.7)}), bulb);
        p.fillRect(q.rect(0.37, 0.72, 0.26, 0.16), rgb(0x757575, a));
        polyline(p, {q.at(0.37, 0.78), q.at(0.63, 0.78)}, glyphPen(q, 0.025, rgb(0xBDBDBD, a)));
        break;
    }
    default:
        break;
    }
}
