/*
 * Checks the editor's object model through its public functions: labels, geometry, documents,
 * flattening and export. Small helpers build objects and solid-colour documents, and the expected
 * values are worked out by hand, so a change to a margin, limit or rounding rule shows up as a
 * wrong number. Geometry comes first because the later canvas sizes build on it: an object's paint
 * box decides how far the flattened canvas grows. Flatten and export tests pass in a fake drawer
 * that records the draw order and fills plain boxes, which lets pixels be compared exactly. One
 * test installs a drawer globally and has to remove it again before its local data goes away.
 */
#include "common/ImageFiles.h"
#include "editor/model/Document.h"
#include "editor/model/Geometry.h"
#include "editor/model/ToolState.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <concepts>
#include <limits>
#include <type_traits>

// A kind is never a tool or a bare number: comparing or assigning them does not compile.
static_assert(!std::equality_comparable_with<Kind, decltype(Tool::Arrow)>);
// Tested on an lvalue of Kind, since that is what a plain assignment to a kind field needs.
static_assert(!std::is_assignable_v<Kind&, decltype(Tool::Arrow)>);
// Only implicit conversion is ruled out here, in both directions. An explicit cast is not covered
// by this check.
static_assert(!std::is_convertible_v<Kind, uint32_t> && !std::is_convertible_v<uint32_t, Kind>);

namespace {

// Fields not passed keep the defaults of Obj. The shadow is on by default, so tests that want a
// bare margin switch it off. Coordinates are stored as given, without sorting, which lets a test
// build a reversed box.
Obj Make(Kind kind, float x1, float y1, float x2, float y2, float width = 4)
{
    Obj o;
    o.kind = kind;
    o.x1 = x1; o.y1 = y1; o.x2 = x2; o.y2 = y2;
    o.width = width;
    return o;
}

// Compares with a tolerance because the inputs are floats and margins such as 20.7 have no exact
// binary form. The checks are non-fatal, so one failure still reports all four values, each tagged
// with the case name.
void ExpectRect(const QRectF& r, double x, double y, double w, double h, const char* what)
{
    EXPECT_NEAR(r.x(), x, 1e-4) << what;
    EXPECT_NEAR(r.y(), y, 1e-4) << what;
    EXPECT_NEAR(r.width(), w, 1e-4) << what;
    EXPECT_NEAR(r.height(), h, 1e-4) << what;
}

std::unique_ptr<Document> Doc(int w = 100, int h = 80, uint32_t fill = 0xFF336699)
{
    return newDocument(Raster(w, h, fill));
}

} // namespace

TEST(StepLabel, StylesAndLimits)
{
    // Styles 1 and 2 count in letters without a zero digit: 28 = 1*26 + 2 gives AB, 702 = 26*26 +
    // 26 gives ZZ, and 703 needs a third letter. Style 3 is Roman, and an unknown style such as 17
    // falls back to decimal. Numbers below 1 are shown as 1 in whichever style is asked for.
    struct Case { int32_t n, style; const char* want; } cases[] = {
        {0, 0, "1"}, {-7, 0, "1"}, {42, 0, "42"}, {42, 17, "42"},
        {1, 1, "A"}, {26, 1, "Z"}, {27, 1, "AA"}, {28, 1, "AB"}, {702, 1, "ZZ"}, {703, 1, "AAA"},
        {52, 2, "az"}, {0, 2, "a"},
        {4, 3, "IV"}, {9, 3, "IX"}, {14, 3, "XIV"}, {1994, 3, "MCMXCIV"}, {3999, 3, "MMMCMXCIX"},
        {5000, 3, "MMMMM"},
        // Beyond the Roman limit a number is shown in decimal rather than as a 2-million-letter label.
        {INT32_MAX, 3, "2147483647"},
        {INT32_MAX, 1, "FXSHRXW"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stepLabel(c.n, c.style), QString::fromLatin1(c.want)) << c.n << " style " << c.style;
}

TEST(Geometry, CurveControlsAndPoints)
{
    Obj a = Make(Kind::Arrow, 0, 0, 90, 0);
    // Without a handle the controls sit at one and two thirds of the chord, 30 and 60 of 90, which
    // makes the curve a straight line.
    CurveControls c = curveControls(a);
    EXPECT_EQ(c.c1, QPointF(30, 0));
    EXPECT_EQ(c.c2, QPointF(60, 0));
    a.hasControl = true;
    a.cx = 45; a.cy = 60;
    // A quadratic through the handle: its midpoint is halfway between the chord midpoint and M.
    QPointF mid = pointAt(a, 0.5);
    // At t = 0.5 the weights are 1/4, 1/2 and 1/4: x = 0.5*45 + 0.25*90 = 45 and y = 0.5*60 = 30.
    // The curve is pulled towards the handle but does not pass through it.
    EXPECT_NEAR(mid.x(), 45, 1e-9);
    EXPECT_NEAR(mid.y(), 30, 1e-9);
    EXPECT_EQ(pointAt(a, 0), QPointF(0, 0));
    EXPECT_EQ(pointAt(a, 1), QPointF(90, 0));
}

TEST(Geometry, BoundsAndPaintBoundsByKind)
{
    // Bounds cover the object's own geometry, while paint bounds add what drawing puts around it:
    // outline, heads and shadow. For this arrow the parts are 5 + 9 + 6.7 = 20.7 on each side.
    Obj arrow = Make(Kind::Arrow, 0, 0, 100, 0, 6);
    ExpectRect(bounds(arrow), -12, -12, 124, 24, "straight arrow");
    // margin 6/2+2, arrow 1.5*6, shadow min(0.2*6+2.5, 7)+3
    ExpectRect(paintBounds(arrow), -12 - 20.7, -12 - 20.7, 124 + 41.4, 24 + 41.4, "arrow paint");

    Obj curved = arrow;
    curved.hasControl = true;
    curved.cx = 50; curved.cy = 80;   // curve peaks at y = 40
    // The peak at 40 plus the same 12 of padding puts the bottom at 52, and 52 + 12 = 64. Using
    // the handle itself would have given a box that is 40 too tall.
    ExpectRect(bounds(curved), -12, -12, 124, 64, "curved arrow");

    Obj shape = Make(Kind::Shape, 30, 50, 10, 20);
    ExpectRect(bounds(shape), 10, 20, 20, 30, "reversed shape box");
    // Width 4 gives a margin of 4/2 + 2 = 4 and a shadow of 0.8 + 2.5 + 3 = 6.3, together 10.3.
    // With no outline and no shadow, a margin of 2 is still left.
    ExpectRect(paintBounds(shape), 10 - 10.3, 20 - 10.3, 20 + 20.6, 30 + 20.6, "shape paint");
    shape.width = 0;
    shape.shadow = false;
    ExpectRect(paintBounds(shape), 8, 18, 24, 34, "no outline, no shadow");

    Obj callout = Make(Kind::Callout, 0, 0, 20, 20);
    ExpectRect(bounds(callout), 0, 0, 20, 20, "callout without tail");
    // Setting the tail position alone changes nothing. It counts only once hasControl is set, as
    // the last callout check shows.
    callout.cx = 50; callout.cy = 100;
    ExpectRect(bounds(callout), 0, 0, 20, 20, "unplaced tail is ignored");
    // ... but the default tail is drawn, 40 below the box, so it is painted area (a callout at
    // the bottom edge must not lose its tail on export).
    EXPECT_GE(paintBounds(callout).bottom(), 60.0);
    EXPECT_EQ(calloutTailTip(callout), QPointF(4, 60));
    callout.hasControl = true;
    ExpectRect(bounds(callout), 0, 0, 50, 100, "callout with tail");

    Obj pen = Make(Kind::Pen, 0, 0, 0, 0, 4);
    pen.shadow = false;
    // A pen's extent comes from its points and not from x1..y2, so without points it has none.
    // With points, half the stroke width is added: 10 - 2 = 8 on the left and 20 + 2 = 22 on the
    // right.
    EXPECT_EQ(bounds(pen), QRectF());
    EXPECT_EQ(paintBounds(pen), QRectF());
    pen.points = {{10, 10}, {20, 30}};
    ExpectRect(bounds(pen), 8, 8, 14, 24, "pen");

    Obj highlighter = pen;
    highlighter.highlighter = 1;
    highlighter.shadow = true;   // highlighter strokes never cast a shadow
    // The box 8..22 by 8..32 grows by 4/2 + 2 = 4 on each side. A shadow would have added another
    // 6.3.
    ExpectRect(paintBounds(highlighter), 4, 4, 22, 32, "highlighter");

    Obj stamp = Make(Kind::Stamp, 5, 5, 5, 5);
    stamp.shadow = false;
    ExpectRect(paintBounds(stamp), 1, 1, 8, 8, "empty stamp keeps its margin");
    Obj step = Make(Kind::Step, 5, 5, 5, 5, 0);
    // At width 0 the margin is 2 and the shadow 2.5 + 3 = 5.5, so a box of no size still paints
    // 7.5 each way. An empty shape differs: it paints nothing, even with an outline and a shadow
    // set.
    ExpectRect(paintBounds(step), 5 - 7.5, 5 - 7.5, 15, 15, "empty step with shadow");
    EXPECT_EQ(paintBounds(Make(Kind::Shape, 5, 5, 5, 5)), QRectF()) << "empty shape paints nothing";
}

TEST(Geometry, HitTestByKind)
{
    Obj arrow = Make(Kind::Arrow, 0, 0, 100, 0, 4);   // reach 3 + 2 (head) = 5
    Obj thick = Make(Kind::Line, 0, 0, 100, 0, 10);
    thick.endHead = 0;                                 // reach 10/2 = 5, no heads
    Obj callout = Make(Kind::Callout, 0, 0, 20, 20);
    Obj tail = callout;
    tail.hasControl = true;
    tail.cx = 10; tail.cy = 100;
    Obj dot = Make(Kind::Pen, 0, 0, 0, 0, 4);
    dot.points = {{10, 10}};
    Obj stroke = dot;
    stroke.points = {{0, 0}, {100, 0}, {100, 100}};
    Obj empty = dot;
    empty.points.clear();
    Obj box = Make(Kind::Blur, 20, 20, 0, 0);

    // The table keeps pointers to the objects above, so they have to outlive it. Stroke limits are
    // inclusive: 5 away hits and 5.1 misses. Boxes include their left and top edges but not the
    // right and bottom ones, so touching boxes do not both claim a point on the shared edge.
    // Tolerance widens either kind, and a callout ending at 20 is hit at 22 with a tolerance of 3.
    struct Case { const char* what; const Obj* o; QPointF p; double tol; bool hit; } cases[] = {
        {"arrow within reach", &arrow, {50, 5}, 0, true},
        {"arrow past reach", &arrow, {50, 5.1}, 0, false},
        {"arrow tolerance adds", &arrow, {50, 7}, 2, true},
        {"arrow beyond its end", &arrow, {106, 0}, 0, false},
        {"thick line", &thick, {50, -5}, 0, true},
        {"thick line past", &thick, {50, -5.2}, 0, false},
        {"callout left edge inclusive", &callout, {0, 0}, 0, true},
        {"callout right edge exclusive", &callout, {20, 10}, 0, false},
        {"callout grown by tolerance", &callout, {22, 10}, 3, true},
        {"unplaced tail is not hit", &callout, {10, 60}, 0, false},
        {"tail within 8", &tail, {17, 60}, 0, true},
        {"tail past 8", &tail, {18.5, 60}, 0, false},
        {"pen dot", &dot, {12, 10}, 0, true},
        {"pen dot past", &dot, {12.1, 10}, 0, false},
        {"pen polyline second segment", &stroke, {101.5, 50}, 0, true},
        {"pen polyline miss", &stroke, {50, 50}, 0, false},
        {"pen without points", &empty, {0, 0}, 10, false},
        {"reversed box", &box, {10, 10}, 0, true},
        {"box bottom exclusive", &box, {10, 20}, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hitTest(*c.o, c.p, c.tol), c.hit) << c.what;
}

TEST(Geometry, MoveTransformAndNormalise)
{
    Obj pen = Make(Kind::Pen, 1, 2, 3, 4);
    pen.points = {{1, 1}, {2, 2}};
    pen.cx = 5; pen.cy = 6;
    // Moving has to shift the corners, the handle and the points together, or parts of the object
    // would drift apart.
    move(pen, 10, -1);
    EXPECT_EQ(pen.x1, 11); EXPECT_EQ(pen.y2, 3); EXPECT_EQ(pen.cx, 15); EXPECT_EQ(pen.cy, 5);
    EXPECT_EQ(pen.points[1], (ObjPoint{12, 1}));

    auto mirror = [](QPointF p) { return QPointF(100 - p.x(), p.y()); };
    Obj shape = Make(Kind::Shape, 10, 10, 30, 40);
    // Mirroring sends x 10 to 90 and 30 to 70, which leaves the corners reversed. A box is then
    // sorted back to 70..90, but for an arrow the order of the ends is its direction, so it stays
    // 90 to 70.
    transform(shape, mirror);
    EXPECT_EQ(shape.x1, 70); EXPECT_EQ(shape.x2, 90) << "box kinds stay normalised";
    Obj arrow = Make(Kind::Arrow, 10, 10, 30, 40);
    arrow.cx = 20; arrow.hasControl = true;
    transform(arrow, mirror);
    EXPECT_EQ(arrow.x1, 90); EXPECT_EQ(arrow.x2, 70) << "an arrow keeps its direction";
    EXPECT_EQ(arrow.cx, 80);
    transform(pen, mirror);
    // The pen was already moved above: its first point went from 1 to 11, and 100 - 11 = 89.
    EXPECT_EQ(pen.points[0].x, 89);
}

TEST(EditorDoc, CreationAndPlacingObjects)
{
    // An empty raster gives no document, so callers have to check the result for null.
    EXPECT_EQ(newDocument(Raster()), nullptr);
    auto e = Doc();
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->captureTime.isValid());
    ToolState tools;
    EXPECT_EQ(tools.tool, Tool::Arrow);
    EXPECT_EQ(tools.style(Tool::Callout).fillColor, 0xFFE53935u);
    EXPECT_EQ(tools.style(Tool::Fill).fillColor, 0xFF1E88E5u);

    struct Case { Tool tool; Kind kind; } cases[] = {
        {Tool::Arrow, Kind::Arrow}, {Tool::Line, Kind::Line}, {Tool::Shape, Kind::Shape},
        {Tool::Callout, Kind::Callout}, {Tool::Text, Kind::Text}, {Tool::Step, Kind::Step},
        {Tool::Stamp, Kind::Stamp}, {Tool::Highlight, Kind::Pen}, {Tool::Pen, Kind::Pen},
        {Tool::Blur, Kind::Blur}, {Tool::Spotlight, Kind::Spotlight}, {Tool::Magnify, Kind::Magnify},
    };
    // Leftovers from an earlier object are planted in the tool styles. Text must not reach the new
    // object, and a step number of 0 has to be raised to 1.
    tools.style(Tool::Text).text = QStringLiteral("left over");
    tools.style(Tool::Step).stepNumber = 0;
    for (const Case& c : cases) {
        tools.tool = c.tool;
        // Objects pile up in the same document, so each new one takes the last index and replaces
        // the selection. Both corners start at the clicked point, and a pen also gets that point
        // as its first.
        const int i = placeNewObject(*e, tools, QPointF(7, 9));
        ASSERT_EQ(i, int(e->objects.size()) - 1);
        const Obj& o = e->objects[i];
        EXPECT_EQ(o.kind, c.kind) << toolNumber(c.tool);
        EXPECT_EQ(e->selection, std::vector<int32_t>{i});
        EXPECT_EQ(o.x1, 7); EXPECT_EQ(o.y2, 9);
        EXPECT_FALSE(o.hasControl);
        EXPECT_TRUE(o.text.isEmpty());
        EXPECT_EQ(o.points.size(), o.kind == Kind::Pen ? 1u : 0u);
    }
    // Indexes follow the table above: 5 is the step and 7 the highlighter, which is stored as a
    // pen with a flag and its own opacity.
    EXPECT_EQ(e->objects[5].stepNumber, 1) << "a step number below 1 starts at 1";
    EXPECT_EQ(e->objects[7].highlighter, 1);
    EXPECT_FLOAT_EQ(e->objects[7].opacity, 0.45f);
    tools.tool = Tool::Crop;
    // Crop creates no object, so the result is -1 and must not be used as an index.
    EXPECT_EQ(placeNewObject(*e, tools, QPointF()), -1);
}

TEST(EditorDoc, NextStepNumber)
{
    auto step = [](int32_t n) { Obj o; o.kind = Kind::Step; o.stepNumber = n; return o; };
    Obj shape;
    shape.stepNumber = 50;   // only Step objects count
    EXPECT_EQ(nextStepNumber({}), 1);
    EXPECT_EQ(nextStepNumber({shape}), 1);
    // The highest number decides, not the last or the count: 3, 7, 2 gives 8. After INT32_MAX the
    // count restarts at 1 instead of overflowing, and a result below 1 is raised to 1.
    EXPECT_EQ(nextStepNumber({step(3), shape, step(7), step(2)}), 8);
    EXPECT_EQ(nextStepNumber({step(INT32_MAX)}), 1);
    EXPECT_EQ(nextStepNumber({step(-4)}), 1);
}

TEST(EditorDoc, ImageVersionsAndBlurCacheIdentity)
{
    Raster shared(10, 10, 0xFF000000);
    auto a = newDocument(shared);
    auto b = newDocument(shared);
    // Both documents start from the same pixels, so equal content alone must not lead to equal
    // versions.
    EXPECT_NE(a->imageVersion, b->imageVersion);
    // Blur caches are keyed by image identity and version: neither may match across editors.
    const DrawSource sa = drawSourceOf(*a), sb = drawSourceOf(*b);
    EXPECT_NE(sa.image, sb.image);
    EXPECT_NE(sa.imageVersion, sb.imageVersion);

    setImage(*a, MakeRasterPtr(Raster(5, 5)));
    setImage(*b, MakeRasterPtr(Raster(5, 5)));
    EXPECT_NE(a->imageVersion, b->imageVersion);

    // Detaching gives a new identity and version and leaves the old pixels to their other holders.
    RasterPtr before = a->image;
    const int32_t v = a->imageVersion;
    Raster& own = detachImage(*a);
    own.setPixel(0, 0, 0xFFFF0000);
    EXPECT_NE(a->image.get(), before.get());
    EXPECT_NE(a->imageVersion, v);
    EXPECT_EQ(a->image->pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(before->pixel(0, 0), 0x00000000u);

    // The premultiplied bitmap follows the version.
    const QImage& bmp = ensureImageBitmap(*a);
    EXPECT_EQ(bmp.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(bmp.pixel(0, 0), 0xFFFF0000u);
    setImage(*a, MakeRasterPtr(Raster(3, 3, 0xFF00FF00)));
    EXPECT_EQ(ensureImageBitmap(*a).width(), 3);
}

TEST(EditorDoc, GrownBounds)
{
    auto e = Doc(100, 80);
    EXPECT_EQ(grownBounds(*e), QRect(0, 0, 100, 80));
    EXPECT_FALSE(isGrown(*e));

    Obj pen = Make(Kind::Pen, -500, -500, -400, -400);   // no points: no extent, however far its box
    Obj blur = Make(Kind::Blur, -300, -300, 500, 500);
    Obj spot = Make(Kind::Spotlight, -300, -300, 500, 500);
    e->objects = {pen, blur, spot};
    EXPECT_FALSE(isGrown(*e)) << "pen without points, blur and spotlight never grow the canvas";

    Obj shape = Make(Kind::Shape, 90.5f, 10, 110.25f, 20, 0);
    shape.shadow = false;   // paint box 88.5 .. 112.25
    e->objects.push_back(shape);
    // The paint box ends at 112.25 and is rounded up to 113, so a partly covered column is kept.
    // The other sides stay at the image edges because the canvas never shrinks below the image.
    EXPECT_EQ(grownBounds(*e), QRect(0, 0, 113, 80));
    EXPECT_TRUE(isGrown(*e));

    // An arrow dragged 20 000 pixels away grows the output only to the limit.
    Obj far = Make(Kind::Arrow, -20000, 40, 50, 40);
    e->objects = {far};
    EXPECT_EQ(grownBounds(*e).left(), -8000);
    far.x1 = 20000; far.y1 = 30000;
    e->objects = {far};
    const QRect g = grownBounds(*e);
    // The limit is 8000 past each image edge. The far edge is computed as x + width because
    // QRect::right() returns one less than that.
    EXPECT_EQ(g.x() + g.width(), 100 + 8000);
    EXPECT_EQ(g.y() + g.height(), 80 + 8000);

    // Coordinates that are not numbers (a damaged file) are skipped, never turned into sizes.
    Obj nan = Make(Kind::Shape, std::numeric_limits<float>::quiet_NaN(), 0, 10, 10);
    Obj inf = Make(Kind::Shape, -std::numeric_limits<float>::infinity(), 0, 10, 10);
    e->objects = {nan, inf};
    EXPECT_EQ(grownBounds(*e), QRect(0, 0, 100, 80));
}

namespace {

// Stands in for the renderer: records the order and paints each object's box in a colour keyed
// by kind (a spotlight darkens the whole surface).
struct FakeDrawer {
    // A pointer, so copies of the drawer write to the same list. The list has to outlive every
    // copy.
    std::vector<Kind>* order;
    // Fills the raw box without margin or shadow, so the painted area is smaller than the paint
    // bounds that size the canvas.
    void operator()(QPainter& p, const Obj& o, const DrawSource& src) const
    {
        order->push_back(o.kind);
        EXPECT_NE(src.image, nullptr);
        if (o.kind == Kind::Spotlight)
            p.fillRect(QRectF(-10000, -10000, 30000, 30000), QColor(0, 0, 0, 255));
        else
            p.fillRect(QRectF(o.x1, o.y1, o.x2 - o.x1, o.y2 - o.y1), QColor(0xFF, 0, 0));
    }
};

} // namespace

TEST(Flatten, SpotlightsFirstThenListOrder)
{
    auto e = Doc(40, 40, 0xFFFFFFFF);
    Obj arrow = Make(Kind::Arrow, 0, 0, 10, 10);
    Obj s1 = Make(Kind::Spotlight, 0, 0, 5, 5);
    Obj shape = Make(Kind::Shape, 20, 20, 30, 30);
    Obj s2 = Make(Kind::Spotlight, 0, 0, 5, 5);
    e->objects = {arrow, s1, shape, s2};
    std::vector<Kind> order;
    // The last spotlight in the list blackens the whole surface. Drawn in list order it would hide
    // the arrow and the shape, so spotlights have to go first while the others keep their order.
    auto f = flatten(*e, FakeDrawer{&order}, FlattenExtent::ImageOnly);
    ASSERT_TRUE(f.ok()) << f.error.toStdString();
    EXPECT_EQ(order, (std::vector<Kind>{Kind::Spotlight, Kind::Spotlight, Kind::Arrow, Kind::Shape}));
    EXPECT_EQ(f.value.image.pixel(5, 5), 0xFFFF0000u) << "the arrow is drawn over the dimming";
    EXPECT_EQ(f.value.image.pixel(35, 35), 0xFF000000u);
    EXPECT_EQ(e->image->pixel(5, 5), 0xFFFFFFFFu) << "the document image is untouched";
}

TEST(Flatten, GrownCanvasKeepsImagePixelsExactly)
{
    Raster img(4, 3, 0x80402010);   // translucent: must survive without premultiplication loss
    img.setPixel(1, 1, 0x01FFFFFF);
    auto e = newDocument(img);
    Obj shape = Make(Kind::Shape, -10, -5, -8, -3, 0);   // paints (-12, -7) .. (-6, -1)
    shape.shadow = false;
    e->objects = {shape};
    std::vector<Kind> order;
    auto f = flatten(*e, FakeDrawer{&order});
    ASSERT_TRUE(f.ok());
    // The canvas spans -12..4 by -7..3, which is 16 by 10. The offset is where the image's own
    // origin lands on it, so adding it turns image coordinates into canvas coordinates.
    EXPECT_EQ(f.value.offsetX, 12);
    EXPECT_EQ(f.value.offsetY, 7);
    ASSERT_EQ(f.value.image.width(), 16);
    ASSERT_EQ(f.value.image.height(), 10);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(f.value.image.pixel(x + 12, y + 7), img.pixel(x, y)) << x << "," << y;
    EXPECT_EQ(f.value.image.pixel(15, 0), 0u) << "new pixels are transparent";
    EXPECT_EQ(f.value.image.pixel(3, 3), 0xFFFF0000u) << "object at (-9, -4) lands at (3, 3)";

    // At the image size the object is clipped away.
    auto clipped = flatten(*e, FakeDrawer{&order}, FlattenExtent::ImageOnly);
    ASSERT_TRUE(clipped.ok());
    EXPECT_EQ(clipped.value.image, img);
}

TEST(Flatten, Failures)
{
    auto e = Doc(10, 10);
    EXPECT_TRUE(flatten(*e, ObjectDrawer{}).ok()) << "no objects needs no renderer";
    e->objects.push_back(Make(Kind::Shape, 1, 1, 5, 5));
    EXPECT_FALSE(flatten(*e, ObjectDrawer{}).ok()) << "objects would be lost silently";

    // A canvas too large to allocate fails with a reason instead of crashing.
    auto wide = Doc(16000, 2);
    // Even with growth held to 8000 per side, the canvas would be 8000 + 16000 + 8000 = 32000 wide
    // and 16002 high, about 2 GB at 4 bytes a pixel.
    Obj arrow = Make(Kind::Arrow, -20000, -20000, 40000, 40000);
    wide->objects = {arrow};
    std::vector<Kind> order;
    auto f = flatten(*wide, FakeDrawer{&order});
    EXPECT_FALSE(f.ok());
    EXPECT_TRUE(f.error.contains(QLatin1String("too far past the image"))) << f.error.toStdString();
    EXPECT_TRUE(order.empty()) << "nothing is drawn on a canvas that was refused";
}

TEST(Flatten, InstalledDrawerIsUsed)
{
    auto e = Doc(10, 10);
    e->objects.push_back(Make(Kind::Shape, 1, 1, 5, 5));
    std::vector<Kind> order;
    // The installed drawer is shared state and points at the local list. It is cleared before the
    // list goes away, and the check in between is non-fatal so that the clearing still runs when
    // it fails.
    setObjectDrawer(FakeDrawer{&order});
    EXPECT_TRUE(flatten(*e).ok());
    setObjectDrawer({});
    EXPECT_EQ(order.size(), 1u);
}

TEST(ExportImage, SelectionThenCropThenFlattened)
{
    Raster img(6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            img.setPixel(x, y, 0xFF000000u | uint32_t(y * 16 + x));
    auto e = newDocument(img);
    // The shape covers the whole image in red, so any result that still shows image pixels proves
    // that objects were left out.
    Obj shape = Make(Kind::Shape, 0, 0, 6, 4);
    e->objects = {shape};
    std::vector<Kind> order;
    FakeDrawer draw{&order};

    // All three sources are available at once and are then switched off one by one, which tests
    // their priority. The mask holds one entry per pixel, row by row, so 1*6 + 2 is pixel (2, 1).
    e->selectionMask.assign(24, 0);
    e->selectionMask[1 * 6 + 2] = 1;
    e->selectionMask[2 * 6 + 3] = 1;
    // Left, top, right and bottom, with the last two exclusive: 2..4 by 1..3 is a 2 by 2 result.
    e->selectionBounds = {2, 1, 4, 3};
    e->hasImageSelection = true;
    e->cropPending = true;
    // Negative sizes, as from a drag up and to the left, have to be normalised before the crop is
    // taken.
    e->cropRect = QRectF(4.5, 3.5, -3, -2.2);   // normalised: (1.5, 1.3) .. (4.5, 3.5)
    auto sel = exportImage(*e, draw);
    ASSERT_TRUE(sel.ok());
    ASSERT_EQ(sel.value.width(), 2);
    EXPECT_EQ(sel.value.pixel(0, 0), img.pixel(2, 1));
    EXPECT_EQ(sel.value.pixel(1, 0), 0u) << "unselected pixels are transparent";
    EXPECT_EQ(sel.value.pixel(1, 1), img.pixel(3, 2));
    EXPECT_TRUE(order.empty()) << "objects are not included";

    e->hasImageSelection = false;
    auto crop = exportImage(*e, draw);
    ASSERT_TRUE(crop.ok());
    EXPECT_EQ(crop.value, CropRaster(img, 1, 1, 4, 3));

    e->cropPending = false;
    auto whole = exportImage(*e, draw);
    ASSERT_TRUE(whole.ok());
    // The shape's outline and shadow reach past the image, yet the size stays 6 by 4, so this
    // export does not grow the canvas.
    EXPECT_EQ(whole.value.width(), 6);
    EXPECT_EQ(whole.value.height(), 4);
    EXPECT_EQ(whole.value.pixel(5, 3), 0xFFFF0000u);
}
