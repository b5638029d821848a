#pragma once
// The small window that shows on screen where the webcam circle will be in the recording, with
// the camera's newest picture in it. Click-through, never focused, above other windows; it
// belongs to the UI thread and only reads the camera (CameraCapture::latest is thread-safe).
#include <QImage>
#include <QWidget>

class CameraCapture;

class OVCamPreview : public QWidget {
public:
    // `camera` may be null or not yet delivering: the window then shows a dim disc where the
    // circle will be. It must outlive the window.
    explicit OVCamPreview(const CameraCapture* camera, QWidget* parent = nullptr);

    // Moves the window over the circle's place for a recording of `area` (screen pixels) at
    // `outputScale`, with the CamSize and CamPos settings.
    void place(const QRect& area, double outputScale, int camSize, int camPos);

    // While recording the circle can be hidden; the window is then unmapped (kept on screen with
    // nothing in it, it would show black over the recorded area where no compositor runs), and
    // comes back with the circle. show() and hide() keep working as the owner's wish.
    void setOverlayVisible(bool visible);
    void setVisible(bool visible) override;
    bool overlayVisible() const { return visible_; }

    // What the window shows: side × side, premultiplied alpha, transparent around the circle.
    const QImage& picture() const { return picture_; }

    // Repaints from the camera's newest picture (the window's 50 ms timer calls it).
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void timerEvent(QTimerEvent*) override;

private:
    const CameraCapture* camera_;
    bool visible_ = true;
    bool wanted_ = false; // shown as far as the owner is concerned
    QImage picture_;
    // What picture_ was made from, so that an unchanged camera costs nothing per tick.
    quint64 shownIndex_ = ~quint64(0);
    int shownState_ = -1;
};
