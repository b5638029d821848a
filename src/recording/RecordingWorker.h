#pragma once
// The thread body of a recording: grab the area at the frame rate, draw the overlays, and write
// an MP4 (with the sound of an AudioFeed) or collect frames for a GIF, until told to stop.
//
// Timing. Frames are timed by a monotonic clock (RecordingClock): frame slots lie 1/fps apart on
// the recording clock (pauses excluded), a frame is grabbed when its slot has come, and when
// grabbing ran late, the slots that went by are skipped and counted as dropped; timestamps stay
// true to the clock. An MP4 frame is converted to NV12 right after its grab and encoded on a
// second thread, through a queue of reused pictures (RecordingQueuePictures): an encoder that
// falls behind for a while delays frames but loses none; while every picture is in use, slots go
// without a frame, counted as dropped too. The worker never waits for the UI thread: it shares
// only the atomics of RecordingControl with it.
#include "recording/AudioFeed.h"
#include "recording/RecordingOverlays.h"

#include <QSize>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

class FrameSource;

// Flags shared between the recorder (UI thread) and its worker.
struct RecordingControl {
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> discard{false};
    std::atomic<bool> saving{false};            // set by the worker once it finishes the file
    std::atomic<double> elapsedSeconds{0};      // recorded time without pauses, for the bar
    // The recording clock's reading (RecordingClock::nowNs) where the file's timeline begins, set
    // by the worker before its first grab: a frame at time t in the file was grabbed at
    // originNs + t (plus the pauses before it). Lets a caller relate the file to other events.
    std::atomic<int64_t> originNs{0};
    std::atomic<int64_t> framesWritten{0};
    std::atomic<int64_t> framesDropped{0};
    std::atomic<bool> micActive{false};         // set by the worker once the sound has started
    std::atomic<bool> systemAudioActive{false};
    std::atomic<bool> webcamVisible{true};      // the camera button while recording: the circle is drawn
};

// Where the worker reads time and how it sleeps. Nanoseconds on a monotonic clock.
class RecordingClock {
public:
    virtual ~RecordingClock() = default;
    virtual int64_t nowNs() = 0;
    // Returns at `ns` or earlier (when the recording is being stopped).
    virtual void sleepUntilNs(int64_t ns) = 0;
};
// std::chrono::steady_clock, sleeping through the source's waitUntil (so stopping the source
// wakes it).
std::unique_ptr<RecordingClock> MakeSteadyRecordingClock(FrameSource& source);

// The frame slots of a recording and the frames dropped between them.
class FramePacer {
public:
    explicit FramePacer(int fps);
    // When the next frame is due, on the recording clock.
    int64_t nextNs() const;
    bool due(int64_t elapsedNs) const { return nextNs() <= elapsedNs; }
    // A frame was taken for the current slot at `elapsedNs`; slots that already went by are
    // skipped (never caught up) and counted.
    void taken(int64_t elapsedNs);
    int64_t dropped() const { return dropped_; }
    int64_t slotNs(int64_t slot) const;

private:
    int fps_;
    int64_t next_ = 0; // slot index
    int64_t dropped_ = 0;
};

struct RecordingJob {
    QString path;                 // the file to write
    // Where the file goes when its folder was removed during the recording and cannot be made
    // again (the recorder gives its data folder); empty: nowhere else.
    QString fallbackFolder;
    bool isGif = false;
    int fps = 30;
    QSize area;                   // of the frame source
    OverlayOptions overlays;
    AudioFeedOptions audio;       // MP4 only; used when `audioFeed` is given
    bool tryHardware = true;      // MP4: the VA-API encoder when it passes its test
    // MP4: encode on a second thread, so grabs keep their slots while a frame is encoded. Off,
    // everything runs one after another on the calling thread.
    bool encoderThread = true;
};

struct RecordingOutcome {
    bool ok = false;       // a file was written and may be announced
    QString path;          // where it is: the job's path, or where it was put when that went away
    QString message;       // a warning with success, the reason with failure (may be empty)
    int64_t frames = 0;
    int64_t dropped = 0;
    double seconds = 0;    // recorded time without pauses
};

// How many NV12 pictures of `outputSize` an MP4 recording may have waiting for its encoder (and
// being encoded): as many as fit in 96 MiB, 4 to 30 (30 at 1920 × 1080: half a second at 60 fps).
int RecordingQueuePictures(QSize outputSize);

// Output sizes: MP4 fits 3840 × 2160, even sides of at least 16 (media's RecordingFrameSize);
// GIF fits 1280 on its longer side, at least 2 each.
QSize Mp4OutputSize(QSize area);
QSize GifOutputSize(QSize area);
// The delay of each GIF frame in hundredths of a second from the grab times (seconds) and the
// end of the recording: at least 2 each.
std::vector<int32_t> GifDelays(const std::vector<double>& times, double end);
// Bytes of frames a GIF recording keeps before it stops by itself: 1200 MiB. Frames stay
// uncompressed until the end, so this bounds the recording's memory (about 34 seconds of a
// 1280 × 720 GIF at 10 frames a second).
constexpr int64_t kGifMemoryLimit = int64_t(1200) << 20;
static_assert(kGifMemoryLimit == 1258291200);

// Runs until control.stopRequested (or a failure), then finishes the file by the reporting
// rule: discarded or failed recordings leave no file behind; a successful one is complete.
// A full disk stops the recording and keeps what was written, with a message. A file whose
// folder was removed during the recording (or that was removed itself) is still saved: in its
// folder made again, else in the job's fallback folder, under a free name; the message says
// where. The sound feed's problems() join the message.
RecordingOutcome RunRecording(const RecordingJob& job, FrameSource& source, RecordingClock& clock,
                              RecordingControl& control, AudioFeed* audio);
