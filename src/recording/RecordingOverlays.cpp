/*
 * Paints the pointer effects and the webcam circle into a frame's image in place. The painter
 * keeps state from one frame to the next: the moment a button was last seen held, which drives the
 * fade, and a copy of the current cursor shape. One painter therefore has to serve the successive
 * frames of a recording, with nowNs from a single clock.
 */
#include "recording/RecordingOverlays.h"

#include "media/Camera.h"
#include "media/WebcamOverlay.h"
#include "platform/FrameSource.h"

#include <QPainter>
#include <QRadialGradient>

double ClickStrength(bool held, int64_t nowNs, int64_t& lastHeldNs)
{
    if (held) {
        lastHeldNs = nowNs;
        return 1.0;
    }
    const int64_t since = nowNs - lastHeldNs;
    // A release 175 ms ago gives 0.5. The painter's initial lastHeldNs_ lies so far in the past
    // that no ring shows before the first click, yet at half of INT64_MIN it leaves the
    // subtraction room not to overflow.
    if (since < 0 || since >= kClickFadeNs)
        return 0.0;
    return 1.0 - double(since) / double(kClickFadeNs);
}

void OverlayPainter::draw(QImage& out, const Frame& frame, double scaleX, double scaleY, int64_t nowNs)
{
    drawPointer(out, frame, scaleX, scaleY, nowNs);
    drawWebcam(out);
}

void OverlayPainter::drawWebcam(QImage& out)
{
    if (!options_.camera || (options_.webcamVisible && !options_.webcamVisible->load()))
        return;
    // A camera that stopped delivering keeps showing its last picture.
    const std::shared_ptr<const CameraFrame> picture = options_.camera->latest();
    if (!picture || picture->width <= 0 || picture->height <= 0)
        return;
    const QRect r = WebcamRect(out.width(), out.height(), options_.camSize, options_.camPos);
    // The pixels are written as uint32_t, so the image must have 32 bits per pixel. The QPainter
    // of drawPointer has already ended by now.
    const PixelView target{reinterpret_cast<uint32_t*>(out.bits()), out.width(), out.height(),
                           int(out.bytesPerLine())};
    DrawWebcamCircle(target, r.x(), r.y(), r.width(), picture->view());
}

void OverlayPainter::drawPointer(QImage& out, const Frame& frame, double scaleX, double scaleY, int64_t nowNs)
{
    if (!options_.anyPointer() || !frame.pointerKnown)
        return;
    const QPointF at(frame.pointer.x() * scaleX, frame.pointer.y() * scaleY);
    // This runs before the early return below because it also records the moment of a held button;
    // skipping it would lose the start of the fade.
    const double strength = options_.highlightClicks
                                ? ClickStrength(frame.buttons & (Frame::kLeftButton | Frame::kRightButton), nowNs,
                                                lastHeldNs_)
                                : 0.0;
    const bool cursor = options_.drawCursor && frame.shape && frame.shape->width > 0 && frame.shape->height > 0;
    if (!options_.cursorHalo && strength <= 0 && !cursor)
        return;

    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    if (options_.cursorHalo) {
        // The radius stops shrinking at half scale, where 26 * 0.5 is 13, so the halo stays
        // visible in small outputs. The ring does the same at 9.
        const double r = scaleX < 0.5 ? 13.0 : 26.0 * scaleX;
        QRadialGradient g(at, r);
        g.setColorAt(0, QColor::fromRgba(0x6EFFE63C));
        g.setColorAt(1, QColor::fromRgba(0x19FFE63C));
        p.setBrush(g);
        p.setPen(QPen(QColor::fromRgba(0x5AFFC800), 1.5));
        p.drawEllipse(at, r, r);
    }
    if (strength > 0) {
        const double r = scaleX < 0.5 ? 9.0 : 18.0 * scaleX;
        p.setBrush(QColor(0xFF, 0xD6, 0x00, int(90 * strength)));
        p.setPen(QPen(QColor(0xFF, 0xA0, 0x00, int(220 * strength)), 3));
        p.drawEllipse(at, r, r);
    }
    if (cursor) {
        const PointerShape& s = *frame.shape;
        // The shape is converted only when its serial changes. The QImage built here merely
        // borrows the frame's pixels, so copy() is needed for the cursor to outlive this frame.
        if (s.serial != cursorSerial_ || cursor_.isNull()) {
            cursor_ = QImage(reinterpret_cast<const uchar*>(s.pixels.data()), s.width, s.height, s.width * 4,
                             QImage::Format_ARGB32_Premultiplied)
                          .copy();
            cursorSerial_ = s.serial;
        }
        // At its own size, its hot spot on the mapped point.
        p.drawImage(QPoint(qRound(at.x()) - s.hotspot.x(), qRound(at.y()) - s.hotspot.y()), cursor_);
    }
}
