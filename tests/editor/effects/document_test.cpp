// The effects on a document: objects stay on the image features they point at (every effect ×
// every way an object holds coordinates), one undo step restores everything, refusals change
// nothing, and the watermark is an ordinary text object.
#include "editor/effects/Effects.h"
#include "editor/imageops/TestDoc.h"
#include "editor/model/Geometry.h"
#include "editor/model/ToolState.h"
#include "editor/render/RenderTestSupport.h"
#include "editor/undo/History.h"

#include <functional>

namespace {

using testdoc::Feature;
using testdoc::UniqueImage;

// Objects of every kind of geometry, all well inside a 240 × 180 image (edges, corners and the
// caption bar leave that part alone).
std::vector<Obj> everyKind()
{
    std::vector<Obj> objects;
    auto add = [&](Kind kind, float x1, float y1, float x2, float y2) -> Obj& {
        Obj o;
        o.kind = kind;
        o.x1 = x1, o.y1 = y1, o.x2 = x2, o.y2 = y2;
        objects.push_back(o);
        return objects.back();
    };
    Obj& arrow = add(Kind::Arrow, 40.5f, 50.5f, 150.5f, 120.5f);
    arrow.hasControl = true;
    arrow.cx = 90.5f, arrow.cy = 40.5f;
    add(Kind::Line, 160.5f, 40.5f, 60.5f, 130.5f);
    add(Kind::Shape, 30.5f, 30.5f, 90.5f, 70.5f);
    Obj& callout = add(Kind::Callout, 120.5f, 35.5f, 200.5f, 75.5f);
    callout.hasControl = true;
    callout.cx = 110.5f, callout.cy = 100.5f;
    add(Kind::Text, 50.5f, 110.5f, 170.5f, 140.5f).text = QStringLiteral("Label");
    add(Kind::Step, 180.5f, 120.5f, 204.5f, 144.5f);
    Obj& pen = add(Kind::Pen, 35.5f, 125.5f, 100.5f, 145.5f);
    pen.points = {{35.5f, 140.5f}, {70.5f, 125.5f}, {100.5f, 145.5f}};
    add(Kind::Blur, 130.5f, 90.5f, 190.5f, 115.5f);
    Obj& picture = add(Kind::Image, 25.5f, 80.5f, 45.5f, 100.5f);
    picture.image = MakeRasterPtr(Raster(4, 4, 0xFF00FF00));
    return objects;
}

// Every coordinate an object holds, in a fixed order.
std::vector<QPointF> coordinates(const Obj& o)
{
    std::vector<QPointF> c{{o.x1, o.y1}, {o.x2, o.y2}};
    if (o.hasControl)
        c.emplace_back(o.cx, o.cy);
    for (const ObjPoint& p : o.points)
        c.emplace_back(p.x, p.y);
    return c;
}

struct EffectCase {
    const char* name;
    std::function<Status(Document&)> apply;
    int dx, dy;
};

std::vector<EffectCase> effectCases()
{
    return {
        {"border", [](Document& e) { return applyBorder(e, 12, 0xFF336699); }, 12, 12},
        // 240 × 180: default size 8, h = 4.
        {"drop shadow", [](Document& e) { return applyDropShadow(e); }, 4, 4},
        {"torn edges", [](Document& e) { return applyEdges(e, Side::All, EdgeKind::Torn); }, 0, 0},
        {"wavy bottom", [](Document& e) { return applyEdges(e, Side::Bottom, EdgeKind::Wave); }, 0, 0},
        {"sawtooth edges", [](Document& e) { return applyEdges(e, Side::All, EdgeKind::Sawtooth); }, 0, 0},
        {"rounded corners", [](Document& e) { return applyRoundCorners(e); }, 0, 0},
        {"beautify", [](Document& e) { return applyBeautify(e, BeautifyOptions{2, 24, 10, true}); }, 24, 24},
        {"beautify flat", [](Document& e) { return applyBeautify(e, BeautifyOptions{5, 0, 0, false}); }, 0, 0},
        {"caption", [](Document& e) { return applyCaption(e, QStringLiteral("Title")); }, 0, 0},
    };
}

TEST(DocumentEffects, ObjectsStayOnTheirPixels)
{
    const Raster image = UniqueImage(240, 180);
    for (const EffectCase& c : effectCases()) {
        auto e = testdoc::BusyDoc(image);
        e->objects = everyKind();
        const std::vector<Obj> before = e->objects;
        const Status s = c.apply(*e);
        ASSERT_TRUE(s.ok()) << c.name << ": " << s.error.toStdString();
        EXPECT_NE(e->image, nullptr);
        EXPECT_FALSE(e->hasImageSelection) << c.name;
        EXPECT_FALSE(e->cropPending) << c.name;
        EXPECT_EQ(e->undoStack.size(), 1u) << c.name;
        ASSERT_EQ(e->objects.size(), before.size()) << c.name;
        for (size_t i = 0; i < before.size(); ++i) {
            const auto was = coordinates(before[i]), now = coordinates(e->objects[i]);
            ASSERT_EQ(was.size(), now.size());
            for (size_t k = 0; k < was.size(); ++k) {
                EXPECT_EQ(now[k], was[k] + QPointF(c.dx, c.dy))
                    << c.name << ", " << kindName(before[i].kind) << " point " << k;
                EXPECT_EQ(Feature(*e->image, now[k].x(), now[k].y()), Feature(image, was[k].x(), was[k].y()))
                    << c.name << ", " << kindName(before[i].kind) << " point " << k;
            }
            EXPECT_EQ(e->objects[i].text, before[i].text);
            EXPECT_EQ(e->objects[i].image, before[i].image);
        }

        // One undo step gives the image and the objects back.
        ASSERT_TRUE(undo(*e)) << c.name;
        EXPECT_TRUE(*e->image == image) << c.name;
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_TRUE(testdoc::SameGeometry(e->objects[i], before[i])) << c.name << " object " << i;
    }
}

TEST(DocumentEffects, DropShadowOnAnEightHundredBySixHundredCapture)
{
    // s = 600 / 40 = 15, h = 7, o = 5: 827 × 627, objects moved by (7, 7).
    auto e = newDocument(Raster(800, 600, 0xFFFFFFFF));
    e->objects = everyKind();
    ASSERT_TRUE(applyDropShadow(*e).ok());
    EXPECT_EQ(e->image->width(), 827);
    EXPECT_EQ(e->image->height(), 627);
    EXPECT_EQ(e->objects[0].x1, 40.5f + 7);
    EXPECT_EQ(e->objects[0].y2, 120.5f + 7);
}

TEST(DocumentEffects, RefusalsChangeNothing)
{
    // A picture as tall as the largest allowed: every effect that grows it must refuse.
    auto e = testdoc::BusyDoc(Raster(3, kMaxImageSide, 0xFF808080));
    e->objects = everyKind();
    const testdoc::Snapshot before(*e);
    const std::pair<const char*, std::function<Status(Document&)>> refused[] = {
        {"border", [](Document& d) { return applyBorder(d, 1, 0xFF000000); }},
        {"drop shadow", [](Document& d) { return applyDropShadow(d); }},
        {"beautify", [](Document& d) { return applyBeautify(d, BeautifyOptions{0, 0, 0, false}); }},
        {"caption", [](Document& d) { return applyCaption(d, QStringLiteral("x")); }},
        {"unknown edge", [](Document& d) { return applyEdges(d, Side::All, 9); }},
        {"unknown background", [](Document& d) { return applyBeautify(d, BeautifyOptions{12, 0, 0, false}); }},
    };
    for (const auto& [name, apply] : refused) {
        const Status s = apply(*e);
        EXPECT_FALSE(s.ok()) << name;
        EXPECT_FALSE(s.error.isEmpty()) << name;
        before.ExpectUnchanged(*e, name);
    }
}

TEST(Watermark, AnEditableTextInTheBottomRightCorner)
{
    auto e = testdoc::BusyDoc(UniqueImage(800, 600));
    e->objects = everyKind();
    const size_t count = e->objects.size();
    const ToolState tools;
    ASSERT_TRUE(addWatermark(*e, tools.style(Tool::Text), defaultWatermarkText()).ok());
    ASSERT_EQ(e->objects.size(), count + 1);
    EXPECT_EQ(e->undoStack.size(), 1u);
    ASSERT_EQ(e->selection, std::vector<int32_t>{int32_t(count)});
    const Obj& w = e->objects.back();
    EXPECT_EQ(w.kind, Kind::Text);
    EXPECT_EQ(w.text, QStringLiteral("\u00A9 Confidential"));
    EXPECT_EQ(w.textColor, 0xFFFFFFFFu);
    EXPECT_EQ(w.strokeColor, 0xFF000000u);
    EXPECT_FLOAT_EQ(w.width, 1.5f);
    EXPECT_FLOAT_EQ(w.opacity, 0.45f);
    EXPECT_FALSE(w.shadow);
    const float f = 37.5f;   // 600 × 0.0625
    EXPECT_FLOAT_EQ(w.fontSize, f);
    // The Text tool's style is kept where the watermark does not set it.
    EXPECT_EQ(w.fontName, tools.style(Tool::Text).fontName);
    EXPECT_EQ(w.bold, tools.style(Tool::Text).bold);
    // Fitted to the one-line text (narrower than the 20f box it starts as), then placed 0.6f
    // inside the bottom-right corner.
    EXPECT_LT(w.x2 - w.x1, 20 * f);
    EXPECT_GT(w.x2 - w.x1, 4 * f);
    EXPECT_NEAR(w.x2, 800 - 0.6 * f, 1e-3);
    EXPECT_NEAR(w.y2, 600 - 0.6 * f, 1e-3);
    EXPECT_GT(w.x1, 0);

    // It is an ordinary object: undo removes it, and it can be moved like any other.
    Obj moved = w;
    move(moved, -100, -50);
    EXPECT_NEAR(moved.x2, 700 - 0.6 * f, 1e-3);
    ASSERT_TRUE(undo(*e));
    EXPECT_EQ(e->objects.size(), count);

    // An empty text adds nothing and records nothing.
    const testdoc::Snapshot before(*e);
    ASSERT_TRUE(addWatermark(*e, tools.style(Tool::Text), QString()).ok());
    before.ExpectUnchanged(*e, "empty watermark");

    // Nor does a text the document could not save and read back whole: outlined, a page of it is
    // more text than a project may draw.
    const Status refused = addWatermark(*e, tools.style(Tool::Text), QString(6000, QLatin1Char('c')));
    EXPECT_TRUE(refused.error.contains(QStringLiteral("more text"))) << refused.error.toStdString();
    before.ExpectUnchanged(*e, "watermark past the budget");
}

} // namespace
