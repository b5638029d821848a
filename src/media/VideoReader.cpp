/*
 * Wraps a VideoDecoder so that its pictures reach callers as a VideoSample plus a VideoFormat, and
 * turns such samples into 32-bit images. OpenVideo() builds the reader, decodes one picture to
 * learn the format and rewinds; the caller then alternates read() and SampleToImage(). A sample
 * only points into the decoder's planes, so it has to be converted before the next read() or
 * seek(). The format lives in the reader and is updated by read(), so it must be fetched after the
 * read it belongs to.
 */
#include "media/VideoReader.h"

#include "media/Nv12.h"
#include "media/VideoDecoder.h"

#include <cstdlib>
#include <cstring>

namespace {

VideoFormat FormatOf(const DecodedPicture& p)
{
    VideoFormat f;
    f.width = p.width;
    f.height = p.height;
    f.stride = p.lumaPitch;
    f.visibleWidth = p.width; // the decoder has already applied the stream's cropping
    f.visibleHeight = p.height;
    f.isNv12 = p.nv12;
    f.isBt709 = p.bt709;
    f.fullRange = p.fullRange;
    return f;
}

// The stride is compared too, so a change of row padding alone counts as a new format.
bool SameFormat(const VideoFormat& a, const VideoFormat& b)
{
    return a.width == b.width && a.height == b.height && a.stride == b.stride && a.isNv12 == b.isNv12 &&
           a.isBt709 == b.isBt709 && a.fullRange == b.fullRange && a.visibleX == b.visibleX &&
           a.visibleY == b.visibleY && a.visibleWidth == b.visibleWidth && a.visibleHeight == b.visibleHeight;
}

bool Nv12ToImage(const VideoSample& s, const VideoFormat& f, VideoImage& image)
{
    const uint8_t* luma = nullptr;
    const uint8_t* chroma = nullptr;
    int pitch = 0, chromaPitch = 0;
    // Rounded up, because the last row of an odd height still has its own chroma row: 1081 rows
    // need 541.
    const size_t chromaRows = size_t(f.height + 1) / 2;
    if (s.plane && s.pitch >= f.width) {
        luma = s.plane;
        pitch = s.pitch;
        chroma = s.chroma ? s.chroma : s.plane + size_t(f.height) * pitch;
        chromaPitch = s.chroma ? s.chromaPitch : pitch;
    } else if (s.data) {
        const size_t h = size_t(f.height);
        // The buffer's length decides the pitch when the stated stride is missing or too large for
        // it. NV12 takes pitch × height × 3 / 2 bytes, so the pitch is 2 × length / (3 × height):
        // 3,317,760 bytes for 1920 × 1080 give 2048. Without an even division, rows count as
        // unpadded.
        if (f.stride > 0 && s.length >= h * size_t(f.stride) * 3 / 2)
            pitch = f.stride;
        else if ((2 * s.length) % (3 * h) == 0 && 2 * s.length / (3 * h) > size_t(f.width))
            pitch = int(2 * s.length / (3 * h));
        else
            pitch = f.width;
        // Whatever pitch was chosen, all luma and chroma rows must fit, or the loop below would
        // read past the buffer.
        if (s.length < size_t(pitch) * (h + chromaRows))
            return false;
        luma = s.data;
        chroma = s.data + h * pitch;
        chromaPitch = pitch;
    } else {
        return false;
    }
    const YuvMatrix m = YuvMatrixFor(f.isBt709, f.fullRange);
    for (int y = 0; y < image.height; ++y) {
        // Two picture rows share one chroma row, hence row / 2 for the chroma pointer below.
        const int row = f.visibleY + y;
        Nv12RowToBgra(luma + ptrdiff_t(row) * pitch, chroma + ptrdiff_t(row / 2) * chromaPitch, f.visibleX,
                      image.width, m, image.pixels.data() + size_t(y) * image.width);
    }
    return true;
}

bool Rgb32ToImage(const VideoSample& s, const VideoFormat& f, VideoImage& image)
{
    const int rowBytes = f.width * 4;
    const uint8_t* top = nullptr; // the top row
    ptrdiff_t step = 0;           // from one row to the next one down
    if (s.plane && std::abs(s.pitch) >= rowBytes) {
        top = s.plane;
        step = s.pitch;
    } else if (s.data) {
        const size_t h = size_t(f.height);
        ptrdiff_t pitch;
        // An evenly divisible buffer gives the row size directly: 8,294,400 bytes over 1080 rows
        // are 7680 each. The stride then supplies only the direction, its sign.
        if (s.length % h == 0 && s.length / h >= size_t(rowBytes)) {
            if (f.stride != 0 && size_t(std::abs(f.stride)) * h == s.length)
                pitch = f.stride;
            else
                pitch = ptrdiff_t(s.length / h) * (f.stride < 0 ? -1 : 1);
        } else {
            pitch = f.stride != 0 ? f.stride : rowBytes;
        }
        const size_t magnitude = size_t(std::abs(pitch));
        // The last row may end without its padding, so it is counted with its visible bytes only.
        if (magnitude < size_t(rowBytes) || s.length < magnitude * (h - 1) + size_t(rowBytes))
            return false;
        // Bottom-up rows: the top row is stored last.
        top = pitch < 0 ? s.data + (h - 1) * magnitude : s.data;
        step = pitch;
    } else {
        return false;
    }
    for (int y = 0; y < image.height; ++y)
        std::memcpy(image.pixels.data() + size_t(y) * image.width, top + (f.visibleY + y) * step + 4 * f.visibleX,
                    size_t(image.width) * 4);
    return true;
}

} // namespace

VideoReader::VideoReader(std::unique_ptr<VideoDecoder> decoder) : decoder_(std::move(decoder)) {}
VideoReader::~VideoReader() = default;

// At the end or on an error, `out` and the format stay as they were. A change of format remains
// flagged until formatChanged() is called, even over several reads.
Result<bool> VideoReader::read(VideoSample& out)
{
    DecodedPicture p;
    const Result<bool> got = decoder_->read(p);
    if (!got.ok() || !got.value)
        return got;
    const VideoFormat f = FormatOf(p);
    if (!SameFormat(f, format_)) {
        format_ = f;
        changed_ = true;
    }
    out = {};
    out.plane = p.luma;
    out.pitch = p.lumaPitch;
    out.chroma = p.chroma;
    out.chromaPitch = p.chromaPitch;
    out.time = p.time;
    return got;
}

Status VideoReader::seek(int64_t time) { return decoder_->seek(time); }

Result<OpenedVideo> OpenVideo(const QString& path, bool withAudio, double defaultFps)
{
    using R = Result<OpenedVideo>;
    auto decoder = VideoDecoder::Open(path);
    if (!decoder)
        return R::Fail(decoder.error);
    const VideoStreamInfo info = decoder.value->info();
    OpenedVideo v;
    v.reader.reset(new VideoReader(std::move(decoder.value)));
    // The first picture settles the format (the decoder knows its output only then).
    VideoSample first;
    Result<bool> got = Result<bool>::Ok(false);
    // An error or a picture ends the loop at once; only a read that reports the end without a
    // picture is tried again.
    for (int i = 0; i < 30; ++i) {
        got = v.reader->read(first);
        if (!got.ok() || got.value)
            break;
    }
    if (!got.ok())
        return R::Fail(got.error);
    if (!got.value)
        return R::Fail(QStringLiteral("The video holds no picture that can be decoded."));
    // Rewinding lets the caller's first read() start from the beginning again.
    const Status rewound = v.reader->seek(0);
    if (!rewound)
        return R::Fail(rewound.error);
    // The first read always differs from the empty initial format; clearing the flag here leaves
    // it for later changes only.
    v.reader->formatChanged();
    v.format = v.reader->format();
    v.width = v.format.visibleWidth;
    v.height = v.format.visibleHeight;
    v.stride = v.format.stride;
    v.fps = info.fps > 0 ? info.fps : defaultFps;
    v.duration = info.duration;
    if (withAudio && (info.audioRate == 44100 || info.audioRate == 48000) &&
        (info.audioChannels == 1 || info.audioChannels == 2)) {
        v.audioRate = info.audioRate;
        v.audioChannels = info.audioChannels;
    }
    return R::Ok(std::move(v));
}

// The visible rectangle must lie inside the coded frame, since the row loops index by it
// unchecked. The image is resized before the buffer is examined, so after false its pixels mean
// nothing.
bool SampleToImage(const VideoSample& sample, const VideoFormat& format, VideoImage& image)
{
    if (format.width <= 0 || format.height <= 0 || format.visibleWidth <= 0 || format.visibleHeight <= 0 ||
        format.visibleX < 0 || format.visibleY < 0 || format.visibleX + format.visibleWidth > format.width ||
        format.visibleY + format.visibleHeight > format.height)
        return false;
    image.width = format.visibleWidth;
    image.height = format.visibleHeight;
    image.pixels.resize(size_t(image.width) * image.height);
    return format.isNv12 ? Nv12ToImage(sample, format, image) : Rgb32ToImage(sample, format, image);
}
