#pragma once
// What a recording draws onto each frame after grabbing it: a halo around the cursor, a ring
// where a mouse button is held (fading for 350 ms after the release), the cursor itself, and
// last, over all of them, the webcam circle.
#include <QImage>
#include <QPoint>
#include <atomic>
#include <cstdint>

struct Frame;
class CameraCapture;

struct OverlayOptions {
    bool drawCursor = true;
    bool highlightClicks = true;
    bool cursorHalo = false;
    // The webcam circle: the camera's newest picture (taken as it is, never waited for) at the
    // place WebcamRect gives for camSize and camPos, while `webcamVisible` is set (null: always).
    // The camera and the flag belong to the recorder and outlive the recording.
    const CameraCapture* camera = nullptr;
    const std::atomic<bool>* webcamVisible = nullptr;
    int camSize = 22, camPos = 0;
    bool anyPointer() const { return drawCursor || highlightClicks || cursorHalo; }
};

// How strongly a click is shown: 1 while a button is held, then falling linearly to 0 over
// 350 ms after it was last seen held. `lastHeldNs` carries the moment between frames.
double ClickStrength(bool held, int64_t nowNs, int64_t& lastHeldNs);
constexpr int64_t kClickFadeNs = 350'000'000;

class OverlayPainter {
public:
    explicit OverlayPainter(const OverlayOptions& options) : options_(options) {}
    // Draws into `out` (the frame, already scaled to the output size) what the options ask for;
    // the frame's pointer is in area pixels and maps to (x · scaleX, y · scaleY).
    void draw(QImage& out, const Frame& frame, double scaleX, double scaleY, int64_t nowNs);

private:
    void drawPointer(QImage& out, const Frame& frame, double scaleX, double scaleY, int64_t nowNs);
    void drawWebcam(QImage& out);
    OverlayOptions options_;
    int64_t lastHeldNs_ = INT64_MIN / 2;
    QImage cursor_;
    uint64_t cursorSerial_ = ~uint64_t(0);
};
