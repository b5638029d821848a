// Screen copies on a real X server: exact pixels, black outside the screen, the pointer drawn
// in, and the reused buffer never overwriting a grab that is still held.
#include "platform/PatternScreen.h"

namespace {

QString DiffFromPattern(const Raster& r, const QRect& rect)
{
    return DiffFromPattern([&](int x, int y) { return r.pixel(x, y); }, rect);
}

class ScreenGrab : public PatternScreenTest {
protected:
    void SetUp() override
    {
        PatternScreenTest::SetUp();
        ASSERT_EQ(platform->usesSharedMemory(), GetParam());
    }
};

TEST_P(ScreenGrab, SaysWhatItSupports)
{
    // Xvfb has XFixes; this program runs no toolkit on X11, so the toolkit's pointer events
    // cannot be matched to exact device positions.
    EXPECT_EQ(platform->features(), ScreenFeature::PointerInGrabs | ScreenFeature::WindowList | ScreenFeature::MovePointer);
}

TEST_P(ScreenGrab, CopiesExactPixelsOfAnyPartOfTheScreen)
{
    for (const QRect& r : {kPatternRect, QRect(kPatternRect.x() + 13, kPatternRect.y() + 5, 31, 17),
                           QRect(kPatternRect.right(), kPatternRect.bottom(), 1, 1)}) {
        auto g = platform->grabScreen(r, false);
        ASSERT_TRUE(g.ok()) << qPrintable(g.error);
        ASSERT_EQ(g.value.width(), r.width());
        ASSERT_EQ(g.value.height(), r.height());
        EXPECT_EQ(DiffFromPattern(g.value, r), QString()) << "rect " << r.x() << "," << r.y();
    }
}

TEST_P(ScreenGrab, PadsAreaOutsideTheScreenWithOpaqueBlack)
{
    const QRect screen = platform->virtualScreenRect();
    ASSERT_EQ(screen, QRect(0, 0, client->screen->width_in_pixels, client->screen->height_in_pixels));
    auto fullGrab = platform->grabScreen(screen, false);
    ASSERT_TRUE(fullGrab.ok()) << qPrintable(fullGrab.error);
    const Raster full = fullGrab.value;

    for (const OffScreenArea& c : OffScreenAreas(screen)) {
        SCOPED_TRACE(c.name);
        auto g = platform->grabScreen(c.area, false);
        ASSERT_TRUE(g.ok()) << qPrintable(g.error);
        ASSERT_EQ(g.value.width(), c.area.width());
        int mismatches = 0;
        for (int y = 0; y < c.area.height(); ++y)
            for (int x = 0; x < c.area.width(); ++x) {
                const QPoint p = c.area.topLeft() + QPoint(x, y);
                const uint32_t want = screen.contains(p) ? full.pixel(p.x(), p.y()) : 0xFF000000u;
                mismatches += g.value.pixel(x, y) != want;
            }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_P(ScreenGrab, EmptyRectangleIsAnError)
{
    EXPECT_FALSE(platform->grabScreen(QRect(10, 10, 0, 5), false).ok());
    EXPECT_FALSE(platform->grabScreen(QRect(), true).ok());
}

TEST_P(ScreenGrab, ReusesItsBufferOnlyOnceTheCallerLetsGo)
{
    const QRect r = kPatternRect;
    Raster first = platform->grabScreen(r, false).value;
    const uint32_t* firstPixels = first.pixels();
    // Paint over the pattern, grab again while the first grab is still held.
    const xcb_window_t cover = plainWindow(r, 0x00336699);
    Raster second = platform->grabScreen(r, false).value;
    EXPECT_FALSE(second.sharesWith(first));
    EXPECT_EQ(DiffFromPattern(first, r), QString()) << "a held grab was overwritten";
    EXPECT_EQ(first.pixels(), firstPixels);

    // Over shared memory, once the caller drops a grab, the next grab of the same size writes
    // into the same memory. Without it the server's reply itself becomes the image (no copy), so
    // there is nothing to reuse.
    const uint32_t* secondPixels = second.pixels();
    second = Raster();
    Raster third = platform->grabScreen(r, false).value;
    if (GetParam())
        EXPECT_EQ(third.pixels(), secondPixels);
    EXPECT_EQ(third.pixel(0, 0), 0xFF336699u);
    destroyWindow(cover);
}

TEST_P(ScreenGrab, DrawsThePointerAtItsHotspotOnlyWhenAsked)
{
    const QRect area(400, 300, 120, 100);
    const QPoint at(460, 350);
    const xcb_window_t plain = plainWindowWithPointer(area, 0x0020C040, at);

    const Raster without = platform->grabScreen(area, false).value;
    const Raster with = platform->grabScreen(area, true).value;
    int changed = 0, opaque = 0, plainWithout = 0;
    QRect drawn;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x) {
            plainWithout += without.pixel(x, y) == 0xFF20C040u;
            opaque += (with.pixel(x, y) >> 24) == 0xFF;
            if (with.pixel(x, y) == without.pixel(x, y)) continue;
            ++changed;
            drawn |= QRect(area.topLeft() + QPoint(x, y), QSize(1, 1));
        }
    EXPECT_EQ(plainWithout, area.width() * area.height());
    EXPECT_EQ(opaque, area.width() * area.height());
    EXPECT_GT(changed, 10);
    // The server's default pointer is a cross with its hotspot in the middle: the drawn shape
    // must sit around the pointer position, not hang off it to the bottom right.
    EXPECT_TRUE(drawn.contains(at)) << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x" << drawn.height();
    EXPECT_LE((drawn.center() - at).manhattanLength(), 4);
    destroyWindow(plain);
}

ORV_INSTANTIATE_GRAB_PATHS(ScreenGrab);

} // namespace
