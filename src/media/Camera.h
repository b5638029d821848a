#pragma once
// The webcam: V4L2 capture devices opened through libavdevice, decoded and converted to 32-bit
// BGRA on a thread of their own, of which only the newest picture is kept.
//
// Threads
// - open() and close() (and the destructor) are called by the owner, as a rule the UI thread.
//   open() starts the camera thread and waits for its first report: when it returns true the
//   camera delivers; when it returns false the thread has already been joined and errorText()
//   says why.
// - latest() may be called from any thread at any time (the recording worker once per frame,
//   the preview's timer): it hands out the newest picture under a mutex that is held only to
//   copy one shared pointer. A picture handed out is never changed afterwards; the camera
//   thread writes each new picture into a buffer nobody else holds.
// - running(), ended() and frameCount() are atomics, readable from any thread.
// - The camera thread never touches windows, settings or the caller's state.
//
// A camera that stops delivering while open (unplugged, a read error, the end of a test
// stream) ends its thread by itself: ended() becomes true with endText() saying why, and
// latest() keeps answering with the last picture it delivered until close().
#include "common/Status.h"
#include "media/WebcamOverlay.h"

#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct CameraInfo {
    QString name; // what the device calls itself ("Camera" when it says nothing)
    QString id;   // the device path, as stored in CamId
};

// The video capture devices (/dev/video*, read with VIDIOC_QUERYCAP: those with single-planar
// capture, so metadata and output nodes of the same camera are left out), in device number
// order. Empty when the webcam's FFmpeg libraries are missing, as the camera could not be
// opened anyway. `devDir` is for tests.
std::vector<CameraInfo> ListCameras(const QString& devDir = QStringLiteral("/dev"));

// The device a CamId opens: the one with that path, else (empty or no longer present) the
// first; null when there is none.
const CameraInfo* ChooseCamera(const std::vector<CameraInfo>& devices, const QString& deviceId);

// What the webcam shows when libavdevice or the rest of FFmpeg is missing.
QString WebcamFfmpegMissingMessage();

// A CamId of this form opens FFmpeg's generated test picture instead of a device, with the
// rest as the lavfi source ("lavfi:testsrc2", "lavfi:testsrc2=duration=1"); the size and
// rate of the options are appended when the source does not name its own.
inline constexpr char kSyntheticCameraPrefix[] = "lavfi:";

struct CameraOptions {
    QString deviceId; // device path; empty, or a path no longer present: the first camera
    // What the overlay needs: the device is asked for this size and rate and gives what it
    // has nearest (drivers pick their own nearest size).
    int width = 640, height = 480, fps = 30;
    // The devices to choose from; unset: ListCameras(). Tests set it to reach the device paths.
    std::optional<std::vector<CameraInfo>> devices;
};

// One converted picture: width × height opaque words 0xFFRRGGBB, rows packed.
struct CameraFrame {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint64_t index = 0; // 0 for the first picture of an open()

    ConstPixelView view() const { return {pixels.data(), width, height, width * 4}; }
};

// The capture size to ask a camera for when its circle is `diameter` output pixels wide: the
// smallest common 4:3 or 16:9 size whose shorter side covers the diameter (640 × 480 up to
// 480, 1280 × 720 up to 720, else 1920 × 1080), so the picture is never enlarged more than it
// must be nor decoded larger than it is shown.
QSize CameraSizeFor(int diameter);

class CameraCapture {
public:
    CameraCapture();
    ~CameraCapture(); // close()
    CameraCapture(const CameraCapture&) = delete;
    CameraCapture& operator=(const CameraCapture&) = delete;

    // Opens the camera and starts its thread; true once the first picture format is known and
    // the device delivers. Closes a camera opened before.
    bool open(const CameraOptions& options);
    // Stops and joins the thread, then forgets the pictures and the state. Safe to repeat.
    void close();

    bool running() const { return runningFlag.load(); } // opened, until close()
    bool ended() const { return endedFlag.load(); }     // the thread stopped by itself
    QString errorText() const;                          // why the last open() failed
    QString endText() const;                            // why the camera stopped delivering
    QString deviceId() const;                           // the device (or source) actually opened
    uint64_t frameCount() const { return frames.load(); }

    // The newest picture, or null before the first one.
    std::shared_ptr<const CameraFrame> latest() const;

    struct Worker;

private:
    std::atomic<bool> runningFlag{false}, endedFlag{false}, keepGoing{false};
    std::atomic<uint64_t> frames{0};
    mutable std::mutex lock; // guards newest, error, endMessage, openedId
    std::shared_ptr<const CameraFrame> newest;
    QString error, endMessage, openedId;
    std::thread thread;

    friend struct Worker;
};
