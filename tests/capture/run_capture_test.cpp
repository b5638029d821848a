// When a capture waits for the screen to settle: only after hiding a window of ours that was on
// the screen, and then for as long as before. In every case the grab sees no window of ours.
#include "capture/RunCapture.h"
#include "platform/NullScreenPlatform.h"
#include "settings/Settings.h"

#include "PrivateHomeMain.h"

#include <QWidget>

namespace {

// Notes, for each grab, whether the capture window was still showing.
struct WatchingPlatform : NullScreenPlatform {
    QWidget* window = nullptr;
    QStringList grabs;
    Result<Raster> grabScreen(const QRect& rect, bool withCursor) override
    {
        grabs << (window && window->isVisible() ? "window showing" : "window hidden");
        return NullScreenPlatform::grabScreen(rect, withCursor);
    }
};

} // namespace

TEST(RunCapture, SettlesOnlyAfterHidingAWindowThatWasOnTheScreen)
{
    Settings& s = TheSettings();
    s.AutoSave = false;
    s.Clipboard = false;
    s.CapCountdown = false;
    SetAfterCaptureMode(s, AfterCaptureMode::JustSave);  // nothing kept: the editor hook gets it

    enum class Window { None, NeverShown, Shown, Minimized };
    const struct {
        const char* name;
        Window window;
        QList<int> settles;
    } cases[] = {
        {"no capture window", Window::None, {}},
        {"window not shown", Window::NeverShown, {}},
        {"window on the screen", Window::Shown, {120}},
        {"window minimized", Window::Minimized, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(200, 100);
        if (c.window == Window::Shown)
            window.show();
        else if (c.window == Window::Minimized)
            window.showMinimized();
        WatchingPlatform platform;
        platform.window = &window;
        CaptureState state;
        CaptureContext ctx;
        ctx.platform = &platform;
        ctx.state = &state;
        ctx.window = c.window == Window::None ? nullptr : &window;
        QList<int> settles;
        ctx.settle = [&](int ms) { settles << ms; };
        int editor = 0;
        ctx.hooks.openEditor = [&](const Raster&, const QString&, const QString&) { ++editor; };

        RunCapture(CaptureRequest::FullScreen, ctx);

        EXPECT_EQ(state.counter, 1);
        EXPECT_EQ(editor, 1);
        EXPECT_EQ(settles, c.settles);
        EXPECT_EQ(platform.grabs, QStringList{"window hidden"});
        EXPECT_EQ(window.isVisible(), c.window == Window::Shown || c.window == Window::Minimized)
            << "a window that was showing comes back";
        EXPECT_FALSE(ctx.busy);
    }
}

int main(int argc, char** argv)
{
    return RunTestsWithPrivateHome(argc, argv);
}
