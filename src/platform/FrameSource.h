#pragma once
// Repeated copies of one area of the screen into reused buffers: what a recording reads, frame
// after frame. Made by ScreenPlatform::openFrameSource.
//
// Threads
// - Open the source on the thread that owns the platform (the UI thread). Opening connects to the
//   display (the X11 source has a connection of its own), sizes and attaches the buffers, and
//   reports what cannot work (an area too large, a pointer the platform cannot see).
// - Then one thread grabs: grab() and waitUntil() are called from one thread at a time, as a
//   rule the recording's capture worker. They never touch the platform or its connection, so
//   grabbing neither waits for the UI thread nor holds it up.
// - stop() and stopped() may be called from any thread at any time (an atomic flag; stop() also
//   wakes a waitUntil()). A grab already under way finishes its frame; every later grab fails
//   and every later waitUntil() returns false at once.
// - Destroy the source once the grabbing thread has stopped using it (after joining it); the
//   destroying thread does not matter.
//
// Memory
// The source owns `buffers` frame buffers. Frame n is written into buffer n % buffers, and its
// pixels stay as they are until the grab of frame n + buffers begins: a consumer that keeps a
// frame longer copies it. The buffers are allocated when the source is opened and first touched
// by the first grab; no pixel buffer is allocated per frame after that. On X11 with shared memory
// the buffers lie in the segment the server writes into, so an area wholly on the monitors
// arrives in its buffer without a copy (without shared memory each frame first arrives in a reply
// of its own, as the protocol hands it out, and is copied into its buffer).
#include "common/Status.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

enum class FrameCursor {
    Hidden,    // the pointer is neither drawn nor reported
    Drawn,     // drawn into the frame; its position is reported too
    Reported,  // left out of the pixels; its position and picture come with each frame
};

struct FrameSourceOptions {
    // Device pixels of the virtual screen. Parts off every monitor (off the screen, or in a gap
    // between monitors of different sizes) come out opaque black.
    QRect area;
    FrameCursor cursor = FrameCursor::Hidden;
    int buffers = 2; // 1 to kMaxBuffers
    static constexpr int kMaxBuffers = 8;
    // Whether each pixel's top byte is made 0xFF. A consumer that ignores it (a video encoder
    // reading RGB) turns this off and saves a pass over every frame where the screen's picture
    // arrives in its buffer directly; the byte then holds whatever the screen's pixels had there.
    bool opaque = true;
};

// The pointer's picture as the window system hands it out.
struct PointerShape {
    int width = 0, height = 0;
    QPoint hotspot;                // inside the picture
    std::vector<uint32_t> pixels;  // premultiplied 0xAARRGGBB, width × height, row by row
    quint64 serial = 0;            // changes when the picture changes
};

struct Frame {
    // width × height opaque 0xFFRRGGBB words, rows strideBytes apart (with options().opaque off,
    // 0x??RRGGBB). Writable: a consumer may draw into its frame (click marks, for example) before
    // passing it on.
    uint32_t* pixels = nullptr;
    int width = 0, height = 0;
    int strideBytes = 0;
    int buffer = 0;      // which buffer holds it
    quint64 index = 0;   // 0 for the first frame of the source
    // std::chrono::steady_clock time since its epoch, in nanoseconds, taken when the copy had
    // arrived: the screen showed this picture at that moment or a little before.
    qint64 timeNs = 0;

    // With FrameCursor::Drawn and ::Reported: whether the pointer position could be read, and
    // the hotspot's position relative to the area's top-left (it may lie outside the area).
    bool pointerKnown = false;
    QPoint pointer;
    // With FrameCursor::Reported: the pointer's picture, owned by the source and valid as long
    // as this frame's pixels; compare its serial to notice a change. Null otherwise.
    const PointerShape* shape = nullptr;
    // With FrameCursor::Drawn and ::Reported: the pointer buttons held when the frame was copied
    // (kLeftButton, kRightButton), read with the pointer's position. A press and release that
    // both fall between two grabs is not seen.
    unsigned buttons = 0;
    static constexpr unsigned kLeftButton = 1, kRightButton = 2;
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    const FrameSourceOptions& options() const { return options_; }

    // Copies the area now into the next buffer. Fails once stopped (stopped() tells that apart
    // from a real failure, such as a lost connection to the display). Grabbing thread only.
    Status grab(Frame& out);

    // Sleeps until `deadline`: true when it came, false when the source was stopped first (at
    // once if it already was). For pacing the grabs; grabbing thread only.
    bool waitUntil(std::chrono::steady_clock::time_point deadline);

    // Any thread.
    void stop();
    bool stopped() const { return stopped_.load(std::memory_order_acquire); }

protected:
    explicit FrameSource(const FrameSourceOptions& options) : options_(options) {}
    // Fills out's pixels, size, pointer and shape for frame `index` in buffer `buffer`.
    virtual Status grabInto(Frame& out, int buffer) = 0;

private:
    const FrameSourceOptions options_;
    quint64 next_ = 0;
    std::atomic<bool> stopped_{false};
    std::mutex waitMutex_;
    std::condition_variable wake_;
};

// The checks every platform makes when opening a source: an error text, empty when the options
// can be served. `pointerInGrabs` says whether the platform can see the pointer.
QString FrameSourceOptionsError(const FrameSourceOptions& options, bool pointerInGrabs);
