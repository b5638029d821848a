#pragma once
// The screen side of the platform: what is on the monitors, where they are, which windows are
// shown and which global hotkeys are held. Callers hand in plain values and get Raster and Result
// back; nothing of the window system leaks through this header.
//
// Coordinates are device pixels in virtual-screen coordinates (on X11: root-window coordinates).
// Rectangles are QRect with inclusive right()/bottom() as Qt has them; use x()+width() for the
// exclusive edge.
#include "common/Raster.h"
#include "common/Status.h"
#include "platform/Hotkeys.h"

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

class ScreenPlatform {
public:
    virtual ~ScreenPlatform() = default;

    // Short name of the implementation ("x11" or "null"), for logs.
    virtual QString name() const = 0;

    // The bounding rectangle of all monitors.
    virtual QRect virtualScreenRect() = 0;
    // Full rectangles of every monitor (never empty: without monitor information the whole
    // screen counts as one monitor). The primary monitor comes first.
    virtual QList<QRect> monitorRects() = 0;
    // The monitor containing the point, or the nearest one when the point lies in no monitor.
    virtual QRect monitorRectAt(QPoint p) = 0;

    // The screen contents of rect, optionally with the mouse pointer drawn in. Every pixel is
    // opaque; parts of rect outside every monitor are black. An empty rect is an error.
    // Safe to call from a worker thread; concurrent calls are serialised. Buffers are kept and
    // reused between calls, so repeated grabs of the same size allocate nothing new once the
    // caller has dropped the previous result.
    virtual Result<Raster> grabScreen(const QRect& rect, bool withCursor) = 0;

    // Allocates and touches the buffers a full-screen grab needs, so the first capture is as fast
    // as the later ones. Meant to be called once when the program is idle after start-up.
    virtual void prepareCapture() {}

    // Shown top-level windows, top-most first. Hidden, minimised and unmapped windows and those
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
    // of the same millisecond apart). False where the platform cannot say.
    virtual bool pointerEventDevicePos(PointerEventKind kind, quint64 time, const std::function<bool(QPoint)>& agrees,
                                       QPoint& out)
    {
        return false;
    }
    // Starts the recording pointerEventDevicePos answers from; call on the GUI thread once the
    // application object exists, before the events that matter.
    virtual void watchPointerEvents() {}
    // Moves the pointer to an exact device pixel (the toolkit's own call only reaches whole
    // logical pixels, which on a scaled monitor skips device pixels). Nothing where unsupported.
    virtual void setCursorPos(QPoint) {}

    // Returns once the display server has carried out everything asked of it so far (for
    // example a window just hidden). Callers still wait a little for compositors to repaint.
    virtual void sync() = 0;

    // The global hotkeys of this display; owned by the platform, lives as long as it. Made on the
    // first call, whose thread must run a Qt event loop (the GUI thread): presses arrive there.
    virtual HotkeyRegistrar* hotkeys() = 0;
};

// The platform for this session: X11 when DISPLAY is set and the display answers, else the
// null platform. ORVELLO_PLATFORM=null or =x11 forces a choice (x11 still falls back to null,
// with a warning, when no display can be opened).
enum class GrabUse {
    Repeated,  // a long-running program: keep buffers and shared memory between grabs
    Once,      // a one-shot command that grabs once and exits
};
std::unique_ptr<ScreenPlatform> CreateScreenPlatform(GrabUse use = GrabUse::Repeated);
