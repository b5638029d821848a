#include "capture/RunCapture.h"

#include "settings/Settings.h"
#include "capture/Countdown.h"
#include "capture/RegionSelection.h"
#include "common/ImageFiles.h"
#include "common/base/Trace.h"
#include "platform/ScreenPlatform.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

// Clears the busy flag however the capture ends.
struct BusyGuard {
    bool& flag;
    explicit BusyGuard(bool& f) : flag(f) { flag = true; }
    ~BusyGuard() { flag = false; }
};

// Gives the display server and a compositor time to take a just-hidden window off the screen.
// Events keep flowing meanwhile (requests that arrive are dropped by the busy flag).
void Settle(CaptureContext& ctx, int ms)
{
    TraceStep("settle");
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (ctx.platform)
        ctx.platform->sync();
    if (ctx.settle) {
        ctx.settle(ms);
    } else {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    TraceStep("settled");
}

void ShowAgain(CaptureContext& ctx, bool wasVisible)
{
    if (wasVisible && ctx.window)
        ctx.window->show();
}

// Remembers the region in the settings; the caller saves them once the capture is handled.
void StoreLastRegion(const QRect& r)
{
    Settings& s = TheSettings();
    if (r.isEmpty()) {
        s.LastL = s.LastT = s.LastR = s.LastB = 0;
    } else {
        s.LastL = r.x();
        s.LastT = r.y();
        s.LastR = r.x() + r.width();
        s.LastB = r.y() + r.height();
    }
}

} // namespace

QRect VirtualScreenRect(ScreenPlatform& platform)
{
    return platform.virtualScreenRect();
}

QRect MonitorRectAt(ScreenPlatform& platform, QPoint p)
{
    return platform.monitorRectAt(p);
}

Raster GrabScreen(ScreenPlatform& platform, const QRect& r, bool withCursor)
{
    if (r.width() <= 0 || r.height() <= 0)
        return {};
    Result<Raster> grabbed = platform.grabScreen(r, withCursor);
    if (!grabbed.ok()) {
        qWarning("orvello: screen grab failed: %s", qUtf8Printable(grabbed.error));
        return {};
    }
    return grabbed.value;
}

SelectionKind SelectionKindOf(const Settings& s)
{
    if (s.Selection < int(SelectionKind::RegionOrWindow) || s.Selection > int(SelectionKind::QuickRegion))
        return SelectionKind::RegionOrWindow;
    return SelectionKind(s.Selection);
}

QRect StoredLastRegion(const Settings& s)
{
    if (s.LastL < s.LastR && s.LastT < s.LastB)
        return QRect(QPoint(s.LastL, s.LastT), QPoint(s.LastR - 1, s.LastB - 1));
    return {};
}

PickedArea PickScreenArea(CaptureContext& ctx)
{
    PickedArea out;
    if (ctx.busy || !ctx.platform)
        return out;
    BusyGuard busy(ctx.busy);
    const bool wasVisible = ctx.window && ctx.window->isVisible();
    if (wasVisible)
        ctx.window->hide();
    Settle(ctx, 120);

    ScreenPlatform& platform = *ctx.platform;
    const QRect virtualRect = VirtualScreenRect(platform);
    const Raster frozen = GrabScreen(platform, virtualRect, false);
    RegionChoice choice;
    if (!frozen.isEmpty())
        choice = RunRegionSelection(frozen, virtualRect, platform, RegionOptions{});
    if (wasVisible && ctx.window) {
        ctx.window->setAttribute(Qt::WA_ShowWithoutActivating, true);
        ctx.window->show();
        ctx.window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
    const QRect rect = choice.rect.intersected(virtualRect);
    if (!choice.picked || rect.isEmpty())
        return out;
    out.picked = true;
    out.image = CropRaster(frozen, rect.x() - virtualRect.x(), rect.y() - virtualRect.y(), rect.width(), rect.height());
    out.title = choice.windowTitle;
    return out;
}

void RunCapture(CaptureRequest request, CaptureContext& ctx)
{
    if (ctx.busy || !ctx.platform || !ctx.state)
        return;
    SelectionKind kind;
    switch (request) {
    case CaptureRequest::Image: kind = SelectionKindOf(TheSettings()); break;
    case CaptureRequest::FullScreen: kind = SelectionKind::FullScreen; break;
    case CaptureRequest::RepeatLast: kind = SelectionKind::RepeatLast; break;
    default: return;
    }
    BusyGuard busy(ctx.busy);

    const bool wasVisible = ctx.window && ctx.window->isVisible();
    // Only a window that was on the screen needs time to leave it; with nothing hidden the
    // screen is grabbed at once.
    const bool wasOnScreen = wasVisible && !ctx.window->isMinimized();
    if (wasVisible)
        ctx.window->hide();
    if (wasOnScreen)
        Settle(ctx, 120);
    else
        TraceStep("settle-skipped");

    const Settings& s = TheSettings();
    if (s.CapCountdown && !RunCountdown(std::clamp(s.Delay, 1, 60))) {
        ShowAgain(ctx, wasVisible);
        return;
    }

    ScreenPlatform& platform = *ctx.platform;
    const QRect virtualRect = VirtualScreenRect(platform);
    if (s.Cursor && !platform.supports(ScreenFeature::PointerInGrabs))
        qWarning("orvello: this display does not hand out the mouse pointer; the capture comes without it");
    TraceStep("grab");
    const Raster frozen = GrabScreen(platform, virtualRect, s.Cursor);
    TraceStep("grabbed");
    if (frozen.isEmpty()) {
        // Nothing to choose from: ends as a cancelled capture would.
        ShowAgain(ctx, wasVisible);
        return;
    }

    QRect rect;
    QString title;
    const QRect stored = StoredLastRegion(s);
    if (kind == SelectionKind::Monitor) {
        rect = MonitorRectAt(platform, platform.cursorPos());
    } else if (kind == SelectionKind::FullScreen) {
        rect = virtualRect;
    } else if (kind == SelectionKind::RepeatLast && !stored.isEmpty()) {
        rect = stored.intersected(virtualRect);
    } else {
        if (kind == SelectionKind::Scrolling && ctx.notAvailable)
            ctx.notAvailable(QStringLiteral("Scrolling capture"));
        RegionOptions options;
        options.fixedSize = kind == SelectionKind::FixedSize;
        options.quickRegion = kind == SelectionKind::QuickRegion;
        options.fixedW = std::max(8, s.FixedW);
        options.fixedH = std::max(8, s.FixedH);
        const RegionChoice choice = RunRegionSelection(frozen, virtualRect, platform, options);
        if (!choice.picked) {
            ShowAgain(ctx, wasVisible);
            return;
        }
        rect = choice.rect;
        title = choice.windowTitle;
    }

    // A region wholly off the screen is stored as empty, so the next repeat asks again.
    rect = rect.intersected(virtualRect);
    StoreLastRegion(rect);
    ctx.state->lastTitle = title;

    // The whole frozen picture is the capture itself, not a copy of it.
    const Raster image = rect.isEmpty()          ? Raster()
                         : rect == virtualRect ? frozen
                                               : CropRaster(frozen, rect.x() - virtualRect.x(),
                                                            rect.y() - virtualRect.y(), rect.width(), rect.height());
    TraceStep("cropped");
    HandleCapture(TheSettings(), image, title, *ctx.state, ctx.hooks);
    // The settings file is synced to disk: written after the capture's own file, not before it.
    SaveSettings();
    TraceStep("handled");

    // The editor takes over from a hidden capture window; other follow-ups bring it back.
    if (AfterCaptureModeOf(TheSettings()) != AfterCaptureMode::Editor)
        ShowAgain(ctx, wasVisible);
}
