/*
 * Finds webcams, opens one through FFmpeg and keeps its newest picture for other threads. open()
 * turns the options into a Source, moves a Worker into a new thread and blocks until start()
 * reports through a promise. After that the worker loops alone: read a packet, decode it, publish
 * the picture. The two sides share keepGoing, which asks the thread to stop, and the fields
 * guarded by the lock. close() clears keepGoing and joins before it resets anything, so the worker
 * never writes into a cleared state.
 */
#include "media/Camera.h"

#include "media/FfmpegDecode.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <linux/videodev2.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

QString NoCameraText() { return QStringLiteral("No webcam was found."); }
QString BusyText() { return QStringLiteral("The webcam couldn't be opened (is another app using it?)."); }
QString UnreadableText() { return QStringLiteral("The webcam couldn't be read."); }
QString FormatText() { return QStringLiteral("The webcam format isn't supported."); }

// The device number of "videoN", for ordering; names without one sort last.
int DeviceNumber(const QString& name)
{
    // Skips the five letters of "video", so video2 sorts before video10, which plain text order
    // would reverse.
    bool ok = false;
    const int n = name.mid(5).toInt(&ok);
    return ok ? n : INT32_MAX;
}

// Whether the node captures single-planar video (what libavdevice's v4l2 input reads), and
// its card name.
bool QueryCapture(const QByteArray& path, QString& name)
{
    // Read-write comes first; a node that refuses it can still be queried through a read-only
    // descriptor.
    int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    v4l2_capability cap = {};
    int rc;
    // A signal can interrupt the call, which is then repeated. Afterwards only rc is tested, since
    // close() may change errno.
    do {
        rc = ::ioctl(fd, VIDIOC_QUERYCAP, &cap);
    } while (rc < 0 && errno == EINTR);
    ::close(fd);
    if (rc < 0)
        return false;
    // The capabilities field covers the whole physical device, device_caps only this node. Using
    // the first alone would let in a camera's metadata node.
    const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE))
        return false;
    // The card name is a fixed-size array, so the length is bounded in case no terminator is
    // found.
    name = QString::fromUtf8(reinterpret_cast<const char*>(cap.card),
                             int(strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card)))
               .trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Camera");
    return true;
}

// What the thread opens: an input format of libavdevice and its URL.
struct Source {
    QString id;              // as reported by deviceId()
    const char* format = ""; // "v4l2" or "lavfi"
    QByteArray url;
    // Turns on what only real hardware gets: non-blocking reads, the size and rate options, the
    // second try and the busy text.
    bool device = false;
};

// The lavfi graph of a synthetic camera: the named source at the requested size and rate unless
// it names its own, paced to real time like a camera.
QByteArray SyntheticGraph(const QString& spec, const CameraOptions& o)
{
    QString graph = spec;
    QStringList extra;
    if (!spec.contains(QStringLiteral("size=")))
        extra << QStringLiteral("size=%1x%2").arg(o.width).arg(o.height);
    if (!spec.contains(QStringLiteral("rate=")))
        extra << QStringLiteral("rate=%1").arg(o.fps);
    // The first option follows the source name after "=", later ones after ":". With 640 × 480 at
    // 30, "testsrc2" becomes "testsrc2=size=640x480:rate=30,realtime" and "testsrc2=duration=1"
    // becomes "testsrc2=duration=1:size=640x480:rate=30,realtime".
    if (!extra.isEmpty())
        graph += (spec.contains(QLatin1Char('=')) ? QStringLiteral(":") : QStringLiteral("=")) +
                 extra.join(QLatin1Char(':'));
    return (graph + QStringLiteral(",realtime")).toUtf8();
}

} // namespace

std::vector<CameraInfo> ListCameras(const QString& devDir)
{
    std::vector<CameraInfo> cameras;
    if (!Ffmpeg().devicesAvailable)
        return cameras;
    // Device nodes are not regular files; QDir::System is what makes them appear in the list.
    QStringList names = QDir(devDir).entryList({QStringLiteral("video*")}, QDir::System | QDir::Files);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return DeviceNumber(a) != DeviceNumber(b) ? DeviceNumber(a) < DeviceNumber(b) : a < b;
    });
    for (const QString& n : names) {
        const QString path = QDir(devDir).filePath(n);
        QString card;
        if (QueryCapture(QFile::encodeName(path), card))
            cameras.push_back({card, path});
    }
    return cameras;
}

QSize CameraSizeFor(int diameter)
{
    if (diameter <= 480)
        return QSize(640, 480);
    if (diameter <= 720)
        return QSize(1280, 720);
    // Also the answer above 1080, where the shorter side no longer covers the circle.
    return QSize(1920, 1080);
}

const CameraInfo* ChooseCamera(const std::vector<CameraInfo>& devices, const QString& deviceId)
{
    if (devices.empty())
        return nullptr;
    // The result points into the caller's vector and is valid only as long as that vector is left
    // unchanged.
    auto it = std::find_if(devices.begin(), devices.end(), [&](const CameraInfo& c) { return c.id == deviceId; });
    return it != devices.end() ? &*it : &devices.front();
}

QString WebcamFfmpegMissingMessage()
{
    return QStringLiteral("Webcam needs the FFmpeg libraries.");
}

// Everything one open() needs on the camera thread. The thread's own lambda owns it, and the
// reference to the CameraCapture stays good because close() joins the thread first.
struct CameraCapture::Worker : FfmpegDecodeState {
    CameraCapture& cam;
    Source source;
    CameraOptions options;
    std::promise<QString> report; // empty text: delivering

    int stream = -1;
    // The picture published last, and the one before it, whose buffer is reused once nobody
    // else holds it.
    std::shared_ptr<CameraFrame> current, previous;

    Worker(CameraCapture& c, Source s, const CameraOptions& o) : cam(c), source(std::move(s)), options(o) {}

    static int Interrupted(void* opaque)
    {
        // FFmpeg polls this during blocking calls, and a non-zero answer aborts them, so clearing
        // keepGoing also ends a slow open.
        return !static_cast<CameraCapture*>(opaque)->keepGoing.load();
    }

    int openInput(bool withOptions)
    {
        // Allocated here rather than by avformat_open_input, so that the interrupt callback and
        // the flags already apply while the input is being opened.
        format = api.avformat_alloc_context();
        if (!format)
            return AVERROR(ENOMEM);
        format->interrupt_callback = {&Worker::Interrupted, &cam};
        // A device read returns at once when no picture is waiting, so a stalled camera never
        // holds up close().
        if (source.device)
            format->flags |= AVFMT_FLAG_NONBLOCK;
        AVDictionary* dict = nullptr;
        if (withOptions && source.device) {
            api.av_dict_set(&dict, "video_size",
                            QStringLiteral("%1x%2").arg(options.width).arg(options.height).toUtf8().constData(), 0);
            api.av_dict_set(&dict, "framerate", QByteArray::number(options.fps).constData(), 0);
        }
        const int rc = api.avformat_open_input(&format, source.url.constData(),
                                               api.av_find_input_format(source.format), &dict);
        // The open call leaves the options it did not use in the dictionary, so it is freed on
        // success and failure alike.
        api.av_dict_free(&dict);
        // On failure avformat_open_input has freed the context and cleared the pointer.
        return rc;
    }

    // Opens the input and the decoder; an empty text on success.
    QString start()
    {
        if (!api.av_find_input_format(source.format))
            return WebcamFfmpegMissingMessage();
        // The second try is skipped for a busy, missing or forbidden device, where other options
        // would not help, and once a stop has been requested.
        int rc = openInput(true);
        // A device that refuses the requested size or rate gets a second try with its own.
        if (rc < 0 && source.device && rc != AVERROR(EBUSY) && rc != AVERROR(ENOENT) &&
            rc != AVERROR(EACCES) && cam.keepGoing)
            rc = openInput(false);
        if (rc < 0)
            return source.device ? BusyText() : UnreadableText();
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                stream = int(i);
                break;
            }
        if (stream < 0)
            return UnreadableText();
        const AVCodecParameters* par = format->streams[stream]->codecpar;
        const AVCodec* decoder = api.avcodec_find_decoder(par->codec_id);
        if (!decoder || par->width <= 0 || par->height <= 0)
            return FormatText();
        codec = api.avcodec_alloc_context3(decoder);
        packet = api.av_packet_alloc();
        frame = api.av_frame_alloc();
        if (!codec || !packet || !frame)
            return UnreadableText();
        if (api.avcodec_parameters_to_context(codec, par) < 0 || api.avcodec_open2(codec, decoder, nullptr) < 0)
            return FormatText();
        return {};
    }

    // The decoded frame as BGRA into a buffer nobody else holds, then made the newest picture.
    bool publish()
    {
        // The size comes from the frame, not from the options, because the device may have chosen
        // another.
        const int w = frame->width, h = frame->height;
        if (w <= 0 || h <= 0)
            return true; // nothing to show; not worth ending for
        if (!prepareScaler(AV_PIX_FMT_BGRA))
            return false;
        std::shared_ptr<CameraFrame> next;
        // The newest picture is the one in current, so readers can no longer obtain previous. A
        // count of 1 therefore means it is free for good: the third picture reuses the first one's
        // buffer unless a reader still holds it.
        if (previous && previous.use_count() == 1)
            next = std::move(previous);
        else
            next = std::make_shared<CameraFrame>();
        previous.reset();
        next->width = w;
        next->height = h;
        next->pixels.resize(size_t(w) * h);
        // BGRA is one packed plane, so the other three stay null. A row 640 pixels wide takes 2560
        // bytes.
        uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(next->pixels.data()), nullptr, nullptr, nullptr};
        int dstStride[4] = {w * 4, 0, 0, 0};
        api.sws_scale(sws, frame->data, frame->linesize, 0, h, dst, dstStride);
        next->index = cam.frames.load();
        {
            std::lock_guard<std::mutex> g(cam.lock);
            cam.newest = next;
        }
        previous = std::move(current);
        current = std::move(next);
        // Counted after newest is set, so while the camera stays open a reader who sees a count of
        // 1 already gets a picture from latest().
        cam.frames.fetch_add(1);
        return true;
    }

    // Decodes what the packet holds; false when the picture cannot be converted.
    bool decode()
    {
        if (api.avcodec_send_packet(codec, packet) < 0)
            return true; // a damaged picture: skip it
        // One packet may yield no frame or several, so the decoder is drained before the next
        // packet is sent.
        while (api.avcodec_receive_frame(codec, frame) >= 0) {
            const bool ok = publish();
            api.av_frame_unref(frame);
            if (!ok)
                return false;
        }
        return true;
    }

    void end(const QString& why)
    {
        {
            std::lock_guard<std::mutex> g(cam.lock);
            cam.endMessage = why;
        }
        // Set after the message, so whoever sees ended() finds endText() filled in.
        cam.endedFlag = true;
    }

    void run()
    {
        pthread_setname_np(pthread_self(), "orv-camera");
        const QString failure = start();
        // Releases the waiting open(). No picture has been decoded yet, so latest() may still be
        // null just after open() succeeds.
        report.set_value(failure);
        if (!failure.isEmpty())
            return;
        while (cam.keepGoing) {
            const int rc = api.av_read_frame(format, packet);
            if (rc == AVERROR(EAGAIN)) {
                // Keeps the loop from spinning; 4 ms is short beside the 33 ms between pictures at
                // 30 fps and hardly delays close().
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
                continue;
            }
            if (rc < 0) {
                // An error caused by close() interrupting the read is not recorded as the camera
                // ending by itself.
                if (cam.keepGoing)
                    end(rc == AVERROR_EOF
                            ? QStringLiteral("The webcam stopped delivering pictures.")
                            : QStringLiteral("The webcam stopped delivering pictures (%1).")
                                  .arg(FfmpegErrorText(api, rc)));
                return;
            }
            // Packets of other streams skip decoding but are still released below.
            const bool ok = packet->stream_index != stream || decode();
            api.av_packet_unref(packet);
            if (!ok) {
                end(FormatText());
                return;
            }
        }
    }
};

CameraCapture::CameraCapture() = default;

CameraCapture::~CameraCapture()
{
    close();
}

bool CameraCapture::open(const CameraOptions& options)
{
    // Comes before any check, so a failed open() also leaves the earlier camera closed.
    close();
    auto fail = [&](QString why) {
        std::lock_guard<std::mutex> g(lock);
        error = std::move(why);
        return false;
    };
    const FfmpegApi& api = Ffmpeg();
    if (!api.available || !api.devicesAvailable)
        return fail(WebcamFfmpegMissingMessage());

    Source source;
    if (options.deviceId.startsWith(QLatin1String(kSyntheticCameraPrefix))) {
        source.id = options.deviceId;
        source.format = "lavfi";
        source.url = SyntheticGraph(options.deviceId.mid(int(qstrlen(kSyntheticCameraPrefix))), options);
    } else {
        // A list that is set but empty counts as no camera; it does not fall back to a scan.
        const std::vector<CameraInfo> devices = options.devices ? *options.devices : ListCameras();
        if (devices.empty())
            return fail(NoCameraText());
        const CameraInfo& chosen = *ChooseCamera(devices, options.deviceId);
        source.id = chosen.id;
        source.format = "v4l2";
        source.url = QFile::encodeName(chosen.id);
        source.device = true;
    }

    auto worker = std::make_unique<Worker>(*this, source, options);
    // Taken before the worker moves into the thread, which may finish and destroy it at any
    // moment.
    std::future<QString> report = worker->report.get_future();
    // Must precede the thread's start, or the interrupt callback would abort the opening at once.
    keepGoing = true;
    thread = std::thread([w = std::move(worker)] { w->run(); });
    const QString failure = report.get();
    if (!failure.isEmpty()) {
        keepGoing = false;
        thread.join();
        return fail(failure);
    }
    {
        std::lock_guard<std::mutex> g(lock);
        error.clear();
        openedId = source.id;
    }
    runningFlag = true;
    return true;
}

void CameraCapture::close()
{
    keepGoing = false;
    if (thread.joinable())
        thread.join();
    // With the thread joined, nothing can set these again. The error text is kept, so errorText()
    // still answers after close().
    runningFlag = false;
    endedFlag = false;
    frames = 0;
    std::lock_guard<std::mutex> g(lock);
    // Drops only this reference; a reader holding the picture keeps it alive.
    newest.reset();
    endMessage.clear();
    openedId.clear();
}

QString CameraCapture::errorText() const
{
    std::lock_guard<std::mutex> g(lock);
    return error;
}

QString CameraCapture::endText() const
{
    std::lock_guard<std::mutex> g(lock);
    return endMessage;
}

QString CameraCapture::deviceId() const
{
    std::lock_guard<std::mutex> g(lock);
    return openedId;
}

std::shared_ptr<const CameraFrame> CameraCapture::latest() const
{
    std::lock_guard<std::mutex> g(lock);
    // The copy raises the use count, which keeps publish() from writing into this buffer while the
    // caller holds it.
    return newest;
}
