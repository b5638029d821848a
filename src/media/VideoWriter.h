#pragma once
// MP4 files with H.264 video and AAC sound, fed with 32-bit screen frames and 16-bit PCM.
//
// While recording, the file is a fragmented MP4: its header comes first and every second of
// video (one group of pictures) is appended as a self-contained fragment, so a crash, kill -9 or
// power cut leaves a file that plays up to its last complete fragment. finish() turns it into an
// ordinary MP4 with the index at the front (written beside it, then renamed over it); when that
// cannot be done, for example on a full disk, the fragmented file is kept as it is.
//
// Video: libx264, or h264_vaapi when `hardware` is asked for and a render node works;
// bit rate width × height × fps × 0.14 within 2–24 Mbit/s, a key frame every second, BT.709
// primaries, transfer and matrix, limited range. Frames are converted to NV12 in one reused
// buffer. Sound: FFmpeg's AAC encoder at 192 kbit/s.
//
// One thread uses a writer at a time.
#include "common/Status.h"
#include "media/Nv12.h"

#include <QString>
#include <cstdint>
#include <memory>

struct VideoWriterOptions {
    int width = 0, height = 0; // even, at least 2
    int fps = 30;              // 1–240
    bool hardware = false;     // try the VA-API encoder; software when it cannot be opened
    bool withAudio = false;
    int sampleRate = 48000;    // 44100 when asked for, else 48000
    int channels = 2;          // 1 when asked for, else 2
};

// Bits per second for a frame size and rate.
int64_t VideoBitRate(int width, int height, int fps);

// The frame size a recording of an area is written at: scaled down (never up) to fit within
// 3840 × 2160, then each side made even and at least 16.
struct FrameSize {
    int width = 0, height = 0;
    bool operator==(const FrameSize&) const = default;
};
FrameSize RecordingFrameSize(int areaWidth, int areaHeight);

struct FinishedVideo {
    QString path;
    int64_t bytes = 0;
    int64_t videoFrames = 0;
    bool indexAtFront = false; // false: kept as recorded (fragmented), still playable
    QString warning;           // set when the file was kept as recorded, saying why
};

// Texts the writer's errors use, for callers that tell the cases apart.
QString DiskFullMessage();

// An NV12 picture (BT.709, limited range) of a writer's size. The encoder may still hold the last
// picture written from it for a moment: planes() makes it safe to write again first.
class VideoPicture {
public:
    ~VideoPicture();
    VideoPicture(const VideoPicture&) = delete;
    VideoPicture& operator=(const VideoPicture&) = delete;
    // Empty planes when no memory could be had.
    Nv12Planes planes();

private:
    friend class VideoWriter;
    VideoPicture() = default;
    struct AVFrame* frame_ = nullptr;
};

class VideoWriter {
public:
    // Deletes any file at `path`, then opens the encoders and starts the file. A sound stream
    // that cannot be set up only leaves hasAudio() false. On failure nothing is left at `path`.
    static Result<std::unique_ptr<VideoWriter>> Create(const QString& path, const VideoWriterOptions& options);
    // Without finish(), the file is closed as it stands: the fragments written so far stay.
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    const QString& path() const;
    const VideoWriterOptions& options() const; // as opened: hardware and withAudio say what works
    bool hasAudio() const;
    bool hardware() const;
    int64_t frameDuration() const; // 10,000,000 / fps, in 100-ns units
    int64_t videoFrames() const;   // frames handed to the encoder so far
    // How long the last frame written spent being converted to NV12 (0 for writePicture), and
    // being encoded and written, in nanoseconds (for tracing a recording's costs).
    struct FrameCost {
        int64_t convertNs = 0, encodeNs = 0;
    };
    FrameCost lastFrameCost() const;

    // `bgra`: width × height pixels, rows `strideBytes` apart, bytes B, G, R, A (alpha ignored).
    // `time` in 100-ns units from the start; a time not after the previous frame's is moved just
    // behind it. After the first failure (a full disk, a broken encoder) every call fails again.
    Status writeVideoFrame(const uint8_t* bgra, int strideBytes, int64_t time);
    // A picture in the encoder's own format, for converting a frame on another thread than the
    // writer's: made (any thread, null when out of memory), filled through planes() (BgraToNv12),
    // then written with writePicture (the writer's thread) without another copy, and reused.
    std::unique_ptr<VideoPicture> newPicture() const;
    // As writeVideoFrame, with the picture already converted.
    Status writePicture(VideoPicture& picture, int64_t time);
    // Interleaved 16-bit PCM at the writer's rate and channel count; `startFrame` counts sample
    // frames from the start. A gap before it is filled with silence, an overlap is dropped.
    // Ignored (success) without a sound stream.
    Status writeAudio(const int16_t* pcm, int frames, int64_t startFrame);

    // Drains the encoders and closes the file. Fails, deleting the file, when no video frame
    // reached it; a file that plays is never deleted. Call once.
    Result<FinishedVideo> finish();

    struct Impl;

private:
    explicit VideoWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

// Whether the hardware encoder can be trusted for this size: a picture of colour bars over a
// grey ramp is encoded eight times, read back and compared. Without a working render node the
// answer is false at once. Tested once per size in the process.
bool HardwareEncoderWorks(int width, int height, int fps);
// The same test, uncached, with the encoder chosen by `hardware`.
bool EncoderRoundTripWorks(int width, int height, int fps, bool hardware);
// The first render node that opens (/dev/dri/renderD128 …), or empty.
QString RenderNode();
