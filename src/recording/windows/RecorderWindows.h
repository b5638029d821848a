#pragma once
// The recorder's two windows. Both are frameless, stay on top, never take the focus from the
// program being recorded, and are positioned in device pixels of the virtual screen.
#include <QRect>
#include <QRegion>
#include <QWidget>

class Recorder;
enum class RecorderState;

// The border around the recorded area: 3-pixel strips just outside it, within the virtual
// screen. The window is shaped to the strips (XShape on X11), so it covers nothing of the area
// and clicks pass through it, with or without a compositor. Dashed orange before recording, red
// while recording, blue while paused. Where no strip is left (an area reaching the screen's edge
// on every side) the window stays unmapped whatever show() asks: an empty shape means no shape
// at all to the toolkit, and an unshaped window would paint over the whole area.
class OVRecFrame : public QWidget {
public:
    explicit OVRecFrame(const QRect& area, const QRect& virtualScreen);
    void setState(RecorderState s);
    RecorderState paintedState() const { return state_; }
    // The window's shape in window coordinates; empty when there is no border to show.
    const QRegion& shape() const { return shape_; }
    void setVisible(bool visible) override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool dashed() const;
    void updateShape();
    QRect area_;       // in window coordinates
    RecorderState state_;
    QRegion shape_;
    bool wanted_ = false; // shown as far as the recorder is concerned
};

// The control bar: record, pause/resume, stop, close/discard, microphone, speaker and camera,
// the elapsed time and a hint. Dragged by its background.
class OVRecBar : public QWidget {
public:
    explicit OVRecBar(Recorder* recorder, double ui);
    double ui() const { return ui_; }
    bool buttonEnabled(int i) const;
    bool buttonOn(int i) const;   // toggles 4-6
    // Runs the button's action as a click would (nothing when disabled).
    void press(int i);
    QString hintText() const;
    QString timeText() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void paintIcon(class QPainter& p, int i, const QRectF& r, bool enabled);
    Recorder* recorder_;
    double ui_;
    int hovered_ = -1;
    int pressed_ = -1;
    QPoint dragFrom_;
    bool dragging_ = false;
};
