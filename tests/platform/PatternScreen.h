#pragma once
// What the screen-copy tests (still grabs and frame sources) share: a window of known pixels
// shown once per suite by a second client, a fixture that opens the X11 platform over shared
// memory or over plain GetImage (the test parameter), and a plain window with the pointer on it.
#include "platform/X11ScreenPlatform.h"
#include "platform/XTestClient.h"

#include <gtest/gtest.h>

#include <functional>

inline uint32_t Pattern(int x, int y)
{
    return uint32_t(((x * 7) & 0xFF) << 16 | ((y * 11) & 0xFF) << 8 | ((x * y + 3) & 0xFF));
}

inline const QRect kPatternRect(101, 77, 64, 48);

// Compares a copy of rect (which must lie in the pattern window), read through pixelAt(x, y),
// with the pattern. Empty when equal, else the first difference.
inline QString DiffFromPattern(const std::function<uint32_t(int, int)>& pixelAt, const QRect& rect)
{
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x) {
            const uint32_t want = 0xFF000000u | Pattern(rect.x() + x - kPatternRect.x(), rect.y() + y - kPatternRect.y());
            if (pixelAt(x, y) != want)
                return QString("(%1,%2): got %3 want %4").arg(x).arg(y).arg(pixelAt(x, y), 8, 16).arg(want, 8, 16);
        }
    return {};
}

// Areas reaching beyond the screen every way a copy must pad with black.
struct OffScreenArea {
    const char* name;
    QRect area;
};
inline QList<OffScreenArea> OffScreenAreas(const QRect& screen)
{
    return {
        {"over the top-left corner", QRect(-10, -7, 40, 30)},
        {"over the bottom-right corner", QRect(screen.right() - 20, screen.bottom() - 9, 50, 40)},
        {"wholly outside", QRect(screen.right() + 100, 5, 20, 20)},
        {"larger than the screen", screen.adjusted(-3, -2, 4, 5)},
    };
}

// Parameter: whether the platform may use shared memory.
class PatternScreenTest : public ::testing::TestWithParam<bool> {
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
    static void TearDownTestSuite()
    {
        delete client;
        client = nullptr;
    }

    void SetUp() override
    {
        auto p = X11ScreenPlatform::open({}, GetParam());
        ASSERT_TRUE(p.ok()) << qPrintable(p.error);
        platform = std::move(p.value);
        // The server paints the window on its own time: wait until the pattern is on screen.
        ASSERT_TRUE(WaitUntil([&] {
            auto g = platform->grabScreen(kPatternRect, false);
            return g.ok() && DiffFromPattern([&](int x, int y) { return g.value.pixel(x, y); }, kPatternRect).isEmpty();
        })) << "the pattern window never showed";
    }

    // Shows a window of one colour over area; returns once it is on screen.
    xcb_window_t plainWindow(const QRect& area, uint32_t rgb)
    {
        XTestClient::WindowOptions o;
        o.background = rgb;
        o.overrideRedirect = true;
        const xcb_window_t w = client->window(area, o);
        const QPoint inside = area.center() - area.topLeft();
        EXPECT_TRUE(WaitUntil([&] {
            return platform->grabScreen(area, false).value.pixel(inside.x(), inside.y()) == (0xFF000000u | rgb);
        }));
        return w;
    }
    // The same with the pointer at `at`.
    xcb_window_t plainWindowWithPointer(const QRect& area, uint32_t rgb, QPoint at)
    {
        client->warpPointer(at.x(), at.y());
        const xcb_window_t w = plainWindow(area, rgb);
        EXPECT_EQ(platform->cursorPos(), at);
        return w;
    }
    void destroyWindow(xcb_window_t w)
    {
        xcb_destroy_window(client->c, w);
        client->sync();
    }

    static inline XTestClient* client = nullptr;
    std::unique_ptr<X11ScreenPlatform> platform;
};

#define ORV_INSTANTIATE_GRAB_PATHS(Suite)                                                                              \
    INSTANTIATE_TEST_SUITE_P(Paths, Suite, ::testing::Values(true, false),                                           \
                             [](const auto& info) { return info.param ? "SharedMemory" : "GetImage"; })
