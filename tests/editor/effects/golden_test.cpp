// Each effect on a small picture with transparent and half-transparent parts, against
// golden/<name>.png (see README.md for the tolerance and how to regenerate them).
#include "editor/effects/Effects.h"
#include "editor/render/RenderTestSupport.h"

namespace {

using rendertest::expectMatchesGolden;

// The renderer tests' colourful background with a transparent hole and a half-transparent band,
// so compositing over borders, shadows and gradients shows.
Raster picture(int w, int h)
{
    Raster r = rendertest::background(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x >= w / 5 && x < w / 5 + 10 && y >= h / 4 && y < h / 4 + 8)
                r.setPixel(x, y, 0x00000000);
            else if (y >= h * 2 / 3 && y < h * 2 / 3 + 5)
                r.setPixel(x, y, (r.pixel(x, y) & 0x00FFFFFFu) | 0x80000000u);
        }
    return r;
}

TEST(EffectGoldens, EachEffect)
{
    const Raster img = picture(96, 64);
    struct Case {
        const char* name;
        Result<EffectImage> result;
    };
    const Case cases[] = {
        {"border", addBorder(img, 6, 0xFF333333)},
        {"drop_shadow", addDropShadow(img, 10)},
        {"torn_all", cutEdges(img, Side::All, EdgeKind::Torn)},
        {"wave_bottom", cutEdges(img, Side::Bottom, EdgeKind::Wave)},
        {"sawtooth_all", cutEdges(img, Side::All, EdgeKind::Sawtooth)},
        {"round_corners", roundCorners(img, 14)},
        {"beautify_shadow", beautify(img, BeautifyOptions{0, 20, 12, true})},
        {"beautify_flat", beautify(img, BeautifyOptions{6, 8, 0, false})},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.result.ok()) << c.name << ": " << c.result.error.toStdString();
        expectMatchesGolden(c.result.value.image, QStringLiteral("effect_") + QLatin1String(c.name));
    }
}

TEST(EffectGoldens, Caption)
{
    const Raster img = picture(240, 40);
    auto fits = addCaption(img, QStringLiteral("Orvello  \u2022  2026-03-07 09:05"));
    ASSERT_TRUE(fits.ok());
    expectMatchesGolden(fits.value.image, QStringLiteral("effect_caption"));
    auto cut = addCaption(img, QStringLiteral("A caption far too long for the bar, cut with an ellipsis at its end"));
    ASSERT_TRUE(cut.ok());
    expectMatchesGolden(cut.value.image, QStringLiteral("effect_caption_ellipsis"));
}

} // namespace
