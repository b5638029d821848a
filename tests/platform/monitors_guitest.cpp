// Two monitors of different heights on one X screen (RandR monitors set with xrandr): the
// monitor list, the nearest monitor to a point and the black gap outside both in a grab and in
// recorded frames.
#include "platform/X11ScreenPlatform.h"
#include "platform/XTestClient.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

bool Xrandr(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xrandr"), args);
    if (!p.waitForFinished(30000)) return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class TwoMonitors : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(client.ok());
        ASSERT_EQ(client.screen->width_in_pixels, 1280);
        ASSERT_EQ(client.screen->height_in_pixels, 800);
        // Left 800 × 800 takes the real output; right 480 × 500 is a monitor without one.
        ASSERT_TRUE(Xrandr({"--setmonitor", "orv-left", "800/200x800/200+0+0", "screen"}))
            << "xrandr (x11-xserver-utils) is needed for this test";
        ASSERT_TRUE(Xrandr({"--setmonitor", "orv-right", "480/120x500/125+800+0", "none"}));
        auto p = X11ScreenPlatform::open();
        ASSERT_TRUE(p.ok()) << qPrintable(p.error);
        platform = std::move(p.value);
    }
    void TearDown() override
    {
        Xrandr({"--delmonitor", "orv-right"});
        Xrandr({"--delmonitor", "orv-left"});
    }

    XTestClient client;
    std::unique_ptr<X11ScreenPlatform> platform;
    const QRect left{0, 0, 800, 800};
    const QRect right{800, 0, 480, 500};
};

TEST_F(TwoMonitors, ListsBothAndTheirUnion)
{
    QList<QRect> mons = platform->monitorRects();
    std::sort(mons.begin(), mons.end(), [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
    EXPECT_EQ(mons, (QList<QRect>{left, right}));
    EXPECT_EQ(platform->virtualScreenRect(), QRect(0, 0, 1280, 800));
}

TEST_F(TwoMonitors, PointsBelongToTheirMonitorOrTheNearestOne)
{
    struct Case { QPoint p; QRect want; };
    const Case cases[] = {
        {{10, 10}, left},
        {{799, 799}, left},
        {{800, 0}, right},
        {{1279, 499}, right},
        {{1200, 520}, right},   // in the gap under the short monitor, nearer to it
        {{805, 790}, left},     // in the gap, nearer to the tall one
        {{-500, -500}, left},   // off every monitor
        {{5000, 100}, right},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform->monitorRectAt(c.p), c.want) << c.p.x() << "," << c.p.y();
}

TEST_F(TwoMonitors, FullGrabIsBlackOutsideBothMonitors)
{
    // A window straddling the gap: its part on the right monitor shows, the rest is black.
    XTestClient::WindowOptions o;
    o.background = 0x00C03020;
    o.overrideRedirect = true;
    const QRect win(1000, 450, 100, 100);
    client.window(win, o);
    ASSERT_TRUE(WaitUntil([&] { return platform->grabScreen(QRect(1000, 450, 1, 1), false).value.pixel(0, 0) == 0xFFC03020u; }));

    auto g = platform->grabScreen(platform->virtualScreenRect(), false);
    ASSERT_TRUE(g.ok()) << qPrintable(g.error);
    ASSERT_EQ(g.value.width(), 1280);
    ASSERT_EQ(g.value.height(), 800);
    int wrong = 0;
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 1280; ++x) {
            const uint32_t px = g.value.pixel(x, y);
            const QPoint p(x, y);
            if (!left.contains(p) && !right.contains(p)) wrong += px != 0xFF000000u;
            else if (win.contains(p)) wrong += px != 0xFFC03020u;
            else wrong += (px >> 24) != 0xFF;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(TwoMonitors, FramesAreBlackInTheGapUnderTheShortMonitor)
{
    XTestClient::WindowOptions o;
    o.background = 0x00C03020;
    o.overrideRedirect = true;
    const QRect win(1000, 450, 100, 100); // half on the right monitor, half in the gap under it
    client.window(win, o);
    ASSERT_TRUE(WaitUntil([&] { return platform->grabScreen(QRect(1000, 450, 1, 1), false).value.pixel(0, 0) == 0xFFC03020u; }));

    const QRect area(700, 400, 500, 200); // across both monitors and the gap
    FrameSourceOptions opts;
    opts.area = area;
    auto source = platform->openFrameSource(opts);
    ASSERT_TRUE(source.ok()) << qPrintable(source.error);
    Frame f;
    ASSERT_TRUE(source.value->grab(f).ok());
    ASSERT_EQ(f.width, area.width());
    int wrong = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const uint32_t px = f.pixels[size_t(y) * size_t(f.strideBytes / 4) + size_t(x)];
            const QPoint p = area.topLeft() + QPoint(x, y);
            if (!left.contains(p) && !right.contains(p)) wrong += px != 0xFF000000u;
            else if (win.contains(p)) wrong += px != 0xFFC03020u;
            else wrong += (px >> 24) != 0xFF;
        }
    EXPECT_EQ(wrong, 0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
