/*
 * Opens a video file through FFmpeg and hands out its pictures one at a time as NV12 or BGRA, with
 * times in 100 ns units from the stream's start. Open() checks the file, picks the video stream
 * and starts its decoder; read() then takes decoded frames, feeding packets when the decoder runs
 * dry. The pictures borrow their memory from one frame and one conversion buffer that are reused,
 * so each is valid only until the next read(). seek() moves the input and clears the decoder, and
 * reading goes on from there.
 */
#include "media/VideoDecoder.h"

#include "media/FfmpegApi.h"
#include "media/FfmpegDecode.h"
#include "media/Nv12.h"

#include "common/FileNames.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr AVRational k100ns{1, 10000000};

// Any stated matrix other than BT.601 is taken as BT.709; without one, HD sizes are BT.709.
bool IsBt709(bool known, AVColorSpace space, int height)
{
    if (!known)
        return height >= 720;
    return space != AVCOL_SPC_BT470BG && space != AVCOL_SPC_SMPTE170M;
}

} // namespace

struct VideoDecoder::Impl : FfmpegDecodeState {
    std::function<bool()> interrupted;
    static int Interrupted(void* self)
    {
        // FFmpeg gives up a blocking operation when this returns 1; with no function set it is
        // never interrupted.
        const auto& check = static_cast<const Impl*>(self)->interrupted;
        return check && check() ? 1 : 0;
    }

    int stream = -1;
    // In the stream's own time base; taken off in describe() and added back in seek().
    int64_t startPts = 0;
    // `draining`: the decoder was told that no more packets come. `ended`: it has no frames left,
    // so read() returns false until seek() resets both.
    bool draining = false, ended = false;
    VideoStreamInfo info;
    // Pictures that are not NV12 or BGRA already are turned into one of them here.
    std::vector<uint8_t> converted;

    QString error(const QString& what, int code) const
    {
        return QStringLiteral("%1 (%2)").arg(what, FfmpegErrorText(api, code));
    }

    void describe(DecodedPicture& out) const
    {
        // With a time base of 1/90000 and startPts 9000, timestamp 12000 gives 3000 ticks, or
        // 333333 units of 100 ns. A frame without a timestamp gets time 0.
        out.time = frame->best_effort_timestamp == AV_NOPTS_VALUE
                       ? 0
                       : api.av_rescale_q(frame->best_effort_timestamp - startPts,
                                          format->streams[stream]->time_base, k100ns);
        out.width = frame->width;
        out.height = frame->height;
        out.matrixKnown = frame->colorspace != AVCOL_SPC_UNSPECIFIED;
        out.bt709 = IsBt709(out.matrixKnown, frame->colorspace, frame->height);
        // YUVJ420P means full range by itself, even where the frame states no range.
        out.fullRange = frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P;
    }

    Status deliver(DecodedPicture& out)
    {
        describe(out);
        const int w = frame->width, h = frame->height;
        switch (frame->format) {
        case AV_PIX_FMT_NV12:
            out.nv12 = true;
            out.luma = frame->data[0];
            out.lumaPitch = frame->linesize[0];
            out.chroma = frame->data[1];
            out.chromaPitch = frame->linesize[1];
            return Status::Ok();
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUVJ420P: {
            // Interleave the two chroma planes; the luma plane is used where it lies.
            const int cw = (w + 1) / 2, ch = (h + 1) / 2;
            // Halves are rounded up so that an odd edge keeps its chroma: a 5×3 picture has 3×2
            // pairs, 6 bytes per row and 12 in all.
            converted.resize(size_t(cw) * 2 * ch);
            for (int y = 0; y < ch; ++y) {
                const uint8_t* u = frame->data[1] + ptrdiff_t(y) * frame->linesize[1];
                const uint8_t* v = frame->data[2] + ptrdiff_t(y) * frame->linesize[2];
                uint8_t* uv = converted.data() + size_t(y) * cw * 2;
                for (int x = 0; x < cw; ++x) {
                    uv[2 * x] = u[x];
                    uv[2 * x + 1] = v[x];
                }
            }
            out.nv12 = true;
            out.luma = frame->data[0];
            out.lumaPitch = frame->linesize[0];
            out.chroma = converted.data();
            out.chromaPitch = cw * 2;
            return Status::Ok();
        }
        case AV_PIX_FMT_BGRA:
        case AV_PIX_FMT_BGR0:
            out.nv12 = false;
            out.luma = frame->data[0];
            out.lumaPitch = frame->linesize[0];
            out.chroma = nullptr;
            out.chromaPitch = 0;
            return Status::Ok();
        default:
            return convert(out);
        }
    }

    // Any other layout: YUV-like ones to NV12, RGB-like ones to BGRA, through swscale.
    Status convert(DecodedPicture& out)
    {
        const int w = frame->width, h = frame->height;
        const AVPixFmtDescriptor* desc = api.av_pix_fmt_desc_get(AVPixelFormat(frame->format));
        if (!desc)
            return Status::Fail(QStringLiteral("The video uses an unknown picture format."));
        const bool rgb = desc->flags & AV_PIX_FMT_FLAG_RGB;
        const AVPixelFormat target = rgb ? AV_PIX_FMT_BGRA : AV_PIX_FMT_NV12;
        if (!prepareScaler(target))
            return Status::Fail(QStringLiteral("The video's picture format cannot be converted."));
        // NV12 needs an even pitch for whole U, V pairs: a 5×3 picture gets pitch 6 and 2 chroma
        // rows, so 18 + 12 = 30 bytes.
        const int pitch = rgb ? w * 4 : (w + 1) & ~1;
        const int chromaRows = (h + 1) / 2;
        converted.resize(size_t(pitch) * h + (rgb ? 0 : size_t(pitch) * chromaRows));
        // Taken after the resize, which may move the buffer.
        uint8_t* planes[4] = {converted.data(), rgb ? nullptr : converted.data() + size_t(pitch) * h};
        int pitches[4] = {pitch, rgb ? 0 : pitch};
        api.sws_scale(sws, frame->data, frame->linesize, 0, h, planes, pitches);
        out.nv12 = !rgb;
        out.luma = planes[0];
        out.lumaPitch = pitch;
        out.chroma = planes[1];
        out.chromaPitch = pitches[1];
        return Status::Ok();
    }
};

VideoDecoder::VideoDecoder(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
VideoDecoder::~VideoDecoder() = default;

const VideoStreamInfo& VideoDecoder::info() const { return d->info; }

Result<std::unique_ptr<VideoDecoder>> VideoDecoder::Open(const QString& path, std::function<bool()> interrupted)
{
    using R = Result<std::unique_ptr<VideoDecoder>>;
    const FfmpegApi& api = Ffmpeg();
    if (!api.available)
        return R::Fail(api.message);
    // Opened without waiting and checked before FFmpeg sees it; FFmpeg then opens this very file
    // through the descriptor, so nothing put in its place meanwhile is read instead.
    const int fd = ::open(FileNameBytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return R::Fail(QStringLiteral("The file couldn't be opened as a video (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
    struct stat fileStat {};
    if (fstat(fd, &fileStat) != 0 || !S_ISREG(fileStat.st_mode)) {
        ::close(fd);
        return R::Fail(QStringLiteral("The file couldn't be opened as a video (it is not a regular file)."));
    }
    // From here on an early return drops `impl`, whose base destructor frees whatever was set up
    // so far. The bare descriptor is not covered by that and is closed by hand.
    auto impl = std::make_unique<Impl>();
    Impl& m = *impl;
    m.interrupted = std::move(interrupted);
    m.format = api.avformat_alloc_context();
    if (!m.format) {
        ::close(fd);
        return R::Fail(QStringLiteral("Out of memory."));
    }
    // Set before opening so that the open itself can be interrupted. &m stays valid when `impl` is
    // moved into the decoder, as the object itself does not move.
    m.format->interrupt_callback = {&Impl::Interrupted, &m};
    const QByteArray name = "/proc/self/fd/" + QByteArray::number(fd);
    // On failure FFmpeg frees the context and sets m.format to null, so the destructor does not
    // close it again. On success it holds its own descriptor, so ours can be closed either way.
    int rc = api.avformat_open_input(&m.format, name.constData(), nullptr, nullptr);
    ::close(fd);
    if (rc < 0)
        return R::Fail(m.error(QStringLiteral("The file couldn't be opened as a video"), rc));
    if ((rc = api.avformat_find_stream_info(m.format, nullptr)) < 0)
        return R::Fail(m.error(QStringLiteral("The file holds no readable streams"), rc));
    const AVCodec* decoder = nullptr;
    m.stream = api.av_find_best_stream(m.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (m.stream < 0 || !decoder)
        return R::Fail(QStringLiteral("The file holds no video that can be decoded."));
    // Lets the demuxer drop the other streams' packets itself; read() still checks the index of
    // each packet it gets.
    for (unsigned i = 0; i < m.format->nb_streams; ++i)
        m.format->streams[i]->discard = int(i) == m.stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    AVStream* st = m.format->streams[m.stream];
    m.codec = api.avcodec_alloc_context3(decoder);
    m.packet = api.av_packet_alloc();
    m.frame = api.av_frame_alloc();
    if (!m.codec || !m.packet || !m.frame)
        return R::Fail(QStringLiteral("Out of memory."));
    if ((rc = api.avcodec_parameters_to_context(m.codec, st->codecpar)) < 0 ||
        (rc = api.avcodec_open2(m.codec, decoder, nullptr)) < 0)
        return R::Fail(m.error(QStringLiteral("The video decoder couldn't be started"), rc));
    m.startPts = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;

    VideoStreamInfo& info = m.info;
    info.width = st->codecpar->width;
    info.height = st->codecpar->height;
    // The average rate is preferred, with r_frame_rate as the fallback. 30000/1001 gives 29.97; a
    // zero numerator or denominator gives 0 instead of a division.
    const AVRational rate = st->avg_frame_rate.num && st->avg_frame_rate.den ? st->avg_frame_rate : st->r_frame_rate;
    info.fps = rate.num && rate.den ? double(rate.num) / rate.den : 0;
    // The stream's own length comes first, then the container's, which FFmpeg gives in
    // microseconds: 2000000 · 10 = 20000000 units, or 2 s.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        info.duration = api.av_rescale_q(st->duration, st->time_base, k100ns);
    else if (m.format->duration != AV_NOPTS_VALUE && m.format->duration > 0)
        info.duration = m.format->duration * 10;
    // These come from the stream's parameters; describe() decides again for each frame, so the two
    // can differ.
    info.matrixKnown = st->codecpar->color_space != AVCOL_SPC_UNSPECIFIED;
    info.bt709 = IsBt709(info.matrixKnown, st->codecpar->color_space, info.height);
    info.fullRange = st->codecpar->color_range == AVCOL_RANGE_JPEG;
    info.codec = QString::fromLatin1(decoder->name);
    const int audio = api.av_find_best_stream(m.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audio >= 0) {
        info.audioRate = m.format->streams[audio]->codecpar->sample_rate;
        info.audioChannels = m.format->streams[audio]->codecpar->ch_layout.nb_channels;
    }
    return R::Ok(std::unique_ptr<VideoDecoder>(new VideoDecoder(std::move(impl))));
}

// Gives true with a picture and false once the stream is used up. Frames are asked for before
// packets are fed because one packet can yield none or several; EAGAIN is the decoder's sign that
// it needs input.
Result<bool> VideoDecoder::read(DecodedPicture& out)
{
    Impl& m = *d;
    const FfmpegApi& api = m.api;
    while (!m.ended) {
        int rc = api.avcodec_receive_frame(m.codec, m.frame);
        if (rc == 0) {
            const Status st = m.deliver(out);
            if (!st)
                return Result<bool>::Fail(st.error);
            return Result<bool>::Ok(true);
        }
        if (rc == AVERROR_EOF) {
            m.ended = true;
            break;
        }
        if (rc != AVERROR(EAGAIN))
            return Result<bool>::Fail(m.error(QStringLiteral("The video couldn't be decoded"), rc));
        if (m.draining) {
            m.ended = true;
            break;
        }
        // Feed the next packet of the video stream (or the end of it).
        for (;;) {
            rc = api.av_read_frame(m.format, m.packet);
            if (rc < 0) {
                // Only an error of the input itself is reported; a demuxer error with pb->error
                // clear counts as the end of the file.
                if (rc != AVERROR_EOF && m.format->pb && m.format->pb->error)
                    return Result<bool>::Fail(m.error(QStringLiteral("The video file couldn't be read"), rc));
                // The end, or a file cut short: decode what there is.
                m.draining = true;
                // The null packet starts draining, so frames the decoder held back for reordering
                // still come out.
                api.avcodec_send_packet(m.codec, nullptr);
                break;
            }
            if (m.packet->stream_index != m.stream) {
                // The same packet is filled again by the next av_read_frame, so its data is
                // released first.
                api.av_packet_unref(m.packet);
                continue;
            }
            rc = api.avcodec_send_packet(m.codec, m.packet);
            api.av_packet_unref(m.packet);
            // A damaged packet is skipped; the decoder resynchronises at the next key frame.
            break;
        }
    }
    return Result<bool>::Ok(false);
}

Status VideoDecoder::seek(int64_t time)
{
    Impl& m = *d;
    const FfmpegApi& api = m.api;
    const AVStream* st = m.format->streams[m.stream];
    // The reverse of describe(): time 333333 at 1/90000 with startPts 9000 gives 3000 + 9000 =
    // 12000.
    const int64_t ts = api.av_rescale_q(time, k100ns, st->time_base) + m.startPts;
    // `ts` is also the upper limit, so the input is positioned at or before it, and read() may
    // first return pictures earlier than `time`.
    const int rc = api.avformat_seek_file(m.format, m.stream, INT64_MIN, ts, ts, AVSEEK_FLAG_BACKWARD);
    if (rc < 0)
        return Status::Fail(m.error(QStringLiteral("The video couldn't be positioned"), rc));
    // Drops frames and references from the old position and lets a drained decoder take packets
    // again. A failed seek returns before this, leaving both flags as they were.
    api.avcodec_flush_buffers(m.codec);
    m.draining = m.ended = false;
    return Status::Ok();
}

// `out` must hold width · height words, packed without padding between rows.
void PictureToBgra(const DecodedPicture& p, uint32_t* out)
{
    if (!p.nv12) {
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                uint32_t v;
                // memcpy reads the word at any alignment; the OR then makes it opaque, whatever
                // the fourth byte held.
                std::memcpy(&v, p.luma + ptrdiff_t(y) * p.lumaPitch + 4 * x, 4);
                out[size_t(y) * p.width + x] = v | 0xFF000000u;
            }
        return;
    }
    const YuvMatrix m = YuvMatrixFor(p.bt709, p.fullRange);
    // Two luma rows share one chroma row: rows 2 and 3 use chroma row 1. With height 5, the last
    // row uses chroma row 2 alone.
    for (int y = 0; y < p.height; ++y)
        Nv12RowToBgra(p.luma + ptrdiff_t(y) * p.lumaPitch, p.chroma + ptrdiff_t(y / 2) * p.chromaPitch, 0,
                      p.width, m, out + size_t(y) * p.width);
}
