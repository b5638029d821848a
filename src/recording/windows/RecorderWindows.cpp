/*
 * Draws the border around the recorded area and the control bar, and turns mouse input on the bar
 * into calls on the Recorder. The border holds its own copy of the state, handed in through
 * setState(), and derives its window shape and colour from it. The bar stores no recording state:
 * painting and button tests ask the Recorder afresh, so a change shows at the next repaint. A
 * click runs from mousePressEvent() to mouseReleaseEvent() and on to press(), which checks
 * buttonEnabled() before it calls the Recorder.
 */
#include "recording/windows/RecorderWindows.h"

#include "recording/windows/Recorder.h"
#include "recording/RecorderLayout.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>

namespace {

constexpr int kBorder = 3;
// The dashes of the border before recording.
constexpr int kDash = 14, kGap = 8;

Qt::WindowFlags OverlayFlags()
{
    return Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus;
}

} // namespace

// ---- OVRecFrame ----

OVRecFrame::OVRecFrame(const QRect& area, const QRect& virtualScreen)
    : QWidget(nullptr, OverlayFlags() | Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint),
      state_(RecorderState::Idle)
{
    setObjectName(QStringLiteral("OVRecFrame"));
    setWindowTitle(QStringLiteral("Orvello recording area"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // An area at (0,0) of 800x600 on a larger screen that starts at (0,0) grows to begin at
    // (-3,-3) and is clipped back to 803x603 pixels at (0,0): strips remain on the right and
    // bottom only, and area_ starts at (0,0) in the window.
    const QRect outer = area.adjusted(-kBorder, -kBorder, kBorder, kBorder).intersected(virtualScreen);
    setGeometry(outer);
    area_ = area.translated(-outer.topLeft());
    // Needed before the first show: setVisible() looks at shape_, which is empty until this has
    // run.
    updateShape();
}

void OVRecFrame::setState(RecorderState s)
{
    if (s == state_)
        return;
    state_ = s;
    updateShape();
    update();
}

bool OVRecFrame::dashed() const
{
    return state_ == RecorderState::Idle || state_ == RecorderState::Countdown;
}

// Shaped to the strips around the area (only the dashes before recording): the area itself is
// no part of the window, so nothing of it is covered, with or without a compositor.
void OVRecFrame::updateShape()
{
    const QRegion ring = QRegion(rect()).subtracted(QRegion(area_));
    if (!dashed() || ring.isEmpty()) {
        shape_ = ring;
    } else {
        // Along the top and bottom the dashes run across, along the sides down.
        QRegion across, down;
        // Dashes repeat every 22 pixels: x 0 to 13 is drawn, 14 to 21 is left out, and the next
        // dash begins at 22.
        for (int x = 0; x < width(); x += kDash + kGap)
            across += QRegion(x, 0, kDash, height());
        for (int y = 0; y < height(); y += kDash + kGap)
            down += QRegion(0, y, width(), kDash);
        // The corners go to the top and bottom strips. The split matters because the columns in
        // across span the full height: the first, x 0 to 13, would swallow a whole 3-pixel left
        // strip and make it solid.
        const QRegion topAndBottom = ring.subtracted(QRegion(0, area_.y(), width(), area_.height()));
        shape_ = topAndBottom.intersected(across) + ring.subtracted(topAndBottom).intersected(down);
    }
    if (shape_.isEmpty()) {
        // Never setMask() with an empty region: that removes the shape.
        QWidget::setVisible(false);
        // wanted_ keeps its value, since the base class call bypasses the override below; a later
        // shape that is not empty can then bring the window back.
        return;
    }
    setMask(shape_);
    if (wanted_ && !isVisible())
        QWidget::setVisible(true);
}

void OVRecFrame::setVisible(bool visible)
{
    wanted_ = visible;
    QWidget::setVisible(visible && !shape_.isEmpty());
}

void OVRecFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Fills the whole rectangle and leaves the cut to the mask. Saving falls to the last colour
    // and so stays red.
    p.fillRect(rect(), dashed() ? QColor(255, 170, 0)
                       : state_ == RecorderState::Paused ? QColor(66, 133, 244)
                                                         : QColor(229, 57, 53));
}

// ---- OVRecBar ----

OVRecBar::OVRecBar(Recorder* recorder, double ui)
    : QWidget(nullptr, OverlayFlags() | Qt::X11BypassWindowManagerHint), recorder_(recorder), ui_(ui)
{
    setObjectName(QStringLiteral("OVRecBar"));
    setWindowTitle(QStringLiteral("Orvello recorder"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMouseTracking(true);
    setFixedSize(BarSize(ui));
}

bool OVRecBar::buttonEnabled(int i) const
{
    const RecorderState s = recorder_->state();
    // While the file is being finished even the close button is off. It also means that begun,
    // further down, stands for recording or paused only.
    if (s == RecorderState::Saving)
        return false;
    const bool begun = recorder_->hasBegun();
    switch (i) {
    case BarRecord: return s == RecorderState::Idle;
    case BarPause:
    case BarStop: return begun;
    case BarClose: return true;
    case BarMic:
    case BarSpeaker: {
        if (recorder_->isGif())
            return false;
        const AudioSource src = i == BarMic ? AudioSource::Microphone : AudioSource::SystemAudio;
        // Before recording the button switches a setting, which needs no capture; afterwards there
        // must be a running capture to mute.
        return !begun || recorder_->soundActive(src);
    }
    case BarCamera: return !begun || recorder_->webcamRunning();
    default: return false;
    }
}

bool OVRecBar::buttonOn(int i) const
{
    if (i == BarMic)
        return !recorder_->isGif() && recorder_->soundOn(AudioSource::Microphone);
    if (i == BarSpeaker)
        return !recorder_->isGif() && recorder_->soundOn(AudioSource::SystemAudio);
    if (i == BarCamera)
        return recorder_->webcamOn();
    return false;
}

void OVRecBar::press(int i)
{
    if (!buttonEnabled(i))
        return;
    switch (i) {
    case BarRecord: recorder_->begin(); break;
    case BarPause: recorder_->togglePause(); break;
    case BarStop: recorder_->requestStop(false); break;
    case BarClose: recorder_->closeOrDiscard(); break;
    case BarMic: recorder_->toggleSound(AudioSource::Microphone); break;
    case BarSpeaker: recorder_->toggleSound(AudioSource::SystemAudio); break;
    case BarCamera: recorder_->toggleWebcam(); break;
    default: break;
    }
}

QString OVRecBar::hintText() const
{
    switch (recorder_->state()) {
    case RecorderState::Saving: return QStringLiteral("Saving…");
    case RecorderState::Paused: return QStringLiteral("Paused (Shift+F9)");
    case RecorderState::Recording: return QStringLiteral("Shift+F10 to stop");
    default:
        return recorder_->isGif() ? QStringLiteral("GIF • Shift+F9 to start") : QStringLiteral("Shift+F9 to start");
    }
}

QString OVRecBar::timeText() const
{
    // Fractions are dropped and minutes run on past an hour: 3725.9 seconds gives 62:05.
    const int s = int(recorder_->elapsedSeconds());
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

void OVRecBar::paintIcon(QPainter& p, int i, const QRectF& r, bool enabled)
{
    const QColor ink = enabled ? QColor::fromRgba(0xFFF0F0F0) : QColor::fromRgba(0xFF64646A);
    const double u = ui_;
    const QPointF c = r.center();
    // Outline icons use this pen without a fill; filled ones replace pen and brush in their own
    // case.
    p.setPen(QPen(ink, Scaled(2, u), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (i) {
    case BarRecord:
        p.setPen(Qt::NoPen);
        p.setBrush(enabled ? QColor::fromRgba(0xFFE53935) : QColor::fromRgba(0xFF6E3232));
        p.drawEllipse(c, 9 * u, 9 * u);
        break;
    case BarPause:
        if (recorder_->state() == RecorderState::Paused) {
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawPolygon(QPolygonF({c + QPointF(-5 * u, -8 * u), c + QPointF(8 * u, 0), c + QPointF(-5 * u, 8 * u)}));
        } else {
            p.drawLine(c + QPointF(-4 * u, -7 * u), c + QPointF(-4 * u, 7 * u));
            p.drawLine(c + QPointF(4 * u, -7 * u), c + QPointF(4 * u, 7 * u));
        }
        break;
    case BarStop:
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRect(QRectF(c - QPointF(7 * u, 7 * u), QSizeF(14 * u, 14 * u)));
        break;
    case BarClose:
        p.drawLine(c + QPointF(-7 * u, -7 * u), c + QPointF(7 * u, 7 * u));
        p.drawLine(c + QPointF(7 * u, -7 * u), c + QPointF(-7 * u, 7 * u));
        break;
    case BarMic:
        p.drawRoundedRect(QRectF(c.x() - 4 * u, c.y() - 10 * u, 8 * u, 13 * u), 4 * u, 4 * u);
        // Arc angles are in sixteenths of a degree, counterclockwise from the right: 180 degrees
        // from 180 is the lower half, a cup that meets the stem below.
        p.drawArc(QRectF(c.x() - 7 * u, c.y() - 6 * u, 14 * u, 12 * u), 180 * 16, 180 * 16);
        p.drawLine(c + QPointF(0, 6 * u), c + QPointF(0, 10 * u));
        break;
    case BarSpeaker: {
        QPainterPath path;
        path.moveTo(c + QPointF(-9 * u, -3 * u));
        path.lineTo(c + QPointF(-5 * u, -3 * u));
        path.lineTo(c + QPointF(1 * u, -8 * u));
        path.lineTo(c + QPointF(1 * u, 8 * u));
        path.lineTo(c + QPointF(-5 * u, 3 * u));
        path.lineTo(c + QPointF(-9 * u, 3 * u));
        path.closeSubpath();
        p.drawPath(path);
        p.drawArc(QRectF(c.x() - 2 * u, c.y() - 6 * u, 10 * u, 12 * u), -60 * 16, 120 * 16);
        break;
    }
    case BarCamera:
        p.drawRoundedRect(QRectF(c.x() - 10 * u, c.y() - 6 * u, 14 * u, 12 * u), 2 * u, 2 * u);
        p.drawPolygon(QPolygonF({c + QPointF(5 * u, -2 * u), c + QPointF(10 * u, -5 * u), c + QPointF(10 * u, 5 * u),
                                 c + QPointF(5 * u, 2 * u)}));
        break;
    default: break;
    }
    // A toggle that is off carries a red slash.
    if (i >= BarMic && !buttonOn(i)) {
        // Painted last so that it lies over the icon. The test above counts on the toggles having
        // the highest button indexes.
        p.setPen(QPen(QColor::fromRgba(0xFFE53935), Scaled(2, u), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(-10 * u, 10 * u), c + QPointF(10 * u, -10 * u));
    }
}

void OVRecBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor::fromRgba(0xFF202125));
    const double u = ui_;
    for (int i = 0; i < kBarButtons; ++i) {
        const QRectF r = BarButtonRect(i, u);
        const bool enabled = buttonEnabled(i);
        p.setPen(Qt::NoPen);
        // A toggle that is on gets its disc even when disabled; the hover disc is only for buttons
        // that can be pressed.
        if (i >= BarMic && buttonOn(i)) {
            p.setBrush(QColor::fromRgba(0xFF285A96));
            p.drawEllipse(r);
        } else if (enabled && hovered_ == i) {
            p.setBrush(QColor::fromRgba(0xFF3A3C42));
            p.drawEllipse(r);
        }
        paintIcon(p, i, r, enabled);
    }
    const QRect last = BarButtonRect(BarCamera, u);
    int x = last.x() + last.width() + Scaled(14, u);
    const RecorderState s = recorder_->state();
    const bool running = s == RecorderState::Recording;
    // The parity flips every 500 ms, so the dot blinks without a stored phase: 1000500 ms gives
    // 2001, odd and drawn; 500 ms later it is 2002 and not drawn.
    const qint64 halfSeconds = QDateTime::currentMSecsSinceEpoch() / 500;
    if (running && (halfSeconds & 1)) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(0xFFE53935));
        p.drawEllipse(QRectF(x, Scaled(15, u), Scaled(8, u), Scaled(8, u)));
    }
    // Moves on whether or not the dot was drawn, so the time does not jump with the blinking.
    x += Scaled(8, u) + Scaled(12, u);
    QFont big = font();
    big.setBold(true);
    big.setPixelSize(Scaled(18, u));
    p.setFont(big);
    p.setPen(QColor::fromRgba(0xFFF5F5F5));
    p.drawText(QRect(x, Scaled(5, u), width() - x, Scaled(24, u)), Qt::AlignLeft | Qt::AlignTop, timeText());
    QFont small = font();
    small.setPixelSize(Scaled(10, u));
    p.setFont(small);
    p.setPen(QColor::fromRgba(0xFFA0A0A6));
    // Steps back by the 8 plus 12 added above, which puts the hint under the dot; the width grows
    // by the same 20, so the right edge stays at the bar's edge.
    p.drawText(QRect(x - Scaled(20, u), Scaled(32, u), width() - x + Scaled(20, u), Scaled(16, u)),
               Qt::AlignLeft | Qt::AlignTop, hintText());
}

void OVRecBar::mouseMoveEvent(QMouseEvent* e)
{
    if (dragging_) {
        // With the window at (500,300) and the press at (510,310), dragFrom_ is (10,10); a cursor
        // at (560,310) then puts the window at (550,300). Hover is left alone during a drag.
        move(e->globalPosition().toPoint() - dragFrom_);
        return;
    }
    const int h = BarButtonAt(e->position().toPoint(), ui_);
    setCursor(h >= 0 ? Qt::PointingHandCursor : Qt::SizeAllCursor);
    if (h != hovered_) {
        hovered_ = h;
        update();
    }
}

void OVRecBar::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    pressed_ = BarButtonAt(e->position().toPoint(), ui_);
    if (pressed_ < 0) {
        dragging_ = true;
        dragFrom_ = e->globalPosition().toPoint() - pos();
    }
}

void OVRecBar::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    dragging_ = false;
    const int i = BarButtonAt(e->position().toPoint(), ui_);
    const int was = pressed_;
    // Reset before press(), after which this object may no longer exist and no member may be
    // touched. Letting go away from the pressed button does nothing.
    pressed_ = -1;
    if (i >= 0 && i == was)
        press(i); // may close the recorder and this window with it
}

void OVRecBar::leaveEvent(QEvent*)
{
    // No move event follows once the pointer is outside, so the highlight would otherwise stay on
    // the last button.
    hovered_ = -1;
    update();
}
