#pragma once
// Choosing an area on the frozen screen. A run (RegionSelection) shows the frozen picture of the
// whole desktop, dimmed, in one overlay window (SelectionWindow) per monitor; the window under the cursor or the dragged rectangle lit up with its size, a
// magnifier with the colour under the cursor, and a hint bar. A click picks a window (with
// Shift a panel inside it), a drag a rectangle, F the monitor, A everything; Esc, the right
// button or losing the keyboard to another program cancels.
#include "capture/RegionGeometry.h"
#include "common/Raster.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QWidget>

class ScreenPlatform;
class QEventLoop;

struct RegionOptions {
    bool fixedSize = false;
    int fixedW = 800, fixedH = 600;
    bool forRecording = false;
    bool quickRegion = false;   // light overlay: lighter dimming, no magnifier, crosshair or hints
};

struct RegionChoice {
    bool picked = false;
    QRect rect;            // device pixels, virtual-screen coordinates
    QString windowTitle;   // the picked window's title; empty for rectangles, monitors, everything
};

// The behaviour bits (RegionFlag) the options stand for.
int RegionFlagsFor(const RegionOptions& options);

// Modal: shows the frozen picture over every monitor and returns when the user picks or cancels.
// frozen is the picture of virtualRect. Nothing is picked when the picture is empty. No window or
// grab is left behind when it returns, and the display has processed the overlay's removal.
RegionChoice RunRegionSelection(const Raster& frozen, const QRect& virtualRect, ScreenPlatform& platform,
                                const RegionOptions& options);

// Makes the overlay windows for the current monitors and fills their buffers once, hidden, so
// the first selection opens as fast as the later ones. Meant for an idle moment after start-up.
void PrepareSelectionWindows();
// How many hidden overlay windows are kept for reuse (one per monitor layout once things settle).
int PooledSelectionWindows();

class RegionSelection;

// One overlay window of a run, covering one monitor at its own device pixel ratio. Its object
// name is "OVOverlay", the window class name by which the program knows its own overlays.
class SelectionWindow : public QWidget {
    Q_OBJECT
public:
    SelectionWindow(RegionSelection* owner, const ScreenScale& screen);
    QRect deviceRect() const { return device_; }
    void setOwner(RegionSelection* owner) { owner_ = owner; }
    double ratio() const { return scale_.dpr; }
    // The device rectangle r as this window's logical rectangle (covering it).
    QRect toLocal(const QRect& r) const;
    QRect toDevice(const QRect& local) const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    RegionSelection* owner_;
    ScreenScale scale_;
    QRect device_;
};

// One selection run: the session, the frozen picture and the windows showing it, from open()
// until the user picks or cancels. RunRegionSelection is open() + exec(); tests drive the
// windows directly.
class RegionSelection : public QObject {
    Q_OBJECT
public:
    RegionSelection(const Raster& frozen, const QRect& virtualRect, ScreenPlatform& platform,
                    const RegionOptions& options);
    ~RegionSelection() override;

    // Collects the windows, makes and shows the overlay windows. False (and nothing shown) when
    // the picture is empty or does not match the screen.
    bool open();
    // Runs until the user picks or cancels, then closes. Calls open() first when needed.
    RegionChoice exec();
    // Hides and destroys the windows; the run counts as cancelled when it is not over.
    void close();

    bool isDone() const { return session_.done(); }
    RegionChoice result() const;
    const RegionSession& session() const { return session_; }
    QList<SelectionWindow*> windows() const;
    // Nanoseconds from the start of open() to the end of the first paint (0 before it).
    qint64 firstPaintNs() const { return firstPaintNs_; }

    // Called by the windows.
    void paintWindow(SelectionWindow* w, const QRegion& localRegion);
    // time: the event's timestamp (0 for events made up by the program itself).
    void mouseMoved(QPointF globalLogical, quint64 time, Qt::KeyboardModifiers mods);
    void mousePressed(QPointF globalLogical, quint64 time, Qt::MouseButton button, Qt::KeyboardModifiers mods);
    void mouseReleased(QPointF globalLogical, quint64 time, Qt::MouseButton button, Qt::KeyboardModifiers mods);
    void keyPressed(int key, Qt::KeyboardModifiers mods);
    void keyReleased(int key, Qt::KeyboardModifiers mods);

signals:
    void painted();
    void finished();

private:
    struct Fonts;
    const Fonts& fontsFor(double ui);
    double uiAt(QPoint device) const;
    // Device rectangles that change with the cursor and the candidate.
    QRegion dynamicRegion();
    void stateChanged();
    void afterOutcome();
    void onFocusWindowChanged(QWindow* w);
    bool isOurs(const QWindow* w) const;
    QPoint devicePointOf(QPointF globalLogical, PointerEventKind kind, quint64 time);
    QString sizeText(const QRect& r) const;

    Raster frozen_;
    QImage frozenRgb_;   // the same pixels seen as opaque RGB, so painting is a plain copy
    QRect virt_;
    ScreenPlatform& platform_;
    RegionOptions options_;
    int flags_ = 0;
    RegionSession session_;
    QList<ScreenScale> screens_;
    QList<QPointer<SelectionWindow>> windows_;
    RegionCandidate cand_;
    QRegion lastDynamic_;
    bool opened_ = false;
    bool hadFocus_ = false;
    QPointer<SelectionWindow> focusTarget_;
    bool activationAsked_ = false;
    QEventLoop* loop_ = nullptr;
    QElapsedTimer clock_;
    qint64 firstPaintNs_ = 0;
    QHash<int, Fonts*> fonts_;
};
