// Screen copies on a real X server: exact pixels, black outside the screen, the pointer drawn
// in, and the reused buffer never overwriting a grab that is still held.
#include "platform/X11ScreenPlatform.h"
#include "platform/XTestClient.h"

#include <gtest/gtest.h>

namespace {

uint32_t Pattern(int x, int y) { return uint32_t(((x * 7) & 0xFF) << 16 | ((y * 11) & 0xFF) << 8 | ((x * y + 3) & 0xFF)); }

const QRect kPatternRect(101, 77, 64, 48);

// Compares a grab at rect against the pattern window (which must cover rect). Empty when equal,
// else the first difference.
QString DiffFromPattern(const Raster& r, const QRect& rect)
{
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x) {
            const uint32_t want = 0xFF000000u | Pattern(rect.x() + x - kPatternRect.x(), rect.y() + y - kPatternRect.y());
            if (r.pixel(x, y) != want)
                return QString("(%1,%2): got %3 want %4").arg(x).arg(y).arg(r.pixel(x, y), 8, 16).arg(want, 8, 16);
        }
    return {};
}

class ScreenGrab : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite()
    {
        client = new XTestClient;
        ASSERT_TRUE(client->ok());
        XTestClient::WindowOptions o;
        o.pattern = Pattern;
        o.overrideRedirect = true;
        client->window(kPatternRect, o);
    }
    static void TearDownTestSuite() { delete client; client = nullptr; }

    void SetUp() override
    {
        auto p = X11ScreenPlatform::open({}, GetParam());
        ASSERT_TRUE(p.ok()) << qPrintable(p.error);
        platform = std::move(p.value);
        ASSERT_EQ(platform->usesSharedMemory(), GetParam());
        // The server paints the window on its own time: wait until the pattern is on screen.
        ASSERT_TRUE(WaitUntil([&] {
            auto g = platform->grabScreen(kPatternRect, false);
            return g.ok() && DiffFromPattern(g.value, kPatternRect).isEmpty();
        })) << "the pattern window never showed";
    }

    static inline XTestClient* client = nullptr;
    std::unique_ptr<X11ScreenPlatform> platform;
};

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

    struct Case { const char* name; QRect rect; };
    const Case cases[] = {
        {"over the top-left corner", QRect(-10, -7, 40, 30)},
        {"over the bottom-right corner", QRect(screen.right() - 20, screen.bottom() - 9, 50, 40)},
        {"wholly outside", QRect(screen.right() + 100, 5, 20, 20)},
        {"larger than the screen", screen.adjusted(-3, -2, 4, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = platform->grabScreen(c.rect, false);
        ASSERT_TRUE(g.ok()) << qPrintable(g.error);
        ASSERT_EQ(g.value.width(), c.rect.width());
        int mismatches = 0;
        for (int y = 0; y < c.rect.height(); ++y)
            for (int x = 0; x < c.rect.width(); ++x) {
                const QPoint p = c.rect.topLeft() + QPoint(x, y);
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
    XTestClient::WindowOptions o;
    o.background = 0x00336699;
    o.overrideRedirect = true;
    const xcb_window_t cover = client->window(r, o);
    ASSERT_TRUE(WaitUntil([&] { return platform->grabScreen(r, false).value.pixel(5, 5) == 0xFF336699u; }));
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
    xcb_destroy_window(client->c, cover);
    client->sync();
}

TEST_P(ScreenGrab, DrawsThePointerAtItsHotspotOnlyWhenAsked)
{
    const QRect area(400, 300, 120, 100);
    XTestClient::WindowOptions o;
    o.background = 0x0020C040;
    o.overrideRedirect = true;
    const xcb_window_t plain = client->window(area, o);
    const QPoint at(460, 350);
    client->warpPointer(at.x(), at.y());
    ASSERT_TRUE(WaitUntil([&] { return platform->grabScreen(area, false).value.pixel(60, 50) == 0xFF20C040u; }));
    ASSERT_EQ(platform->cursorPos(), at);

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
    xcb_destroy_window(client->c, plain);
    client->sync();
}

INSTANTIATE_TEST_SUITE_P(Paths, ScreenGrab, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "SharedMemory" : "GetImage"; });

} // namespace
