// Renderer rules that are easier to state as numbers than as pictures: colour rules, the blur
// cache, the effect arithmetic, redact and spotlight alphas, handles and the text fallbacks.
#include "RenderTestSupport.h"

#include "common/Fonts.h"

#include "editor/model/Geometry.h"
#include "editor/model/Limits.h"
#include "editor/render/BlurEffects.h"
#include "editor/render/Selection.h"
#include "editor/render/TextPath.h"

#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <functional>
#include <numeric>

using namespace rendertest;

namespace {
uint32_t alphaOf(uint32_t p) { return p >> 24; }

TEST(RenderColours, OpacityAndShadowRules)
{
    EXPECT_EQ(withOpacity(0x80112233, 0.5).alpha(), 64);        // int(128 × 0.5 + 0.5)
    EXPECT_EQ(withOpacity(0xFF112233, 0.5).alpha(), 128);       // rounds 127.5 up
    EXPECT_EQ(withOpacity(0xFF112233, 2.0).alpha(), 255);       // opacity clamped
    EXPECT_EQ(withOpacity(0xFF112233, -1).alpha(), 0);
    EXPECT_EQ(withOpacity(0xFF112233, 0.5).rgb() & 0xFFFFFF, 0x112233u);
    const QColor s = shadowColour(0xFFE53935, 0.22, 1.0);
    EXPECT_EQ(s.alpha(), 56);                                   // int(255 × 0.22), truncated
    EXPECT_EQ(s.rgb() & 0xFFFFFF, 0u);
    EXPECT_EQ(shadowColour(0x80E53935, 0.16, 0.5).alpha(), 10); // int(128 × 0.16 × 0.5)
}

TEST(RenderEffects, PixelateTakesChannelMeansOfBlocks)
{
    Raster img(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            img.setPixel(x, y, 0xFF000000u | uint32_t(x * 10 + y) << 16 | uint32_t(x) << 8 | 0x10);
    img.setPixel(0, 0, 0x00000000u);  // a transparent pixel lowers the block's alpha mean
    const Raster out = pixelateArea(img, QRect(0, 0, 5, 3), 2);
    // Block (0,0)-(1,1): alpha (0+255×3)/4 = 191; red (0+10+1+11)/4 = 5; green (0+1+0+1)/4 = 0.
    EXPECT_EQ(out.pixel(0, 0), 0xBF050000u | 0x0Cu);  // blue (0+16×3)/4 = 12
    EXPECT_EQ(out.pixel(1, 1), out.pixel(0, 0));
    // Last column is a 1-wide block; last row a 1-high block.
    EXPECT_EQ(out.pixel(4, 0), 0xFF000000u | (40u + 40u + 1u) / 2u << 16 | 4u << 8 | 0x10u);
    EXPECT_EQ(out.pixel(4, 2), 0xFF000000u | 42u << 16 | 4u << 8 | 0x10u);
}

TEST(RenderEffects, BlurKeepsUniformAreasAndExtendsEdges)
{
    // A uniform image stays uniform, including at the image border (edges are extended, not
    // faded into transparent black).
    Raster flat(20, 20, 0xFF336699);
    const Raster out = blurImageArea(flat, QRect(0, 0, 20, 20), 12);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(out.pixel(x, y), 0xFF336699u) << x << "," << y;
    // A hard vertical edge becomes a ramp that stays between the two colours.
    Raster edge(40, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x)
            edge.setPixel(x, y, x < 20 ? 0xFF000000u : 0xFFFFFFFFu);
    const Raster e = blurImageArea(edge, QRect(10, 0, 20, 10), 8);
    EXPECT_LT(e.pixel(9, 5) & 0xFF, 128u);
    EXPECT_GT(e.pixel(10, 5) & 0xFF, 127u);
    EXPECT_GT(e.pixel(5, 5) & 0xFF, 0u);     // blurred across the edge
    EXPECT_EQ(alphaOf(e.pixel(0, 0)), 255u);
}

// The golden pictures cannot tell a blur of strength 12 from one of 10, so the strength rule is
// checked against the numbers: radius 1 below 4, else m / 2, three box passes with integer means,
// over the area grown by 2m with the edge pixels extended.
TEST(RenderEffects, BlurRadiusFollowsTheStrength)
{
    const int W = 140;
    Raster edge(W, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < W; ++x)
            edge.setPixel(x, y, x < 70 ? 0xFF000000u : 0xFFFFFFFFu);
    for (int m : {2, 3, 4, 5, 9, 16, 40}) {
        SCOPED_TRACE(m);
        const int r = m < 4 ? 1 : m / 2;
        // Reference: one row, three clamped box passes of radius r (rows are all alike, so the
        // vertical passes keep the values).
        const int left = 40, width = 60, grow = 2 * m, n = width + 2 * grow;
        std::vector<int> row(size_t(n), 0), next(size_t(n), 0);
        for (int i = 0; i < n; ++i)
            row[size_t(i)] = std::clamp(left - grow + i, 0, W - 1) < 70 ? 0 : 255;
        for (int pass = 0; pass < 3; ++pass) {
            for (int i = 0; i < n; ++i) {
                int sum = 0;
                for (int k = -r; k <= r; ++k)
                    sum += row[size_t(std::clamp(i + k, 0, n - 1))];
                next[size_t(i)] = sum / (2 * r + 1);
            }
            row.swap(next);
        }
        const Raster out = blurImageArea(edge, QRect(left, 0, width, 3), m);
        ASSERT_EQ(out.width(), width);
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(int(out.pixel(x, 1) & 0xFF), row[size_t(x + grow)]) << "x " << x;
    }
}

TEST(RenderEffects, AreaIsClippedToTheImage)
{
    Obj o = makeObj(Kind::Blur, -10.5, 20.7, 30.9, 200);
    EXPECT_EQ(blurAreaOf(o, 100, 80), QRect(0, 20, 30, 60));
    Obj outside = makeObj(Kind::Blur, 120, 10, 140, 30);
    EXPECT_TRUE(blurAreaOf(outside, 100, 80).isEmpty());
    const Raster img = background(100, 80);
    EXPECT_EQ(blurResultFor(outside, img, 1, nullptr), nullptr);
    EXPECT_EQ(renderScene(img, {outside}), img);  // draws nothing at all
}

TEST(RenderEffects, CacheIsReusedUntilAKeyChanges)
{
    const Raster img = background(64, 48);
    Obj o = makeObj(Kind::Blur, 4, 4, 36, 30);
    o.blurMode = 1;
    QRect area;
    const RasterPtr first = blurResultFor(o, img, 7, &area);
    ASSERT_TRUE(first);
    EXPECT_EQ(area, QRect(4, 4, 32, 26));
    EXPECT_EQ(blurResultFor(o, img, 7, nullptr), first);  // same keys: same result object

    Obj copy = o;  // copies share the cache
    EXPECT_EQ(copy.blurCache, o.blurCache);

    struct Change {
        const char* what;
        std::function<void(Obj&)> edit;
        int32_t version;
    };
    const Change changes[] = {
        {"image version", [](Obj&) {}, 8},
        {"strength", [](Obj& x) { x.strength = 5; }, 8},
        {"mode", [](Obj& x) { x.blurMode = 0; }, 8},
        {"area", [](Obj& x) { x.x2 += 3; }, 8},
    };
    RasterPtr last = first;
    for (const Change& c : changes) {
        c.edit(o);
        const RasterPtr next = blurResultFor(o, img, c.version, nullptr);
        EXPECT_NE(next, last) << c.what;
        EXPECT_EQ(blurResultFor(o, img, c.version, nullptr), next) << c.what;
        last = next;
    }
    const Raster other = background(64, 48);  // equal pixels, different image
    EXPECT_NE(blurResultFor(o, other, 8, nullptr), last);
}

TEST(RenderEffects, RedactIsOpaqueWhateverTheOpacity)
{
    const Raster img = background(40, 30);
    Obj r = makeObj(Kind::Blur, 5, 5, 20, 20);
    r.blurMode = 2;
    r.fillColor = 0x00FF0000;  // transparent colour: opaque black
    r.opacity = 0.5f;
    const Raster out = renderScene(img, {r});
    EXPECT_EQ(out.pixel(10, 10), 0xFF000000u);
    r.fillColor = 0xFF00C000;
    EXPECT_EQ(renderScene(img, {r}).pixel(10, 10), 0xFF00C000u);
    EXPECT_EQ(renderScene(img, {r}).pixel(25, 25), img.pixel(25, 25));
}

// The two shadow passes, measured where each one alone shows: a pixel under the first pass only
// (offset d, alpha int(255 × 0.22 × opacity)) and one under both (the second at 0.55 d, factor
// 0.16). A shadow a quarter lighter or darker changes these by far more than the 2 levels allowed.
TEST(RenderShadow, PassAlphasAndOffsets)
{
    struct Case {
        double opacity;
        int width;   // only sets the offset: the outline colour is unset
    };
    for (const Case c : {Case{1.0, 30}, Case{0.5, 30}, Case{1.0, 60}}) {
        SCOPED_TRACE(::testing::Message() << "opacity " << c.opacity << " width " << c.width);
        Obj o = makeObj(Kind::Shape, 10, 10, 30, 30);
        o.shapeStyle = 0;
        o.fillColor = 0xFF2040C0u;
        o.strokeColor = 0x00000000u;
        o.width = float(c.width);
        o.opacity = float(c.opacity);
        o.shadow = true;
        const double d = std::min(0.2 * c.width + 2.5, 7.0);
        ASSERT_EQ(d, 7.0);   // first pass covers [17, 37], second [13.85, 33.85]
        const Raster out = renderScene(Raster(50, 50, 0xFFFFFFFFu), {o});
        const int a1 = int(255 * 0.22 * c.opacity), a2 = int(255 * 0.16 * c.opacity);
        const double firstOnly = 255.0 * (255 - a1) / 255.0;
        const double both = firstOnly * (255 - a2) / 255.0;
        auto grey = [&](int x, int y) { return int(out.pixel(x, y) & 0xFF); };
        EXPECT_NEAR(grey(35, 35), firstOnly, 2.0);
        EXPECT_NEAR(grey(32, 20), both, 2.0);
        EXPECT_NEAR(grey(20, 32), both, 2.0);
        EXPECT_NEAR(grey(35, 20), firstOnly, 2.0);
        EXPECT_EQ(grey(38, 38), 255);          // past the first pass
        if (c.opacity == 1.0)
            EXPECT_EQ(out.pixel(20, 20), o.fillColor);   // the object covers its own shadow
    }
}

TEST(RenderSpotlight, OpacityDecidesTheDimming)
{
    const Raster img(60, 40, 0xFFFFFFFF);
    Obj s = makeObj(Kind::Spotlight, 20, 10, 40, 30);
    s.shapeStyle = 0;
    s.width = 0;
    s.opacity = 0;
    EXPECT_EQ(renderScene(img, {s}), img);  // opacity 0: nothing
    s.width = 2;
    s.strokeColor = 0xFF00FF00;
    const Raster outlined = renderScene(img, {s});
    EXPECT_EQ(outlined.pixel(5, 5), 0xFFFFFFFFu);
    EXPECT_EQ(outlined.pixel(20, 20), 0xFF00FF00u);  // only the outline
    s.width = 0;
    s.opacity = 1;
    const Raster full = renderScene(img, {s});
    EXPECT_EQ(full.pixel(5, 5), 0xFF000000u);
    EXPECT_EQ(full.pixel(30, 20), 0xFFFFFFFFu);
    // Two spotlights: each hole is darkened by the other one.
    s.opacity = 0.5f;
    Obj t = makeObj(Kind::Spotlight, 45, 10, 55, 30);
    t.shapeStyle = 0;
    t.width = 0;
    t.opacity = 0.5f;
    const Raster two = renderScene(img, {s, t});
    const uint32_t inS = two.pixel(30, 20) & 0xFF, inT = two.pixel(50, 20) & 0xFF, outside = two.pixel(5, 5) & 0xFF;
    EXPECT_NEAR(int(inS), 128, 2);
    EXPECT_NEAR(int(inT), 128, 2);
    EXPECT_NEAR(int(outside), 64, 2);
}

TEST(RenderArrow, FilledHeadShortensTheBodyAndThinLinesStayVisible)
{
    const Raster img(120, 40, 0xFFFFFFFF);
    // A 20-wide body with a filled head: head size 60. The body must stop 48 px short of the tip,
    // so the thick line never shows beyond the head's sides near the tip.
    Obj a = makeObj(Kind::Arrow, 10, 20, 110, 20);
    a.width = 20;
    a.shadow = false;
    a.strokeColor = 0xFF000000;
    const Raster out = renderScene(img, {a});
    // 5 px behind the tip the head (with its outline) reaches up to y ≈ 14; a body running to the
    // tip would cover y = 10…30 there.
    EXPECT_EQ(out.pixel(105, 11), 0xFFFFFFFFu);
    EXPECT_EQ(out.pixel(100, 20), 0xFF000000u);
    // An open head does not shorten it: the round cap reaches the tip.
    a.endHead = 4;
    EXPECT_EQ(renderScene(img, {a}).pixel(105, 11), 0xFF000000u);
    // Width 0.2 is drawn at 0.5: faint but present.
    Obj thin = makeObj(Kind::Line, 10, 20.5, 110, 20.5);
    thin.width = 0.2f;
    thin.endHead = 0;
    thin.shadow = false;
    thin.strokeColor = 0xFF000000;
    const uint32_t mid = renderScene(img, {thin}).pixel(60, 20) & 0xFF;
    EXPECT_LT(mid, 200u);
    EXPECT_GT(mid, 80u);
}

TEST(RenderHandles, PerKind)
{
    Obj a = makeObj(Kind::Arrow, 0, 0, 100, 0);
    a.hasControl = true;
    a.cx = 50;
    a.cy = 40;
    const auto ah = handlesOf(a);
    ASSERT_EQ(ah.size(), 3u);
    EXPECT_EQ(ah[1], QPointF(100, 0));
    EXPECT_NEAR(ah[2].y(), 20, 1e-9);  // curve midpoint, half-way to the handle

    Obj c = makeObj(Kind::Callout, 10, 10, 60, 30);
    auto ch = handlesOf(c);
    ASSERT_EQ(ch.size(), 9u);
    EXPECT_EQ(ch[0], QPointF(10, 10));
    EXPECT_EQ(ch[3], QPointF(60, 20));
    EXPECT_EQ(ch[8], QPointF(20, 70));  // unplaced tail: a fifth along, 40 below
    c.hasControl = true;
    c.cx = 90;
    c.cy = 5;
    EXPECT_EQ(handlesOf(c)[8], QPointF(90, 5));

    Obj step = makeObj(Kind::Step, 0, 0, 30, 30);
    ASSERT_EQ(handlesOf(step).size(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(isHandleShown(step, i), i % 2 == 0) << i;
    Obj shape = makeObj(Kind::Shape, 0, 0, 30, 30);
    EXPECT_TRUE(isHandleShown(shape, 5));
}

TEST(RenderText, FontFallbacks)
{
    EXPECT_EQ(resolveFontFamily(QStringLiteral("DejaVu Sans")), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(resolveFontFamily(QStringLiteral("No Such Family 123")), UiFontFamilyName());
    const QFont both = annotationFont(QStringLiteral("DejaVu Sans"), true, true);
    EXPECT_FALSE(both.bold());  // no bold-italic face: regular
    EXPECT_FALSE(both.italic());
    const QFont bold = annotationFont(QStringLiteral("DejaVu Sans"), true, false);
    EXPECT_TRUE(bold.bold());
    // Layout scales with the em size and honours the alignment.
    const QFont f = annotationFont(QStringLiteral("DejaVu Sans"), false, false);
    const QRectF r10 = textPath(QStringLiteral("Hello"), f, 10, QRectF(0, 0, 200, 100), Qt::AlignLeft | Qt::AlignTop)
                           .boundingRect();
    const QRectF r20 = textPath(QStringLiteral("Hello"), f, 20, QRectF(0, 0, 200, 100), Qt::AlignLeft | Qt::AlignTop)
                           .boundingRect();
    EXPECT_NEAR(r20.width(), 2 * r10.width(), 0.5);
    const QRectF c = textPath(QStringLiteral("Hi"), f, 20, QRectF(0, 0, 200, 100), Qt::AlignCenter).boundingRect();
    EXPECT_NEAR(c.center().x(), 100, 3);
    EXPECT_NEAR(c.center().y(), 50, 6);
    // Words that do not fit wrap onto more lines.
    const QRectF wrapped = textPath(QStringLiteral("one two three four"), f, 20, QRectF(0, 0, 60, 400),
                                    Qt::AlignLeft | Qt::AlignTop)
                               .boundingRect();
    EXPECT_LE(wrapped.width(), 62);
    EXPECT_GT(wrapped.height(), 60);
}

// A committed text fits its box: one line narrows to its width + 30, wrapped text keeps the width
// and takes the height of its lines, a callout only ever grows downwards.
TEST(RenderText, FitTextBox)
{
    Obj t;
    t.kind = Kind::Text;
    t.fontName = QStringLiteral("DejaVu Sans");
    t.fontSize = 20;
    t.x1 = 10, t.y1 = 20, t.x2 = 610, t.y2 = 30;
    t.text = QStringLiteral("Hello");
    fitTextBox(t);
    const QFont f = annotationFont(t.fontName, t.bold, t.italic);
    const QSizeF one = textBlockSize(t.text, f, 20, 1e9);
    EXPECT_FLOAT_EQ(t.x1, 10);
    EXPECT_FLOAT_EQ(t.y1, 20);
    EXPECT_NEAR(t.x2 - t.x1, one.width() + 30, 0.01);
    EXPECT_NEAR(t.y2 - t.y1, one.height() + 10, 0.01);

    t.text = QStringLiteral("one two three four five six seven eight nine ten");
    t.x2 = 110;
    fitTextBox(t);
    EXPECT_FLOAT_EQ(t.x2 - t.x1, 100);       // wrapped text keeps its width
    EXPECT_GT(t.y2 - t.y1, 3 * one.height()); // on several lines

    t.text = QStringLiteral("a\nb");          // a line break keeps the width too
    t.x2 = 610;
    fitTextBox(t);
    EXPECT_FLOAT_EQ(t.x2 - t.x1, 600);
    EXPECT_NEAR(t.y2 - t.y1, 2 * one.height() + 10, 0.01);

    Obj c = t;
    c.kind = Kind::Callout;
    c.x1 = 0, c.y1 = 0, c.x2 = 300, c.y2 = 400;
    c.text = QStringLiteral("short");
    fitTextBox(c);
    EXPECT_FLOAT_EQ(c.y2, 400);               // tall enough already: unchanged
    c.y2 = 20;
    fitTextBox(c);
    EXPECT_GT(c.y2, 20);
    EXPECT_FLOAT_EQ(c.x2, 300);
}

// A paint device that draws nothing and records the outlines it is handed: how many elements
// each fill or stroke had to rasterise.
class OutlineRecorder : public QPaintDevice {
public:
    std::vector<int> paths;   // element count of each path drawn
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return 2000;
        case PdmHeight: return 20000;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        case PdmDepth: return 32;
        default: return 1;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(std::vector<int>& paths) : QPaintEngine(AllFeatures), paths_(paths) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPath(const QPainterPath& path) override { paths_.push_back(path.elementCount()); }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        Type type() const override { return User; }

    private:
        std::vector<int>& paths_;
    };
    mutable Engine engine_{paths};
};

// A page of text (the most a text object holds) is filled and stroked a line at a time: the
// rasteriser's work on one outline grows much faster than the outline, so the text as a single
// path froze the editor for seconds on every paste and every zoom. Its lines are laid out once and
// reused when the object is drawn again at another scale.
TEST(RenderText, LongTextIsDrawnLineByLineAndLaidOutOnce)
{
    QString page;
    for (int i = 0; i < kMaxTextUnits; ++i)
        page += i % 7 == 6 ? QChar(' ') : QChar(QLatin1Char(char('a' + i % 26)));
    struct Case {
        const char* what;
        float width;   // the halo
        bool shadow;
    };
    for (const Case& c : {Case{"filled", 0, false}, Case{"with halo and shadow", 2, true}}) {
        SCOPED_TRACE(c.what);
        Obj t = makeObj(Kind::Text, 0, 0, 400, 100);
        t.fontName = QStringLiteral("DejaVu Sans");
        t.fontSize = 26;
        t.text = page;
        t.width = c.width;
        t.strokeColor = 0xFFFFFFFF;
        t.shadow = c.shadow;
        OutlineRecorder device;
        {
            QPainter p(&device);
            drawObject(p, t, DrawSource{});
        }
        ASSERT_FALSE(device.paths.empty());
        const qint64 all = std::accumulate(device.paths.begin(), device.paths.end(), qint64(0));
        const int largest = *std::max_element(device.paths.begin(), device.paths.end());
        EXPECT_GT(all, 100000) << "the whole page is drawn";
        EXPECT_LT(largest, 5000) << "no outline holds more than a line";
    }
    const QFont font = annotationFont(QStringLiteral("DejaVu Sans"), true, false);
    const auto first = textLines(page, font, 26, QSizeF(400, 100), Qt::AlignLeft | Qt::AlignTop);
    EXPECT_GT(first->lines.size(), 100u);
    EXPECT_EQ(textLines(page, font, 26, QSizeF(400, 100), Qt::AlignLeft | Qt::AlignTop), first)
        << "drawn again (another zoom, another place): the same lines, not laid out again";
}
}  // namespace
