/*
 * Keeps the constant table of facts about object kinds and works out default placements from a
 * click or a drag. kindFacts is the lookup into the table, and clickBox uses it to turn a kind's
 * click rule, unit and size into a box. The callout tail functions use fixed proportions instead
 * of the table.
 */
#include "editor/model/Kinds.h"

#include "editor/model/Obj.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using S = ShadowRule;
using C = ClickRule;
using U = ClickUnit;

constexpr std::array<KindFacts, kKindCount> kKinds{{
    {Kind::Arrow, "Arrow", false, S::WhenSet, C::Remove, U::Pixel, {}},
    {Kind::Line, "Line", false, S::WhenSet, C::Remove, U::Pixel, {}},
    {Kind::Shape, "Shape", true, S::WhenSet, C::Remove, U::Pixel, {}},
    {Kind::Callout, "Callout", true, S::WhenSet, C::Centred, U::FontScale, {220, 90}},
    {Kind::Text, "Text", true, S::WhenSet, C::FromCorner, U::FontSize, {9, 1.5}},
    {Kind::Step, "Step", true, S::WhenSet, C::Centred, U::FontSize, {1.6, 1.6}},
    {Kind::Stamp, "Stamp", true, S::Never, C::Centred, U::ImageTwelfth, {1, 1}},
    {Kind::Pen, "Pen", false, S::UnlessHighlighter, C::Keep, U::Pixel, {}},
    {Kind::Blur, "Blur", true, S::Never, C::Remove, U::Pixel, {}},
    {Kind::Spotlight, "Spotlight", true, S::Never, C::Centred, U::Pixel, {240, 160}},
    {Kind::Magnify, "Magnify", true, S::WhenSet, C::Centred, U::Pixel, {160, 160}},
    {Kind::Image, "Image", true, S::WhenSet, C::Keep, U::Pixel, {}},
}};

// kindFacts indexes by number, so a misplaced row would give a kind another's facts. A row missing
// at the end would be zero-filled, read as Arrow and fail here too.
constexpr bool RowsInKindOrder()
{
    for (size_t i = 0; i < kKinds.size(); ++i)
        if (kKinds[i].kind != kindFromNumber(uint32_t(i)))
            return false;
    return true;
}
static_assert(RowsInKindOrder(), "one row per kind, in the order of their numbers");

} // namespace

const KindFacts& kindFacts(Kind kind)
{
    const uint32_t n = kindNumber(kind);
    // Out-of-range values use the Image row, matching kindFromNumber.
    return kKinds[n < uint32_t(kKindCount) ? n : kindNumber(Kind::Image)];
}

std::optional<QRectF> clickBox(Kind kind, QPointF click, double fontSize, QSize imageSize)
{
    const KindFacts& f = kindFacts(kind);
    if (f.click != ClickRule::Centred && f.click != ClickRule::FromCorner)
        return std::nullopt;
    double unit = 1;
    switch (f.clickUnit) {
    case ClickUnit::Pixel: unit = 1; break;
    case ClickUnit::FontSize: unit = fontSize; break;
    case ClickUnit::FontScale: unit = fontSize / 22.0; break;
    case ClickUnit::ImageTwelfth:
        // A 1200 × 600 image gives 50; a 480 × 300 one gives 25, raised to 48.
        unit = std::max(std::min(imageSize.width(), imageSize.height()) / 12.0, 48.0);
        break;
    }
    if (f.click == ClickRule::FromCorner)
        return QRectF(click, click + QPointF(f.clickSize.width() * unit, f.clickSize.height() * unit));
    const QPointF half(f.clickSize.width() / 2 * unit, f.clickSize.height() / 2 * unit);
    return QRectF(click - half, click + half);
}

QPointF unplacedTailTip(const Obj& o)
{
    // Takes the corners in either order.
    const double left = std::min(o.x1, o.x2), width = std::abs(double(o.x2) - o.x1);
    return QPointF(left + 0.2 * width, std::max(o.y1, o.y2) + 40.0);
}

QPointF clickedTailTip(QPointF click, double fontSize)
{
    const double f = fontSize / 22.0;
    // At size 22 clickBox reaches 45 below the click, so the tip lies 65 under the box.
    return QPointF(click.x() - 60 * f, click.y() + 110 * f);
}

QPointF draggedTailTip(const Obj& o)
{
    // Needs normalised corners, since x1 is taken as left and y2 as bottom. A 200 × 100 box at (0,
    // 0) gives (50, 160).
    const double w = o.x2 - o.x1, h = o.y2 - o.y1;
    return QPointF(o.x1 + 0.25 * w, o.y2 + std::max(0.6 * h, 30.0));
}
