#pragma once
// The object kinds and their facts, one row per kind: whether the two points are a box or the
// ends of a line, whether the kind casts a shadow, and what a click without a drag makes of a new
// object; plus where a callout's tail goes. Geometry, the renderer and the tools ask here instead
// of listing kinds themselves.
//
// The controls the properties bar shows are chosen per tool, not per kind (Highlight and Pen draw
// the same kind with different controls), in editor/props.
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <cstdint>
#include <optional>

struct Obj;

// What an object is. The value is the number a project file stores; kindNumber and
// kindFromNumber convert at that boundary.
enum class Kind : uint32_t {
    Arrow = 0,
    Line = 1,
    Shape = 2,
    Callout = 3,
    Text = 4,
    Step = 5,
    Stamp = 6,
    Pen = 7,
    Blur = 8,
    Spotlight = 9,
    Magnify = 10,
    Image = 11,
};
constexpr int kKindCount = 12;

// The number a project file stores for `kind`.
constexpr uint32_t kindNumber(Kind kind) { return uint32_t(kind); }
// The kind a project file's number stands for; numbers past the last kind read as Image.
constexpr Kind kindFromNumber(uint32_t number) { return number < uint32_t(kKindCount) ? Kind(number) : Kind::Image; }

// When an object of the kind casts its soft drop shadow (only ever while `shadow` is set).
enum class ShadowRule {
    Never,
    WhenSet,
    UnlessHighlighter,   // a Pen stroke of the Highlight tool never does
};

// What a click (a press and release without a drag) makes of a new object of the kind.
enum class ClickRule {
    Remove,       // nothing was drawn: the object goes again, with its undo record
    Keep,         // kept as pressed (a pen click leaves a dot)
    Centred,      // a box of clickSize centred on the click
    FromCorner,   // a box of clickSize from the click to the right and down
};
// The unit of clickSize.
enum class ClickUnit {
    Pixel,          // image pixels
    FontSize,       // the object's fontSize
    FontScale,      // fontSize / 22: the box grows with the text it holds
    ImageTwelfth,   // a twelfth of the image's shorter side, at least 48 pixels
};

struct KindFacts {
    Kind kind;
    const char* name;
    bool box;              // the two points are opposite corners of a box kept normalised (x1 ≤ x2,
                           // y1 ≤ y2); otherwise the ends of a line (Arrow, Line) or unused (Pen)
    ShadowRule shadow;
    ClickRule click;
    ClickUnit clickUnit;
    QSizeF clickSize;      // width and height in clickUnit, for Centred and FromCorner
};

const KindFacts& kindFacts(Kind kind);

// "Arrow", "Line", ..., "Image".
inline const char* kindName(Kind kind) { return kindFacts(kind).name; }
inline bool isBoxKind(Kind kind) { return kindFacts(kind).box; }

// The box a click at `click` gives a new object of `kind` with font size `fontSize` on an image
// of `imageSize`; none when the kind's click removes or keeps the object.
std::optional<QRectF> clickBox(Kind kind, QPointF click, double fontSize, QSize imageSize);

// Callout tails. A tail that has not been placed (hasControl false, as a project file may hold it)
// points 40 pixels below the box, a fifth of the way along; that is where it is drawn, hit and
// given its handle. A new callout always gets its tail placed: after a click at
// (click x − 60f, click y + 110f) with f = fontSize / 22, after a drag at
// (left + 0.25 × width, bottom + max(0.6 × height, 30)).
QPointF unplacedTailTip(const Obj& callout);
QPointF clickedTailTip(QPointF click, double fontSize);
QPointF draggedTailTip(const Obj& callout);
