#pragma once
// Reading video frames for the trimmer's preview, thumbnails and exports (and anything else that
// shows frames of a video file): open a file, describe the decoder's pictures with VideoFormat,
// and turn each picture into a 32-bit VideoImage with SampleToImage.
//
// A reader is used by one thread at a time; each thread that needs frames opens its own.
#include "common/Status.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class VideoDecoder;
struct OpenedVideo;

// What the decoder delivers.
struct VideoFormat {
    int width = 0, height = 0;   // coded frame size
    int stride = 0;              // bytes per row of the first plane; 0 unknown, negative bottom-up
    int visibleX = 0, visibleY = 0, visibleWidth = 0, visibleHeight = 0; // the picture to keep
    bool isNv12 = true;          // otherwise 32-bit BGRA ("RGB32")
    bool isBt709 = false;
    bool fullRange = false;
};

// A 32-bit picture: width × height BGRA words (0xAARRGGBB), row after row. Alpha is 255 for NV12
// sources and as delivered for RGB32 ones.
struct VideoImage {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// One decoded picture's bytes. Two-dimensional when `plane` is set: NV12 luma rows `pitch` bytes
// apart with the chroma rows at `chroma` (`chromaPitch` apart; null: right after height luma
// rows), or RGB32 rows `pitch` apart starting with the top row (a negative pitch walks upwards
// through memory). Otherwise a contiguous buffer of `length` bytes whose layout SampleToImage
// works out from the format.
struct VideoSample {
    const uint8_t* plane = nullptr;
    int pitch = 0;
    const uint8_t* chroma = nullptr;
    int chromaPitch = 0;
    const uint8_t* data = nullptr;
    size_t length = 0;
    int64_t time = 0; // 100-ns units
};

class VideoReader {
public:
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    // The format of the latest picture (it can change mid-stream; formatChanged() says so once).
    const VideoFormat& format() const { return format_; }
    bool formatChanged()
    {
        const bool changed = changed_;
        changed_ = false;
        return changed;
    }
    // The next picture: true with a sample (valid until the next call), false at the end.
    Result<bool> read(VideoSample& out);
    // Back to the key frame at or before `time` (100-ns units).
    Status seek(int64_t time);

private:
    friend Result<OpenedVideo> OpenVideo(const QString&, bool, double);
    explicit VideoReader(std::unique_ptr<VideoDecoder> decoder);
    std::unique_ptr<VideoDecoder> decoder_;
    VideoFormat format_;
    bool changed_ = false;
};

// The reader's current picture format.
inline const VideoFormat& ReadVideoFormat(const VideoReader& reader) { return reader.format(); }

struct OpenedVideo {
    std::unique_ptr<VideoReader> reader;
    int width = 0, height = 0; // the visible size
    int stride = 0;
    double fps = 0;            // the file's rate, else the caller's default
    int64_t duration = 0;      // 100-ns units
    int audioRate = 0, audioChannels = 0; // 0 unless asked for and 44.1 or 48 kHz, 1 or 2 channels
    VideoFormat format;
};

// Opens the first video stream of `path`, decodes its first picture to settle the format and
// rewinds. Fails for a file that cannot be opened or decoded.
Result<OpenedVideo> OpenVideo(const QString& path, bool withAudio, double defaultFps = 30);

// The visible part of a sample as a 32-bit image; false (the frame is skipped) when the format
// has no size or the buffer is too small for it.
bool SampleToImage(const VideoSample& sample, const VideoFormat& format, VideoImage& image);
