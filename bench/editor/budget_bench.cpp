// The worst documents the budgets of editor/model/Limits.h let through, timed the way `--convert`
// handles them: read the project bytes, flatten at the grown size, encode the PNG. Each case sits
// at (or just past) one budget; every line should stay within a few seconds.
//   budget_bench [case-name-substring]
// For exploring one case: ORV_N (points of "one stroke", length of "long arrows"), ORV_W (width),
// ORV_T and ORV_C (text units and count of "small font"), ORV_K (kind of "long arrows") and
// ORV_OWN=1 (flatten at the image's size instead of the grown one).
#include "common/ImageFiles.h"
#include "editor/model/Limits.h"
#include "editor/project/Project.h"
#include "editor/render/Render.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <cstdio>
#include <functional>

namespace {

// Each case that needs random values makes its own generator with this seed, so its objects are
// the same whether it runs alone or after others.
struct Lcg {
    uint32_t s = 12345;
    float in(float lo, float hi)
    {
        s = s * 1664525u + 1013904223u;
        // 24 bits fit a float's significand exactly, so the fraction can't round up to 1.
        return lo + (hi - lo) * float(s >> 8) / float(1u << 24);
    }
};

Raster picture(int w, int h)
{
    Raster r(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            r.setPixel(x, y, 0xFF000000u | uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | 0x40);
    return r;
}

// Sets only the kind and the two corners; the rest keeps its defaults. The corners are stored as
// given, even when the second lies left of or above the first.
Obj box(Kind kind, float x1, float y1, float x2, float y2)
{
    Obj o;
    o.kind = kind;
    o.x1 = x1, o.y1 = y1, o.x2 = x2, o.y2 = y2;
    return o;
}

// The size is that of the image before any growth. The objects come from a function, so a case
// that is filtered out never builds its large lists.
struct Case {
    const char* name;
    int w, h;
    std::function<std::vector<Obj>()> objects;
};

// Times the stages one after another, restarting the timer between them. A stage that fails puts
// its error in the last column and the later stages are skipped, leaving their times at 0.
void run(const Case& c)
{
    QElapsedTimer t;
    t.start();
    // The build time includes making the picture and the object list, not just the encoding.
    auto bytes = encodeProject(picture(c.w, c.h), QString(), c.objects());
    const double build = t.nsecsElapsed() / 1e9;
    t.restart();
    auto d = decodeProject(bytes.value);
    const double read = t.nsecsElapsed() / 1e9;
    QString outcome;
    double draw = 0, encode = 0;
    size_t kept = 0;
    if (!d.ok()) {
        outcome = d.error;
    } else {
        // The count has to be read here, as the decoded project is moved away below.
        kept = d.value.objects.size();
        // Damage is not a failure: the note goes in front of the result, and whatever was read is
        // still drawn.
        if (d.value.damaged)
            outcome = d.value.damage + QStringLiteral(" ");
        auto e = editorFromProject(std::move(d.value), QStringLiteral("bench.orvp"));
        t.restart();
        auto f = flatten(*e, ObjectDrawer(&drawObject),
                         qEnvironmentVariableIsSet("ORV_OWN") ? FlattenExtent::ImageOnly : FlattenExtent::Grown);
        draw = t.nsecsElapsed() / 1e9;
        if (!f.ok()) {
            outcome += f.error;
        } else {
            t.restart();
            auto png = EncodePng(f.value.image);
            encode = t.nsecsElapsed() / 1e9;
            outcome += QStringLiteral("%1 × %2").arg(f.value.image.width()).arg(f.value.image.height());
        }
    }
    std::printf("%-34s %6.2f MB  build %5.2f s  read %5.2f s  draw %6.2f s  png %5.2f s  objects %zu  %s\n", c.name,
                bytes.value.size() / 1e6, build, read, draw, encode, kept, qPrintable(outcome));
    // Shows each result before the next case starts, which may run for seconds, even when the
    // output goes to a pipe.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform when the application object is constructed, so this must come first.
    // It replaces a value set by the caller, and no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const char* only = argc > 1 ? argv[1] : nullptr;
    // The first two cases start from a 1 × 1 image and differ in how far one object reaches: 8000
    // × 8000, or 64 million pixels, against 16000 × 16000, or 256 million.
    const Case cases[] = {
        {"grown canvas at the budget", 1, 1,
         [] { return std::vector<Obj>{box(Kind::Shape, -3000, -3000, 5000, 5000)}; }},
        {"grown canvas past the budget", 1, 1,
         [] { return std::vector<Obj>{box(Kind::Line, -8000, -8000, 8000, 8000)}; }},
        {"one stroke of spread points", 1920, 1080,
         [] {
             Obj o = box(Kind::Pen, 0, 0, 0, 0);
             Lcg r;
             o.width = qEnvironmentVariableIsSet("ORV_W") ? qEnvironmentVariableIntValue("ORV_W") : 60;
             // ORV_N replaces the limit instead of being capped by it, so a stroke beyond the
             // budget can be tried too.
             const uint32_t n = qEnvironmentVariableIsSet("ORV_N") ? qEnvironmentVariableIntValue("ORV_N") : kMaxPenPoints;
             for (uint32_t i = 0; i < n; ++i)
                 o.points.push_back({r.in(0, 1920), r.in(0, 1080)});
             return std::vector<Obj>{o};
         }},
        {"all points, spread, wide", 1920, 1080,
         [] {
             std::vector<Obj> v;
             Lcg r;
             // Whole strokes of the largest size; the division rounds down, so the total never
             // exceeds the point budget.
             for (qint64 k = 0; k < kMaxTotalPoints / kMaxPenPoints; ++k) {
                 Obj o = box(Kind::Pen, 0, 0, 0, 0);
                 o.width = kMaxLineWidth;
                 o.shadow = true;
                 for (uint32_t i = 0; i < kMaxPenPoints; ++i)
                     o.points.push_back({r.in(-kMaxCoordinate, kMaxCoordinate), r.in(-kMaxCoordinate, kMaxCoordinate)});
                 v.push_back(o);
             }
             return v;
         }},
        {"all text, small font", 1920, 1080,
         [] {
             std::vector<Obj> v;
             QString text;
             // The loop below adds whole words and can overshoot. A word is at most 15 units even
             // with a ten-digit number, so the overshoot is at most 14 and the 24 spare units keep
             // the text within the limit.
             const int units = qEnvironmentVariableIsSet("ORV_T") ? qEnvironmentVariableIntValue("ORV_T") : kMaxTextUnits - 24;
             const int count = qEnvironmentVariableIsSet("ORV_C") ? qEnvironmentVariableIntValue("ORV_C")
                                                                 : int(kMaxTextWork / kMaxTextUnits);
             for (int i = 0; text.size() < units; ++i)
                 text += QStringLiteral("word%1 ").arg(i);
             for (qint64 k = 0; k < count; ++k) {
                 Obj o = box(Kind::Text, 0, 0, 1920, 1080);
                 o.text = text;
                 o.fontSize = 10;
                 o.width = qEnvironmentVariableIsSet("ORV_W") ? qEnvironmentVariableIntValue("ORV_W") : 0;
                 o.shadow = false;
                 v.push_back(o);
             }
             return v;
         }},
        {"all text, largest font", 1920, 1080,
         [] {
             std::vector<Obj> v;
             const QString text(kMaxTextUnits - 16, QLatin1Char('W'));
             for (qint64 k = 0; k < kMaxTextWork / kMaxTextUnits; ++k) {
                 Obj o = box(Kind::Callout, 0, 0, 1920, 1080);
                 o.text = text;
                 o.fontSize = kMaxFontSize;
                 o.width = kMaxLineWidth;
                 v.push_back(o);
             }
             return v;
         }},
        {"blur boxes up to the budget", 1920, 1080,
         [] {
             std::vector<Obj> v;
             for (int k = 0; k < 200; ++k) {
                 // The left edge shifts by 0 to 6 pixels, so neighbouring boxes differ. Each
                 // covers nearly the whole image of about 2 million pixels, some 400 million for
                 // all 200.
                 Obj o = box(Kind::Blur, float(k % 7), 0, 1920, 1080);
                 o.blurMode = k % 2;
                 // Mode changes every second box and strength every third, so six boxes in a row
                 // cover each pairing of the two.
                 o.strength = k % 3 == 0 ? 2 : kMaxBlurStrength;
                 v.push_back(o);
             }
             return v;
         }},
        {"most objects, wide dashed shadows", 1920, 1080,
         [] {
             std::vector<Obj> v;
             Lcg r;
             for (uint32_t k = 0; k < kMaxObjects; ++k) {
                 // The corners are drawn independently, so some boxes come out reversed, with x1
                 // greater than x2.
                 Obj o = box(kindFromNumber(k % 6), r.in(-900, 1920), r.in(-900, 1080), r.in(0, 2800), r.in(0, 2000));
                 o.width = k % 2 ? 60 : 0.5f;
                 // Follows the same parity as the width: odd objects are 60 wide with dash 2, even
                 // ones 0.5 wide with dash 1.
                 o.dash = 1 + int(k % 2);
                 o.fillColor = 0x80FF0000;
                 o.tapered = k % 3 == 0;
                 o.text = QStringLiteral("x");
                 v.push_back(o);
             }
             return v;
         }},
        {"long arrows", 16, 12,
         [] {
             const float len = qEnvironmentVariableIsSet("ORV_N") ? float(qEnvironmentVariableIntValue("ORV_N")) : kMaxCoordinate;
             // An unset ORV_K reads as 0, so the default is kind number 0.
             Obj a = box(kindFromNumber(uint32_t(qEnvironmentVariableIntValue("ORV_K"))), 2, -len, 13, 9);
             a.fillColor = 0x80FF0000u;
             a.text = QStringLiteral("Ab\ncd");
             // Text, points and an image are all filled in, so that whichever kind ORV_K picks
             // finds its data.
             a.points = {{1, 1}, {5, 7}, {9, 2}};
             a.image = MakeRasterPtr(Raster(3, 2, 0xFF00FF00u));
             // With a kind chosen, that object is measured alone, without the long dashed line
             // added below.
             if (qEnvironmentVariableIsSet("ORV_K"))
                 return std::vector<Obj>{a};
             Obj b = box(Kind::Line, -len, 5, len, 6);
             b.dash = 2;
             return std::vector<Obj>{a, b};
         }},
        {"lenses at the largest zoom", 1920, 1080,
         [] {
             std::vector<Obj> v;
             for (int k = 0; k < 200; ++k) {
                 // The box reaches 5 pixels past the image on every side, so each lens covers all
                 // of it.
                 Obj o = box(Kind::Magnify, -5, -5, 1925, 1085);
                 o.zoom = kMaxZoom;
                 v.push_back(o);
             }
             return v;
         }},
    };
    // The filter is a case-sensitive substring: "grown" runs the first two cases, and no argument
    // runs them all.
    for (const Case& c : cases)
        if (!only || std::strstr(c.name, only))
            run(c);
    return 0;
}
