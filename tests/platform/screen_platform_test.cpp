// Choosing the platform and the hotkeys, the null platform's screen and frames, and what the
// null implementations say they support.
#include "platform/Hotkeys.h"
#include "platform/NullScreenPlatform.h"
#include "platform/ScreenPlatform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

// Snapshots both variables in the member initialisers and puts them back in the destructor, so a
// test may change them freely. The two flags are needed because qgetenv returns an empty array
// both for an unset variable and for one set to nothing.
struct EnvGuard {
    QByteArray display = qgetenv("DISPLAY"), forced = qgetenv("ORVELLO_PLATFORM");
    bool hadDisplay = qEnvironmentVariableIsSet("DISPLAY"), hadForced = qEnvironmentVariableIsSet("ORVELLO_PLATFORM");
    ~EnvGuard()
    {
        // A variable that was unset has to be removed again; writing back the saved empty array
        // would leave it set but empty.
        hadDisplay ? qputenv("DISPLAY", display) : qunsetenv("DISPLAY");
        hadForced ? qputenv("ORVELLO_PLATFORM", forced) : qunsetenv("ORVELLO_PLATFORM");
    }
};

TEST(CreatePlatform, ScreenAndHotkeysFallBackToNullWithoutAUsableDisplay)
{
    // Declared before the first change to the environment. A failed ASSERT returns from the test
    // early, and the destructor still restores the values for the tests that follow.
    EnvGuard guard;
    struct Case { const char* display; const char* forced; };
    // A null entry means the variable is unset for that case, not set to an empty string.
    const Case cases[] = {
        {nullptr, nullptr},       // no display at all
        {":4711", nullptr},       // a display nobody serves
        {":4711", "x11"},         // forced, but it cannot be opened
        {":0", "null"},           // forced null whatever the display
    };
    for (const Case& c : cases) {
        c.display ? qputenv("DISPLAY", c.display) : qunsetenv("DISPLAY");
        c.forced ? qputenv("ORVELLO_PLATFORM", c.forced) : qunsetenv("ORVELLO_PLATFORM");
        auto p = CreateScreenPlatform();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->name(), QStringLiteral("null")) << (c.display ? c.display : "-") << " " << (c.forced ? c.forced : "-");
        auto keys = CreateHotkeyRegistrar();
        ASSERT_TRUE(keys);
        EXPECT_EQ(keys->name(), QStringLiteral("null"));
        EXPECT_FALSE(keys->available()) << "null hotkeys never fire and must say so";
    }
}

TEST(NullScreenPlatform, IsOneGreyMonitorBlackAround)
{
    NullScreenPlatform p;
    EXPECT_EQ(p.virtualScreenRect(), QRect(0, 0, 1920, 1080));
    // A point outside the screen still gets the single monitor, not an empty rectangle.
    EXPECT_EQ(p.monitorRectAt({5000, -20}), QRect(0, 0, 1920, 1080));
    // The area covers x 1910 to 1929 and y -5 to 4, so pixel (9, 5) is screen point (1919, 0), the
    // last column of the first row. One step right is x 1920 and one step up is y -1, both outside
    // and therefore black.
    auto g = p.grabScreen(QRect(1910, -5, 20, 10), true);
    ASSERT_TRUE(g.ok());
    EXPECT_EQ(g.value.pixel(9, 5), NullScreenPlatform::kGrey);
    EXPECT_EQ(g.value.pixel(10, 5), 0xFF000000u);
    EXPECT_EQ(g.value.pixel(9, 4), 0xFF000000u);
    EXPECT_FALSE(p.grabScreen(QRect(0, 0, 0, 0), false).ok());
    EXPECT_TRUE(p.windowList().isEmpty());
    // It can neither show the pointer, list windows nor move the pointer, and says so.
    EXPECT_EQ(p.features(), ScreenFeatures());
    EXPECT_FALSE(p.supports(ScreenFeature::PointerInGrabs));

    NullHotkeyRegistrar keys;
    // The entry with value 0 appears neither in the returned list nor among the registered ids,
    // which hold just 1 and 2.
    EXPECT_EQ(keys.registerHotkeys({{1, 0x2C}, {2, 0x22C}, {3, 0}}), QList<int>{});
    EXPECT_EQ(keys.registeredIds(), (QList<int>{1, 2}));
}

TEST(NullFrameSource, FramesShowTheNullScreenInReusedBuffers)
{
    NullScreenPlatform p;
    FrameSourceOptions o;
    o.area = QRect(1910, -5, 20, 10); // overhangs the screen's top-right corner
    o.buffers = 2;
    auto opened = p.openFrameSource(o);
    ASSERT_TRUE(opened.ok()) << qPrintable(opened.error);
    FrameSource& source = *opened.value;
    Frame f[3];
    // All three frames are taken before any is checked. With two buffers the third grab goes back
    // to buffer 0, so f[0] and f[2] end up pointing at the same pixels.
    for (Frame& frame : f) ASSERT_TRUE(source.grab(frame).ok());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f[i].index, quint64(i));
        EXPECT_EQ(f[i].buffer, i % 2);
        EXPECT_EQ(f[i].width, 20);
        EXPECT_EQ(f[i].height, 10);
        EXPECT_FALSE(f[i].pointerKnown);
    }
    EXPECT_EQ(f[2].pixels, f[0].pixels);
    EXPECT_NE(f[1].pixels, f[0].pixels);
    EXPECT_LE(f[0].timeNs, f[1].timeNs);
    // The stride is in bytes while the pixels are indexed as 32-bit values, hence the division by
    // 4. With a stride of 80 bytes, for example, row 5 would start at element 100.
    const auto px = [&](int x, int y) { return f[2].pixels[y * f[2].strideBytes / 4 + x]; };
    EXPECT_EQ(px(9, 5), NullScreenPlatform::kGrey);
    EXPECT_EQ(px(10, 5), 0xFF000000u);
    EXPECT_EQ(px(9, 4), 0xFF000000u);
}

TEST(FrameSourceOptions, UnservableOptionsAreRefusedWithAReason)
{
    NullScreenPlatform p;
    struct Case { const char* name; QRect area; FrameCursor cursor; int buffers; };
    // X coordinates are signed 16-bit, up to 32767: a width of 40000 exceeds that, and 32000 +
    // 1000 ends at 33000. At 4 bytes a pixel, 16384 x 16384 takes 1 GiB for each of the two
    // buffers. The pointer cases fail because this platform reports no features.
    const Case cases[] = {
        {"empty area", QRect(0, 0, 0, 10), FrameCursor::Hidden, 2},
        {"no buffers", QRect(0, 0, 10, 10), FrameCursor::Hidden, 0},
        {"too many buffers", QRect(0, 0, 10, 10), FrameCursor::Hidden, FrameSourceOptions::kMaxBuffers + 1},
        {"wider than X coordinates reach", QRect(0, 0, 40000, 10), FrameCursor::Hidden, 1},
        {"beyond X coordinates", QRect(32000, 0, 1000, 10), FrameCursor::Hidden, 1},
        {"more pixels than memory allows", QRect(0, 0, 16384, 16384), FrameCursor::Hidden, 2},
        {"a pointer the platform cannot see", QRect(0, 0, 10, 10), FrameCursor::Drawn, 2},
        {"a pointer it cannot report", QRect(0, 0, 10, 10), FrameCursor::Reported, 2},
    };
    for (const Case& c : cases) {
        FrameSourceOptions o;
        o.area = c.area;
        o.cursor = c.cursor;
        o.buffers = c.buffers;
        auto r = p.openFrameSource(o);
        EXPECT_FALSE(r.ok()) << c.name;
        // A refusal must also leave the result without a source, so a caller cannot go on with a
        // half-made one.
        EXPECT_FALSE(r.value) << c.name;
    }
}

TEST(FrameSource, StopFromAnotherThreadEndsWaitsAndGrabs)
{
    NullScreenPlatform p;
    FrameSourceOptions o;
    o.area = QRect(0, 0, 8, 8);
    auto opened = p.openFrameSource(o);
    ASSERT_TRUE(opened.ok());
    FrameSource& source = *opened.value;

    using Clock = std::chrono::steady_clock;
    EXPECT_TRUE(source.waitUntil(Clock::now())) << "a deadline already past is reached at once";
    // The grabbing thread sleeps towards a deadline it would never reach in a test run; stop()
    // from here must wake it.
    std::promise<bool> grabbed, waited;
    std::future<bool> result = waited.get_future();
    std::thread grabber([&] {
        Frame f;
        // Signals that a grab worked before the stop, so the failing grab at the end can be put
        // down to stop().
        grabbed.set_value(source.grab(f).ok());
        waited.set_value(source.waitUntil(Clock::now() + std::chrono::hours(1)));
    });
    ASSERT_TRUE(grabbed.get_future().get());
    // This may land before the other thread has entered its wait or during it; the wait has to end
    // in both cases.
    source.stop();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "stop() did not wake the wait";
    grabber.join();
    // waitUntil returns true for a deadline reached and false when stopped, so false here shows
    // that the hour did not simply run out.
    EXPECT_FALSE(result.get());
    EXPECT_TRUE(source.stopped());
    Frame f;
    // Stopping is permanent: later grabs fail, and a new wait returns false without sleeping
    // towards its deadline.
    EXPECT_FALSE(source.grab(f).ok());
    EXPECT_FALSE(source.waitUntil(Clock::now() + std::chrono::hours(1)));
}

} // namespace
