/*
 * Shows a round countdown window and blocks in a local event loop until the time runs out or Esc
 * is pressed. A short timer recomputes the seconds left from an elapsed clock and hands them to
 * the widget, while the hotkey handler sets a flag and quits the same loop. Afterwards the order
 * matters: the hotkey is given back, the window deleted, the display synced, and only then does
 * the caller learn the result, so that a capture taken next does not contain the window.
 */
#include "capture/Countdown.h"

#include "common/Fonts.h"
#include "platform/Hotkeys.h"
#include "platform/ScreenPlatform.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {

// An id of our own for Esc among the platform's hotkeys, far from the configured ones.
constexpr int kEscHotkeyId = 0x7E5C;
constexpr int kEscKey = 0x1B;

} // namespace

// The round countdown window; click-through and never focused.
class OVCountdown : public QWidget {
public:
    // The total stays fixed while the remaining seconds start equal to it, so the first paint
    // shows a full ring.
    OVCountdown(int seconds)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                               Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                               Qt::X11BypassWindowManagerHint),
          seconds_(seconds), remaining_(seconds)
    {
        setObjectName(QStringLiteral("OVCountdown"));
        setWindowTitle(QStringLiteral("Orvello countdown"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        // Qt no longer clears the background before painting, so paintEvent has to fill the whole
        // rectangle itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFixedSize(170, 170);
        // Round without a compositor too: the window's shape is the disc.
        setMask(QRegion(QRect(2, 2, 166, 166), QRegion::Ellipse));
        setWindowOpacity(235.0 / 255.0);
    }
    int remaining() const { return remaining_; }
    void setRemaining(int r)
    {
        // Ticks come about twenty times a second but the number changes once a second; equal
        // values cause no repaint.
        if (r == remaining_) return;
        remaining_ = r;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0xFF1C1C20));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF1C1C20));
        p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        QPen arc(QColor(0xFFFF8C00), 5);
        arc.setCapStyle(Qt::FlatCap);
        p.setPen(arc);
        p.setBrush(Qt::NoBrush);
        // Qt measures arcs in sixteenths of a degree, counter-clockwise when positive. The
        // negative span therefore runs clockwise from 90 * 16, the top: 3 of 5 seconds left gives
        // -3456, or 216 degrees. A total of zero would divide by zero, hence the test.
        const int span = seconds_ > 0 ? -qRound(360.0 * 16 * remaining_ / seconds_) : 0;
        p.drawArc(QRectF(rect()).adjusted(8, 8, -8, -8), 90 * 16, span);
        p.setPen(Qt::white);
        QFont big = UiFont(64, true);
        big.setBold(true);
        p.setFont(big);
        p.drawText(rect().adjusted(0, 0, 0, -10), Qt::AlignCenter, QString::number(remaining_));
        p.setFont(UiFont(12));
        p.setPen(QColor(0xFFAAAAAA));
        p.drawText(QRect(0, height() - 52, width(), 20), Qt::AlignCenter, QStringLiteral("Esc to cancel"));
    }

private:
    int seconds_;
    int remaining_;
};

bool RunCountdown(int seconds) { return RunCountdown(seconds, nullptr); }

bool RunCountdown(int seconds, ScreenPlatform* platform)
{
    if (seconds < 1) return true;
    // Keeps a platform made here alive until the function returns; one passed in stays the
    // caller's.
    std::unique_ptr<ScreenPlatform> own;
    if (!platform) {
        own = CreateScreenPlatform();
        platform = own.get();
    }
    // Esc cancels: a global hotkey held only while the countdown runs.
    const std::unique_ptr<HotkeyRegistrar> keys = CreateHotkeyRegistrar();

    bool cancelled = false;
    QEventLoop loop;
    // The pointer turns null if the window is destroyed while events run, which the tick handler
    // checks; deleting null at the end does nothing.
    QPointer<OVCountdown> w = new OVCountdown(seconds);
    if (QScreen* s = QGuiApplication::screenAt(QCursor::pos()) ? QGuiApplication::screenAt(QCursor::pos())
                                                                : QGuiApplication::primaryScreen()) {
        const QRect g = s->geometry();
        w->move(g.center() - QPoint(w->width() / 2, w->height() / 2));
    }
    QMetaObject::Connection escConn;
    bool escHeld = false;
    if (keys) {
        // An empty result counts as success. The flag is kept so that only a hotkey really taken
        // is released later.
        escHeld = keys->available() && keys->registerHotkeys({{kEscHotkeyId, kEscKey}}).isEmpty();
        escConn = QObject::connect(keys.get(), &HotkeyRegistrar::hotkeyPressed, &loop, [&](int id) {
            if (id != kEscHotkeyId) return;
            cancelled = true;
            loop.quit();
        });
    }
    if (!escHeld)
        qWarning("countdown: %s; the countdown cannot be cancelled",
                 keys->available() ? "Esc is held by another program" : "global hotkeys are not available");

    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.setInterval(50);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        // Counted from the clock, not from ticks, so late ticks cannot stretch the run. With 3
        // seconds, 1050 ms gives 2 and 3000 ms gives 0, which quits: the window shows 1 during the
        // last second and never 0.
        const int left = seconds - int(clock.elapsed() / 1000);
        if (left <= 0) {
            loop.quit();
            return;
        }
        if (w) w->setRemaining(left);
    });
    w->show();
    tick.start();
    loop.exec(QEventLoop::DialogExec);
    tick.stop();

    if (escConn) QObject::disconnect(escConn);
    if (keys && escHeld) keys->unregisterHotkey(kEscHotkeyId);
    delete w.data();
    if (platform) platform->sync();
    if (!cancelled) {
        // Let a compositor draw the screen without the window before the caller copies it.
        QEventLoop settle;
        // Runs only when not cancelled, as no capture follows otherwise. User input is held back
        // during these 60 ms.
        QTimer::singleShot(60, &settle, &QEventLoop::quit);
        settle.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return !cancelled;
}
