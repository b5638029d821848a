// The effects' pixel rules: compositing, sizes and offsets, edge depths, corner radius, the Beautify
// layout and gradient, the caption bar, and the refusals of sizes past the largest picture.
#include "editor/effects/Effects.h"
#include "editor/imageops/ImageOps.h"
#include "editor/render/RenderTestSupport.h"

#include <climits>

namespace {

Raster opaque(int w, int h, uint32_t colour = 0xFF3070B0) { return Raster(w, h, colour); }

int alphaAt(const Raster& r, int x, int y) { return int(r.pixel(x, y) >> 24); }

TEST(Composite, EdgeValues)
{
    struct Case {
        uint32_t s, t, expected;
    };
    const Case cases[] = {
        {0xFF123456, 0x00ABCDEF, 0xFF123456},   // opaque source: itself, whatever lies below
        {0xFF123456, 0xFFABCDEF, 0xFF123456},
        {0x00123456, 0x80ABCDEF, 0x80ABCDEF},   // transparent source: the destination as it is
        {0x00123456, 0x00000000, 0x00000000},
        {0x80FF0000, 0xFF0000FF, 0xFF80007F},   // half over opaque: A = 128 + 127
        {0x80FFFFFF, 0x80000000, 0xBFAAAAAA},   // half over half: A = 191, 255 × 128 / 191
        {0x40FF8000, 0x40000000, 0x6F934900},   // quarter over quarter: A = 64 + 47
        {0xFE000000, 0xFFFFFFFF, 0xFF010101},   // nearly opaque black over white
        {0x01FFFFFF, 0x00000000, 0x01FFFFFF},   // faint over nothing keeps its colour
        {0x01FFFFFF, 0x01FFFFFF, 0x01FFFFFF},   // channel 509 before the limit: no spill into alpha
    };
    for (const Case& c : cases)
        EXPECT_EQ(compositeOver(c.s, c.t), c.expected)
            << std::hex << c.s << " over " << c.t;
}

TEST(Defaults, FromImageSize)
{
    struct Case {
        int w, h, shadow, radius, padding, beautifyShadow;
    };
    const Case cases[] = {
        {200, 100, 8, 8, 32, 12},
        {800, 600, 15, 20, 60, 24},
        {359, 2000, 8, 11, 35, 14},
        {3840, 2160, 54, 72, 216, 86},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(defaultShadowSize(c.w, c.h), c.shadow) << c.w << "x" << c.h;
        EXPECT_EQ(defaultCornerRadius(c.w, c.h), c.radius) << c.w << "x" << c.h;
        EXPECT_EQ(defaultBeautifyPadding(c.w, c.h), c.padding) << c.w << "x" << c.h;
        EXPECT_EQ(beautifyShadowSize(c.w, c.h), c.beautifyShadow) << c.w << "x" << c.h;
    }
    EXPECT_FLOAT_EQ(watermarkFontSize(200, 100), 18.0f);
    EXPECT_FLOAT_EQ(watermarkFontSize(1920, 1080), 67.5f);

    const QDateTime when(QDate(2026, 3, 7), QTime(9, 5, 59));
    EXPECT_EQ(defaultCaptionText(QString(), when), QStringLiteral("2026-03-07 09:05"));
    EXPECT_EQ(defaultCaptionText(QStringLiteral("Report"), when),
              QStringLiteral("Report  \u2022  2026-03-07 09:05"));
}

TEST(Border, FrameAndTransparentAreas)
{
    Raster img = opaque(10, 6);
    img.setPixel(4, 3, 0x00000000);
    img.setPixel(5, 3, 0x80FFFFFF);
    auto r = addBorder(img, 3, 0xFF112233);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.value.image.width(), 16);
    EXPECT_EQ(r.value.image.height(), 12);
    EXPECT_EQ(r.value.dx, 3);
    EXPECT_EQ(r.value.dy, 3);
    EXPECT_EQ(r.value.image.pixel(0, 0), 0xFF112233u);
    EXPECT_EQ(r.value.image.pixel(15, 11), 0xFF112233u);
    EXPECT_EQ(r.value.image.pixel(3, 3), 0xFF3070B0u);
    EXPECT_EQ(r.value.image.pixel(7, 6), 0xFF112233u);   // a hole shows the border colour
    EXPECT_EQ(r.value.image.pixel(8, 6), compositeOver(0x80FFFFFF, 0xFF112233));

    // Widths are limited to 1 … 500.
    EXPECT_EQ(addBorder(img, 0, 0xFF000000).value.dx, 1);
    EXPECT_EQ(addBorder(img, 100000, 0xFF000000).value.image.width(), 1010);
}

TEST(DropShadow, SizesAndOffsets)
{
    struct Case {
        int size, grow, offset;
    };
    // grow = s + h + o; offset h.
    const Case cases[] = {
        {0, 4, 2},  {3, 7, 2},  {5, 9, 2},   {6, 11, 3},
        {8, 14, 4}, {9, 16, 4}, {15, 27, 7}, {54, 99, 27},
    };
    for (const Case& c : cases) {
        auto r = addDropShadow(opaque(40, 30), c.size);
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_EQ(r.value.image.width(), 40 + c.grow) << "size " << c.size;
        EXPECT_EQ(r.value.image.height(), 30 + c.grow) << "size " << c.size;
        EXPECT_EQ(r.value.dx, c.offset) << "size " << c.size;
        EXPECT_EQ(r.value.dy, c.offset) << "size " << c.size;
        // The image itself is untouched at the offset; right of it lies the black shadow, at
        // most 0.55 of the image's alpha.
        EXPECT_EQ(r.value.image.pixel(c.offset, c.offset), 0xFF3070B0u);
        const uint32_t shade = r.value.image.pixel(c.offset + 40, c.offset + 15);
        EXPECT_EQ(shade & 0x00FFFFFFu, 0u) << "size " << c.size;
        EXPECT_GT(int(shade >> 24), 0) << "size " << c.size;
        EXPECT_LE(int(shade >> 24), 140) << "size " << c.size;
    }
    // A huge size is limited (to 1000: grows by 1000 + 500 + 333).
    auto big = addDropShadow(opaque(8, 8), INT_MAX);
    ASSERT_TRUE(big.ok());
    EXPECT_EQ(big.value.image.width(), 8 + 1833);
}

TEST(DropShadow, ShadowIsTheBlurredAlpha)
{
    // A single opaque white pixel, size 3 (h = 2, o = 2, radius 1): the layer holds 140
    // (255 × 0.55) at (4, 4), and three truncating box passes spread it as below. The image pixel
    // itself lies over the shadow at (2, 2).
    auto r = addDropShadow(Raster(1, 1, 0xFFFFFFFF), 3);
    ASSERT_TRUE(r.ok());
    const Raster& img = r.value.image;
    ASSERT_EQ(img.width(), 8);
    ASSERT_EQ(img.height(), 8);
    const int expected[8][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 1, 1, 0, 0}, {0, 0, 255, 3, 3, 3, 1, 0},
        {0, 0, 3, 6, 7, 6, 3, 0}, {0, 1, 3, 7, 8, 7, 3, 1}, {0, 0, 3, 6, 7, 6, 3, 0},
        {0, 0, 1, 3, 3, 3, 1, 0}, {0, 0, 0, 1, 1, 1, 0, 0},
    };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(alphaAt(img, x, y), expected[y][x]) << x << "," << y;
            if (x != 2 || y != 2) {
                EXPECT_EQ(img.pixel(x, y) & 0x00FFFFFFu, 0u) << x << "," << y;
            }
        }
    EXPECT_EQ(img.pixel(2, 2), 0xFFFFFFFFu);
}

TEST(Edges, TornBottomOfAHundredPixelImage)
{
    const Raster img = opaque(300, 100);
    auto r = cutEdges(img, Side::Bottom, EdgeKind::Torn);
    ASSERT_TRUE(r.ok());
    const Raster& out = r.value.image;
    EXPECT_EQ(out.width(), 300);
    EXPECT_EQ(out.height(), 100);
    EXPECT_EQ(r.value.dx, 0);
    int shallowest = 100, deepest = 0;
    for (int x = 0; x < 300; ++x) {
        // e = 6: depth 1.2 … 10.8, so 1 … 10 transparent pixels and one partly so.
        int cut = 0;
        while (cut < 100 && alphaAt(out, x, 99 - cut) == 0)
            ++cut;
        int touched = cut;
        while (touched < 100 && alphaAt(out, x, 99 - touched) < 255)
            ++touched;
        EXPECT_GE(cut, 1) << "column " << x;
        EXPECT_LE(touched, 11) << "column " << x;
        EXPECT_EQ(out.pixel(x, 99) & 0x00FFFFFFu, 0x003070B0u);   // colour kept under zero alpha
        EXPECT_EQ(alphaAt(out, x, 0), 255);
        shallowest = std::min(shallowest, cut);
        deepest = std::max(deepest, cut);
    }
    EXPECT_LT(shallowest, deepest);   // torn, not straight
}

TEST(Edges, EachSideKeepsItsOwnPattern)
{
    // A torn side is seeded by the side alone: the bottom is the same whether cut alone or with
    // the other three (away from the corners the other sides touch).
    const Raster img = opaque(200, 120);
    for (int pattern : {EdgeKind::Torn, EdgeKind::Wave, EdgeKind::Sawtooth}) {
        auto bottom = cutEdges(img, Side::Bottom, pattern);
        auto all = cutEdges(img, Side::All, pattern);
        ASSERT_TRUE(bottom.ok() && all.ok());
        for (int x = 20; x < 180; ++x)
            for (int y = 100; y < 120; ++y)
                ASSERT_EQ(bottom.value.image.pixel(x, y), all.value.image.pixel(x, y))
                    << "pattern " << pattern << " at " << x << "," << y;
        // Top and bottom differ for the torn pattern (own seeds), match for the periodic ones.
        bool mirrored = true;
        for (int x = 20; x < 180; ++x)
            mirrored = mirrored && alphaAt(all.value.image, x, 3) == alphaAt(all.value.image, x, 116);
        EXPECT_EQ(mirrored, pattern != EdgeKind::Torn) << "pattern " << pattern;
    }
    EXPECT_FALSE(cutEdges(img, Side::All, 3).ok());
    // A tiny image: the depth is cut at the image, nothing outside it is touched.
    auto tiny = cutEdges(opaque(3, 2), Side::All, EdgeKind::Sawtooth);
    ASSERT_TRUE(tiny.ok());
    EXPECT_EQ(alphaAt(tiny.value.image, 1, 1), 0);
}

TEST(RoundCorners, RadiusLimitedToHalfTheShortSide)
{
    const Raster img = opaque(40, 20);
    auto limited = roundCorners(img, 100);
    auto ten = roundCorners(img, 10);
    ASSERT_TRUE(limited.ok() && ten.ok());
    EXPECT_TRUE(limited.value.image == ten.value.image);
    const Raster& r = ten.value.image;
    for (auto [x, y] : {std::pair{0, 0}, {39, 0}, {0, 19}, {39, 19}})
        EXPECT_EQ(alphaAt(r, x, y), 0) << x << "," << y;
    EXPECT_EQ(alphaAt(r, 20, 0), 255);
    // The four corners are mirror images, with anti-aliased pixels along the arc.
    int partial = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const int a = alphaAt(r, x, y);
            EXPECT_EQ(a, alphaAt(r, 39 - x, y));
            EXPECT_EQ(a, alphaAt(r, x, 19 - y));
            EXPECT_EQ(a, alphaAt(r, 39 - x, 19 - y));
            partial += a > 0 && a < 255;
        }
    EXPECT_GE(partial, 8);
    // Radius 0 leaves the image as it was.
    EXPECT_TRUE(roundCorners(img, 0).value.image == img);
}

TEST(Beautify, NoPaddingNoRadiusNoShadow)
{
    const Raster img = opaque(50, 30);
    auto r = beautify(img, BeautifyOptions{1, 0, 0, false});
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    const Raster& out = r.value.image;
    ASSERT_EQ(out.width(), 54);
    ASSERT_EQ(out.height(), 34);
    EXPECT_EQ(r.value.dx, 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(out.pixel(x, y), img.pixel(x, y));
    // The extra four columns and rows are the gradient: its end colour in the far corner, and
    // t = (50 / 53 + 0) / 2 at (50, 0).
    EXPECT_EQ(out.pixel(53, 33), 0xFF5C6BC0u);
    const double t = (50.0 / 53) / 2;
    const uint32_t expected = 0xFF000000u | uint32_t(0x4F * (1 - t) + 0x5C * t) << 16 |
                              uint32_t(0xC3 * (1 - t) + 0x6B * t) << 8 | uint32_t(0xF7 * (1 - t) + 0xC0 * t);
    EXPECT_EQ(out.pixel(50, 0), expected);
}

TEST(Beautify, LayoutWithShadowAndLimits)
{
    const Raster img = opaque(100, 60);
    // Shadow size 12: h = 6, o = 4, shadowed picture 122 × 82 with the image at (6, 6).
    // Right margin max(p, 122 − 6 − 100 + 4 = 20).
    struct Case {
        int padding, w, h;
    };
    const Case cases[] = {{0, 120, 80}, {10, 130, 90}, {30, 160, 120}};
    for (const Case& c : cases) {
        auto r = beautify(img, BeautifyOptions{0, c.padding, 14, true});
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value.image.width(), c.w) << "padding " << c.padding;
        EXPECT_EQ(r.value.image.height(), c.h) << "padding " << c.padding;
        EXPECT_EQ(r.value.dx, c.padding);
        EXPECT_EQ(r.value.image.pixel(c.padding + 50, c.padding + 30), 0xFF3070B0u);
        // Every pixel is opaque: the picture lies over an opaque gradient.
        EXPECT_EQ(alphaAt(r.value.image, c.padding, c.padding), 255);
    }
    // Padding and radius are limited; the background must exist.
    auto wide = beautify(img, BeautifyOptions{6, 100000, 100000, false});
    ASSERT_TRUE(wide.ok());
    EXPECT_EQ(wide.value.image.width(), 1700);
    EXPECT_FALSE(beautify(img, BeautifyOptions{7, 10, 10, true}).ok());
    EXPECT_FALSE(beautify(img, BeautifyOptions{-1, 10, 10, true}).ok());
}

TEST(Caption, BarHeightAndText)
{
    struct Case {
        int width, bar;
    };
    const Case cases[] = {{100, 30}, {1000, 30}, {1115, 30}, {1116, 31}, {1440, 40}, {2159, 59}, {2160, 60}, {9000, 60}};
    for (const Case& c : cases)
        EXPECT_EQ(captionBarHeight(c.width), c.bar) << c.width;

    const Raster img = opaque(1000, 20);
    auto r = addCaption(img, QStringLiteral("Orvello  \u2022  2026-03-07 09:05 ") + QString(2000, QLatin1Char('W')));
    ASSERT_TRUE(r.ok());
    const Raster& out = r.value.image;
    ASSERT_EQ(out.width(), 1000);
    ASSERT_EQ(out.height(), 50);
    EXPECT_EQ(out.pixel(500, 10), 0xFF3070B0u);
    // Text in the bar's middle, none in its margins of 0.4 × h = 12 pixels (the long text is cut
    // with an ellipsis rather than drawn past the box).
    int lit = 0;
    for (int y = 20; y < 50; ++y)
        for (int x = 0; x < 1000; ++x) {
            const uint32_t p = out.pixel(x, y);
            ASSERT_EQ(p >> 24, 0xFFu);
            if (p != 0xFF26262Au) {
                ++lit;
                EXPECT_TRUE(x >= 12 && x < 988) << x << "," << y;
            }
        }
    EXPECT_GT(lit, 500);
    for (int x = 0; x < 1000; ++x)
        EXPECT_EQ(out.pixel(x, 20), 0xFF26262Au);   // vertically centred: the top row stays clear

    // An empty caption is only the bar.
    auto empty = addCaption(img, QString());
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value.image.pixel(500, 35), 0xFF26262Au);
}

TEST(Bounds, OutputsPastTheLargestPictureAreRefused)
{
    // Each of these would grow a picture past kMaxImageSide: refused with a message, no memory.
    const Raster tall(2, kMaxImageSide - 4, 0xFF000000);
    EXPECT_TRUE(addBorder(tall, 2, 0xFF000000).ok());
    const auto border = addBorder(tall, 3, 0xFF000000);
    EXPECT_FALSE(border.ok());
    EXPECT_TRUE(border.error.contains(QStringLiteral("larger than the largest picture")))
        << border.error.toStdString();
    EXPECT_FALSE(addDropShadow(tall, 8).ok());
    EXPECT_FALSE(beautify(tall, BeautifyOptions{0, 3, 0, false}).ok());
    const Raster full(2, kMaxImageSide, 0xFF000000);
    EXPECT_FALSE(addCaption(full, QStringLiteral("x")).ok());
    // Same-size effects take any valid picture.
    EXPECT_TRUE(cutEdges(full, Side::All, EdgeKind::Torn).ok());
    EXPECT_TRUE(roundCorners(full, 5).ok());
    // Nothing to work on.
    for (const auto& r : {addBorder(Raster(), 5, 0), addDropShadow(Raster(), 5), cutEdges(Raster(), 1, 0),
                          roundCorners(Raster(), 3), beautify(Raster(), {}), addCaption(Raster(), {})})
        EXPECT_FALSE(r.ok());
}

} // namespace
