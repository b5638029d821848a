// The overlay on two monitors that the toolkit scales differently: one overlay window per
// monitor, covering it exactly in device pixels and showing the picture 1:1, and drags, clicks
// and F answered in device pixels however the pointer crosses between the scales.
//
// The toolkit reads its per-screen factors once at start-up, so the checks run in a child
// process of this program started with QT_SCREEN_SCALE_FACTORS; the parent sets up the monitors.
#include "capture/SelectionRun.h"

#include <QFileInfo>
#include <QProcess>
#include <QScreen>

namespace {

const QRect kLeft(0, 0, 800, 800);
const QRect kRight(800, 0, 480, 500);
const char* const kChildVar = "ORV_OVERLAY_SCALES";   // "left;right" factors, set in the child

bool Xrandr(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xrandr"), args);
    if (!p.waitForFinished(30000)) return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool InChild() { return qEnvironmentVariableIsSet(kChildVar); }

// Left 800 × 800 on the real output, right 480 × 500 beside it (a monitor without an output),
// the lower part of the screen right of x = 800 on neither.
class TwoScaledMonitors : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (InChild()) GTEST_SKIP() << "the child only runs the checks";
        ASSERT_TRUE(Xrandr({"--setmonitor", "orv-left", "800/200x800/200+0+0", "screen"}))
            << "xrandr (x11-xserver-utils) is needed for this test";
        ASSERT_TRUE(Xrandr({"--setmonitor", "orv-right", "480/120x500/125+800+0", "none"}));
    }
    void TearDown() override
    {
        if (InChild()) return;
        Xrandr({"--delmonitor", "orv-right"});
        Xrandr({"--delmonitor", "orv-left"});
    }
};

TEST_F(TwoScaledMonitors, OverlayAtEachMonitorsScale)
{
    // The scaled monitor beside an unscaled one, and a doubled first monitor beside one at 125 %.
    for (const char* factors : {"1;2", "2;1.25"}) {
        const QStringList f = QString::fromLatin1(factors).split(u';');
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCREEN_SCALE_FACTORS"),
                   QStringLiteral("orv-left=%1;orv-right=%2").arg(f[0], f[1]));
        env.insert(QString::fromLatin1(kChildVar), QString::fromLatin1(factors));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
                    {QStringLiteral("--gtest_filter=ScaledOverlay.*")});
        ASSERT_TRUE(child.waitForFinished(180000)) << factors;
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << factors;
        EXPECT_EQ(child.exitCode(), 0) << "checks failed with factors " << factors;
    }
}

// ---------------------------------------------------------------------------------------------
// In the child: the monitors are set up and the toolkit runs with one factor per monitor.

class ScaledOverlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!InChild()) GTEST_SKIP() << "runs in the child started by TwoScaledMonitors";
        OverlayApp();
        ASSERT_TRUE(x.ok());
        const QStringList f = qEnvironmentVariable(kChildVar).split(u';');
        ASSERT_EQ(f.size(), 2);
        // The toolkit must really see two screens at the two factors, else nothing is tested.
        QList<QScreen*> screens = QGuiApplication::screens();
        ASSERT_EQ(screens.size(), 2);
        std::sort(screens.begin(), screens.end(),
                  [](QScreen* a, QScreen* b) { return a->geometry().x() < b->geometry().x(); });
        EXPECT_EQ(screens[0]->devicePixelRatio(), f[0].toDouble());
        EXPECT_EQ(screens[1]->devicePixelRatio(), f[1].toDouble());
        ASSERT_NE(screens[0]->devicePixelRatio(), screens[1]->devicePixelRatio());

        platform = CreateScreenPlatform();
        ASSERT_EQ(platform->name(), QStringLiteral("x11"));
        virt = platform->virtualScreenRect();
        ASSERT_EQ(virt, QRect(0, 0, 1280, 800));
        auto grab = platform->grabScreen(virt, false);
        ASSERT_TRUE(grab.ok());
        frozen = grab.value;
    }

    RegionChoice run(const std::function<void(RegionSelection&)>& drive)
    {
        return driver.run(frozen, virt, *platform, {}, drive);
    }

    XTestClient x;
    SelectionDriver driver{x};
    std::unique_ptr<ScreenPlatform> platform;
    QRect virt;
    Raster frozen;
};

TEST_F(ScaledOverlay, OneWindowPerMonitorShowingThePictureOneToOne)
{
    // A one-pixel checkerboard on each monitor: any resampling of the picture greys it.
    XTestClient::WindowOptions o;
    o.overrideRedirect = true;
    o.pattern = [](int px, int py) { return ((px + py) & 1) ? 0x00FFFFFFu : 0x00000000u; };
    const QList<QRect> boards = {QRect(450, 300, 120, 90), QRect(1000, 150, 120, 90)};
    for (const QRect& b : boards) x.window(b, o);
    ASSERT_TRUE(WaitUntil([&] {
        for (const QRect& b : boards)
            if (platform->grabScreen(QRect(b.topLeft(), QSize(1, 1)), false).value.pixel(0, 0) != 0xFF000000u ||
                platform->grabScreen(QRect(b.topLeft() + QPoint(1, 0), QSize(1, 1)), false).value.pixel(0, 0) !=
                    0xFFFFFFFFu)
                return false;
        return true;
    }));
    frozen = platform->grabScreen(virt, false).value;

    run([&](RegionSelection& ov) {
        // Pointer far from both boards: no window under it, so they show dimmed, drawn 1:1.
        driver.moveTo({100, 700});
        EXPECT_TRUE(WaitUntil([&] { return ov.session().cursor() == QPoint(100, 700); }));
        QList<QRect> covered;
        for (SelectionWindow* w : ov.windows()) {
            const QRect onServer = RectOnServer(x, xcb_window_t(w->winId()));
            EXPECT_EQ(w->deviceRect(), onServer);
            covered.append(onServer);
        }
        std::sort(covered.begin(), covered.end(), [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
        EXPECT_EQ(covered, (QList<QRect>{kLeft, kRight}));

        for (const QRect& b : boards) {
            int wrong = 0;
            // Painting reaches the server asynchronously: wait for the dimmed board.
            const bool ok = WaitUntil([&] {
                const Raster shown = platform->grabScreen(b, false).value;
                wrong = 0;
                for (int y = 0; y < b.height(); ++y)
                    for (int xx = 0; xx < b.width(); ++xx) {
                        const int want = qRed(frozen.pixel(b.x() + xx, b.y() + y)) * 115 / 255;
                        wrong += std::abs(qRed(shown.pixel(xx, y)) - want) > 3;
                    }
                return wrong == 0;
            });
            EXPECT_TRUE(ok) << wrong << " pixels of the board at " << b.x() << "," << b.y()
                            << " are not the dimmed picture";
        }
        driver.key(XK_Escape);
    });
}

TEST_F(ScaledOverlay, DragsAnswerInDevicePixels)
{
    struct Case { const char* what; QPoint from, to; };
    const Case cases[] = {
        {"inside the right monitor", {803, 41}, {1177, 433}},
        {"from the left monitor into the right one", {611, 123}, {1049, 377}},
        {"from the right monitor into the left one", {1101, 487}, {405, 211}},
    };
    for (const Case& k : cases) {
        const RegionChoice c = run([&](RegionSelection& ov) { driver.drag(ov, k.from, k.to); });
        ASSERT_TRUE(c.picked) << k.what;
        EXPECT_EQ(c.rect, QRect(QPoint(std::min(k.from.x(), k.to.x()), std::min(k.from.y(), k.to.y())),
                                QPoint(std::max(k.from.x(), k.to.x()), std::max(k.from.y(), k.to.y()))))
            << k.what;
        EXPECT_TRUE(c.windowTitle.isEmpty()) << k.what;

        // The same at full speed: each press and release still counts where it happened.
        const RegionChoice quick = run([&](RegionSelection&) { driver.flick(k.from, k.to); });
        ASSERT_TRUE(quick.picked) << k.what;
        EXPECT_EQ(quick.rect, c.rect) << k.what << " (quick)";
    }

    // Finished by hand with the arrow keys (one device pixel each) before the button comes up.
    const RegionChoice c = run([&](RegionSelection& ov) {
        driver.moveTo({901, 51});
        EXPECT_TRUE(WaitUntil([&] { return ov.session().cursor() == QPoint(901, 51); }));
        driver.button(true);
        EXPECT_TRUE(WaitUntil([&] { return ov.session().buttonDown(); }));
        driver.moveTo({1001, 201});
        EXPECT_TRUE(WaitUntil([&] { return ov.session().cursor() == QPoint(1001, 201); }));
        driver.key(XK_Right);
        driver.key(XK_Down);
        driver.key(XK_Down);
        EXPECT_TRUE(WaitUntil([&] { return ov.session().cursor() == QPoint(1002, 203); }));
        driver.button(false);
    });
    ASSERT_TRUE(c.picked);
    EXPECT_EQ(c.rect, QRect(QPoint(901, 51), QPoint(1002, 203)));
}

TEST_F(ScaledOverlay, FPicksTheMonitorUnderThePointer)
{
    struct Case { QPoint at; QRect want; };
    const Case cases[] = {{{1279, 499}, kRight}, {{799, 799}, kLeft}, {{801, 3}, kRight}, {{5, 5}, kLeft}};
    for (const Case& k : cases) {
        const RegionChoice c = run([&](RegionSelection& ov) {
            driver.moveTo(k.at);
            EXPECT_TRUE(WaitUntil([&] { return ov.session().cursor() == k.at; })) << driver.at(ov, k.at);
            driver.key(XK_f);
        });
        ASSERT_TRUE(c.picked) << k.at.x() << "," << k.at.y();
        EXPECT_EQ(c.rect, k.want) << k.at.x() << "," << k.at.y();
    }
}

} // namespace
