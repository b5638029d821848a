// Colour filters, similar-colour selection and flood fill on small pixel fixtures.
#include "TestDoc.h"
#include "common/ImageFiles.h"
#include "editor/imageops/EdgePattern.h"
#include "editor/imageops/PixelBuffer.h"

#include <algorithm>
#include <cmath>

#include <functional>
#include <string>

using namespace testdoc;

namespace {

Raster Row(const std::vector<uint32_t>& px)
{
    return Raster::fromPixels(px.data(), int(px.size()), 1, int(px.size()) * 4);
}

std::vector<uint32_t> PixelsOf(const Raster& r)
{
    return std::vector<uint32_t>(r.pixels(), r.pixels() + r.pixelCount());
}

// A picture drawn with characters, one string per row.
constexpr uint32_t kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;
constexpr uint32_t kGrey10 = 0xFF0A0A0A;      // an anti-aliased edge pixel: 10 off black
constexpr uint32_t kAlmostOpaque = 0xFE000000; // black, alpha off by one
Raster Picture(const std::vector<std::string>& rows)
{
    Raster r(int(rows[0].size()), int(rows.size()));
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) {
            const char c = rows[size_t(y)][size_t(x)];
            r.setPixel(x, y, c == 'W' ? kWhite : c == 'a' ? kGrey10 : c == 't' ? kAlmostOpaque : kBlack);
        }
    return r;
}

// Two black areas split by a white wall; an anti-aliased pixel on each side, a pixel whose alpha
// is off by one, and a black pixel at the top right that touches the right area only diagonally.
const std::vector<std::string> kWall = {
    "..W..W.",
    ".aW.a.W",
    "..W....",
    "t.W....",
};

std::string MaskText(const std::vector<uint8_t>& mask, int w)
{
    std::string s;
    for (size_t i = 0; i < mask.size(); ++i) {
        if (i && i % size_t(w) == 0)
            s += '|';
        s += mask[i] ? '#' : '-';
    }
    return s;
}

} // namespace

TEST(ColourFilters, FollowTheFormulasPixelByPixel)
{
    // Black, white, half-transparent orange, fully transparent, mid grey (where truncation toward
    // zero and rounding down differ), dark blue-grey, light cyan.
    const std::vector<uint32_t> input = {0xFF000000, 0xFFFFFFFF, 0x80C86432, 0x00123456,
                                         0xFF7F8081, 0xFF0A141E, 0xFF30D0F0};
    const struct { int filter; std::vector<uint32_t> want; } cases[] = {
        {Filter::Grayscale, {0xFF000000, 0xFFFFFFFF, 0x807C7C7C, 0x002D2D2D, 0xFF7F7F7F, 0xFF121212, 0xFFA3A3A3}},
        {Filter::Sepia, {0xFF000000, 0xFFFFFFEE, 0x80A49272, 0x003F382B, 0xFFAC9977, 0xFF181611, 0xFFE0C79B}},
        {Filter::Invert, {0xFFFFFFFF, 0xFF000000, 0x80379BCD, 0x00EDCBA9, 0xFF807F7E, 0xFFF5EBE1, 0xFFCF2F0F}},
        {Filter::Brighten, {0xFF161616, 0xFFFFFFFF, 0x80DE7A48, 0x00284A6C, 0xFF959697, 0xFF202A34, 0xFF46E6FF}},
        {Filter::Darken, {0xFF000000, 0xFFE9E9E9, 0x80B24E1C, 0x00001E40, 0xFF696A6B, 0xFF000008, 0xFF1ABADA}},
        {Filter::MoreContrast, {0xFF000000, 0xFFFFFFFF, 0x80D65F23, 0x0000254E, 0xFF7F8081, 0xFF00000B, 0xFF20E0FF}},
        {Filter::LessContrast, {0xFF161616, 0xFFE9E9E9, 0x80BC693F, 0x0025415D, 0xFF808080, 0xFF1E262F, 0xFF3EC2DD}},
        {Filter::Saturate, {0xFF000000, 0xFFFFFFFF, 0x80E25C19, 0x00093664, 0xFF7F8081, 0xFF081422, 0xFF08DFFF}},
        // A single row is all border: Sharpen leaves it alone.
        {Filter::Sharpen, input},
    };
    for (const auto& c : cases) {
        Raster r = Row(input);
        ASSERT_TRUE(applyColourFilter(r, c.filter));
        const std::vector<uint32_t> got = PixelsOf(r);
        for (size_t i = 0; i < input.size(); ++i)
            EXPECT_EQ(got[i], c.want[i]) << "filter " << c.filter << " on " << std::hex << input[i];
    }

    // Sharpen: 5 × centre minus the four neighbours of the unfiltered picture, alpha kept.
    const uint32_t grid[] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0,
                             0xFF203040, 0x80506070, 0xFFFFFFFF, 0xFF000000,
                             0xFF304050, 0xFF607080, 0xFF90A0B0, 0xFFC0D0E0};
    Raster r = Raster::fromPixels(grid, 4, 3, 16);
    ASSERT_TRUE(applyColourFilter(r, Filter::Sharpen));
    std::vector<uint32_t> want(std::begin(grid), std::end(grid));
    want[5] = 0x80000011;
    want[6] = 0xFFFFFFFF;
    EXPECT_EQ(PixelsOf(r), want);

    Raster unknown = Row(input);
    EXPECT_FALSE(applyColourFilter(unknown, kFilterCount));
    EXPECT_FALSE(applyColourFilter(unknown, -1));
    EXPECT_EQ(PixelsOf(unknown), input);
}

// Every one of the 2^24 colours through the filters that mix channels or divide, against the
// integer formulas (divisions truncating toward zero), so no rounding shortcut goes unnoticed.
TEST(ColourFilters, EveryColourMatchesTheIntegerFormulas)
{
    Raster all(4096, 4096);
    for (uint32_t i = 0; i < (1u << 24); ++i)
        all.mutablePixels()[i] = (i & 0xFF) << 24 | i;   // alpha varies too: it must be kept
    auto c8 = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
    auto lumaOf = [](int r, int g, int b) { return (299 * r + 587 * g + 114 * b) / 1000; };
    const struct { int filter; std::function<uint32_t(int, int, int)> want; } cases[] = {
        {Filter::Grayscale, [&](int r, int g, int b) { const uint32_t l = c8(lumaOf(r, g, b)); return l << 16 | l << 8 | l; }},
        {Filter::Sepia, [&](int r, int g, int b) {
             return c8((393 * r + 769 * g + 189 * b) / 1000) << 16 | c8((349 * r + 686 * g + 168 * b) / 1000) << 8
                  | c8((272 * r + 534 * g + 131 * b) / 1000);
         }},
        {Filter::Saturate, [&](int r, int g, int b) {
             const int l = lumaOf(r, g, b);
             return c8(l + (r - l) * 135 / 100) << 16 | c8(l + (g - l) * 135 / 100) << 8 | c8(l + (b - l) * 135 / 100);
         }},
        {Filter::MoreContrast, [&](int r, int g, int b) {
             auto f = [&](int c) { return c8((12 * c - 1536) / 10 + 128); };
             return f(r) << 16 | f(g) << 8 | f(b);
         }},
        {Filter::LessContrast, [&](int r, int g, int b) {
             auto f = [&](int c) { return c8((5 * c - 640) / 6 + 128); };
             return f(r) << 16 | f(g) << 8 | f(b);
         }},
    };
    for (const auto& c : cases) {
        Raster r = all;
        ASSERT_TRUE(applyColourFilter(r, c.filter));
        int wrong = 0;
        for (uint32_t i = 0; i < (1u << 24) && wrong < 5; ++i) {
            const uint32_t in = all.pixels()[i];
            const uint32_t want = (in & 0xFF000000u) | c.want(int(in >> 16 & 0xFF), int(in >> 8 & 0xFF), int(in & 0xFF));
            if (r.pixels()[i] != want) {
                ADD_FAILURE() << "filter " << c.filter << " on " << std::hex << in << ": " << r.pixels()[i] << ", want " << want;
                ++wrong;
            }
        }
    }
}

TEST(ColourFilters, OnTheDocumentAndItsSelection)
{
    // The centre pixel alone is selected: it is sharpened from its unselected neighbours, which
    // themselves stay as they were.
    const uint32_t grid[] = {0xFF101010, 0xFF101010, 0xFF101010,
                             0xFF101010, 0xFF303030, 0xFF101010,
                             0xFF101010, 0xFF101010, 0xFF101010};
    auto e = newDocument(Raster::fromPixels(grid, 3, 3, 12));
    e->selectionMask = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    e->selectionBounds = {1, 1, 2, 2};
    e->hasImageSelection = true;
    const RasterPtr before = e->image;
    ASSERT_TRUE(colourFilter(*e, Filter::Sharpen).ok());
    std::vector<uint32_t> want(std::begin(grid), std::end(grid));
    want[4] = 0xFFB0B0B0;   // 5 × 0x30 − 4 × 0x10
    EXPECT_EQ(PixelsOf(*e->image), want);
    EXPECT_TRUE(e->hasImageSelection);
    ASSERT_EQ(e->undoStack.size(), 1u);
    EXPECT_EQ(e->undoStack.back().image, before);
    EXPECT_EQ(PixelsOf(*before), std::vector<uint32_t>(std::begin(grid), std::end(grid)));

    // Without a selection the whole image is filtered.
    e->selectionMask.clear();
    e->hasImageSelection = false;
    ASSERT_TRUE(colourFilter(*e, Filter::Invert).ok());
    EXPECT_EQ(e->image->pixel(0, 0), 0xFFEFEFEFu);
    EXPECT_EQ(e->image->pixel(1, 1), 0xFF4F4F4Fu);
    EXPECT_EQ(e->undoStack.size(), 2u);
}

TEST(SimilarColours, ToleranceAndContiguity)
{
    const Raster wall = Picture(kWall);
    // A gradient that falls back: 0, 5, …, 20, …, 5, 0 (grey levels).
    std::vector<uint32_t> ramp;
    for (int v : {0, 5, 10, 15, 20, 15, 10, 5, 0})
        ramp.push_back(0xFF000000u | uint32_t(v) * 0x010101u);
    const Raster gradient = Row(ramp);

    const struct {
        const Raster* img; int x, y, tolerance; bool contiguous; const char* want;
    } cases[] = {
        // Tolerance 0: exactly the reference, all four channels (not the alpha-off pixel).
        {&wall, 0, 0, 0, true, "##-----|#------|##-----|-#-----"},
        // 1 % is a limit of 2: the alpha-off pixel joins, the grey edge (10 off) does not.
        {&wall, 0, 0, 1, true, "##-----|#------|##-----|##-----"},
        {&wall, 0, 0, 3, true, "##-----|#------|##-----|##-----"},
        // 4 % is a limit of 10: the grey edge joins.
        {&wall, 0, 0, 4, true, "##-----|##-----|##-----|##-----"},
        // Not contiguous: the right side and the diagonal corner too.
        {&wall, 0, 0, 4, false, "##-##-#|##-###-|##-####|##-####"},
        // From the right side: 4-connected only, the corner pixel at the top right stays out.
        {&wall, 3, 0, 0, true, "---##--|---#-#-|---####|---####"},
        {&wall, 2, 1, 0, true, "--#----|--#----|--#----|--#----"},
        {&wall, 2, 1, 0, false, "--#--#-|--#---#|--#----|--#----"},
        // Out-of-range tolerances are limited to 0–100.
        {&wall, 0, 0, -50, true, "##-----|#------|##-----|-#-----"},
        {&wall, 0, 0, 100000, true, "#######|#######|#######|#######"},
        // Outside the image nothing is selected.
        {&wall, -1, 0, 50, true, "-------|-------|-------|-------"},
        {&wall, 0, 4, 50, false, "-------|-------|-------|-------"},
        // Gradient: a limit of 10 from the left end reaches 10; globally also the far end.
        {&gradient, 0, 0, 4, true, "###------"},
        {&gradient, 0, 0, 4, false, "###---###"},
        {&gradient, 4, 0, 2, true, "---###---"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> mask = similarMask(*c.img, c.x, c.y, c.tolerance, c.contiguous);
        EXPECT_EQ(MaskText(mask, c.img->width()), c.want)
            << "at " << c.x << "," << c.y << " tolerance " << c.tolerance << (c.contiguous ? " contiguous" : " global");
    }
}

TEST(FloodFill, SetsTheRegionExactlyAndRecordsUndo)
{
    auto e = newDocument(Picture(kWall));
    const RasterPtr before = e->image;
    // Half-transparent red replaces the pixels, it is not blended over them.
    ASSERT_TRUE(floodFill(*e, 0, 0, 0x80FF0000, 4).ok());
    const std::vector<uint8_t> region = similarMask(*before, 0, 0, 4, true);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(e->image->pixel(x, y), region[size_t(y * 7 + x)] ? 0x80FF0000u : before->pixel(x, y))
                << x << "," << y;
    ASSERT_EQ(e->undoStack.size(), 1u);
    EXPECT_EQ(e->undoStack.back().image, before);
    EXPECT_TRUE(*before == Picture(kWall));

    // Inside an image selection every selected pixel is set, whatever its colour.
    auto s = newDocument(Picture(kWall));
    s->selectionMask.assign(28, 0);
    s->selectionMask[2] = s->selectionMask[3] = s->selectionMask[27] = 1;
    s->hasImageSelection = true;
    ASSERT_TRUE(floodFill(*s, 3, 0, 0xFF00FF00, 0).ok());
    for (int i = 0; i < 28; ++i)
        EXPECT_EQ(s->image->pixels()[i], s->selectionMask[size_t(i)] ? 0xFF00FF00u : Picture(kWall).pixels()[i]) << i;
}

TEST(PixelOperations, RefusalsLeaveTheDocumentAlone)
{
    const struct { const char* name; std::function<Status(Document&)> run; } refused[] = {
        {"filter 9", [](Document& e) { return colourFilter(e, kFilterCount); }},
        {"filter -1", [](Document& e) { return colourFilter(e, -1); }},
        {"fill left of the image", [](Document& e) { return floodFill(e, -1, 0, 0xFFFF0000, 10); }},
        {"fill below the image", [](Document& e) { return floodFill(e, 0, 4, 0xFFFF0000, 10); }},
        {"fill far away", [](Document& e) { return floodFill(e, INT32_MAX, INT32_MIN, 0xFFFF0000, 10); }},
    };
    for (const auto& op : refused) {
        auto e = BusyDoc(Picture(kWall));
        const Snapshot before(*e);
        const Status s = op.run(*e);
        EXPECT_FALSE(s.ok()) << op.name;
        before.ExpectUnchanged(*e, op.name);
    }
}

// The edge patterns by their formulas: the wave's period, the sawtooth's corners, and the torn
// walk's first steps from a known seed (every value stays within [−1, 1], same seed same edge).
TEST(EdgePatterns, Formulas)
{
    EXPECT_NEAR(wavePattern(0), 0, 1e-12);
    EXPECT_NEAR(wavePattern(8), 1, 1e-12);
    EXPECT_NEAR(wavePattern(24), -1, 1e-12);
    EXPECT_NEAR(wavePattern(32), 0, 1e-12);
    const double saw[][2] = {{0, -1}, {6, 0}, {12, 1}, {18, 0}, {23, -1 + 1 / 6.0}, {24, -1}, {-1, -1 + 1 / 6.0}};
    for (const auto& c : saw)
        EXPECT_NEAR(sawtoothPattern(int(c[0])), c[1], 1e-12) << c[0];
    // By hand from seed 777: s1 = 777 × 1664525 + 1013904223 mod 2^32.
    uint32_t s = 777u * 1664525u + 1013904223u;
    const double w1 = (double(int((s >> 16) % 200) - 100) / 140) * 0.82;
    TornPattern a(777), b(777);
    EXPECT_DOUBLE_EQ(a.next(), std::clamp(w1, -1.0, 1.0));
    b.next();
    for (int i = 0; i < 1000; ++i) {
        const double v = a.next();
        EXPECT_EQ(v, b.next());
        EXPECT_LE(std::abs(v), 1.0);
    }
}

// Which old column each new pixel holds, as text: the seam of a cut out, its gap, and rows.
TEST(CutOut, SeamsFollowTheirPattern)
{
    constexpr int w = 60, h = 40, a = 20, n = 10;
    const Raster img = UniqueImage(w, h), turned = UniqueImage(h, w);
    for (int edge = 0; edge < kCutEdgeCount; ++edge) {
        for (bool vertical : {true, false}) {
            auto e = newDocument(vertical ? img : turned);
            ASSERT_TRUE(cutOut(*e, a, a + n, vertical, edge).ok());
            const Raster& out = *e->image;
            ASSERT_EQ(vertical ? out.width() : out.height(), w - n);
            for (int i = 0; i < h; ++i) {
                const double e_i = edge == CutEdge::Wave ? wavePattern(i) : edge == CutEdge::Sawtooth ? sawtoothPattern(i) : 0;
                const double s = a + 5 * e_i;
                for (int j = 0; j < w - n; ++j) {
                    const uint32_t got = vertical ? out.pixel(j, i) : out.pixel(i, j);
                    const int from = j < s ? j : j + n;
                    const uint32_t want = edge != CutEdge::Straight && std::abs(j - s) < 1.2
                                              ? 0u
                                              : (vertical ? img.pixel(from, i) : turned.pixel(i, from));
                    ASSERT_EQ(got, want) << "edge " << edge << (vertical ? " column " : " row ") << j << " at " << i;
                }
            }
        }
    }
}

namespace {

std::vector<std::string> Erased(const Raster& r, uint32_t marker)
{
    std::vector<std::string> rows;
    for (int y = 0; y < r.height(); ++y) {
        std::string s;
        for (int x = 0; x < r.width(); ++x)
            s += r.pixel(x, y) == marker ? '#' : '.';
        rows.push_back(s);
    }
    return rows;
}

} // namespace

TEST(Erase, DiscsAlongTheSegment)
{
    const struct {
        const char* name; QPointF from, to; float width; std::vector<std::string> want;
    } cases[] = {
        // r = 1 at a pixel corner: the four centres at 0.71.
        {"dot of width 2", {5, 4}, {5, 4}, 2, {"..........", "..........", "..........", "....##....",
                                               "....##....", "..........", "..........", ".........."}},
        // Widths below 2 still erase with r = 1.
        {"dot of width 0", {5, 4}, {5, 4}, 0, {"..........", "..........", "..........", "....##....",
                                               "....##....", "..........", "..........", ".........."}},
        // r = 3: rows 1–6, and centres 2.5 away on both axes (3.54) stay.
        {"dot of width 6", {5, 4}, {5, 4}, 6, {"..........", "...####...", "..######..", "..######..",
                                               "..######..", "..######..", "...####...", ".........."}},
        // A short stroke: both ends and every third of a pixel between.
        {"stroke of width 2", {2, 4}, {8, 4}, 2, {"..........", "..........", "..........", ".########.",
                                                  ".########.", "..........", "..........", ".........."}},
        // A stroke that starts far outside the picture and ends inside it.
        {"stroke from far away", {-9.9e6, 0.4}, {4.2, 0.4}, 1, {"#####.....", "..........", "..........", "..........",
                                                              "..........", "..........", "..........", ".........."}},
        // Missing the picture altogether.
        {"stroke beside the picture", {-3, -3}, {20, -3}, 2, {"..........", "..........", "..........", "..........",
                                                             "..........", "..........", "..........", ".........."}},
    };
    for (bool toWhite : {false, true}) {
        for (const auto& c : cases) {
            auto e = newDocument(Raster(10, 8, 0xFF336699));
            ASSERT_TRUE(beginErase(*e).ok());
            ASSERT_TRUE(eraseSegment(*e, c.from, c.to, c.width, toWhite).ok()) << c.name;
            EXPECT_EQ(Erased(*e->image, toWhite ? 0xFFFFFFFFu : 0u), c.want) << c.name << (toWhite ? " to white" : "");
        }
    }

    // An eraser far wider than the picture clears all of it, in a few discs.
    auto e = newDocument(Raster(300, 200, 0xFF336699));
    ASSERT_TRUE(eraseSegment(*e, {-5e6, -5e6}, {5e6, 5e6}, 3.0e38f, false).ok());
    EXPECT_EQ(Erased(*e->image, 0u), std::vector<std::string>(200, std::string(300, '#')));
}

TEST(Erase, OneUndoRecordForTheDragAndANewVersionPerSegment)
{
    const Raster original(10, 8, 0xFF336699);
    auto e = newDocument(original);
    const RasterPtr before = e->image;
    ASSERT_TRUE(beginErase(*e).ok());
    ASSERT_EQ(e->undoStack.size(), 1u);
    EXPECT_EQ(e->undoStack.back().image, before);
    EXPECT_TRUE(e->dirty);
    int32_t version = e->imageVersion;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(eraseSegment(*e, {1.0 + i, 1}, {2.0 + i, 6}, 2, false).ok());
        EXPECT_NE(e->imageVersion, version) << i;
        version = e->imageVersion;
    }
    EXPECT_EQ(e->undoStack.size(), 1u);
    EXPECT_TRUE(*before == original);   // the recorded image never changed
    EXPECT_EQ(e->image->pixel(1, 1), 0u);

    // Without beginErase the shared image is copied, not changed under its other holders.
    auto f = newDocument(original);
    const RasterPtr held = f->image;
    ASSERT_TRUE(eraseSegment(*f, {0, 0}, {10, 8}, 4, true).ok());
    EXPECT_TRUE(*held == original);
    EXPECT_NE(f->image, held);
    EXPECT_EQ(f->image->pixel(0, 0), 0xFFFFFFFFu);
}

TEST(Erase, RefusalsLeaveTheDocumentAlone)
{
    const double nan = std::nan(""), inf = HUGE_VAL;
    const struct { const char* name; QPointF from, to; float width; } refused[] = {
        {"NaN point", {nan, 1}, {2, 2}, 4},
        {"infinite point", {1, 1}, {2, inf}, 4},
        {"point beyond the coordinate range", {-1e12, 1}, {2, 2}, 4},
        {"NaN width", {1, 1}, {2, 2}, float(nan)},
        {"infinite width", {1, 1}, {2, 2}, float(inf)},
    };
    for (const auto& c : refused) {
        auto e = BusyDoc(Picture(kWall));
        const Snapshot before(*e);
        EXPECT_FALSE(eraseSegment(*e, c.from, c.to, c.width, false).ok()) << c.name;
        before.ExpectUnchanged(*e, c.name);
    }
}

TEST(AutoTrim, RemovesTheFrameAndNoMore)
{
    // A 10-pixel white frame round a block whose colour differs from white by `diff` in one channel.
    auto framed = [](uint32_t content) {
        Raster r(60, 50, kWhite);
        for (int y = 10; y < 40; ++y)
            for (int x = 10; x < 50; ++x)
                r.setPixel(x, y, content);
        return r;
    };
    const struct { const char* name; Raster img; QRect want; } cases[] = {
        {"red 8 off", framed(0xFFF7FFFF), {10, 10, 40, 30}},
        {"alpha 8 off", framed(0xF7FFFFFF), {10, 10, 40, 30}},
        {"blue 8 off, frame noise under 8", [&] {
             Raster r = framed(0xFFFFFFF7);
             r.setPixel(3, 45, 0xFFF9FAFB);
             return r;
         }(), {10, 10, 40, 30}},
        {"every channel 7 off", framed(0xF8F8F8F8), {}},
        {"one dark pixel", [] {
             Raster r(60, 50, kWhite);
             r.setPixel(17, 33, kBlack);
             return r;
         }(), {17, 33, 1, 1}},
        {"nothing to trim", UniqueImage(20, 10), {0, 0, 20, 10}},
        // The reference is the top-left pixel, whatever the other corners hold.
        {"dark top-left", [] {
             Raster r(60, 50, kWhite);
             for (int y = 0; y < 5; ++y)
                 for (int x = 0; x < 60; ++x)
                     r.setPixel(x, y, kBlack);
             return r;
         }(), {0, 5, 60, 45}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimRect(c.img), c.want) << c.name;
        auto e = newDocument(c.img);
        const bool trims = c.want.width() >= 2 && c.want.height() >= 2 && c.want != QRect(0, 0, c.img.width(), c.img.height());
        EXPECT_EQ(autoTrim(*e).ok(), trims) << c.name;
        EXPECT_EQ(e->undoStack.size(), trims ? 1u : 0u) << c.name;
        if (trims) {
            EXPECT_EQ(QSize(e->image->width(), e->image->height()), c.want.size()) << c.name;
            EXPECT_EQ(e->image->pixel(0, 0), c.img.pixel(c.want.x(), c.want.y())) << c.name;
        }
    }
}

// New rasters start transparent, small ones and those in huge pages alike, and a window of a
// picture holds exactly CropRaster's pixels wherever it lies.
TEST(PixelBuffer, FreshRastersAndWindows)
{
    for (QSize size : {QSize(3, 2), QSize(1500, 1100), QSize(4096, 700)}) {
        Raster r = freshRaster(size.width(), size.height());
        ASSERT_EQ(QSize(r.width(), r.height()), size);
        EXPECT_TRUE(std::all_of(r.pixels(), r.pixels() + r.pixelCount(), [](uint32_t p) { return p == 0; }));
        // Writable to the last pixel, and private to its holder once copied.
        r.mutablePixels()[r.pixelCount() - 1] = 0xFF123456;
        Raster copy = r;
        copy.mutablePixels()[0] = 1;
        EXPECT_EQ(r.pixels()[0], 0u);
        EXPECT_EQ(copyRaster(r).pixels()[r.pixelCount() - 1], 0xFF123456u);
    }
    EXPECT_TRUE(freshRaster(0, 5).isEmpty());
    EXPECT_TRUE(freshRaster(1 << 15, 1 << 15).isEmpty());   // past kMaxImagePixels

    const Raster img = UniqueImage(1300, 900);
    const struct { int x, y, w, h; } windows[] = {
        {0, 0, 1300, 900}, {-7, -3, 20, 10}, {1290, 895, 30, 30}, {-100, 200, 1500, 900},
        {2000, 0, 10, 10}, {INT32_MIN / 2, INT32_MAX / 2, 4, 4}, {5, 6, 1, 1},
    };
    for (const auto& c : windows)
        EXPECT_TRUE(windowOf(img, c.x, c.y, c.w, c.h) == CropRaster(img, c.x, c.y, c.w, c.h)) << c.x << "," << c.y;

    Raster half = img;
    half.setPixel(17, 3, 0x7F00FF00);
    EXPECT_TRUE(IsOpaque(img));
    EXPECT_FALSE(IsOpaque(half));
}
