#pragma once
// The recorder's two windows. Both are frameless, stay on top, never take the focus from the
// program being recorded, and are positioned in device pixels of the virtual screen.
#include <QRect>
#include <QWidget>

class Recorder;
enum class RecorderState;

// The border around the recorded area: 3-pixel strips just outside it (the window is shaped to
// the strips, so it covers nothing of the area and clicks pass through it). Dashed orange
// before recording, red while recording, blue while paused.
class OVRecFrame : public QWidget {
public:
    explicit OVRecFrame(const QRect& area, const QRect& virtualScreen);
    void setState(RecorderState s);
    RecorderState paintedState() const { return state_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool dashed() const;
    void updateShape();
    QRect area_;       // in window coordinates
    RecorderState state_;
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
