#pragma once
// Carrying out a capture request: hide the capture window, count down, freeze the screen, let the
// user pick the area, remember it as the last region and hand the image to the after-capture
// handling. Main thread only; the countdown and the region selection run nested event loops, so a
// busy flag drops requests that arrive meanwhile.
#include "capture/AfterCapture.h"
#include "common/Raster.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>

class QWidget;
class ScreenPlatform;

// Capture request types, the values the main window's capture message carries.
enum CaptureType : int {
    CaptureImage = 0,
    CaptureVideo = 1,
    CaptureGif = 2,
    CaptureFullScreen = 3,
    CaptureRepeatLast = 4,
    CaptureGrabText = 10,
    CaptureStepCapture = 11,
    CaptureScreenRuler = 12,
    CaptureReadQr = 13,
    CaptureSearchArea = 14,
};

// Selection kinds (the Selection setting) of an image capture.
enum SelectionKind : int {
    SelectRegionOrWindow = 0,
    SelectWindow = 1,
    SelectFullScreen = 2,
    SelectMonitor = 3,
    SelectFixedSize = 4,
    SelectRepeatLast = 5,
    SelectScrolling = 6,
    SelectQuickRegion = 7,
};

// Everything a capture needs from its owner (the main window). The owner keeps it for its life.
struct CaptureContext {
    ScreenPlatform* platform = nullptr;
    CaptureState* state = nullptr;
    AfterCaptureHooks hooks;
    QPointer<QWidget> window;   // the capture window: hidden while the screen is grabbed
    bool busy = false;          // a request is being carried out; new ones are dropped
    // Tells the user that a feature of this build is missing (video, GIF, scrolling capture).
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
QRect StoredLastRegion();

// Carries out a request of type 0-4 (other types are not captures and are ignored here).
void RunCapture(int type, CaptureContext& ctx);
