/*
 * Encodes pictures and 16-bit sound into an MP4 through FFmpeg, and checks whether an encoder
 * gives back what it was fed. Create() opens the encoders and writes a header; pictures go through
 * Impl::encode() and sound through a queue into Impl::encodeAudio(), and both hand packets to
 * Drain(), which writes them to the file. The file is fragmented while recording, so that what
 * reached the disk stays playable. finish() flushes the encoders, closes the file and rewrites it
 * with the index in front. The first write error is stored and repeated by every later write.
 */
#include "media/VideoWriter.h"

#include "media/FfmpegApi.h"
#include "media/Nv12.h"
#include "media/VideoDecoder.h"

#include "common/TempFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <map>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The unit of all times that callers pass in.
constexpr AVRational k100ns{1, 10000000};
// Video timestamps are kept in 1/90000 s: exact for the usual rates and fine enough for frames
// timed by the wall clock.
constexpr AVRational kVideoTimeBase{1, 90000};
constexpr int64_t kAudioBitRate = 192000; // 24,000 bytes per second

// A used-up quota and the file size limit count as a full disk as well, so they lead to the same
// message.
bool IsDiskFull(int code)
{
    return code == AVERROR(ENOSPC) || code == AVERROR(EDQUOT) || code == AVERROR(EFBIG);
}

QString WriteErrorText(const FfmpegApi& api, int code)
{
    if (IsDiskFull(code))
        return DiskFullMessage();
    return QStringLiteral("The video file couldn't be written (%1).").arg(FfmpegErrorText(api, code));
}

// Writes every packet the encoder has ready. AVERROR(EAGAIN) and the end of the stream are
// the normal ways out; any other result is the caller's error.
int Drain(const FfmpegApi& api, AVCodecContext* enc, AVFormatContext* fmt, AVStream* st, AVPacket* pkt)
{
    for (;;) {
        int rc = api.avcodec_receive_packet(enc, pkt);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return 0;
        if (rc < 0)
            return rc;
        // The muxer may pick its own time base when the header is written, so packets are
        // converted from the encoder's units to the stream's only here.
        api.av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
        pkt->stream_index = st->index;
        rc = api.av_interleaved_write_frame(fmt, pkt); // takes the packet's data
        if (rc < 0)
            return rc;
        // Buffered output can fail without the write call reporting it; the I/O context remembers
        // the error, and it is picked up here after each packet.
        if (fmt->pb && fmt->pb->error < 0)
            return fmt->pb->error;
    }
}

// Copies the streams of `from` into an ordinary MP4 at `to` with the index in front.
// `audioDelay` sample frames are taken off the start of the sound stream's timestamps (the
// encoder's priming, which the fragments had to carry as ordinary time).
Status RemuxWithIndexInFront(const FfmpegApi& api, const QString& from, const QString& to, int audioDelay)
{
    AVFormatContext* in = nullptr;
    AVFormatContext* out = nullptr;
    AVPacket* pkt = api.av_packet_alloc();
    AVDictionary* opts = nullptr;
    // The one way out of this function, for success and failure alike: it frees whatever has been
    // created so far. The output must be closed before its context is freed, because freeing the
    // context does not close the file.
    auto done = [&](Status s) {
        if (pkt)
            api.av_packet_free(&pkt);
        if (in)
            api.avformat_close_input(&in);
        if (out) {
            if (out->pb)
                api.avio_closep(&out->pb);
            api.avformat_free_context(out);
        }
        api.av_dict_free(&opts);
        return s;
    };
    auto fail = [&](const char* what, int rc) {
        return done(Status::Fail(IsDiskFull(rc) ? DiskFullMessage()
                                                : QStringLiteral("%1 (%2)").arg(QLatin1String(what),
                                                                                FfmpegErrorText(api, rc))));
    };
    const QByteArray inName = QFile::encodeName(from), outName = QFile::encodeName(to);
    int rc = pkt ? 0 : AVERROR(ENOMEM);
    // Chained so that `rc` keeps the code of the first step that failed; a missing packet skips
    // the rest.
    if (rc < 0 || (rc = api.avformat_open_input(&in, inName.constData(), nullptr, nullptr)) < 0 ||
        (rc = api.avformat_find_stream_info(in, nullptr)) < 0)
        return fail("the recording couldn't be read back", rc);
    if ((rc = api.avformat_alloc_output_context2(&out, nullptr, "mp4", outName.constData())) < 0)
        return fail("no MP4 writer", rc);
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream* st = api.avformat_new_stream(out, nullptr);
        if (!st)
            return fail("out of memory", AVERROR(ENOMEM));
        if ((rc = api.avcodec_parameters_copy(st->codecpar, in->streams[i]->codecpar)) < 0)
            return fail("stream copy", rc);
        // The tag belongs to the source container; zero lets the MP4 muxer choose a fitting one.
        st->codecpar->codec_tag = 0;
        st->time_base = in->streams[i]->time_base;
        st->avg_frame_rate = in->streams[i]->avg_frame_rate;
    }
    if ((rc = api.avio_open(&out->pb, outName.constData(), AVIO_FLAG_WRITE)) < 0)
        return fail("the finished file couldn't be created", rc);
    // With this flag the muxer moves the index to the front while it writes the trailer, so the
    // file is complete only after av_write_trailer().
    api.av_dict_set(&opts, "movflags", "faststart", 0);
    if ((rc = api.avformat_write_header(out, &opts)) < 0)
        return fail("the finished file couldn't be started", rc);
    while ((rc = api.av_read_frame(in, pkt)) >= 0) {
        AVStream* ist = in->streams[pkt->stream_index];
        AVStream* ost = out->streams[pkt->stream_index];
        if (audioDelay > 0 && ist->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            // Converts the delay from sample frames to the stream's units. With 1024 samples of
            // priming and a time base of 1/48000 the shift is 1024, so the first packet moves from
            // 0 to -1024 and real sound begins at 0.
            const int64_t shift = api.av_rescale_q(audioDelay, AVRational{1, ist->codecpar->sample_rate}, ist->time_base);
            if (pkt->pts != AV_NOPTS_VALUE)
                pkt->pts -= shift;
            if (pkt->dts != AV_NOPTS_VALUE)
                pkt->dts -= shift;
        }
        api.av_packet_rescale_ts(pkt, ist->time_base, ost->time_base);
        // The byte position refers to the file being read and means nothing in the new one.
        pkt->pos = -1;
        if ((rc = api.av_interleaved_write_frame(out, pkt)) < 0)
            return fail("the finished file couldn't be written", rc);
    }
    // The loop ends on any negative code. Only the end of the file means that everything was
    // copied; another code would leave a shortened copy, which must not replace the recording.
    if (rc != AVERROR_EOF)
        return fail("the recording couldn't be read back", rc);
    if ((rc = api.av_write_trailer(out)) < 0)
        return fail("the finished file couldn't be completed", rc);
    if (out->pb->error < 0)
        return fail("the finished file couldn't be written", out->pb->error);
    // Closing writes out the last buffered bytes, so a full disk may show up only now. The pointer
    // is null afterwards, and done() does not close it a second time.
    if ((rc = api.avio_closep(&out->pb)) < 0)
        return fail("the finished file couldn't be closed", rc);
    return done(Status::Ok());
}

// Whether a file holds at least one video frame that decodes.
bool PlaysAtLeastOneFrame(const QString& path)
{
    // The decoder opens the file afresh, so the writer must have closed it before. finish() relies
    // on this to decide whether a recording with a write error is worth keeping.
    auto decoder = VideoDecoder::Open(path);
    if (!decoder)
        return false;
    DecodedPicture picture;
    const Result<bool> got = decoder.value->read(picture);
    return got.ok() && got.value;
}

} // namespace

QString DiskFullMessage()
{
    return QStringLiteral("The disk is full. The recording was stopped; what was recorded until then is kept.");
}

// Allows 0.14 bits per pixel, held between 2 and 24 Mbit/s. 1920 × 1080 at 30 gives 8,709,120; 640
// × 480 at 10 would give 430,080 and is raised to 2,000,000; 3840 × 2160 at 60 is cut to
// 24,000,000. The product is formed in double, where it cannot overflow an int.
int64_t VideoBitRate(int width, int height, int fps)
{
    const double bits = double(width) * height * fps * 0.14;
    return int64_t(std::clamp(bits, 2000000.0, 24000000.0));
}

// Fits an area into 3840 × 2160 with its proportions kept, and never enlarges it. 5120 × 1440 has
// the factor 0.75 and becomes 3840 × 1080; 1367 × 769 only loses its odd column and row and
// becomes 1366 × 768, as NV12 shares chroma between pairs of both. Sizes below 16, including zero
// and negative ones, end at 16.
FrameSize RecordingFrameSize(int areaWidth, int areaHeight)
{
    double w = std::max(1, areaWidth), h = std::max(1, areaHeight);
    const double s = std::min(2160.0 / h, 3840.0 / w);
    if (s < 1) {
        w *= s;
        h *= s;
    }
    FrameSize size{int(w) & ~1, int(h) & ~1};
    size.width = std::max(16, size.width);
    size.height = std::max(16, size.height);
    return size;
}

// Returns the first render node that this process can open for reading and writing, not merely one
// that exists, since the encoder needs that access. The result is empty when there is none.
QString RenderNode()
{
    for (int i = 128; i < 192; ++i) {
        const QByteArray node = "/dev/dri/renderD" + QByteArray::number(i);
        const int fd = ::open(node.constData(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return QString::fromLatin1(node);
        }
    }
    return {};
}

// All FFmpeg objects of one recording, owned here and freed by release(). The two streams are the
// exception: they belong to the format context and go with it.
struct VideoWriter::Impl {
    const FfmpegApi& api = Ffmpeg();
    QString path;
    VideoWriterOptions options;
    // Nominal time between pictures in 100-ns units, cut to a whole number: 333,333 at 30 frames
    // per second.
    int64_t frameDuration = 0;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVBufferRef* hwDevice = nullptr;
    AVBufferRef* hwFrames = nullptr;
    AVFrame* frame = nullptr;   // NV12, reused for every picture
    AVFrame* hwFrame = nullptr; // the picture on the graphics card
    AVFrame* audioFrame = nullptr;
    AVPacket* packet = nullptr;
    bool headerWritten = false, finished = false;
    // In units of kVideoTimeBase; unset until the first picture is encoded.
    int64_t lastPts = AV_NOPTS_VALUE;
    int64_t frames = 0;
    VideoWriter::FrameCost lastCost;
    QString failure; // the first write error; every later write repeats it
    // Sound waiting for a whole encoder frame: planar float, one vector per channel.
    std::vector<std::vector<float>> pending;
    // Between calls, audioNext - audioPts is the number of samples waiting in each queue of
    // `pending`: the first counts samples accepted, the second samples taken out for the encoder.
    int64_t audioNext = 0; // sample frame that the next PCM sample would be
    int64_t audioPts = 0;  // sample frame of the next encoder frame

    ~Impl() { release(); }

    // Encodes `picture` (NV12 at the writer's size) at `time` (100-ns units).
    Status encode(AVFrame* picture, int64_t time)
    {
        // Both refusals come before anything touches `picture`; writeVideoFrame() depends on that
        // when it calls here merely to get the reason.
        if (finished)
            return Status::Fail(QStringLiteral("The recording is already finished."));
        if (!failure.isEmpty())
            return Status::Fail(failure);
        const auto t0 = std::chrono::steady_clock::now();
        int rc = 0;
        // Rounds to the nearest tick: 333,333 units of 100 ns become 3000.
        int64_t pts = api.av_rescale_q(time, k100ns, kVideoTimeBase);
        // Timestamps must rise strictly. Two pictures at the same time, or one that goes back, get
        // the next free tick: after 3000, another 3000 becomes 3001.
        if (lastPts != AV_NOPTS_VALUE && pts <= lastPts)
            pts = lastPts + 1;
        lastPts = pts;
        AVFrame* input = picture;
        if (options.hardware) {
            // The encoder may still hold the previous surface, so each picture takes a fresh one
            // from the pool and is copied onto the card.
            api.av_frame_unref(hwFrame);
            if ((rc = api.av_hwframe_get_buffer(hwFrames, hwFrame, 0)) < 0 ||
                (rc = api.av_hwframe_transfer_data(hwFrame, picture, 0)) < 0)
                return fail(rc);
            input = hwFrame;
        }
        // Set after the upload, on the frame that is really sent. Without hardware that is the
        // caller's own picture, whose timestamp is overwritten.
        input->pts = pts;
        // Packets are collected after every picture, because an encoder with a full output queue
        // refuses further input. The encoder may keep a reference to the frame beyond this call.
        if ((rc = api.avcodec_send_frame(video, input)) < 0 || (rc = Drain(api, video, format, videoStream, packet)) < 0)
            return fail(rc);
        ++frames;
        // Covers the upload, the encoding and the writing of finished packets. A failed picture
        // leaves the earlier figure in place.
        lastCost.encodeNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
        return Status::Ok();
    }

    // Can be called repeatedly and at any stage of Create(), since each object is tested first and
    // its pointer is null afterwards. It neither flushes the encoders nor writes a trailer; that
    // is the work of finish().
    void release()
    {
        if (format && format->pb)
            api.avio_closep(&format->pb); // flushes what was written: the fragments stay
        if (format)
            api.avformat_free_context(format);
        format = nullptr;
        releaseVideo();
        if (audio)
            api.avcodec_free_context(&audio);
        if (frame)
            api.av_frame_free(&frame);
        if (audioFrame)
            api.av_frame_free(&audioFrame);
        if (packet)
            api.av_packet_free(&packet);
    }

    // These fields only label the stream as BT.709 in limited range; no pixel is converted.
    // Pictures filled in by a caller have to follow the same description, or players show wrong
    // colours.
    void setColour(AVCodecContext* c) const
    {
        c->color_range = AVCOL_RANGE_MPEG;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->sample_aspect_ratio = AVRational{1, 1};
    }

    // Settings shared by both video encoders. They must be made before avcodec_open2(), and
    // `format` must exist already, as its flags are read here.
    void setRate(AVCodecContext* c) const
    {
        const int fps = std::max(1, options.fps);
        c->width = options.width;
        c->height = options.height;
        c->time_base = kVideoTimeBase;
        c->framerate = AVRational{fps, 1};
        c->bit_rate = VideoBitRate(options.width, options.height, fps);
        // One key frame for every `fps` pictures, about one a second at the nominal rate. Since a
        // fragment ends at each key frame, this also limits how much a crash can lose.
        c->gop_size = fps;
        // No reordered frames: a recording is a live stream, every frame leaves the encoder in
        // order (a shorter tail is lost in a crash) and no timestamp goes below zero.
        c->max_b_frames = 0;
        // MP4 keeps the codec's parameters in the file header, which is written before the first
        // packet, so the encoder must provide them up front instead of inside the packets.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        setColour(c);
    }

    // The VA-API encoder on the first working render node; false leaves nothing behind.
    bool openHardware()
    {
        const QString node = RenderNode();
        const AVCodec* codec = api.avcodec_find_encoder_by_name("h264_vaapi");
        if (node.isEmpty() || !codec)
            return false;
        const QByteArray nodeName = QFile::encodeName(node);
        if (api.av_hwdevice_ctx_create(&hwDevice, AV_HWDEVICE_TYPE_VAAPI, nodeName.constData(), nullptr, 0) < 0)
            return false;
        // Describes the pool of surfaces on the card. The software format is NV12 to match the
        // pictures that encode() uploads.
        hwFrames = api.av_hwframe_ctx_alloc(hwDevice);
        if (hwFrames) {
            auto* fc = reinterpret_cast<AVHWFramesContext*>(hwFrames->data);
            fc->format = AV_PIX_FMT_VAAPI;
            fc->sw_format = AV_PIX_FMT_NV12;
            fc->width = options.width;
            fc->height = options.height;
            fc->initial_pool_size = 8;
        }
        video = api.avcodec_alloc_context3(codec);
        hwFrame = api.av_frame_alloc();
        // The allocations above are tested together here; releaseVideo() copes with any of them
        // missing.
        if (!hwFrames || api.av_hwframe_ctx_init(hwFrames) < 0 || !video || !hwFrame) {
            releaseVideo();
            return false;
        }
        setRate(video);
        video->pix_fmt = AV_PIX_FMT_VAAPI;
        // The encoder gets a reference of its own; `hwFrames` stays with this object, because
        // encode() takes surfaces from it.
        video->hw_frames_ctx = api.av_buffer_ref(hwFrames);
        // A driver that refuses the size or the settings shows it here, and Create() then turns to
        // the software encoder.
        if (api.avcodec_open2(video, codec, nullptr) < 0) {
            releaseVideo();
            return false;
        }
        return true;
    }

    // The video encoder and, for the hardware one, its device and picture pool.
    void releaseVideo()
    {
        if (video)
            api.avcodec_free_context(&video);
        if (hwFrame)
            api.av_frame_free(&hwFrame);
        if (hwFrames)
            api.av_buffer_unref(&hwFrames);
        if (hwDevice)
            api.av_buffer_unref(&hwDevice);
    }

    // On failure the codec context may stay allocated; Create() frees it through release().
    Status openSoftware()
    {
        const AVCodec* codec = api.avcodec_find_encoder_by_name("libx264");
        if (!codec)
            return Status::Fail(QStringLiteral("Couldn't start the video encoder: the FFmpeg libraries "
                                               "have no H.264 encoder (libx264)."));
        video = api.avcodec_alloc_context3(codec);
        if (!video)
            return Status::Fail(QStringLiteral("Out of memory."));
        setRate(video);
        video->pix_fmt = AV_PIX_FMT_NV12;
        // One encoder thread per processor, not x264's default of one and a half: on a small
        // machine the extra frame threads cost processor time and latency for no more speed.
        video->thread_count = int(std::max(1u, std::thread::hardware_concurrency()));
        AVDictionary* opts = nullptr;
        api.av_dict_set(&opts, "preset", "veryfast", 0);
        // Options the encoder accepts are removed from the dictionary and the others stay in it,
        // so it has to be freed either way.
        const int rc = api.avcodec_open2(video, codec, &opts);
        api.av_dict_free(&opts);
        if (rc < 0)
            return Status::Fail(QStringLiteral("Couldn't start the video encoder (%1).").arg(FfmpegErrorText(api, rc)));
        return Status::Ok();
    }

    // False means that the recording goes on without sound. Nothing is left allocated then, and
    // hasAudio() reports the outcome.
    bool openAudio()
    {
        const AVCodec* codec = api.avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec || !(audio = api.avcodec_alloc_context3(codec)))
            return false;
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio->sample_rate = options.sampleRate;
        api.av_channel_layout_default(&audio->ch_layout, options.channels);
        audio->bit_rate = kAudioBitRate;
        audio->time_base = AVRational{1, options.sampleRate};
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        audioFrame = api.av_frame_alloc();
        // The frame size must be positive: writeAudio() takes samples off the queue in steps of
        // that size, and its loop would not end with zero.
        if (!audioFrame || api.avcodec_open2(audio, codec, nullptr) < 0 || audio->frame_size <= 0) {
            api.avcodec_free_context(&audio);
            if (audioFrame)
                api.av_frame_free(&audioFrame);
            return false;
        }
        pending.assign(size_t(options.channels), {});
        return true;
    }

    // Keeps the first error's text and returns it for later ones too, so the cause isn't hidden by
    // the failures that follow from it.
    Status fail(int rc)
    {
        if (failure.isEmpty())
            failure = WriteErrorText(api, rc);
        return Status::Fail(failure);
    }

    // Encodes one sound frame of `count` samples from the front of `pending`.
    Status encodeAudio(int count)
    {
        // The encoder may still refer to the previous samples, so the frame drops its buffer and
        // gets a new one instead of being written over.
        api.av_frame_unref(audioFrame);
        audioFrame->format = AV_SAMPLE_FMT_FLTP;
        audioFrame->sample_rate = options.sampleRate;
        audioFrame->nb_samples = count;
        api.av_channel_layout_default(&audioFrame->ch_layout, options.channels);
        int rc = api.av_frame_get_buffer(audioFrame, 0);
        if (rc < 0)
            return fail(rc);
        for (int c = 0; c < options.channels; ++c) {
            auto& q = pending[size_t(c)];
            // `count` must not exceed the queue's length. The callers pass either a full frame
            // that is known to be waiting or exactly what is left.
            std::copy(q.begin(), q.begin() + count, reinterpret_cast<float*>(audioFrame->data[c]));
            q.erase(q.begin(), q.begin() + count);
        }
        // The encoder's first packet holds priming samples and would come out before zero; it
        // starts at zero instead, so that no stream's timestamps are shifted in the fragments.
        // The finished file takes the priming back out through its edit list (see finish()).
        audioFrame->pts = audioPts + std::max(0, audio->initial_padding);
        // Counts without the priming offset, which is added anew to each frame's timestamp above.
        audioPts += count;
        if ((rc = api.avcodec_send_frame(audio, audioFrame)) < 0 ||
            (rc = Drain(api, audio, format, audioStream, packet)) < 0)
            return fail(rc);
        return Status::Ok();
    }
};

VideoWriter::VideoWriter(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
// Without finish(), the file is closed and stays on the disk, but pictures and sound still inside
// the encoders are lost and no trailer is written.
VideoWriter::~VideoWriter() = default;

const QString& VideoWriter::path() const { return d->path; }
const VideoWriterOptions& VideoWriter::options() const { return d->options; }
// This and hardware() tell what was really opened, not what was asked for: Create() overwrites
// both options with the outcome.
bool VideoWriter::hasAudio() const { return d->options.withAudio; }
bool VideoWriter::hardware() const { return d->options.hardware; }
int64_t VideoWriter::frameDuration() const { return d->frameDuration; }
int64_t VideoWriter::videoFrames() const { return d->frames; }
VideoWriter::FrameCost VideoWriter::lastFrameCost() const { return d->lastCost; }

// The order of steps matters. The container comes first because the encoders read its flags, the
// streams copy their parameters from opened encoders, and the header needs all streams in place.
// Missing hardware or sound is tolerated; any other failure ends in failed().
Result<std::unique_ptr<VideoWriter>> VideoWriter::Create(const QString& path, const VideoWriterOptions& options)
{
    using R = Result<std::unique_ptr<VideoWriter>>;
    const FfmpegApi& api = Ffmpeg();
    if (!api.available)
        return R::Fail(api.message);
    // The last bit of width | height is set when either of them is odd, which NV12 with its chroma
    // shared by 2 × 2 pixels doesn't fit.
    if (options.width < 2 || options.height < 2 || (options.width | options.height) & 1 ||
        options.width > 8192 || options.height > 8192 || options.fps < 1 || options.fps > 240)
        return R::Fail(QStringLiteral("Couldn't start the video encoder: %1 × %2 at %3 frames per second "
                                      "is not a size it takes.")
                           .arg(options.width)
                           .arg(options.height)
                           .arg(options.fps));
    auto impl = std::make_unique<Impl>();
    Impl& m = *impl;
    m.path = path;
    m.options = options;
    // Any other rate becomes 48000 and any other channel count 2. The sound passed to writeAudio()
    // must have the form that options() reports, not the one requested.
    m.options.sampleRate = options.sampleRate == 44100 ? 44100 : 48000;
    m.options.channels = options.channels == 1 ? 1 : 2;
    m.frameDuration = 10000000 / std::max(1, options.fps);
    const QByteArray name = QFile::encodeName(path);
    QFile::remove(path);
    // Closes the file before deleting it, so a failed start leaves no partial file behind.
    auto failed = [&](QString why) {
        m.release();
        QFile::remove(path);
        return R::Fail(std::move(why));
    };

    int rc = api.avformat_alloc_output_context2(&m.format, nullptr, "mp4", name.constData());
    if (rc < 0)
        return failed(QStringLiteral("Couldn't start the video encoder: no MP4 writer (%1).").arg(FfmpegErrorText(api, rc)));
    m.options.hardware = options.hardware && m.openHardware();
    if (!m.options.hardware) {
        const Status sw = m.openSoftware();
        if (!sw)
            return failed(sw.error);
    }
    m.options.withAudio = options.withAudio && m.openAudio();

    m.frame = api.av_frame_alloc();
    m.packet = api.av_packet_alloc();
    if (!m.frame || !m.packet)
        return failed(QStringLiteral("Out of memory."));
    m.frame->format = AV_PIX_FMT_NV12;
    m.frame->width = options.width;
    m.frame->height = options.height;
    // Rows are aligned and may be longer than the width, so pictures have to be filled by
    // linesize.
    if ((rc = api.av_frame_get_buffer(m.frame, 32)) < 0)
        return failed(QStringLiteral("Out of memory."));

    m.videoStream = api.avformat_new_stream(m.format, nullptr);
    if (!m.videoStream || api.avcodec_parameters_from_context(m.videoStream->codecpar, m.video) < 0)
        return failed(QStringLiteral("Couldn't start the video encoder: the video stream couldn't be added."));
    // Only a wish: avformat_write_header() may replace it, and Drain() therefore converts to
    // whatever the stream has in the end.
    m.videoStream->time_base = kVideoTimeBase;
    m.videoStream->avg_frame_rate = AVRational{std::max(1, options.fps), 1};
    if (m.options.withAudio) {
        m.audioStream = api.avformat_new_stream(m.format, nullptr);
        if (!m.audioStream || api.avcodec_parameters_from_context(m.audioStream->codecpar, m.audio) < 0)
            return failed(QStringLiteral("Couldn't start the video encoder: the sound stream couldn't be added."));
        m.audioStream->time_base = m.audio->time_base;
    }

    if ((rc = api.avio_open(&m.format->pb, name.constData(), AVIO_FLAG_WRITE)) < 0)
        return failed(IsDiskFull(rc) ? DiskFullMessage()
                                     : QStringLiteral("Couldn't create the video file (%1).").arg(FfmpegErrorText(api, rc)));
    // Fragmented while recording: a header without samples first, then a fragment per key frame,
    // each written out as soon as it is complete.
    AVDictionary* opts = nullptr;
    api.av_dict_set(&opts, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    // Hands the data to the system after every packet instead of holding it in FFmpeg's buffer,
    // where a crash would lose it.
    api.av_dict_set(&opts, "flush_packets", "1", 0);
    rc = api.avformat_write_header(m.format, &opts);
    api.av_dict_free(&opts);
    if (rc < 0)
        return failed(IsDiskFull(rc) ? DiskFullMessage()
                                     : QStringLiteral("Couldn't start the video file (%1).").arg(FfmpegErrorText(api, rc)));
    m.headerWritten = true;
    return R::Ok(std::unique_ptr<VideoWriter>(new VideoWriter(std::move(impl))));
}

Status VideoWriter::writeVideoFrame(const uint8_t* bgra, int strideBytes, int64_t time)
{
    Impl& m = *d;
    if (m.finished || !m.failure.isEmpty())
        return m.encode(m.frame, time); // says why
    // The encoder may still be reading the previous picture from this frame. In that case the call
    // gives the frame a new buffer, so the conversion below doesn't change a picture that is
    // waiting to be encoded.
    if (const int rc = m.api.av_frame_make_writable(m.frame); rc < 0)
        return m.fail(rc);
    const auto t0 = std::chrono::steady_clock::now();
    BgraToNv12(bgra, strideBytes, m.options.width, m.options.height,
               {m.frame->data[0], m.frame->linesize[0], m.frame->data[1], m.frame->linesize[1]});
    const int64_t convertNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
    const Status st = m.encode(m.frame, time);
    // Stored after encode(), which sets only its own part of the cost.
    m.lastCost.convertNs = convertNs;
    return st;
}

VideoPicture::~VideoPicture()
{
    if (frame_)
        Ffmpeg().av_frame_free(&frame_);
}

// Empty planes mean that there is no frame or no memory. Making the frame writable can move it to
// new buffers while the encoder holds the old ones, so the pointers must be fetched again for each
// picture and not kept from an earlier call.
Nv12Planes VideoPicture::planes()
{
    if (!frame_ || Ffmpeg().av_frame_make_writable(frame_) < 0)
        return {};
    return {frame_->data[0], frame_->linesize[0], frame_->data[1], frame_->linesize[1]};
}

// Makes a picture of the writer's own size and format, for callers that fill in NV12 themselves
// and so skip the conversion. Null when memory runs out; a half-made picture is freed by its
// destructor.
std::unique_ptr<VideoPicture> VideoWriter::newPicture() const
{
    const FfmpegApi& api = d->api;
    std::unique_ptr<VideoPicture> p(new VideoPicture);
    p->frame_ = api.av_frame_alloc();
    if (!p->frame_)
        return nullptr;
    p->frame_->format = AV_PIX_FMT_NV12;
    p->frame_->width = d->options.width;
    p->frame_->height = d->options.height;
    if (api.av_frame_get_buffer(p->frame_, 32) < 0)
        return nullptr;
    return p;
}

Status VideoWriter::writePicture(VideoPicture& picture, int64_t time)
{
    if (!picture.frame_)
        return Status::Fail(QStringLiteral("Out of memory."));
    const Status st = d->encode(picture.frame_, time);
    // No conversion happens on this path, so the figure of an earlier writeVideoFrame() must not
    // remain.
    d->lastCost.convertNs = 0;
    return st;
}

// Places sound by its position, not by its order of arrival. With 4800 samples accepted, a block
// of 480 at 5280 is preceded by 480 samples of silence and brings the count to 5760; the same
// block at 4560 loses its first 240 samples, which are already there, and brings it to 5040.
// Without a sound stream the call succeeds and does nothing.
Status VideoWriter::writeAudio(const int16_t* pcm, int frames, int64_t startFrame)
{
    Impl& m = *d;
    if (!m.options.withAudio || frames <= 0)
        return Status::Ok();
    if (m.finished)
        return Status::Fail(QStringLiteral("The recording is already finished."));
    if (!m.failure.isEmpty())
        return Status::Fail(m.failure);
    const int channels = m.options.channels;
    int skip = 0;
    if (startFrame > m.audioNext) {
        const int64_t gap = startFrame - m.audioNext;
        for (auto& q : m.pending)
            q.insert(q.end(), size_t(gap), 0.0f);
    } else if (startFrame < m.audioNext) {
        // A block that lies wholly in the past is skipped entirely; the loop below then adds
        // nothing.
        skip = int(std::min<int64_t>(frames, m.audioNext - startFrame));
    }
    for (int c = 0; c < channels; ++c) {
        auto& q = m.pending[size_t(c)];
        const size_t at = q.size();
        q.resize(at + size_t(frames - skip));
        // Splits interleaved samples into one queue per channel and scales them to the range from
        // -1 to just under 1: -32768 becomes -1.0 and 16384 becomes 0.5.
        for (int i = skip; i < frames; ++i)
            q[at + size_t(i - skip)] = pcm[size_t(i) * channels + c] * (1.0f / 32768.0f);
    }
    m.audioNext = std::max(m.audioNext, startFrame + frames);
    const int size = m.audio->frame_size;
    // All queues have the same length, so the first stands for all of them. With a frame size of
    // 1024, 2500 waiting samples make two frames, and 452 wait for the next call or for finish().
    while (int(m.pending[0].size()) >= size) {
        const Status st = m.encodeAudio(size);
        if (!st)
            return st;
    }
    return Status::Ok();
}

// Runs once: flush the video, flush the sound, write the trailer, close, then rewrite. A write
// error skips the remaining encoding steps but not the closing, and the recording is still
// returned, with a warning, if a picture in it decodes.
Result<FinishedVideo> VideoWriter::finish()
{
    using R = Result<FinishedVideo>;
    Impl& m = *d;
    const FfmpegApi& api = m.api;
    if (m.finished)
        return R::Fail(QStringLiteral("The recording is already finished."));
    // Set before the flushing, so that later writes are refused. encodeAudio() and Drain() don't
    // test it and still work below.
    m.finished = true;
    // Drain both encoders unless writing already failed (nothing more can reach the disk then).
    if (m.failure.isEmpty()) {
        // A null frame tells the encoder that no more input comes, and Drain() then receives all
        // it has held back.
        int rc = api.avcodec_send_frame(m.video, nullptr);
        if (rc >= 0)
            rc = Drain(api, m.video, m.format, m.videoStream, m.packet);
        if (rc < 0)
            m.fail(rc);
    }
    if (m.failure.isEmpty() && m.options.withAudio) {
        Status st = Status::Ok();
        if (!m.pending[0].empty())
            st = m.encodeAudio(int(m.pending[0].size())); // a short last frame is allowed
        if (st) {
            int rc = api.avcodec_send_frame(m.audio, nullptr);
            if (rc >= 0)
                rc = Drain(api, m.audio, m.format, m.audioStream, m.packet);
            if (rc < 0)
                m.fail(rc);
        }
    }
    if (m.failure.isEmpty() && m.frames > 0) {
        const int rc = api.av_write_trailer(m.format);
        if (rc < 0 || m.format->pb->error < 0)
            m.fail(rc < 0 ? rc : m.format->pb->error);
    }
    // Closing flushes the last bytes and can be the first step to notice a full disk; fail() keeps
    // an earlier error if there is one.
    int rc = api.avio_closep(&m.format->pb);
    if (rc < 0)
        m.fail(rc);
    const int64_t frames = m.frames;
    const QString failure = m.failure;
    // Must be read before release() frees the sound encoder; the rewrite needs it to take the
    // priming out.
    const int audioDelay = m.audio ? std::max(0, m.audio->initial_padding) : 0;
    m.release();

    // Nothing is announced that holds no picture; but a file that holds some is never deleted.
    if (frames == 0 || (!failure.isEmpty() && !PlaysAtLeastOneFrame(m.path))) {
        QFile::remove(m.path);
        return R::Fail(!failure.isEmpty() ? failure : QStringLiteral("Nothing was recorded."));
    }
    FinishedVideo done;
    done.path = m.path;
    done.videoFrames = frames;
    done.warning = failure;
    // After a write error the fragmented file is left as it is; the rewrite would need room for a
    // second copy.
    if (failure.isEmpty()) {
        // Rewrite with the index in front, beside the original, then put it in its place.
        const QFileInfo info(m.path);
        // The same folder means the same file system, which rename() needs to replace a file in
        // one step. The process number keeps two running programs from sharing the name.
        const QString temp = info.dir().filePath(QStringLiteral(".%1.finishing-%2.mp4")
                                                     .arg(info.completeBaseName())
                                                     .arg(QCoreApplication::applicationPid()));
        const Status remuxed = RemuxWithIndexInFront(api, m.path, temp, audioDelay);
        // The original stays untouched until the rename succeeds, so a failure anywhere in the
        // rewrite costs only the index in front, not the recording.
        if (remuxed && ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(m.path).constData()) == 0) {
            done.indexAtFront = true;
        } else {
            QFile::remove(temp);
            done.warning = QStringLiteral("The recording was kept as recorded: %1")
                               .arg(remuxed ? QString::fromLocal8Bit(strerror(errno)) : remuxed.error);
        }
    }
    // Measured last, since the rewrite changes the size.
    done.bytes = QFileInfo(m.path).size();
    return R::Ok(std::move(done));
}

// ---- Encoder check ----

namespace {

// Eight vertical colour bars over a grey ramp.
std::vector<uint32_t> TestPicture(int w, int h)
{
    static const uint32_t bars[8] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00,
                                     0xFFFF00FF, 0xFFFF0000, 0xFF0000FF, 0xFF000000};
    std::vector<uint32_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t v;
            if (y < h / 2) {
                // At a width of 1920 each bar is 240 pixels wide: x = 239 gives bar 0 and x = 240
                // gives bar 1.
                v = bars[std::min(7, 8 * x / w)];
            } else {
                // Runs from 0 at the left edge to 255 at the right one; the max() avoids a
                // division by zero for a single column.
                const uint32_t g = uint32_t(255 * x / std::max(1, w - 1));
                v = 0xFF000000u | g << 16 | g << 8 | g;
            }
            px[size_t(y) * w + x] = v;
        }
    return px;
}

// Mean absolute difference of the block means (4 rows × 8 columns of blocks, inner parts,
// every second row and column), over blue, green and red.
double BlockDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int w, int h)
{
    double total = 0;
    int count = 0;
    for (int br = 0; br < 4; ++br)
        for (int bc = 0; bc < 8; ++bc) {
            // A margin is cut from every side, so colours that run into each other at the bars'
            // edges don't count. In 1920 × 1080 the first block covers rows 67 to 202 and columns
            // 60 to 179.
            const int y0 = br * h / 4 + h / 16, y1 = (br + 1) * h / 4 - h / 16;
            const int x0 = bc * w / 8 + w / 32, x1 = (bc + 1) * w / 8 - w / 32;
            for (int shift : {0, 8, 16}) {
                double sa = 0, sb = 0;
                int n = 0;
                for (int y = y0; y < y1; y += 2)
                    for (int x = x0; x < x1; x += 2) {
                        sa += a[size_t(y) * w + x] >> shift & 0xFF;
                        sb += b[size_t(y) * w + x] >> shift & 0xFF;
                        ++n;
                    }
                if (n) {
                    total += std::abs(sa / n - sb / n);
                    ++count;
                }
            }
        }
    // A picture too small to give any samples gets a huge difference and so fails whatever limit
    // is applied.
    return count ? total / count : 1e9;
}

} // namespace

// Records the test picture eight times, finishes the file, decodes it and compares the last
// picture with the original. Any step that fails gives false, and the temporary file is removed
// afterwards.
bool EncoderRoundTripWorks(int width, int height, int fps, bool hardware)
{
    const QString path = TempFilePath(
        QString::asprintf("orvello-enctest-%lu.mp4", static_cast<unsigned long>(QCoreApplication::applicationPid())));
    bool verdict = false;
    if (path.isEmpty())
        return false;
    VideoWriterOptions o;
    o.width = width;
    o.height = height;
    o.fps = fps;
    o.hardware = hardware;
    auto writer = VideoWriter::Create(path, o);
    // Create() falls back to software without an error, so the kind of encoder is compared;
    // otherwise a software success would pass for a working hardware encoder.
    if (writer && writer.value->hardware() == hardware) {
        const std::vector<uint32_t> picture = TestPicture(width, height);
        bool ok = true;
        for (int i = 0; i < 8 && ok; ++i)
            ok = writer.value->writeVideoFrame(reinterpret_cast<const uint8_t*>(picture.data()), width * 4,
                                               i * writer.value->frameDuration()).ok();
        if (ok && writer.value->finish()) {
            auto decoder = VideoDecoder::Open(path);
            std::vector<uint32_t> last;
            DecodedPicture p;
            for (int i = 0; decoder && i < 8; ++i) {
                const Result<bool> got = decoder.value->read(p);
                if (!got.ok() || !got.value)
                    break;
                // A picture of another size can't be compared block by block; if none matches,
                // `last` stays empty and the verdict is false.
                if (p.width == width && p.height == height) {
                    last.resize(size_t(width) * height);
                    PictureToBgra(p, last.data());
                }
            }
            // The limit is a mean of 24 out of 255 levels. Lossy encoding stays well below it on
            // flat bars, while an all-black result would come to about 127.
            verdict = !last.empty() && BlockDifference(picture, last, width, height) < 24;
        }
    }
    // Releases the writer first, so its file is closed before it is deleted, also when finish()
    // was not reached.
    writer.value.reset();
    QFile::remove(path);
    return verdict;
}

// Remembers the verdict for each size as long as the process runs, failures included, since the
// check encodes and decodes a whole file. The frame rate is not part of the key: the first rate
// asked for decides for that size.
bool HardwareEncoderWorks(int width, int height, int fps)
{
    static QMutex lock;
    static std::map<std::pair<int, int>, bool> verdicts;
    {
        QMutexLocker hold(&lock);
        const auto it = verdicts.find({width, height});
        if (it != verdicts.end())
            return it->second;
    }
    // Without a usable render node the round trip is skipped and the answer is false at once.
    const bool verdict = !RenderNode().isEmpty() && EncoderRoundTripWorks(width, height, fps, true);
    QMutexLocker hold(&lock);
    verdicts[{width, height}] = verdict;
    return verdict;
}
