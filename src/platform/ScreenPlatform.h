#pragma once
// The screen side of the platform: what is on the monitors, where they are, which windows are
// shown, where the pointer is, and copies of the screen (one at a time, or repeated through a
// frame source for recording). Callers hand in plain values and get Raster and Result back;
// nothing of the window system leaks through this header. Global hotkeys have a seam of their
// own (platform/Hotkeys.h).
//
// Calls marked optional below work only where features() says so; elsewhere they do nothing or
// answer "cannot say". Callers that depend on one ask first, then say that it is not available
// or take another way, rather than assume it worked.
//
// Coordinates are device pixels in virtual-screen coordinates (on X11: root-window coordinates).
// Rectangles are QRect with inclusive right()/bottom() as Qt has them; use x()+width() for the
// exclusive edge.
#include "common/Raster.h"
#include "common/Status.h"
#include "platform/FrameSource.h"

#include <QFlags>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

enum class PointerEventKind { Move, Press, Release };

struct WindowInfo {
    QRect frame;          // visible frame, decorations included, without invisible shadows
    QString title;        // at most 255 characters
    quint64 nativeId = 0; // the client window (X11 window id)
};

// What a platform can do beyond the calls every platform answers.
enum class ScreenFeature : unsigned {
    // grabScreen(…, withCursor = true) draws the pointer, and frame sources draw or report it.
    PointerInGrabs = 1u << 0,
    // windowList() and childRectsOf() list the windows really shown (the null platform has none).
    WindowList = 1u << 1,
    // setCursorPos() moves the pointer to an exact device pixel.
    MovePointer = 1u << 2,
    // watchPointerEvents() and pointerEventDevicePos() give exact device positions of the
    // toolkit's pointer events (on X11 only when the toolkit itself runs on X11).
    ExactPointerEvents = 1u << 3,
};
Q_DECLARE_FLAGS(ScreenFeatures, ScreenFeature)
Q_DECLARE_OPERATORS_FOR_FLAGS(ScreenFeatures)

class ScreenPlatform {
public:
    virtual ~ScreenPlatform() = default;

    // Short name of the implementation ("x11" or "null"), for logs.
    virtual QString name() const = 0;

    // What this platform supports, fixed when it is opened (ExactPointerEvents also depends on
    // the toolkit's platform, so ask once the application object exists).
    virtual ScreenFeatures features() const = 0;
    bool supports(ScreenFeature f) const { return features().testFlag(f); }

    // The bounding rectangle of all monitors.
    virtual QRect virtualScreenRect() = 0;
    // Full rectangles of every monitor (never empty: without monitor information the whole
    // screen counts as one monitor). The primary monitor comes first.
    virtual QList<QRect> monitorRects() = 0;
    // The monitor containing the point, or the nearest one when the point lies in no monitor.
    virtual QRect monitorRectAt(QPoint p) = 0;

    // The screen contents of rect, optionally with the mouse pointer drawn in (where the platform
    // supports PointerInGrabs; elsewhere the picture comes without it). Every pixel is
    // opaque; parts of rect outside every monitor are black. An empty rect is an error.
    // Safe to call from a worker thread; concurrent calls are serialised. Buffers are kept and
    // reused between calls, so repeated grabs of the same size allocate nothing new once the
    // caller has dropped the previous result.
    virtual Result<Raster> grabScreen(const QRect& rect, bool withCursor) = 0;

    // Allocates and touches the buffers a full-screen grab needs, so the first capture is as fast
    // as the later ones. Meant to be called once when the program is idle after start-up.
    virtual void prepareCapture() {}

    // Repeated copies of one area into reused buffers, for recording; platform/FrameSource.h
    // says which thread may call what. Call on the thread that owns the platform. Fails for an
    // empty or oversized area, an unusable buffer count, or a pointer mode other than Hidden
    // where PointerInGrabs is not supported.
    virtual Result<std::unique_ptr<FrameSource>> openFrameSource(const FrameSourceOptions& options) = 0;

    // Shown top-level windows, top-most first (empty without WindowList). Hidden, minimised and unmapped windows and those
    // 7 pixels or less wide or tall are left out.
    virtual QList<WindowInfo> windowList() = 0;
    // Rectangles of the shown windows inside the window (its panels), in screen coordinates and
    // clipped to their parents. Ordered so that the first rectangle containing a point is the
    // innermost, top-most panel under it. Empty when the window has none or is gone.
    virtual QList<QRect> childRectsOf(quint64 nativeId) = 0;

    virtual QPoint cursorPos() = 0;
    // The exact device position of the pointer event the toolkit is delivering now, when the
    // platform saw it arrive. The toolkit's events carry whole logical pixels, which on a scaled
    // monitor cannot tell neighbouring device pixels apart. `time` is the event's timestamp;
    // `agrees` says whether a device pixel could be the event's logical position (it tells events
    // of the same millisecond apart). False where the platform cannot say (always without
    // ExactPointerEvents).
    virtual bool pointerEventDevicePos(PointerEventKind kind, quint64 time, const std::function<bool(QPoint)>& agrees,
                                       QPoint& out)
    {
        return false;
    }
    // Starts the recording pointerEventDevicePos answers from; call on the GUI thread once the
    // application object exists, before the events that matter. Optional: ExactPointerEvents.
    virtual void watchPointerEvents() {}
    // Moves the pointer to an exact device pixel (the toolkit's own call only reaches whole
    // logical pixels, which on a scaled monitor skips device pixels). Optional: MovePointer.
    virtual void setCursorPos(QPoint) {}

    // Returns once the display server has carried out everything asked of it so far (for
    // example a window just hidden). Callers still wait a little for compositors to repaint.
    virtual void sync() = 0;
};

// The platform for this session (platform/Backend.h): X11 when DISPLAY is set and the display
// answers, else the null platform.
enum class GrabUse {
    Repeated,  // a long-running program: keep buffers and shared memory between grabs
    Once,      // a one-shot command that grabs once and exits
};
std::unique_ptr<ScreenPlatform> CreateScreenPlatform(GrabUse use = GrabUse::Repeated);
