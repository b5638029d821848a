// Project files as an attacker would write them: every numeric field of every object kind over its
// whole range, read and then flattened through the real renderer at a small size; the
// per-document budgets; and the bounds the renderer keeps for documents built in code.
#include "RenderTestSupport.h"

#include "editor/model/Limits.h"
#include "editor/project/Project.h"
#include "editor/render/BlurEffects.h"
#include "editor/render/ConvertCli.h"
#include "editor/render/TextPath.h"

#include <QFile>
#include <QTemporaryDir>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>

using namespace rendertest;

namespace {

// Objects with extreme values are sent through encodeProject and decodeProject, checked against
// the limits in Limits.h, then turned into an editor and flattened with drawObject. The sweep
// crosses kFields with kEdges on objects from Base, and Reread, ExpectInRange and
// ExpectBoundedFlatten handle the three stages. Other tests pin down exact clamped values, feed
// DocumentBudget directly, and hand objects to the renderer without a file in between. The last
// one writes project files to disk and checks the exit code and output of RunConvertCommand.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The edges of every numeric field: zero, either side of it, the ends of the editor's own ranges
// and one past them, the ends of the stored type, and the non-finite floats.
const double kEdges[] = {0,      -1,    1,      2,       4,     40,      60,   128,   256,   257,    1000,
                         1001,   2000,  2001,   65536, 65537, 1e6,   -1e6,    1e30, -1e30, FLT_MAX, -FLT_MAX,
                         INT_MAX, INT_MIN, kNaN, kInf,    -kInf};

// Converts a table value to the stored integer type without undefined behaviour, since casting a
// NaN or an out-of-range double to int is undefined. Both int limits are exact in a double, so
// 1e30 becomes INT_MAX and -inf becomes INT_MIN.
int32_t AsInt(double v)
{
    // NaN has to go first: it compares false with both bounds, so std::clamp would hand it back
    // unchanged to the cast.
    if (std::isnan(v))
        return 0;
    return int32_t(std::clamp(v, double(INT_MIN), double(INT_MAX)));
}

// One column of the sweep. The setter receives an object fresh from Base and may change companion
// fields too, so that the value under test has an effect.
struct Field {
    const char* name;
    std::function<void(Obj&, double)> set;
};

// Some setters switch on what their value depends on: cx also sets hasControl, and strength
// appears once for each of blur modes 0 and 1. The point entry puts v in an x and in a y. The last
// entry is relative to x1, which Base sets to 2, so v = 0 gives a box of no width and v = -1 a
// reversed one with x2 = 1.
const Field kFields[] = {
    {"x1", [](Obj& o, double v) { o.x1 = float(v); }},
    {"y2", [](Obj& o, double v) { o.y2 = float(v); }},
    {"cx", [](Obj& o, double v) { o.cx = float(v); o.hasControl = true; }},
    {"point", [](Obj& o, double v) { o.points = {{1, 1}, {float(v), 5}, {9, float(v)}}; }},
    {"width", [](Obj& o, double v) { o.width = float(v); }},
    {"opacity", [](Obj& o, double v) { o.opacity = float(v); }},
    {"fontSize", [](Obj& o, double v) { o.fontSize = float(v); }},
    {"zoom", [](Obj& o, double v) { o.zoom = float(v); }},
    {"strength (pixelate)", [](Obj& o, double v) { o.strength = AsInt(v); o.blurMode = 0; }},
    {"strength (blur)", [](Obj& o, double v) { o.strength = AsInt(v); o.blurMode = 1; }},
    {"blurMode", [](Obj& o, double v) { o.blurMode = AsInt(v); }},
    {"stepNumber", [](Obj& o, double v) { o.stepNumber = AsInt(v); }},
    {"stepNumber, roman", [](Obj& o, double v) { o.stepNumber = AsInt(v); o.stepStyle = 3; }},
    {"stepNumber, letters", [](Obj& o, double v) { o.stepNumber = AsInt(v); o.stepStyle = 1; }},
    {"stepStyle", [](Obj& o, double v) { o.stepStyle = AsInt(v); }},
    {"shapeStyle", [](Obj& o, double v) { o.shapeStyle = AsInt(v); }},
    {"heads", [](Obj& o, double v) { o.startHead = o.endHead = AsInt(v); }},
    {"dash", [](Obj& o, double v) { o.dash = AsInt(v); o.width = 0.5f; }},
    {"stamp", [](Obj& o, double v) { o.stamp = AsInt(v); }},
    {"highlighter", [](Obj& o, double v) { o.highlighter = AsInt(v); }},
    {"box of width v", [](Obj& o, double v) { o.x2 = float(o.x1 + v); }},
};

// Every kind with a small box on a 16 × 12 image, a tail, text, a picture and a few points, so
// every drawing path runs; `field` then sets one value.
Obj Base(Kind kind)
{
    // The corners are valid and lie inside the 16 × 12 image, so a failure in the sweep points to
    // the field that was set afterwards and not to the starting object.
    Obj o = makeObj(kind, 2, 2, 13, 9);
    o.fillColor = 0x80FF0000u;
    o.text = QStringLiteral("Ab\ncd");
    o.points = {{1, 1}, {5, 7}, {9, 2}};
    o.shadow = true;
    if (kind == Kind::Image)
        o.image = MakeRasterPtr(Raster(3, 2, 0xFF00FF00u));
    return o;
}

// Checks the limits an object must satisfy once it has been read. Fields without a range here,
// such as stepNumber and the style numbers, may come back with unusual values, and the renderer
// has to cope with those.
void ExpectInRange(const Obj& o)
{
    for (float v : {o.x1, o.y1, o.x2, o.y2, o.cx, o.cy}) {
        EXPECT_FALSE(std::isnan(v));
        EXPECT_LE(std::abs(v), kMaxCoordinate);
    }
    // No separate NaN check is needed for points: a comparison with NaN is false, so EXPECT_LE
    // fails on it. The two-sided conditions below reject NaN in the same way.
    for (const ObjPoint& p : o.points) {
        EXPECT_LE(std::abs(p.x), kMaxCoordinate);
        EXPECT_LE(std::abs(p.y), kMaxCoordinate);
    }
    EXPECT_TRUE(o.width >= 0 && o.width <= kMaxLineWidth) << o.width;
    EXPECT_TRUE(o.opacity >= 0 && o.opacity <= 1) << o.opacity;
    EXPECT_TRUE(o.fontSize >= kMinFontSize && o.fontSize <= kMaxFontSize) << o.fontSize;
    EXPECT_TRUE(o.zoom >= kMinZoom && o.zoom <= kMaxZoom) << o.zoom;
    EXPECT_GE(o.strength, kMinBlurStrength);
    EXPECT_LE(o.strength, kMaxBlurStrength);
    EXPECT_LE(o.points.size(), kMaxPenPoints);
    EXPECT_LE(o.text.size(), kMaxTextUnits);
}

// Sends objects through the project format in memory, with an empty title. The tests therefore
// judge the round trip as a whole, not the reader alone.
Result<ProjectData> Reread(const Raster& image, const std::vector<Obj>& objects)
{
    // EXPECT is used because GoogleTest's ASSERT macros need a function returning void. After a
    // failed encode the decode still runs, on whatever value the result holds.
    auto bytes = encodeProject(image, QString(), objects);
    EXPECT_TRUE(bytes.ok()) << bytes.error.toStdString();
    return decodeProject(bytes.value);
}

// Flattened at the image's size, which always works, and at the grown size as `--convert` does:
// either a picture within the budget or a refusal that says why.
void ExpectBoundedFlatten(ProjectData d)
{
    // Taken before d is moved into the editor below, after which its image can no longer be relied
    // on. The 64-bit type keeps the product from overflowing int.
    const qint64 imagePixels = qint64(d.image.width()) * d.image.height();
    auto e = editorFromProject(std::move(d), QStringLiteral("hostile.orvp"));
    ASSERT_TRUE(e);
    auto own = flatten(*e, ObjectDrawer(&drawObject), FlattenExtent::ImageOnly);
    ASSERT_TRUE(own.ok()) << own.error.toStdString();
    EXPECT_EQ(own.value.image.pixelCount(), imagePixels);
    // Large grown canvases cost seconds to fill; the budget test below covers them.
    const QRect g = grownBounds(*e);
    // The grown flatten runs in two cheap cases: above the budget, where a quick refusal is
    // expected, and up to 1 << 20 = 1,048,576 pixels, where filling is fast. Sizes in between are
    // skipped. The products use qint64 because a grown rectangle's area can exceed int.
    if (qint64(g.width()) * g.height() > maxFlattenPixels(imagePixels) || qint64(g.width()) * g.height() <= (1 << 20)) {
        auto f = flatten(*e, ObjectDrawer(&drawObject), FlattenExtent::Grown);
        if (f.ok())
            EXPECT_LE(f.value.image.pixelCount(), maxFlattenPixels(imagePixels));
        else
            EXPECT_TRUE(f.error.contains(QLatin1String("too far past the image"))) << f.error.toStdString();
    }
}

// With 21 fields and 27 values this makes 567 documents, so the image is kept at 16 × 12 and large
// permitted canvases are skipped to hold the running time down.
TEST(HostileProject, EveryFieldOverItsWholeRangeReadsIntoRangeAndFlattens)
{
    // One document per field and value, holding one object of every kind with that value.
    const Raster image = background(16, 12);
    for (const Field& field : kFields)
        for (double v : kEdges) {
            SCOPED_TRACE(::testing::Message() << field.name << " = " << v);
            std::vector<Obj> objs;
            // Kinds are numbered from 0 up to kKindCount, so a newly added kind joins the sweep
            // without a change here, provided kindFromNumber knows it.
            for (uint32_t kind = 0; kind < uint32_t(kKindCount); ++kind) {
                objs.push_back(Base(kindFromNumber(kind)));
                field.set(objs.back(), v);
            }
            auto r = Reread(image, objs);
            ASSERT_TRUE(r.ok()) << r.error.toStdString();
            // An out-of-range field is expected to be brought into range quietly. It must not mark
            // the file as damaged or cost the document an object, hence the count check that
            // follows.
            ASSERT_FALSE(r.value.damaged) << r.value.damage.toStdString();
            ASSERT_EQ(r.value.objects.size(), objs.size());
            for (const Obj& o : r.value.objects)
                ExpectInRange(o);
            // Comes last because it moves the document away, and the range checks above still need
            // its objects.
            ExpectBoundedFlatten(std::move(r.value));
        }
}

TEST(HostileProject, OutOfRangeValuesAreClampedAndInRangeValuesKept)
{
    // The first function changes an object before it is written, and the second judges the object
    // read back. The "kept" cases guard the other direction: a limit drawn too tightly would alter
    // ordinary values such as width 60 or zoom 6. Exact comparison is fine, since 13.5 and -12.25
    // have exact float forms.
    struct Case {
        const char* what;
        std::function<void(Obj&)> set;
        std::function<bool(const Obj&)> expect;
    };
    const Case cases[] = {
        {"pixelate strength INT_MAX", [](Obj& o) { o.strength = INT_MAX; }, [](const Obj& o) { return o.strength == kMaxBlurStrength; }},
        {"strength INT_MIN", [](Obj& o) { o.strength = INT_MIN; }, [](const Obj& o) { return o.strength == kMinBlurStrength; }},
        {"strength 0 draws as 2", [](Obj& o) { o.strength = 0; }, [](const Obj& o) { return o.strength == 2; }},
        {"strength 40 kept", [](Obj& o) { o.strength = 40; }, [](const Obj& o) { return o.strength == 40; }},
        {"width NaN", [](Obj& o) { o.width = float(kNaN); }, [](const Obj& o) { return o.width == 0; }},
        {"width inf", [](Obj& o) { o.width = float(kInf); }, [](const Obj& o) { return o.width == kMaxLineWidth; }},
        {"width -3", [](Obj& o) { o.width = -3; }, [](const Obj& o) { return o.width == 0; }},
        {"width 60 kept", [](Obj& o) { o.width = 60; }, [](const Obj& o) { return o.width == 60; }},
        {"font size 1e30", [](Obj& o) { o.fontSize = 1e30f; }, [](const Obj& o) { return o.fontSize == kMaxFontSize; }},
        {"font size 0", [](Obj& o) { o.fontSize = 0; }, [](const Obj& o) { return o.fontSize == kMinFontSize; }},
        {"font size 13.5 kept", [](Obj& o) { o.fontSize = 13.5f; }, [](const Obj& o) { return o.fontSize == 13.5f; }},
        {"zoom -inf", [](Obj& o) { o.zoom = float(-kInf); }, [](const Obj& o) { return o.zoom == kMinZoom; }},
        {"zoom 6 kept", [](Obj& o) { o.zoom = 6; }, [](const Obj& o) { return o.zoom == 6; }},
        {"opacity 7", [](Obj& o) { o.opacity = 7; }, [](const Obj& o) { return o.opacity == 1; }},
        {"x1 NaN", [](Obj& o) { o.x1 = float(kNaN); }, [](const Obj& o) { return o.x1 == 0; }},
        {"y1 -1e30", [](Obj& o) { o.y1 = -1e30f; }, [](const Obj& o) { return o.y1 == -kMaxCoordinate; }},
        {"x2 -12.25 kept", [](Obj& o) { o.x2 = -12.25f; }, [](const Obj& o) { return o.x2 == -12.25f; }},
        {"text one past the limit", [](Obj& o) { o.text = QString(kMaxTextUnits + 1, QLatin1Char('a')); },
         [](const Obj& o) { return o.text.size() == kMaxTextUnits; }},
        {"font name of 10 000 units", [](Obj& o) { o.fontName = QString(10000, QLatin1Char('f')); },
         [](const Obj& o) { return o.fontName.size() == kMaxFontNameUnits; }},
        {"points one past the limit",
         [](Obj& o) { o.points.assign(kMaxPenPoints + 1, ObjPoint{3, 3}); },
         [](const Obj& o) { return o.points.size() == kMaxPenPoints; }},
        {"step number INT_MAX kept", [](Obj& o) { o.stepNumber = INT_MAX; }, [](const Obj& o) { return o.stepNumber == INT_MAX; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A pen stands in for all cases, including zoom, strength and font size, so the limits are
        // expected to hold whatever the object's kind.
        Obj o = makeObj(Kind::Pen, 1, 1, 5, 5);
        c.set(o);
        auto r = Reread(Raster(4, 4, 0xFFFFFFFFu), {o});
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r.value.objects.size(), 1u);
        EXPECT_TRUE(c.expect(r.value.objects[0]));
    }
}

TEST(HostileProject, DocumentBudgetsStopReadingAsDamage)
{
    // The budget arithmetic, one budget at a time, just inside and just past each.
    struct Case {
        const char* what;
        // A function and not a ready list, so the large vectors exist only while their own case
        // runs. Where a refusal is expected, the list must hold at least one object more than
        // `fits`; otherwise the loop ends with an empty refusal and the case fails.
        std::function<std::vector<Obj>()> objects;
        size_t fits;   // objects accepted before the budget refuses one
        // Text that the refusal must contain, which shows that the intended budget stopped the
        // object and not another one. Null means that the whole list must be accepted.
        const char* reason;
    };
    // Builds a stroke that zigzags between x = 0 and x = step, so its length is (points - 1) ×
    // step. Step 0 stacks the points in one place, which loads the point count without adding
    // length. 2000 points at step 2000 give about 4 million pixels of path, while 100000 points at
    // step 2 give only about 200,000.
    auto pen = [](int points, float step, float width) {
        Obj o = makeObj(Kind::Pen, 0, 0, 0, 0);
        o.width = width;
        for (int i = 0; i < points; ++i)
            o.points.push_back({float(i % 2) * step, 0});
        return o;
    };
    const Case cases[] = {
        {"objects", [] { return std::vector<Obj>(kMaxObjects + 1, makeObj(Kind::Shape, 0, 0, 1, 1)); }, kMaxObjects, "objects"},
        {"points", [&] { return std::vector<Obj>(kMaxTotalPoints / kMaxPenPoints + 1, pen(kMaxPenPoints, 0, 0)); },
         size_t(kMaxTotalPoints / kMaxPenPoints), "freehand points"},
        {"plain text", [] {
             // Shadow and outline are cleared so that a text costs just its length, whatever
             // makeObj sets by default. The next case turns both on and expects 3 × kHaloWeight
             // per unit.
             Obj t = makeObj(Kind::Text, 0, 0, 9, 9);
             t.shadow = false;
             t.width = 0;
             t.text = QString(kMaxTextUnits, QLatin1Char('x'));
             return std::vector<Obj>(kMaxTextWork / kMaxTextUnits + 1, t);
         }, size_t(kMaxTextWork / kMaxTextUnits), "more text"},
        {"text with shadow and halo", [] {
             Obj t = makeObj(Kind::Text, 0, 0, 9, 9);
             t.shadow = true;
             t.width = 2;
             t.text = QString(1000, QLatin1Char('x'));
             return std::vector<Obj>(100, t);
         }, size_t(kMaxTextWork / (1000 * 3 * kHaloWeight)), "more text"},
        {"pixelate area", [] {
             // The box starts at -5 to show that the part outside the image is not counted.
             // Unclipped it would measure 1029² = 1,058,841 pixels, and 32 of those exceed 2 ×
             // 4096² = 33,554,432, so only 31 would fit.
             Obj b = makeObj(Kind::Blur, -5, -5, 1024, 1024);   // 1024² of a 4096² image
             return std::vector<Obj>(33, b);                     // 32 × 1024² = 2 × 4096²
         }, 32, "blur boxes"},
        {"blur reads around its box", [] {
             // The box is 768 pixels wide, and the 256 pixels read beyond its right and bottom
             // edges bring it to 1024. The reach to the left and above falls outside the image and
             // costs nothing, so again 32 boxes fit.
             Obj b = makeObj(Kind::Blur, 0, 0, 1024 - 4 * 64, 1024 - 4 * 64);
             b.blurMode = 1;
             b.strength = INT_MAX;   // counted as the strength it draws with
             return std::vector<Obj>(33, b);
         }, 32, "blur boxes"},
        {"lenses over the whole picture", [] {
             return std::vector<Obj>(100, makeObj(Kind::Magnify, 0, 0, 4095, 4095));
         }, size_t(kMaxPaintWork / (3 * kResampleWeight * 4096.0 * 4096.0)), "too long to draw"},
        {"spotlights", [] { return std::vector<Obj>(100, makeObj(Kind::Spotlight, 0, 0, 1, 1)); },
         size_t(kMaxPaintWork / (4096.0 * 4096.0)), "too long to draw"},
        {"redact boxes cost one fill each, no blur", [] {
             // Charged as painting alone. Were these boxes charged to the blur area as well, the
             // third full-image box would already be refused, with "blur boxes" as the reason.
             Obj b = makeObj(Kind::Blur, 0, 0, 4096, 4096);
             b.blurMode = 2;
             return std::vector<Obj>(100, b);
         }, size_t(kMaxPaintWork / (4096.0 * 4096.0)), "too long to draw"},
        {"stroke jumping across the picture", [&] { return std::vector<Obj>{pen(2000, 2000, 60)}; }, 0, "strokes"},
        {"long dense stroke", [&] { return std::vector<Obj>{pen(100000, 2, 20)}; }, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A budget adds up over the objects of one document, so each case needs its own.
        DocumentBudget budget;
        const std::vector<Obj> objs = c.objects();
        size_t accepted = 0;
        QString refusal;
        for (const Obj& o : objs) {
            // An empty string means the object was accepted. The loop stops at the first refusal,
            // so `refusal` keeps that reason for the checks below.
            refusal = budget.add(o, 4096, 4096);
            if (!refusal.isEmpty())
                break;
            ++accepted;
        }
        EXPECT_EQ(accepted, c.fits);
        if (c.reason)
            EXPECT_TRUE(refusal.contains(QLatin1String(c.reason))) << refusal.toStdString();
        else
            EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
    }

    // The reader applies them: the objects before the budget stay and the file reads as damaged.
    std::vector<Obj> many(kMaxObjects + 5, makeObj(Kind::Shape, 0, 0, 1, 1));
    // Running out of budget is not a read failure: the result is still ok, with the earlier
    // objects kept and `damaged` set.
    auto r = Reread(Raster(2, 2, 0xFF000000u), many);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value.objects.size(), size_t(kMaxObjects));
    EXPECT_TRUE(r.value.damaged);
    // Objects are counted from 1 in the message, so the first one refused is kMaxObjects + 1. The
    // space after %1 stops a longer number with the same leading digits from matching.
    EXPECT_TRUE(r.value.damage.contains(QStringLiteral("Object %1 ").arg(kMaxObjects + 1))) << r.value.damage.toStdString();
}

TEST(HostileProject, GrownCanvasIsBoundedBeforeAnythingIsAllocated)
{
    // The allowance has a floor, so even a one-pixel image may grow to kMaxGrownCanvasPixels.
    // Above that it follows the image's own size, up to the ceiling of kMaxImagePixels.
    EXPECT_EQ(maxFlattenPixels(1), kMaxGrownCanvasPixels);
    EXPECT_EQ(maxFlattenPixels(kMaxGrownCanvasPixels * 2), kMaxGrownCanvasPixels * 2);   // a large image itself
    EXPECT_EQ(maxFlattenPixels(kMaxImagePixels * 2), kMaxImagePixels);

    // A 1 × 1 image whose line reaches 8000 pixels past every edge: 16001² pixels, refused.
    auto e = newDocument(Raster(1, 1, 0xFFFFFFFFu));
    e->objects = {makeObj(Kind::Line, -8000, -8000, 8000, 8000)};
    auto f = flatten(*e, ObjectDrawer(&drawObject), FlattenExtent::Grown);
    ASSERT_FALSE(f.ok());
    // 16001² is 256,032,001 pixels. The message must name the size that was refused, so the user
    // can see how far the objects reach.
    EXPECT_TRUE(f.error.contains(QStringLiteral("16001 × 16001"))) << f.error.toStdString();
    // The same document at its own size is fine, and so is a modest growth.
    EXPECT_TRUE(flatten(*e, ObjectDrawer(&drawObject), FlattenExtent::ImageOnly).ok());
    e->objects = {makeObj(Kind::Line, -100, 0, 100, 0)};
    EXPECT_TRUE(flatten(*e, ObjectDrawer(&drawObject), FlattenExtent::Grown).ok());
}

TEST(HostileProject, RendererBoundsDocumentsBuiltInCode)
{
    // Values the reader would have clamped, straight into the renderer.
    const Raster image = background(40, 30);
    // Covers the int limits, where negating INT_MIN or adding to INT_MAX would overflow, along
    // with zero, negative values and a block far larger than the area. Whatever the strength, the
    // result must keep the size of the requested rectangle.
    for (int32_t s : {INT_MIN, -1, 0, 1, 2, 257, 1 << 20, INT_MAX - 1, INT_MAX}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(pixelateArea(image, QRect(3, 4, 20, 10), s).width(), 20);
        EXPECT_EQ(blurImageArea(image, QRect(3, 4, 20, 10), s).height(), 10);
        for (int mode : {0, 1}) {
            Obj b = makeObj(Kind::Blur, 0, 0, 40, 30);
            b.blurMode = mode;
            b.strength = s;
            QRect area;
            const RasterPtr out = blurResultFor(b, image, 1, &area);
            ASSERT_TRUE(out);
            EXPECT_EQ(out->width(), 40);
        }
    }
    // Strengths past the bound draw as the bound.
    Obj a = makeObj(Kind::Blur, 0, 0, 40, 30), b = a;
    // b was copied before either strength was set, so the two boxes differ in strength alone and
    // must give identical pictures.
    a.strength = kMaxBlurStrength;
    b.strength = INT_MAX;
    EXPECT_EQ(renderScene(image, {a}), renderScene(image, {b}));

    // A stroke of more points than a file may hold, and a text longer than one may hold, draw.
    Obj pen = makeObj(Kind::Pen, 0, 0, 0, 0);
    // The points run row by row over the 40 × 30 image and start again after 1200, so the stroke
    // stays within the picture. Comparing with the bare image shows that an overlong stroke is
    // still drawn and not dropped.
    for (uint32_t i = 0; i < kMaxPenPoints * 3; ++i)
        pen.points.push_back({float(i % 40), float((i / 40) % 30)});
    EXPECT_FALSE(renderScene(image, {pen}) == image);
    const QString longText(kMaxTextUnits * 4, QLatin1Char('x'));
    const QPainterPath cut = textPath(longText, QFont(), 2, QRectF(0, 0, 1e6, 10), Qt::AlignLeft | Qt::AlignTop);
    const QPainterPath atLimit = textPath(longText.left(kMaxTextUnits), QFont(), 2, QRectF(0, 0, 1e6, 10),
                                          Qt::AlignLeft | Qt::AlignTop);
    // The text is one repeated visible letter, so laying out anything past kMaxTextUnits would
    // enlarge the outline. Equal bounds show that the surplus is ignored.
    EXPECT_EQ(cut.boundingRect(), atLimit.boundingRect());
}

TEST(HostileProject, ConvertCommandFinishesOnHostileFiles)
{
    QTemporaryDir dir;
    struct Case {
        const char* what;
        std::vector<Obj> objects;
        int exitCode;
    };
    Obj pixelate = makeObj(Kind::Blur, 0, 0, 30, 20);
    // Close to INT_MAX but not equal to it, so that special handling of the largest value alone
    // would not be enough. The blur case copies this strength.
    pixelate.strength = INT_MAX - 3;
    Obj blur = pixelate;
    blur.blurMode = 1;
    Obj far = makeObj(Kind::Arrow, -1e30f, -1e30f, 1e30f, 1e30f);   // too much to draw: left out
    Obj wide = makeObj(Kind::Line, -9000, -9000, 9000, 9000);           // a canvas past the budget
    wide.shadow = false;
    Obj tall = makeObj(Kind::Callout, 2, -1e30f, 13, 9);   // a tall canvas and a very long outline
    const Case cases[] = {
        {"pixelate strength near INT_MAX", {pixelate}, 0},
        {"blur strength near INT_MAX", {blur}, 0},
        {"arrow past every edge", {far}, 0},
        {"line growing the canvas past the budget", {wide}, 1},
        {"callout reaching far up", {tall}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString in = dir.filePath(QStringLiteral("in.orvp")), out = dir.filePath(QStringLiteral("out.png"));
        // The cases share one output name, so a picture left by an earlier case would defeat the
        // existence check at the end.
        QFile::remove(out);
        {
            // The inner block closes the file, which flushes its buffer, before the command opens
            // it for reading.
            QFile f(in);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(encodeProject(background(30, 20), QString(), c.objects).value);
        }
        EXPECT_EQ(RunConvertCommand({in, out}), c.exitCode);
        // A failed conversion must leave no file behind, and a successful one must produce it.
        EXPECT_EQ(QFile::exists(out), c.exitCode == 0);
    }
}

}  // namespace
