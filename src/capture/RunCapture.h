#pragma once
// Carrying out a capture request: hide the capture window, count down, freeze the screen, let the
// user pick the area, remember it as the last region and hand the image to the after-capture
// handling. Main thread only; the countdown and the region selection run nested event loops, so a
// busy flag drops requests that arrive meanwhile.
#include "capture/AfterCapture.h"
#include "capture/CaptureCommands.h"
#include "common/Raster.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>

class QWidget;
class ScreenPlatform;

// How the area of a capture is chosen (the Selection setting; the values are the stored ones).
enum class SelectionKind : int {
    RegionOrWindow = 0,
    Window = 1,
    FullScreen = 2,
    Monitor = 3,
    FixedSize = 4,
    RepeatLast = 5,
    Scrolling = 6,
    QuickRegion = 7,
};
// The stored Selection as a kind; a number the program does not know is RegionOrWindow.
SelectionKind SelectionKindOf(const Settings& s);

// Everything a capture needs from its owner (the main window). The owner keeps it for its life.
struct CaptureContext {
    ScreenPlatform* platform = nullptr;
    CaptureState* state = nullptr;
    AfterCaptureHooks hooks;
    QPointer<QWidget> window;   // the capture window: hidden while the screen is grabbed
    bool busy = false;          // a request is being carried out; new ones are dropped
    // Tells the user that a feature of this build is missing (scrolling capture).
    std::function<void(const QString& feature)> notAvailable;
    // Test seam: replaces the wait for the desktop to repaint after the window is hidden.
    std::function<void(int ms)> settle;
};

// The bounding rectangle of all monitors, device pixels.
QRect VirtualScreenRect(ScreenPlatform& platform);
// The full rectangle (not the work area) of the monitor containing the point, or the nearest one.
QRect MonitorRectAt(ScreenPlatform& platform, QPoint p);
// The screen contents of r (virtual-screen coordinates), every pixel opaque, parts outside the
// monitors black; empty when r is empty or the grab fails.
Raster GrabScreen(ScreenPlatform& platform, const QRect& r, bool withCursor);

// The stored last region (LastL/LastT/LastR/LastB, right and bottom exclusive), or an empty rect.
QRect StoredLastRegion(const Settings& s);

// The area picker of the screen tools (grab text, read a QR code): hides the capture window,
// freezes the screen without the pointer and lets the user pick a window or drag a rectangle.
// No countdown and no after-capture handling; a request while a capture or a pick runs is
// dropped (nothing picked).
struct PickedArea {
    bool picked = false;
    Raster image;   // the picked area of the frozen screen
    QString title;  // the picked window's title, or empty
};
PickedArea PickScreenArea(CaptureContext& ctx);

// Carries out an image, full-screen or repeat-last request with the current settings. Other
// requests are not image captures and are ignored here.
void RunCapture(CaptureRequest request, CaptureContext& ctx);
