#pragma once
// The region selection without a window: where the candidate rectangle is, what a click, a drag
// or a key picks, and where the magnifier, the size label and the hint bar go. Everything is in
// device pixels of the virtual screen (right and bottom of QRect inclusive, as Qt has them), so
// the overlay window only maps its mouse positions in and paints what this computes.
#include "common/NearestRect.h" // MonitorAt
#include "common/Raster.h"
#include "platform/ScreenPlatform.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>

// Behaviour bits of one selection run.
enum RegionFlag : int {
    RegionPickWindows = 1,  // a click picks the window under the cursor, Shift a panel inside it
    RegionRecording = 2,    // the picked rectangle is made even in width and height
    RegionFixedSize = 4,    // a frame of a fixed size follows the cursor; a click picks it
    RegionQuick = 16,       // lighter dimming, no magnifier, crosshair or hint bar
};

// The rectangle spanning two pixels, both included.
QRect DragRect(QPoint a, QPoint b);
// A size × size rectangle centred on the cursor and pushed inside the screen. A size larger than
// the screen keeps its top-left on the screen's top-left and overhangs right and bottom.
QRect FixedSizeRect(QPoint cursor, QSize size, const QRect& screen);
// p moved by (dx, dy) and kept on the screen.
QPoint NudgePoint(QPoint p, int dx, int dy, const QRect& screen);

// A picked rectangle as the caller gets it: r cut to the screen, made even with RegionRecording.
// Empty (isNull) when the cut is less than 2 × 2 — such a request is ignored.
QRect FinishRect(const QRect& r, const QRect& screen, int flags);

struct RegionCandidate {
    bool valid = false;
    QRect rect;
    QString title;        // the window's title when the candidate is a window or one of its panels
    bool isWindow = false;
};

// One selection run's input state and what it leads to.
class RegionSession {
public:
    struct Config {
        int flags = RegionPickWindows;
        QRect screen;                 // the virtual screen
        QList<QRect> monitors;
        QSize fixedSize{800, 600};
        QList<WindowInfo> windows;    // top-most first
        // Panels of a window, innermost and top-most first (ScreenPlatform::childRectsOf).
        std::function<QList<QRect>(quint64)> childRects;
    };
    enum class Outcome { None, Picked, Cancelled };

    RegionSession();
    explicit RegionSession(Config config);

    const Config& config() const { return c_; }
    QPoint cursor() const { return cursor_; }
    bool buttonDown() const { return down_; }
    bool dragging() const { return dragging_; }
    bool shift() const { return shift_; }
    bool done() const { return outcome_ != Outcome::None; }
    Outcome outcome() const { return outcome_; }
    QRect pickedRect() const { return picked_; }
    QString pickedTitle() const { return pickedTitle_; }

    void moveTo(QPoint p);
    void setShift(bool held) { shift_ = held; }
    void press(QPoint p);
    Outcome release(QPoint p);
    Outcome rightPress() { return cancel(); }
    Outcome cancel();

    // A key press (Qt::Key). Arrow keys do not pick anything: they ask the caller to move the
    // pointer to *movePointer (1 pixel, 10 with Shift), which is also the new cursor position.
    Outcome key(int qtKey, bool shiftHeld, QPoint* movePointer = nullptr);

    // What a click or Enter would pick right now.
    RegionCandidate candidate() const;

private:
    Outcome finish(const QRect& r, const QString& title);
    const QList<QRect>& childRectsCached(quint64 id) const;

    Config c_;
    QPoint cursor_;
    QPoint downAt_;
    bool down_ = false;
    bool dragging_ = false;
    bool shift_ = false;
    Outcome outcome_ = Outcome::None;
    QRect picked_;
    QString pickedTitle_;
    mutable QHash<quint64, QList<QRect>> childCache_;
};

// Where the magnifier and its readout go for a cursor on a monitor; ui is the interface scale
// (all sizes are scaled by it).
struct MagnifierLayout {
    QRect lens;     // the square showing the enlarged pixels
    QRect readout;  // the box under it with the colour and the position
};
MagnifierLayout PlaceMagnifier(QPoint cursor, const QRect& monitor, double ui);
constexpr int kMagnifierPixels = 15;   // pixels shown across the lens
// The kMagnifierPixels² pixels centred on the cursor, opaque; black outside the picture.
QImage MagnifierSample(const Raster& picture, const QRect& screen, QPoint cursor);
// The pixel under the cursor (0xAARRGGBB, alpha forced to 255); black outside the picture.
uint32_t PictureColorAt(const Raster& picture, const QRect& screen, QPoint p);
// The readout's two lines: "x, y" and "#RRGGBB".
QPair<QString, QString> MagnifierReadout(QPoint cursor, uint32_t argb);

// The dark box of the size label for a candidate, given the text's size: above the candidate, or
// inside its top-left corner when there is no room above the screen's top.
QRect SizeLabelBox(const QRect& candidate, QSize text, const QRect& screen, double ui);
// The hint bar's box: centred on the monitor, 18 (scaled) below its top.
QRect HintBarBox(const QRect& monitor, QSize text, double ui);
// The hint for the flags.
QString RegionHintText(int flags);

// One screen as the toolkit sees it: its geometry in logical pixels and its device pixel ratio.
// The toolkit keeps a screen's top-left at its device position and scales only the size, and a
// logical point on the screen is origin + (device − origin) / ratio.
struct ScreenScale {
    QRect logical;
    double dpr = 1.0;
};
QRect DeviceRectOf(const ScreenScale& s);
// The device pixel of a global logical point (the screen containing it, else the nearest one).
QPoint DeviceFromLogical(const QList<ScreenScale>& screens, QPointF logical);
// The global logical point of a device pixel.
QPointF LogicalFromDevice(const QList<ScreenScale>& screens, QPoint device);
// Whether the toolkit could report the device pixel as the logical point. It rounds positions to
// whole logical pixels, so on a scaled screen several neighbouring device pixels share one.
bool DeviceMatchesLogical(const QList<ScreenScale>& screens, QPoint device, QPointF logical);
