#pragma once
// Decoding the first video stream of a file into NV12 or 32-bit BGRA pictures, through FFmpeg.
// What the trimmer's reader, the encoder check and tests build on. One thread uses a decoder at
// a time; each thread that needs frames opens its own.
#include "common/Status.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

struct VideoStreamInfo {
    int width = 0, height = 0;   // the picture as decoded (the coded size less any cropping)
    double fps = 0;              // 0 when the file does not say
    int64_t duration = 0;        // 100-ns units, 0 when unknown
    // The colour description the stream carries (pictures carry their own as well): any stated
    // matrix but BT.601 counts as BT.709; without one, 720 rows or more mean BT.709.
    bool matrixKnown = false, bt709 = false, fullRange = false;
    // The first sound stream, 0 when there is none.
    int audioRate = 0, audioChannels = 0;
    QString codec;
};

// One decoded picture; its planes stay valid until the next read(), seek() or the decoder's end.
struct DecodedPicture {
    int width = 0, height = 0;
    bool nv12 = true;
    // NV12: `luma` rows of `lumaPitch` bytes, then `chroma` rows (height / 2, rounded up) of U, V
    // pairs. BGRA: `luma` rows of 4-byte pixels; chroma null.
    const uint8_t* luma = nullptr;
    int lumaPitch = 0;
    const uint8_t* chroma = nullptr;
    int chromaPitch = 0;
    int64_t time = 0; // presentation time, 100-ns units from the start of the stream
    bool matrixKnown = false, bt709 = false, fullRange = false;
};

class VideoDecoder {
public:
    // Only a regular file is opened: a pipe, device or folder is refused at once (a pipe nobody
    // writes to would keep FFmpeg waiting for good). `interrupted`, when given, is asked while
    // FFmpeg waits on the file, during Open and every read(); true ends the wait with an error
    // (the caller is going away, or has waited long enough).
    static Result<std::unique_ptr<VideoDecoder>> Open(const QString& path, std::function<bool()> interrupted = {});
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    const VideoStreamInfo& info() const;
    // The next picture in presentation order: true with a picture, false at the end of the
    // stream, or an error. Packets that fail to decode are skipped.
    Result<bool> read(DecodedPicture& out);
    // Goes back to the key frame at or before `time` (100-ns units); 0 rewinds.
    Status seek(int64_t time);

    struct Impl;

private:
    explicit VideoDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

// A decoded picture as opaque 0xFFRRGGBB words, width × height, for checks and tests. NV12 is
// turned with the picture's own matrix.
void PictureToBgra(const DecodedPicture& picture, uint32_t* out);
