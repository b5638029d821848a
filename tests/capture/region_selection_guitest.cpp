// The overlay and the countdown on a real X server: mouse and keys arrive as the server sends
// them (XTest) or as Qt test events, and the run returns device pixels of the virtual screen.
#include "capture/Countdown.h"
#include "capture/SelectionRun.h"

#include <QApplication>
#include <QProcess>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>
#include <QTimer>
#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace {

bool Exposed(QWidget* w) { return WaitUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }); }

// A Qt mouse event at a logical position inside the window, as the toolkit would deliver it.
void SendMouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButtons held)
{
    const Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), b, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

QList<QWidget*> VisibleTopLevels(const char* objectName)
{
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(objectName) && w->isVisible()) out.append(w);
    return out;
}

class Overlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        OverlayApp();
        ASSERT_TRUE(x.ok());
        platform = CreateScreenPlatform();
        ASSERT_EQ(platform->name(), QStringLiteral("x11"));
        virt = platform->virtualScreenRect();
        auto grab = platform->grabScreen(virt, false);
        ASSERT_TRUE(grab.ok());
        frozen = grab.value;
    }

    void pointer(int type, int detail, QPoint p = {}) { driver.pointer(type, detail, p); }
    void moveTo(QPoint p) { driver.moveTo(p); }
    void button(bool press) { driver.button(press); }
    void key(uint32_t sym)
    {
        driver.key(sym);
        x.sync();
    }

    // Runs the overlay modally; drive runs once every window is shown, painted and focused.
    RegionChoice Run(const RegionOptions& o, const std::function<void(RegionSelection&)>& drive)
    {
        qint64 firstPaint = 0;
        const RegionChoice c = driver.run(frozen, virt, *platform, o, [&](RegionSelection& ov) {
            firstPaint = ov.firstPaintNs();
            drive(ov);
            // The time is the first paint's: the repaints the drive caused leave it alone.
            EXPECT_EQ(ov.firstPaintNs(), firstPaint);
        });
        std::printf("overlay %dx%d: first paint %.1f ms after opening\n", virt.width(), virt.height(), firstPaint / 1e6);
        return c;
    }

    XTestClient x;
    SelectionDriver driver{x};
    std::unique_ptr<ScreenPlatform> platform;
    QRect virt;
    Raster frozen;
};

TEST_F(Overlay, RealDragReturnsDevicePixels)
{
    const RegionChoice c = Run({}, [&](RegionSelection&) {
        moveTo({40, 30});
        button(true);
        moveTo({120, 60});
        moveTo({240, 130});
        button(false);
    });
    ASSERT_TRUE(c.picked);
    EXPECT_EQ(c.rect, QRect(40, 30, 201, 101));
    EXPECT_TRUE(c.windowTitle.isEmpty());
}

TEST_F(Overlay, EscAndRightButtonCancel)
{
    // Runs right after one another may briefly hold a second window; the pool settles to one.
    EXPECT_FALSE(Run({}, [&](RegionSelection&) { key(XK_Escape); }).picked);
    EXPECT_FALSE(Run({}, [&](RegionSelection&) { key(XK_Escape); }).picked);
    EXPECT_TRUE(WaitUntil([] { return PooledSelectionWindows() == 1; })) << PooledSelectionWindows() << " windows kept";

    EXPECT_FALSE(Run({}, [&](RegionSelection&) { key(XK_Escape); }).picked);
    EXPECT_FALSE(Run({}, [&](RegionSelection&) {
                     moveTo({50, 50});
                     pointer(XCB_BUTTON_PRESS, 3);
                     pointer(XCB_BUTTON_RELEASE, 3);
                 }).picked);
    // Esc in the middle of a drag: nothing picked and the pointer is free again.
    EXPECT_FALSE(Run({}, [&](RegionSelection&) {
                     moveTo({50, 50});
                     button(true);
                     moveTo({150, 150});
                     key(XK_Escape);
                 }).picked);
    button(false);
    ExpectNoGrabLeft(x);
}

TEST_F(Overlay, ClickPicksTheWindowUnderTheCursor)
{
    XTestClient::WindowOptions o;
    o.background = 0x00336699;
    const QRect frame(300, 200, 320, 180);
    const xcb_window_t w = x.window(frame, o);
    x.setTitle(w, "Target window", true);
    ASSERT_TRUE(WaitUntil([&] {
        for (const WindowInfo& i : platform->windowList())
            if (i.nativeId == w) return true;
        return false;
    }));
    frozen = platform->grabScreen(virt, false).value;
    const RegionChoice c = Run({}, [&](RegionSelection&) {
        moveTo({400, 300});
        button(true);
        moveTo({402, 301});   // a small wobble is still a click
        button(false);
    });
    ASSERT_TRUE(c.picked);
    EXPECT_EQ(c.rect, frame);
    EXPECT_EQ(c.windowTitle, QStringLiteral("Target window"));

    // Keys: F takes the monitor, arrows move the pointer by 1 or 10.
    const RegionChoice f = Run({}, [&](RegionSelection&) { key(XK_f); });
    ASSERT_TRUE(f.picked);
    EXPECT_EQ(f.rect, platform->monitorRectAt({0, 0}));
    QPoint at;
    Run({}, [&](RegionSelection& ov) {
        moveTo({100, 100});
        ASSERT_TRUE(WaitUntil([&] { return ov.session().cursor() == QPoint(100, 100); }));
        key(XK_Right);
        x.fakeKey(XK_Shift_L, true);
        key(XK_Down);
        x.fakeKey(XK_Shift_L, false);
        ASSERT_TRUE(WaitUntil([&] { return ov.session().cursor() == QPoint(101, 110); }));
        at = platform->cursorPos();
        key(XK_Escape);
    });
    EXPECT_EQ(at, QPoint(101, 110)) << "the pointer itself moved";
    xcb_destroy_window(x.c, w);
    x.sync();
}

// Qt test events in logical pixels at whatever scale factor the process runs with; the result
// must be device pixels.
TEST_F(Overlay, QtEventsMapToDevicePixels)
{
    RegionSelection overlay(frozen, virt, *platform, RegionOptions{});
    ASSERT_TRUE(overlay.open());
    SelectionWindow* w = overlay.windows().first();
    ASSERT_TRUE(Exposed(w));
    const double r = w->ratio();
    std::printf("device pixel ratio %.2f\n", r);
    SendMouse(w, QEvent::MouseButtonPress, QPoint(50, 40), Qt::LeftButton);
    SendMouse(w, QEvent::MouseMove, QPoint(100, 70), Qt::LeftButton);
    SendMouse(w, QEvent::MouseMove, QPoint(150, 90), Qt::LeftButton);
    SendMouse(w, QEvent::MouseButtonRelease, QPoint(150, 90), Qt::NoButton);
    ASSERT_TRUE(overlay.isDone());
    const QPoint a = QPoint(qRound(50 * r), qRound(40 * r)), b = QPoint(qRound(150 * r), qRound(90 * r));
    EXPECT_EQ(overlay.result().rect, QRect(a, b)) << "ratio " << r;
    overlay.close();
    EXPECT_TRUE(VisibleTopLevels("OVOverlay").isEmpty());
}

TEST_F(Overlay, QtEventsAtScaleFactorTwo)
{
    if (qEnvironmentVariableIsSet("ORV_REGION_CHILD")) GTEST_SKIP() << "already the child";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    env.insert(QStringLiteral("ORV_REGION_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=Overlay.QtEventsMapToDevicePixels:Overlay.RealDragReturnsDevicePixels")});
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitCode(), 0);
}

TEST_F(Overlay, CountdownEscCancels)
{
    EXPECT_TRUE(RunCountdown(0, platform.get()));
    bool sawWindow = false;
    QTimer::singleShot(0, [&] {
        sawWindow = WaitUntil([&] {
            const auto ws = VisibleTopLevels("OVCountdown");
            return !ws.isEmpty() && ws.first()->windowHandle()->isExposed();
        });
        key(XK_Escape);
    });
    EXPECT_FALSE(RunCountdown(30, platform.get()));
    EXPECT_TRUE(sawWindow);
    EXPECT_TRUE(VisibleTopLevels("OVCountdown").isEmpty());
    EXPECT_TRUE(RunCountdown(1, platform.get())) << "runs out without a key";
}

} // namespace
