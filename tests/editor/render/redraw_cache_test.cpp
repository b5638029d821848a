// The canvas's picture cache: a cached redraw shows what direct drawing shows, and any change to
// what an object looks like makes a new picture.
#include "RenderTestSupport.h"
#include "editor/render/RedrawCache.h"

#include <functional>

using namespace rendertest;

namespace {
constexpr int W = 360, H = 240;

Obj styled(Kind kind, double x1, double y1, double x2, double y2)
{
    Obj o = makeObj(kind, x1, y1, x2, y2);
    o.fontName = QStringLiteral("DejaVu Sans");
    o.fontSize = 14;
    return o;
}

// Every kind, with the parts that reach outside an object's box: text overflowing its box, a
// callout's default tail, arrow heads, a freehand spline swinging past its points, a long step
// label; translucent objects overlapping each other; the image-reading kinds; a spotlight.
std::vector<Obj> mixedScene()
{
    std::vector<Obj> v;
    Obj spot = styled(Kind::Spotlight, 250, 150, 340, 220);
    spot.opacity = 0.45f;
    spot.shapeStyle = 2;
    spot.width = 2;
    v.push_back(spot);
    Obj pix = styled(Kind::Blur, 10, 150, 90, 230);
    pix.blurMode = 0;
    v.push_back(pix);
    Obj blur = styled(Kind::Blur, 95, 160, 170, 230);
    blur.blurMode = 1;
    v.push_back(blur);
    Obj redact = styled(Kind::Blur, 175, 200, 240, 235);
    redact.blurMode = 2;
    v.push_back(redact);
    Obj shape = styled(Kind::Shape, 20, 20, 120, 80);
    shape.fillColor = 0x801E88E5;
    shape.width = 5;
    shape.dash = 1;
    v.push_back(shape);
    Obj arrow = styled(Kind::Arrow, 30, 110, 200, 30);
    arrow.hasControl = true;
    arrow.cx = 150, arrow.cy = 120;
    arrow.width = 6;
    arrow.startHead = 2;
    arrow.opacity = 0.7f;
    v.push_back(arrow);
    Obj tapered = styled(Kind::Line, 200, 130, 350, 100);
    tapered.tapered = true;
    tapered.endHead = 4;
    v.push_back(tapered);
    Obj callout = styled(Kind::Callout, 220, 10, 330, 50);
    callout.fillColor = 0xFFFFF176;
    callout.textColor = 0xFF000000;
    callout.text = QStringLiteral("Default tail");
    v.push_back(callout);
    Obj text = styled(Kind::Text, 130, 60, 170, 80);
    text.text = QStringLiteral("Overflowing text\nthat keeps going");
    text.fillColor = 0x40FFFFFF;
    text.width = 2;
    text.strokeColor = 0xFFFFFFFF;
    v.push_back(text);
    Obj step = styled(Kind::Step, 60, 90, 84, 114);
    step.fillColor = 0xFFE53935;
    step.textColor = 0xFFFFFFFF;
    step.stepStyle = 3;
    step.stepNumber = 38;  // XXXVIII: wider than its circle
    v.push_back(step);
    Obj stamp = styled(Kind::Stamp, 300, 60, 340, 100);
    stamp.stamp = 5;
    v.push_back(stamp);
    Obj pen = styled(Kind::Pen, 0, 0, 0, 0);
    pen.width = 7;
    for (int k = 0; k < 8; ++k)
        pen.points.push_back({float(180 + k * 20), float(k % 2 ? 140 : 190)});
    v.push_back(pen);
    Obj lens = styled(Kind::Magnify, 100, 100, 160, 150);
    lens.shapeStyle = 2;
    lens.zoom = 3;
    v.push_back(lens);
    Obj picture = styled(Kind::Image, 250, 110, 290, 140);
    picture.image = MakeRasterPtr(background(20, 15));
    picture.opacity = 0.8f;
    v.push_back(picture);
    Obj hairline = styled(Kind::Shape, 5, 5, 5, 60);  // zero width: still paints
    v.push_back(hairline);
    return v;
}

struct View {
    double zoom = 1;
    QPointF offset;  // device position of image point (0, 0)
    QSize size{W, H};
};

// The canvas as the view paints it: the image, then the objects, through `drawObjects`.
QImage paintView(const Raster& image, const View& view, const std::function<void(QPainter&)>& drawObjects)
{
    QImage canvas(view.size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::gray);
    QPainter p(&canvas);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    p.translate(view.offset);
    p.scale(view.zoom, view.zoom);
    p.drawImage(QPointF(0, 0), image.toQImage());
    drawObjects(p);
    return canvas;
}

QImage directView(const Document& e, const View& view)
{
    const DrawSource src = drawSourceOf(e);
    return paintView(*e.image, view, [&](QPainter& p) {
        drawInOrder(p, e.objects, src, drawObject);
    });
}

QImage cachedView(RedrawCache& cache, const Document& e, const View& view)
{
    const DrawSource src = drawSourceOf(e);
    return paintView(*e.image, view, [&](QPainter& p) { cache.draw(p, e.objects, src); });
}

// Largest per-channel difference between two pictures of the same size.
int maxChannelDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uint32_t* ra = reinterpret_cast<const uint32_t*>(a.constScanLine(y));
        const uint32_t* rb = reinterpret_cast<const uint32_t*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            for (int sh = 0; sh < 32; sh += 8)
                worst = std::max(worst, std::abs(int((ra[x] >> sh) & 0xFF) - int((rb[x] >> sh) & 0xFF)));
    }
    return worst;
}

// Geometry is identical: pictures sit on whole device pixels and are drawn with the same sub-pixel
// phase, so edges, anti-aliasing and resampling match. What differs is rounding: every SourceOver
// into 8-bit premultiplied pixels rounds, and a picture is composited once more than direct
// drawing (its layers: two shadow passes, fill, outline, halo and text, first blended with each
// other, then onto the canvas). At zoom 1 that stays within 2 levels per channel; scaled views,
// where thin text strokes over translucent fills leave more partly covered pixels, may reach 3.
// Anything cut off at a picture's edge or misplaced would differ by far more.
constexpr int kRoundingTolerance = 2;
constexpr int kScaledRoundingTolerance = 3;
}  // namespace

TEST(RedrawCache, CachedRedrawShowsWhatDirectDrawingShows)
{
    auto e = newDocument(background(W, H));
    e->objects = mixedScene();
    const View views[] = {
        {1.0, {0, 0}},
        {1.0, {-60, -40}, {200, 150}},  // a window onto part of the document
        {1.5, {3.25, -7.5}, {560, 380}},
        {0.5, {10.5, 10.5}},
    };
    for (const View& view : views) {
        SCOPED_TRACE(testing::Message() << "zoom " << view.zoom << " offset " << view.offset.x() << ","
                                        << view.offset.y());
        RedrawCache cache;
        const QImage direct = directView(*e, view);
        const QImage cold = cachedView(cache, *e, view);
        EXPECT_GT(cache.renderedLastDraw(), 0);
        const QImage warm = cachedView(cache, *e, view);
        EXPECT_EQ(cache.renderedLastDraw(), 0);
        EXPECT_LE(maxChannelDifference(direct, cold), view.zoom == 1 ? kRoundingTolerance : kScaledRoundingTolerance);
        EXPECT_EQ(cold, warm);
    }
}

TEST(RedrawCache, ScrollingByWholePixelsReusesPicturesAndSkipsObjectsOutOfView)
{
    auto e = newDocument(background(W, H));
    e->objects = mixedScene();
    RedrawCache cache;
    // A small window onto the top-left corner makes pictures only for what it shows.
    cachedView(cache, *e, {1.0, {0, 0}, {120, 90}});
    EXPECT_LT(cache.pictureCount(), int(e->objects.size()) / 2);
    const View scrolled{1.0, {-100, -60}, {120, 90}};
    EXPECT_LE(maxChannelDifference(cachedView(cache, *e, scrolled), directView(*e, scrolled)), kRoundingTolerance);
    EXPECT_GT(cache.renderedLastDraw(), 0);
    // Once everything has a picture, a whole-pixel scroll reuses them all.
    cachedView(cache, *e, {1.0, {0, 0}});
    const View shifted{1.0, {1, 2}};
    const QImage moved = cachedView(cache, *e, shifted);
    EXPECT_EQ(cache.renderedLastDraw(), 0);
    EXPECT_LE(maxChannelDifference(moved, directView(*e, shifted)), kRoundingTolerance);
}

TEST(RedrawCache, APartialRepaintPaintsOnlyItsRectangle)
{
    auto e = newDocument(background(W, H));
    e->objects = mixedScene();
    const View view{1.0, {0, 0}};
    const QImage direct = directView(*e, view);
    const QRect repaint(0, 40, 300, 120);  // crosses the spotlight's dimming, the hairline and the text
    RedrawCache cache;
    QImage canvas(W, H, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(0xFF00FF00u);
    {
        QPainter p(&canvas);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        p.drawImage(repaint.topLeft(), e->image->toQImage().copy(repaint));
        cache.draw(p, e->objects, drawSourceOf(*e), repaint);
    }
    EXPECT_LE(maxChannelDifference(canvas.copy(repaint), direct.copy(repaint)), kRoundingTolerance);
    QImage outside = canvas;
    {
        QPainter p(&outside);
        p.fillRect(repaint, QColor(0xFF00FF00u));
    }
    QImage untouched(W, H, QImage::Format_ARGB32_Premultiplied);
    untouched.fill(0xFF00FF00u);
    EXPECT_EQ(outside, untouched);
}

TEST(RedrawCache, ChangingAnythingDrawnMakesANewPicture)
{
    struct Case {
        const char* what;
        size_t index;  // into mixedScene()
        std::function<void(Obj&)> change;
    };
    const Case cases[] = {
        {"fill colour", 4, [](Obj& o) { o.fillColor = 0xFF43A047; }},
        {"width", 4, [](Obj& o) { o.width = 9; }},
        {"dash", 4, [](Obj& o) { o.dash = 2; }},
        {"opacity", 5, [](Obj& o) { o.opacity = 0.3f; }},
        {"shadow", 5, [](Obj& o) { o.shadow = false; }},
        {"curve handle", 5, [](Obj& o) { o.cy = 10; }},
        {"head", 5, [](Obj& o) { o.endHead = 3; }},
        {"text", 8, [](Obj& o) { o.text = QStringLiteral("Other"); }},
        {"italic", 8, [](Obj& o) { o.italic = true; }},
        {"step number", 9, [](Obj& o) { o.stepNumber = 2; }},
        {"stamp", 10, [](Obj& o) { o.stamp = 6; }},
        {"freehand point", 11, [](Obj& o) { o.points[3].y += 5; }},
        {"blur strength", 2, [](Obj& o) { o.strength = 4; }},
        {"blur mode", 1, [](Obj& o) { o.blurMode = 1; }},
        {"lens zoom", 12, [](Obj& o) { o.zoom = 2; }},
        {"spotlight dimming", 0, [](Obj& o) { o.opacity = 0.8f; }},
        {"moved", 6, [](Obj& o) { o.x1 += 0.5f; }},
    };
    const View view{1.0, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = newDocument(background(W, H));
        e->objects = mixedScene();
        RedrawCache cache;
        cachedView(cache, *e, view);
        c.change(e->objects[c.index]);
        const QImage after = cachedView(cache, *e, view);
        EXPECT_EQ(cache.renderedLastDraw(), 1);
        EXPECT_LE(maxChannelDifference(after, directView(*e, view)), kRoundingTolerance);
    }
}

TEST(RedrawCache, ANewDocumentImageRedrawsOnlyTheObjectsThatShowIt)
{
    auto e = newDocument(background(W, H));
    e->objects = mixedScene();
    RedrawCache cache;
    const View view{1.0, {0, 0}};
    cachedView(cache, *e, view);
    // A different image (same size): the blur boxes, the lens and the spotlight read it.
    Raster other = background(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            other.setPixel(x, y, other.pixel(x, y) ^ 0x00FFFFFFu);
    auto replaced = newDocument(other);
    replaced->objects = e->objects;
    const QImage after = cachedView(cache, *replaced, view);
    EXPECT_EQ(cache.renderedLastDraw(), 5);
    EXPECT_LE(maxChannelDifference(after, directView(*replaced, view)), kRoundingTolerance);
}
