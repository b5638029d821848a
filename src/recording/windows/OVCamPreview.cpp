#include "recording/windows/OVCamPreview.h"

#include "media/Camera.h"
#include "media/WebcamOverlay.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>

namespace {

constexpr int kRefreshMs = 50;
enum State { Placeholder, Showing, Hidden };

} // namespace

OVCamPreview::OVCamPreview(const CameraCapture* camera, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                          Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                          Qt::X11BypassWindowManagerHint),
      camera_(camera)
{
    setObjectName(QStringLiteral("OVCamPreview"));
    setWindowTitle(QStringLiteral("Orvello webcam"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    startTimer(kRefreshMs);
}

void OVCamPreview::place(const QRect& area, double outputScale, int camSize, int camPos)
{
    setGeometry(WebcamPreviewRect(area, outputScale, camSize, camPos));
}

void OVCamPreview::setOverlayVisible(bool visible)
{
    if (visible == visible_)
        return;
    visible_ = visible;
    refresh();
    QWidget::setVisible(wanted_ && visible_);
}

void OVCamPreview::setVisible(bool visible)
{
    wanted_ = visible;
    QWidget::setVisible(visible && visible_);
}

void OVCamPreview::resizeEvent(QResizeEvent*)
{
    // Without a compositor the translucent parts would come out black: the window's shape is
    // the disc and its ring. X11 cannot leave the window out of screen copies, so it is recorded
    // too, beneath the circle drawn into the frames: drawn at the same size (side - 6 is the
    // recorded diameter on screen) and shaped to it, it is covered by that circle exactly.
    const int d = width() - 6, reach = WebcamRingWidth(std::max(1, d)) / 2 + 1;
    setMask(QRegion(QRect(2 - reach, 2 - reach, d + 2 * reach, d + 2 * reach), QRegion::Ellipse));
    shownState_ = -1;
    refresh();
}

void OVCamPreview::timerEvent(QTimerEvent*)
{
    refresh();
}

void OVCamPreview::refresh()
{
    const int side = width();
    if (side <= 6)
        return;
    const std::shared_ptr<const CameraFrame> frame = camera_ ? camera_->latest() : nullptr;
    const int state = !visible_ ? Hidden : frame ? Showing : Placeholder;
    const quint64 index = frame ? frame->index : ~quint64(0);
    if (state == shownState_ && index == shownIndex_ && picture_.width() == side)
        return;
    shownState_ = state;
    shownIndex_ = index;

    if (picture_.size() != QSize(side, side))
        picture_ = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    picture_.fill(Qt::transparent);
    if (state == Showing) {
        const PixelView target{reinterpret_cast<uint32_t*>(picture_.bits()), side, side,
                               int(picture_.bytesPerLine())};
        DrawWebcamCircle(target, 2, 2, side - 6, frame->view());
    } else if (state == Placeholder) {
        QPainter p(&picture_);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(0xA01E1E1Eu));
        p.drawEllipse(QRect(2, 2, side - 6, side - 6));
    }
    update();
}

void OVCamPreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, picture_);
}
