// Golden pictures: one small scene per object kind and per style that changes geometry, drawn
// through flatten and compared with golden/<name>.png (see README.md to regenerate them).
#include "RenderTestSupport.h"

#include "editor/model/Obj.h"
#include "editor/render/Selection.h"

#include <functional>

using namespace rendertest;

namespace {
// Default canvas size, which Scene picks up below. The coordinates in the scenes are written for
// it: boxes that run to x 140 or y 110 in blur_modes are meant to cross its right and bottom
// edges, so a larger canvas would lose the clipping they exercise.
constexpr int W = 128, H = 96;

// Sets geometry and width only. Head, shadow and colour stay as makeObj leaves them, so a changed
// default there changes the pictures of scenes that don't override it.
Obj arrow(double x1, double y1, double x2, double y2, float width = 6)
{
    Obj o = makeObj(Kind::Arrow, x1, y1, x2, y2);
    o.width = width;
    return o;
}

Obj box(Kind kind, double x1, double y1, double x2, double y2)
{
    return makeObj(kind, x1, y1, x2, y2);
}

// Fixes font, size, colours and effects, so that a text scene differs only in what it sets
// afterwards. Width is the halo, and 0 means none. The family is named because the golden pixels
// depend on its glyphs; a missing family falls back to the UI font and would no longer match.
Obj textObj(double x1, double y1, double x2, double y2, const QString& text)
{
    Obj o = box(Kind::Text, x1, y1, x2, y2);
    o.text = text;
    o.fontName = QStringLiteral("DejaVu Sans");
    o.fontSize = 18;
    o.textColor = 0xFFE53935;
    o.strokeColor = 0xFFFFFFFF;
    o.width = 0;
    o.shadow = false;
    o.bold = false;
    return o;
}

// The name serves as both golden file name and test name suffix, so it must be unique and hold
// only letters, digits and underscores. The objects come from a function, so they are built when
// the test runs and not when the parameter list is made.
struct Scene {
    const char* name;
    std::function<std::vector<Obj>()> objects;
    int w = W, h = H;
};

std::vector<Scene> scenes()
{
    std::vector<Scene> s;
    s.push_back({"arrow_plain", [] { return std::vector<Obj>{arrow(14, 80, 110, 20)}; }});
    s.push_back({"arrow_heads", [] {
        std::vector<Obj> v;
        // End heads run 1 to 4 while start heads run 4 to 1, so four arrows show each head at both
        // ends: i = 0 gives end 1 and start 4, i = 3 gives end 4 and start 1.
        for (int i = 0; i < 4; ++i) {
            Obj o = arrow(22, 14 + i * 22, 106, 14 + i * 22, 4);
            o.endHead = i + 1;   // arrow, dot, square, open
            o.startHead = 4 - i; // open, square, dot, arrow
            o.shadow = false;
            v.push_back(o);
        }
        return v;
    }});
    s.push_back({"arrow_dash", [] {
        Obj dashed = arrow(12, 24, 116, 24, 4), dotted = arrow(12, 62, 116, 62, 4);
        dashed.dash = 1;
        dotted.dash = 2;
        dashed.shadow = dotted.shadow = false;
        return std::vector<Obj>{dashed, dotted};
    }});
    s.push_back({"arrow_curve_tapered", [] {
        // The control point pulls the curve without lying on it: the midpoint is a quarter of each
        // end plus half the control. For the first arrow that is x = 2.5 + 32 + 29.5 = 64 and y =
        // 21.5 + 10 + 17.5 = 49, well below its control at y 20.
        Obj curved = arrow(10, 86, 118, 70, 5), tapered = arrow(10, 40, 118, 30, 8);
        curved.hasControl = tapered.hasControl = true;
        curved.cx = 64;
        curved.cy = 20;
        tapered.cx = 50;
        tapered.cy = 0;
        tapered.tapered = true;
        tapered.shadow = false;
        return std::vector<Obj>{curved, tapered};
    }});
    s.push_back({"line_thin_and_open_head", [] {
        Obj thin = makeObj(Kind::Line, 10, 20, 118, 20);
        thin.width = 0.2f;  // drawn 0.5 wide with a head of 10
        thin.endHead = 1;
        thin.shadow = false;
        Obj thick = arrow(10, 64, 110, 64, 14);
        thick.endHead = 4;  // an open head does not shorten the line
        thick.shadow = false;
        return std::vector<Obj>{thin, thick};
    }});
    s.push_back({"shape_styles", [] {
        std::vector<Obj> v;
        for (int i = 0; i < 3; ++i) {
            Obj o = box(Kind::Shape, 6 + i * 41, 14, 41 + i * 41, 80);
            o.shapeStyle = i;
            o.fillColor = 0xFF1E88E5;
            o.width = 3;
            v.push_back(o);
        }
        return v;
    }});
    s.push_back({"shape_dash_rounded", [] {
        Obj dashed = box(Kind::Shape, 8, 10, 120, 42), dotted = box(Kind::Shape, 8, 54, 120, 88);
        dashed.dash = 1;
        dotted.dash = 2;
        dotted.shapeStyle = 0;
        dashed.shadow = dotted.shadow = false;
        return std::vector<Obj>{dashed, dotted};
    }});
    s.push_back({"callout", [] {
        // With no control point the tail tip lands at (10 + 108 / 5, 46 + 40) = (31.6, 86), still
        // inside the 96 px height. A taller box would push it out of the picture.
        Obj c = box(Kind::Callout, 10, 8, 118, 46);  // tail not placed: 40 below, a fifth along
        c.strokeColor = 0xFFFFFFFF;
        c.fillColor = 0xFFE53935;
        c.textColor = 0xFFFFFFFF;
        c.width = 2;
        c.fontSize = 14;
        c.fontName = QStringLiteral("DejaVu Sans");
        c.text = QStringLiteral("Look here");
        return std::vector<Obj>{c};
    }});
    s.push_back({"callout_placed_tail", [] {
        Obj c = box(Kind::Callout, 40, 44, 120, 88);
        c.strokeColor = 0xFF212121;
        c.fillColor = 0xFFFFF176;
        c.textColor = 0xFF212121;
        c.width = 2;
        c.fontSize = 12;
        c.shapeStyle = 2;
        // Without this flag cx and cy are not used, and the tail goes to its default place below
        // the box. The tip at (8, 8) lies above and to the left of the box instead.
        c.hasControl = true;
        c.cx = 8;
        c.cy = 8;
        c.text = QStringLiteral("two\nlines");
        return std::vector<Obj>{c};
    }});
    s.push_back({"text_styles", [] {
        Obj regular = textObj(2, 0, 126, 26, QStringLiteral("Regular"));
        Obj bold = textObj(2, 22, 126, 48, QStringLiteral("Bold"));
        bold.bold = true;
        Obj italic = textObj(2, 44, 126, 70, QStringLiteral("Italic"));
        italic.italic = true;
        // No bold-italic face is installed: this one falls back to the regular face, with a halo.
        Obj both = textObj(2, 66, 126, 96, QStringLiteral("Both+halo"));
        both.bold = both.italic = true;
        both.width = 2;
        return std::vector<Obj>{regular, bold, italic, both};
    }});
    s.push_back({"text_wrap_fill_shadow", [] {
        Obj t = textObj(8, 8, 120, 88, QStringLiteral("Wrapped words in a filled box"));
        t.fillColor = 0xFFFFFFFF;
        t.textColor = 0xFF1565C0;
        t.shadow = true;
        // Kept above zero on purpose: the halo must vanish because of the transparent stroke
        // colour alone, which a width of 0 would hide.
        t.width = 1;
        t.strokeColor = 0x00FFFFFF;  // transparent stroke: no halo
        return std::vector<Obj>{t};
    }});
    s.push_back({"step_styles", [] {
        std::vector<Obj> v;
        // Chosen to stress each numbering style: 28 lies past the 26 letters of the alphabet, and
        // 14 is XIV, which takes several Roman numerals.
        const int numbers[4] = {1, 2, 28, 14};
        for (int i = 0; i < 4; ++i) {
            Obj o = box(Kind::Step, 4 + i * 31, 30, 32 + i * 31, 58);
            o.strokeColor = 0xFFFFFFFF;
            o.fillColor = 0xFFE53935;
            o.textColor = 0xFFFFFFFF;
            o.width = 2;
            o.shapeStyle = i == 0 ? 2 : i == 1 ? 0 : i == 2 ? 3 : 0;
            o.stepStyle = i;  // 1 2 3, A B C, a b c, I II III
            o.stepNumber = numbers[i];
            o.fontName = QStringLiteral("DejaVu Sans");
            v.push_back(o);
        }
        // Decimal 123 (em 0.36 × side) and a step without fill (filled with the stroke colour).
        Obj big = box(Kind::Step, 10, 64, 40, 94);
        big.stepNumber = 123;
        big.fillColor = 0xFF1E88E5;
        big.textColor = 0xFFFFFFFF;
        big.shapeStyle = 2;
        big.fontName = QStringLiteral("DejaVu Sans");
        // The fill colour is not set here, so this case relies on makeObj leaving a step unfilled.
        Obj unfilled = box(Kind::Step, 50, 64, 80, 94);
        unfilled.strokeColor = 0xFF2E9E4F;
        unfilled.textColor = 0xFFFFFFFF;
        unfilled.fontName = QStringLiteral("DejaVu Sans");
        v.push_back(big);
        v.push_back(unfilled);
        return v;
    }});
    s.push_back({"stamps_sheet",
                 [] {
                     std::vector<Obj> v;
                     // Four columns of 48 px cells, each with a 2 px margin: stamp 5 is in column
                     // 1, row 1, at (50, 50) to (94, 94). The 192 × 192 canvas holds 16 cells;
                     // stamps beyond that would fall outside it and go unchecked, so grow the
                     // canvas with the count.
                     for (int i = 0; i < kStampCount; ++i) {
                         Obj o = box(Kind::Stamp, (i % 4) * 48 + 2, (i / 4) * 48 + 2, (i % 4) * 48 + 46,
                                     (i / 4) * 48 + 46);
                         o.stamp = i;
                         v.push_back(o);
                     }
                     return v;
                 },
                 192, 192});
    s.push_back({"pen_and_highlighter", [] {
        // The box is all zeros because a pen stroke takes its shape from its points.
        Obj hl = makeObj(Kind::Pen, 0, 0, 0, 0);
        hl.highlighter = 1;
        hl.strokeColor = 0xFFFDD835;
        hl.width = 16;
        hl.opacity = 0.45f;
        hl.shadow = false;
        hl.points = {{12, 20}, {116, 20}};
        Obj pen = makeObj(Kind::Pen, 0, 0, 0, 0);
        pen.width = 4;
        pen.points = {{10, 70}, {30, 40}, {50, 80}, {70, 45}, {90, 75}, {110, 50}};
        Obj dot = makeObj(Kind::Pen, 0, 0, 0, 0);
        dot.width = 10;
        dot.shadow = false;
        dot.strokeColor = 0xFF1E88E5;
        // A single point has no segment to stroke, yet must still leave a dot.
        dot.points = {{112, 86}};
        return std::vector<Obj>{hl, pen, dot};
    }});
    s.push_back({"blur_modes", [] {
        // Areas are clipped to the image, so the redact box ends at x 128 and the corner blur
        // covers only (88, 66) to (128, 96). Blur strengths 8 and 12 give box radii of 4 and 6.
        Obj pix = box(Kind::Blur, 4, 8, 44, 88), blur = box(Kind::Blur, 46, 8, 86, 88),
            redact = box(Kind::Blur, 88, 8, 140, 60);  // redact half off the right edge
        pix.blurMode = 0;
        pix.strength = 10;
        blur.blurMode = 1;
        blur.strength = 8;
        redact.blurMode = 2;
        redact.fillColor = 0x00000000;  // transparent: opaque black
        redact.opacity = 0.5f;          // ignored
        Obj edge = box(Kind::Blur, 88, 66, 140, 110);  // blur reaching past the image corner
        edge.blurMode = 1;
        edge.strength = 12;
        return std::vector<Obj>{pix, blur, redact, edge};
    }});
    s.push_back({"spotlight", [] {
        // Listed first on purpose: drawn in list order, it would be darkened by the spotlights
        // that follow. Those two do not overlap, so each hole is dimmed once by the other to 0.4
        // of its brightness, and the area outside both to 0.4 × 0.4 = 0.16.
        Obj a = arrow(10, 88, 40, 60, 4);  // drawn after the spotlights: never dimmed
        Obj spot = box(Kind::Spotlight, 20, 14, 80, 60);
        spot.opacity = 0.6f;
        spot.shapeStyle = 2;
        spot.width = 2;
        spot.strokeColor = 0xFFFFFFFF;
        Obj spot2 = box(Kind::Spotlight, 86, 40, 122, 90);
        spot2.opacity = 0.6f;
        spot2.shapeStyle = 1;
        spot2.width = 0;
        return std::vector<Obj>{a, spot, spot2};
    }});
    s.push_back({"magnify_zoom", [] {
        // Both lenses are 54 px square with the same outline, so the pictures differ only by
        // place, zoom and shape style.
        Obj lens2 = box(Kind::Magnify, 6, 16, 60, 70), lens4 = box(Kind::Magnify, 68, 16, 122, 70);
        lens2.strokeColor = lens4.strokeColor = 0xFF424242;
        lens2.width = lens4.width = 3;
        lens2.shapeStyle = 2;
        lens4.shapeStyle = 1;
        lens2.zoom = 2;
        lens4.zoom = 4;
        return std::vector<Obj>{lens2, lens4};
    }});
    s.push_back({"opacity_and_shadow", [] {
        // These two differ only in place and shadow. The first never sets its shadow, so it relies
        // on makeObj turning it on.
        Obj withShadow = box(Kind::Shape, 8, 10, 56, 50), without = box(Kind::Shape, 72, 10, 120, 50);
        withShadow.fillColor = without.fillColor = 0xFFFFFFFF;
        without.shadow = false;
        Obj faded = box(Kind::Shape, 8, 58, 120, 88);
        faded.fillColor = 0xFF1E88E5;
        faded.opacity = 0.5f;
        faded.width = 4;
        return std::vector<Obj>{withShadow, without, faded};
    }});
    s.push_back({"image_object", [] {
        // A 4 × 4 checkerboard stretched over 50 px makes cells 12.5 px wide, so a change in
        // scaling or smoothing shows up clearly.
        Raster pic(4, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                pic.setPixel(x, y, (x + y) % 2 ? 0xFFFFFFFF : 0xFF6A1B9A);
        Obj img = box(Kind::Image, 10, 10, 60, 60);
        img.image = MakeRasterPtr(pic);
        img.width = 2;
        img.strokeColor = 0xFF212121;
        Obj faded = box(Kind::Image, 70, 30, 120, 88);
        faded.image = img.image;
        faded.opacity = 0.5f;
        faded.width = 0;
        faded.shadow = false;
        // Covers the whole canvas and comes last, so anything drawn for it would show over the
        // other two.
        Obj empty = box(Kind::Image, 0, 0, 128, 96);  // no picture: draws nothing
        return std::vector<Obj>{img, faded, empty};
    }});
    return s;
}

class GoldenScene : public ::testing::TestWithParam<Scene> {};

TEST_P(GoldenScene, MatchesGolden)
{
    const Scene& sc = GetParam();
    // The objects are drawn over the generated background at the scene's own size, so a change to
    // that background affects every golden scene.
    expectMatchesGolden(renderScene(background(sc.w, sc.h), sc.objects()), QString::fromLatin1(sc.name));
}

// Names each test after its scene instead of its index, so a failure points to its golden file and
// adding a scene in the middle renames no others.
INSTANTIATE_TEST_SUITE_P(Render, GoldenScene, ::testing::ValuesIn(scenes()),
                         [](const ::testing::TestParamInfo<Scene>& i) { return std::string(i.param.name); });

// Selection decorations in screen coordinates, at zoom 1.5 with an offset: outlines and handles.
TEST(GoldenSelection, OutlinesAndHandles)
{
    // A new QImage holds undefined pixels, so it must be filled before painting or the comparison
    // would vary between runs.
    QImage canvas(192, 144, QImage::Format_ARGB32);
    canvas.fill(0xFFF5F5F5);
    Obj callout = box(Kind::Callout, 20, 10, 80, 40);
    Obj a = arrow(10, 80, 110, 60);
    a.hasControl = true;
    a.cx = 60;
    a.cy = 90;
    Obj step = box(Kind::Step, 90, 10, 116, 36);
    {
        // The inner block ends the painter before the image is read below.
        QPainter p(&canvas);
        // The set holds indices into the object list, here the callout alone.
        drawSelection(p, {callout, a, step}, {0}, 1.5, QPointF(4, 4));  // one: handles + tail line
    }
    QImage canvas2(192, 144, QImage::Format_ARGB32);
    canvas2.fill(0xFFF5F5F5);
    {
        // Three selections are painted over one another on this canvas. The step's handles come
        // from the second call; the last one adds only outlines, so handles on the callout would
        // mean that a multiple selection wrongly draws them. The arrow's third handle sits on its
        // curve at (60, 80), not at the control point (60, 90).
        QPainter p(&canvas2);
        drawSelection(p, {callout, a, step}, {1}, 1.5, QPointF(4, 4));  // arrow: three round handles
        drawSelection(p, {callout, a, step}, {2}, 1.5, QPointF(4, 4));  // step: four corners only
        drawSelection(p, {callout, a, step}, {0, 2}, 1.5, QPointF(4, 4));  // two: outlines, no handles
    }
    expectMatchesGolden(Raster::fromQImage(canvas), QStringLiteral("selection_callout"));
    expectMatchesGolden(Raster::fromQImage(canvas2), QStringLiteral("selection_arrow_step_multi"));
}
}  // namespace
