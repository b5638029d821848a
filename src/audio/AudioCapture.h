#pragma once
// The sound of a recording: the microphone (a server source) and/or the system sound (the monitor
// source of an output), each converted to 48 kHz stereo float, the microphone optionally through
// the noise gate, then mixed and handed on as interleaved 16-bit stereo 48 kHz blocks with a
// running frame counter.
//
// Timeline. Block positions are frames at 48 kHz since `origin` (the recording's start), pauses
// left out: a block starting at frame n belongs at n / 48000 s of recorded time, the same clock
// the video's frame times use, so a writer can pass (pcm, frames, startFrame) straight on. The
// feed keeps the timeline whole whatever the devices do: every 10 ms it hands on what is due by
// the monotonic clock; a source up to 200 ms behind is waited for, a source further behind (or
// one that has gone) is filled with silence, and a source more than 200 ms ahead (a device
// clock running fast) loses its oldest sound. Muted sources are read and dropped, never mixed.
//
// Threads. Three kinds:
//  - the caller's: start(), stop(), setPaused(), setMicMuted(), setSystemMuted(), clock() and
//    problems() may be called from any one thread (typically the recorder's worker); start()
//    blocks until the server answered (at most startTimeoutMs per step), so not from a UI thread.
//  - the sound library's own thread reads the devices and converts; it only appends to each
//    source's bounded queue (4 s; the oldest sound goes first when nobody drains it).
//  - the feed's own thread, which runs BlockSink and ProblemSink. They are never called
//    concurrently with themselves or each other, never before start() returned true and never
//    after stop() returned. The pcm pointer is valid only during the call. A sink may block
//    (the sources queue meanwhile, up to their bound) but must not call stop() (which joins the
//    feed's thread).
//
// Failures. A source that cannot be opened is left out (start() says why); if none opens, start()
// fails and nothing runs. A device removed while recording, or a server that stops, ends that
// source (or all of them) with a ProblemSink message; the blocks keep coming with silence in its
// place, so the recording goes on and its sound track stays continuous.
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

struct AudioCaptureOptions {
    bool mic = false;
    QString micId;              // a source name; empty: the server's default source
    bool noiseReduction = true; // the gate, for the microphone only
    bool system = false;
    QString systemId;           // an output (sink) name, recorded through its monitor; empty: the default output
    // Frame 0 of the timeline; unset: when start() is called.
    std::optional<std::chrono::steady_clock::time_point> origin;
    int startTimeoutMs = 3000;
};

// Interleaved left/right, `frames` stereo frames starting at timeline frame `startFrame`.
using AudioBlockSink = std::function<void(const int16_t* pcm, int frames, int64_t startFrame)>;
using AudioProblemSink = std::function<void(const QString& message)>;

struct AudioStartResult {
    bool micActive = false;
    bool systemActive = false;
    // For the user: empty, or why the microphone (or all sound) is missing. A system-sound device
    // that cannot be opened is not worth a message when the rest works: that is left to `detail`.
    QString message;
    QString detail; // every reason, for the recorder's log
    bool anyActive() const { return micActive || systemActive; }
};

// Frames handed on against the monotonic clock, to measure drift against the video.
struct AudioClock {
    std::chrono::steady_clock::time_point origin;
    std::optional<std::chrono::steady_clock::time_point> firstBlockAt; // when the first block was handed on
    std::chrono::steady_clock::time_point lastBlockAt;
    std::chrono::nanoseconds pausedTotal{0}; // the pauses before lastBlockAt
    int64_t framesDelivered = 0;             // = the next block's startFrame
    int64_t micSilenceFrames = 0;            // frames where the microphone had nothing (filled with silence)
    int64_t systemSilenceFrames = 0;
    int64_t micDroppedFrames = 0;            // frames dropped as too late (more than 200 ms ahead)
    int64_t systemDroppedFrames = 0;

    // Recorded time at the last block minus the time its frames cover, in seconds: how far the
    // sound lags the monotonic clock (positive) at the last hand-on.
    double lagSeconds() const;
};

class AudioCapture {
public:
    AudioCapture();
    ~AudioCapture(); // stops
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Opens the sources the options ask for and starts the feed when at least one opened; the sinks
    // are called from then on (`problems` is optional). Asking for neither source starts nothing.
    // One start per object.
    AudioStartResult start(const AudioCaptureOptions& options, AudioBlockSink blocks, AudioProblemSink problems = {});

    // Ends the feed and closes the sources; no sink runs after it returns. Idempotent.
    void stop();

    // While paused nothing is handed on and the time does not count; on resume the sound queued
    // meanwhile is dropped, so the timeline continues without a gap.
    void setPaused(bool paused);
    void setMicMuted(bool muted);
    void setSystemMuted(bool muted);

    AudioClock clock() const;
    QStringList problems() const; // every problem message so far

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
