#include "recording/RecordingWorker.h"

#include "recording/RecordingTrace.h"

#include "gif/GifEncoder.h"
#include "media/FfmpegApi.h"
#include "media/Nv12.h"
#include "media/VideoWriter.h"
#include "common/SaveFile.h"
#include "common/base/AtomicFile.h"
#include "platform/FrameSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <cstdio>
#include <thread>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
// How long the worker sleeps per turn while paused, and at most between two looks at the sound.
constexpr int64_t kPauseStepNs = 15'000'000;
constexpr int64_t kAudioStepNs = 20'000'000;

int64_t SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class SteadyClock final : public RecordingClock {
public:
    explicit SteadyClock(FrameSource& source) : source_(source) {}
    int64_t nowNs() override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void sleepUntilNs(int64_t ns) override
    {
        source_.waitUntil(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns)));
    }

private:
    FrameSource& source_;
};

// The recording clock: time since the start without the pauses.
struct PausableClock {
    RecordingClock& clock;
    int64_t start = 0;
    int64_t pausedTotal = 0;
    int64_t elapsedNs() { return clock.nowNs() - start - pausedTotal; }
};

// Waits out a pause (stop still ends it); true when the recording was paused.
bool SitOutPause(PausableClock& rc, RecordingControl& control, AudioFeed* audio)
{
    if (!control.paused.load())
        return false;
    const int64_t began = rc.clock.nowNs();
    if (audio)
        audio->setPaused(true);
    while (control.paused.load() && !control.stopRequested.load())
        rc.clock.sleepUntilNs(rc.clock.nowNs() + kPauseStepNs);
    rc.pausedTotal += rc.clock.nowNs() - began;
    if (audio)
        audio->setPaused(false);
    return true;
}

// The grabbed frame at the output size: the frame itself when the sizes agree, else a smooth
// scale into `scaled`. For an MP4 the top byte of each pixel may be anything (the source is
// opened with `opaque` off): RGB32 painting and scaling and the encoder's conversion read the
// colour alone.
QImage OutputImage(const Frame& f, QSize outSize, QImage& scaled)
{
    QImage grabbed(reinterpret_cast<uchar*>(f.pixels), f.width, f.height, f.strideBytes, QImage::Format_RGB32);
    if (grabbed.size() == outSize)
        return grabbed;
    scaled = grabbed.scaled(outSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return scaled;
}

// The reporting rule: a discarded or failed recording leaves no file behind, and a recording
// is only reported saved when its file is there.
RecordingOutcome Report(RecordingOutcome out, const RecordingControl& control)
{
    if (control.discard.load()) {
        out.ok = false;
        out.message.clear();
    }
    if (out.ok && !QFileInfo(out.path).isFile()) {
        out.ok = false;
        out.message = QStringLiteral("The recording couldn't be saved: %1 is gone.").arg(QDir::toNativeSeparators(out.path));
    }
    if (!out.ok)
        QFile::remove(out.path);
    return out;
}

// A folder for a file whose own folder went away: that folder made again, else the fallback
// (made when missing). Empty when neither can be had.
QString FolderThatExists(const QString& wanted, const QString& fallback)
{
    for (const QString& folder : {wanted, fallback})
        if (!folder.isEmpty() && QDir().mkpath(folder) && QFileInfo(folder).isDir())
            return QDir(folder).absolutePath();
    return {};
}

// `name` in `folder`, or "base (2).ext", "base (3).ext", ... while that is taken.
QString FreePath(const QString& folder, const QString& name)
{
    const QFileInfo info(name);
    const QString base = info.completeBaseName(), ext = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    QString candidate = QDir(folder).filePath(name);
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = QDir(folder).filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(ext));
    return candidate;
}

// What the user is told when the file had to go elsewhere.
QString MovedMessage(const QString& wanted, const QString& saved)
{
    const QString folder = QFileInfo(wanted).absolutePath();
    if (QFileInfo(saved).absolutePath() == folder)
        return QStringLiteral("The folder %1 was removed during the recording; it was made again and the recording "
                              "saved in it as %2.")
            .arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(saved));
    return QStringLiteral("The folder %1 was removed during the recording, so the recording was saved as %2.")
        .arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(saved));
}

// A read handle on the file being recorded. It keeps the file's contents reachable when its name
// goes away (its folder removed while recording): the writer goes on writing into the unnamed
// file, and at the end the contents are copied to a place that exists.
class KeptFile {
public:
    explicit KeptFile(const QString& path) : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
        struct stat st;
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0) {
            dev_ = st.st_dev;
            ino_ = st.st_ino;
        }
    }
    ~KeptFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;

    bool readable() const { return fd_ >= 0; }
    // The file is no longer at `path` (gone, or something else there now) but can still be read.
    bool lostAt(const QString& path) const
    {
        if (fd_ < 0)
            return false;
        struct stat st;
        return ::stat(QFile::encodeName(path).constData(), &st) != 0 || st.st_dev != dev_ || st.st_ino != ino_;
    }

    // Writes the whole file as a new file at `to` (never replacing anything there).
    Status copyTo(const QString& to) const
    {
        AtomicFile out;
        int rc = out.open(QFile::encodeName(to).toStdString(), AtomicFile::Mode::CreateNew);
        std::vector<char> buffer(size_t(1) << 20);
        off_t at = 0;
        while (rc == 0) {
            const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                rc = errno;
                break;
            }
            if (n == 0) {
                rc = out.commit();
                break;
            }
            rc = out.write(buffer.data(), size_t(n));
            at += n;
        }
        return rc == 0 ? Status::Ok() : Status::Fail(FileWriteError(to, rc));
    }

private:
    int fd_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// The encoding half of an MP4 recording, on a thread of its own, so grabs stay on their slots
// while a frame is being encoded. The grab loop converts each frame to NV12 right after its grab
// (the source's buffer is then free again) into a picture of a pool, and the pictures wait for
// the encoder in a queue, oldest first. The queue absorbs an encoder that falls behind for a
// while (x264 now and then holds a frame several intervals while its threads catch up, or the
// machine is busy); when every picture of the pool is in use, the slot goes without a frame,
// counted as dropped. Pictures are made when first needed and reused after.
class EncoderThread {
public:
    struct Picture {
        std::unique_ptr<VideoPicture> nv12;
        int64_t elapsedNs = 0;
        int64_t handedNs = 0; // steady clock, when traced
    };

    EncoderThread(VideoWriter& writer, AudioFeed* feed, int64_t soundLead, int pictures, RecordingControl& control,
                  RecordingTrace& trace)
        : w_(writer), feed_(feed), soundLead_(soundLead), capacity_(pictures), control_(control),
          trace_(trace)
    {
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "orv-encode");
            run();
        });
    }
    ~EncoderThread() { finish(); }

    // A picture to convert the next frame into: a free one, or a new one while the pool is not
    // full; null when every picture is waiting or being encoded (or no memory was left).
    std::unique_ptr<Picture> freePicture()
    {
        std::lock_guard lock(m_);
        if (!free_.empty()) {
            std::unique_ptr<Picture> p = std::move(free_.back());
            free_.pop_back();
            return p;
        }
        if (made_ >= capacity_)
            return nullptr;
        auto p = std::make_unique<Picture>();
        p->nv12 = w_.newPicture();
        if (!p->nv12)
            return nullptr;
        ++made_;
        return p;
    }
    void hand(std::unique_ptr<Picture> p)
    {
        {
            std::lock_guard lock(m_);
            waiting_.push_back(std::move(p));
        }
        cv_.notify_one();
    }
    // The recording clock, for the sound.
    void setClock(int64_t elapsedNs) { clockNs_.store(elapsedNs); }
    bool failed() const { return failed_.load(); }
    // Encodes what is waiting, then ends the thread.
    void finish()
    {
        {
            std::lock_guard lock(m_);
            done_ = true;
        }
        cv_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }

    Status writeFailure, audioFailure; // read after finish()

private:
    void run()
    {
        const AudioFeed::Deliver deliver = [&](const int16_t* pcm, int frames, int64_t startFrame) {
            if (audioFailure.ok() && RebaseAudioBlock(pcm, frames, startFrame, soundLead_))
                audioFailure = w_.writeAudio(pcm, frames, startFrame);
        };
        for (;;) {
            std::unique_ptr<Picture> p;
            {
                std::unique_lock lock(m_);
                cv_.wait_for(lock, std::chrono::nanoseconds(kAudioStepNs),
                             [this] { return !waiting_.empty() || done_; });
                if (waiting_.empty() && done_)
                    break;
                if (!waiting_.empty()) {
                    p = std::move(waiting_.front());
                    waiting_.pop_front();
                }
            }
            if (p) {
                if (trace_.on())
                    trace_.add(RecordingTrace::Wait, SteadyNs() - p->handedNs);
                const Status st = w_.writePicture(*p->nv12, p->elapsedNs / 100);
                control_.framesWritten.fetch_add(1);
                trace_.add(RecordingTrace::Encode, w_.lastFrameCost().encodeNs);
                {
                    std::lock_guard lock(m_);
                    free_.push_back(std::move(p));
                }
                if (!st.ok()) {
                    writeFailure = st;
                    failed_.store(true);
                    break;
                }
            }
            if (feed_) {
                feed_->pull(clockNs_.load() * kRecordingSampleRate / kNsPerSecond, deliver);
                if (!audioFailure.ok()) {
                    failed_.store(true);
                    break;
                }
            }
        }
        std::lock_guard lock(m_);
        waiting_.clear();
    }

    VideoWriter& w_;
    AudioFeed* feed_;
    const int64_t soundLead_; // frames: how much later than the feed's clock the recording's started
    const int capacity_;
    RecordingControl& control_;
    RecordingTrace& trace_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::unique_ptr<Picture>> waiting_;
    std::vector<std::unique_ptr<Picture>> free_;
    int made_ = 0;
    bool done_ = false;
    std::atomic<int64_t> clockNs_{0};
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

RecordingOutcome RecordMp4(const RecordingJob& job, FrameSource& source, PausableClock& rc,
                           RecordingControl& control, AudioFeed* audio)
{
    RecordingOutcome out;
    out.path = job.path;
    if (!Ffmpeg().available) {
        out.message = FfmpegMissingMessage();
        return Report(out, control);
    }
    const QSize size = Mp4OutputSize(job.area);
    AudioFeedStart sound;
    if (audio)
        sound = audio->start(job.audio);
    // The feed's clock starts now; the recording's once the encoder is ready.
    const int64_t soundZero = rc.clock.nowNs();
    if (!sound.message.isEmpty())
        out.message = sound.message;

    VideoWriterOptions o;
    o.width = size.width();
    o.height = size.height();
    o.fps = job.fps;
    o.withAudio = sound.any();
    o.sampleRate = kRecordingSampleRate;
    o.channels = 2;
    Result<std::unique_ptr<VideoWriter>> writer;
    if (job.tryHardware && HardwareEncoderWorks(o.width, o.height, o.fps)) {
        o.hardware = true;
        writer = VideoWriter::Create(job.path, o);
    }
    if (!writer.ok() || !writer.value) {
        o.hardware = false;
        writer = VideoWriter::Create(job.path, o);
    }
    if (!writer.ok()) {
        if (audio)
            audio->stop();
        out.message = QStringLiteral("Couldn't start the video encoder (%1).").arg(writer.error);
        return Report(out, control);
    }
    VideoWriter& w = *writer.value;
    const KeptFile kept(job.path);
    if (sound.any() && !w.hasAudio())
        out.message = QStringLiteral("Audio couldn't be added; the video was recorded without sound.");
    AudioFeed* feed = sound.any() && w.hasAudio() ? audio : nullptr;
    control.micActive.store(feed && sound.microphone);
    control.systemAudioActive.store(feed && sound.systemAudio);
    Status audioFailure;
    rc.start = rc.clock.nowNs();
    control.originNs.store(rc.start);
    // Sound captured while the encoder was being set up has no picture: it is dropped, and the
    // rest is laid on the recording's clock.
    const int64_t soundLead = (rc.start - soundZero) * kRecordingSampleRate / kNsPerSecond;
    const AudioFeed::Deliver deliver = [&](const int16_t* pcm, int frames, int64_t startFrame) {
        if (audioFailure.ok() && RebaseAudioBlock(pcm, frames, startFrame, soundLead))
            audioFailure = w.writeAudio(pcm, frames, startFrame);
    };

    OverlayPainter overlays(job.overlays);
    FramePacer pacer(job.fps);
    QImage scaled;
    Status writeFailure, grabFailure;
    const double scaleX = double(size.width()) / job.area.width();
    const double scaleY = double(size.height()) / job.area.height();
    RecordingTrace trace;
    std::unique_ptr<EncoderThread> encoder;
    if (job.encoderThread)
        encoder = std::make_unique<EncoderThread>(w, feed, soundLead, RecordingQueuePictures(size), control, trace);
    int64_t busyDrops = 0;
    int64_t elapsed = 0;
    for (;;) {
        if (control.stopRequested.load() || !writeFailure.ok() || !audioFailure.ok() || (encoder && encoder->failed()))
            break;
        if (SitOutPause(rc, control, audio))
            continue;
        elapsed = rc.elapsedNs();
        control.elapsedSeconds.store(double(elapsed) / kNsPerSecond);
        if (encoder)
            encoder->setClock(elapsed);
        if (pacer.due(elapsed)) {
            trace.add(RecordingTrace::Late, elapsed - pacer.nextNs());
            const int64_t droppedBefore = pacer.dropped();
            std::unique_ptr<EncoderThread::Picture> picture = encoder ? encoder->freePicture() : nullptr;
            if (encoder && !picture) {
                // The encoder is that far behind: the slot goes without a frame (and without
                // the work of grabbing and converting one).
                ++busyDrops;
                trace.drop(RecordingTrace::QueueFull);
                pacer.taken(elapsed);
            } else {
                Frame f;
                const int64_t grabStart = trace.on() ? SteadyNs() : 0;
                if (Status g = source.grab(f); !g.ok()) {
                    if (!source.stopped())
                        grabFailure = g;
                    break;
                }
                if (trace.on())
                    trace.add(RecordingTrace::Grab, SteadyNs() - grabStart);
                QImage image = OutputImage(f, size, scaled);
                overlays.draw(image, f, scaleX, scaleY, rc.clock.nowNs());
                if (encoder) {
                    const int64_t convertStart = trace.on() ? SteadyNs() : 0;
                    const Nv12Planes planes = picture->nv12->planes();
                    if (!planes.luma) { // no memory for it: the slot goes without a frame
                        ++busyDrops;
                        pacer.taken(elapsed);
                        continue;
                    }
                    BgraToNv12(image.constBits(), int(image.bytesPerLine()), size.width(), size.height(), planes);
                    picture->elapsedNs = elapsed;
                    if (trace.on()) {
                        picture->handedNs = SteadyNs();
                        trace.add(RecordingTrace::Convert, picture->handedNs - convertStart);
                    }
                    encoder->hand(std::move(picture));
                } else {
                    writeFailure = w.writeVideoFrame(image.constBits(), int(image.bytesPerLine()), elapsed / 100);
                    control.framesWritten.fetch_add(1);
                    trace.add(RecordingTrace::Convert, w.lastFrameCost().convertNs);
                    trace.add(RecordingTrace::Encode, w.lastFrameCost().encodeNs);
                }
                pacer.taken(elapsed);
            }
            trace.drop(RecordingTrace::SlotMissed, pacer.dropped() - droppedBefore);
            control.framesDropped.store(pacer.dropped() + busyDrops);
        }
        if (feed && !encoder)
            feed->pull(elapsed * kRecordingSampleRate / kNsPerSecond, deliver);
        const int64_t wake = rc.start + rc.pausedTotal + pacer.nextNs();
        const int64_t now = rc.clock.nowNs();
        if (wake > now)
            rc.clock.sleepUntilNs(feed && !encoder ? std::min(wake, now + kAudioStepNs) : wake);
    }
    if (trace.on())
        std::fprintf(stderr, "%s\n", qPrintable(trace.summary()));
    if (encoder) {
        encoder->finish();
        writeFailure = encoder->writeFailure;
        audioFailure = encoder->audioFailure;
    }
    control.saving.store(true);
    QStringList soundProblems;
    if (audio) {
        audio->stop();
        soundProblems = audio->problems();
    }
    out.frames = w.videoFrames();
    out.dropped = pacer.dropped() + busyDrops;
    control.framesDropped.store(out.dropped);
    out.seconds = double(rc.elapsedNs()) / kNsPerSecond;
    if (control.discard.load())
        return Report(out, control);

    // Finishing puts a rewritten file in the name's place, so whether the name still leads to
    // this recording is asked before.
    const bool lostBefore = kept.lostAt(job.path);
    const Result<FinishedVideo> done = w.finish();
    const Status failure = !writeFailure.ok() ? writeFailure : audioFailure;
    const bool diskFull = !failure.ok() && failure.error == DiskFullMessage();
    if (!failure.ok() && !diskFull) {
        // A broken encoder: what it left is not trusted.
        out.message = QStringLiteral("The video encoder stopped unexpectedly (%1).").arg(failure.error);
        return Report(out, control);
    }
    if (!done.ok()) {
        out.message = done.error;
        return Report(out, control);
    }
    QString moved;
    // Finishing could not read the file back where it was (its folder was removed): the one
    // still open here goes to a folder that exists, as the writer left it (playable, with its
    // index in pieces).
    if (kept.readable() && (lostBefore || !QFileInfo(job.path).isFile())) {
        const QString folder = FolderThatExists(QFileInfo(job.path).absolutePath(), job.fallbackFolder);
        const QString to = folder.isEmpty() ? QString() : FreePath(folder, QFileInfo(job.path).fileName());
        const Status copied = to.isEmpty() ? Status::Fail(QStringLiteral("no folder could be made for it"))
                                           : kept.copyTo(to);
        if (!copied.ok()) {
            out.message = QStringLiteral("The recording couldn't be saved: the folder %1 was removed during the "
                                         "recording, and %2")
                              .arg(QDir::toNativeSeparators(QFileInfo(job.path).absolutePath()), copied.error);
            return Report(out, control);
        }
        out.path = to;
        moved = MovedMessage(job.path, to);
    }
    out.ok = true;
    QStringList notes;
    if (!moved.isEmpty())
        notes << moved;
    // The screen could no longer be read (the display went away): what was recorded is kept.
    if (!grabFailure.ok())
        notes << QStringLiteral("The recording stopped early: %1").arg(grabFailure.error);
    if (diskFull)
        notes << QStringLiteral("The disk is full, so the recording stopped; what was recorded until then is kept.");
    else if (!done.value.warning.isEmpty() && moved.isEmpty()) // with the file gone, reading it back failed
        notes << done.value.warning;
    if (!out.message.isEmpty())
        notes << out.message;
    for (const QString& p : soundProblems)
        if (!notes.contains(p))
            notes << p;
    out.message = notes.join(QLatin1Char('\n'));
    return Report(out, control);
}

RecordingOutcome RecordGif(const RecordingJob& job, FrameSource& source, PausableClock& rc, RecordingControl& control)
{
    RecordingOutcome out;
    out.path = job.path;
    const QSize size = GifOutputSize(job.area);
    const double scaleX = double(size.width()) / job.area.width();
    const double scaleY = double(size.height()) / job.area.height();
    OverlayPainter overlays(job.overlays);
    FramePacer pacer(job.fps);
    std::vector<GifFrame> frames;
    std::vector<double> times;
    int64_t total = 0;
    const int64_t frameBytes = int64_t(size.width()) * size.height() * 4;
    QImage scaled;
    rc.start = rc.clock.nowNs();
    control.originNs.store(rc.start);
    for (;;) {
        if (control.stopRequested.load())
            break;
        if (SitOutPause(rc, control, nullptr))
            continue;
        const int64_t elapsed = rc.elapsedNs();
        control.elapsedSeconds.store(double(elapsed) / kNsPerSecond);
        if (!pacer.due(elapsed)) {
            rc.clock.sleepUntilNs(rc.start + rc.pausedTotal + pacer.nextNs());
            continue;
        }
        Frame f;
        if (Status g = source.grab(f); !g.ok()) {
            // The screen could no longer be read: the frames so far are saved.
            if (!source.stopped())
                out.message = QStringLiteral("The recording stopped early: %1").arg(g.error);
            break;
        }
        QImage image = OutputImage(f, size, scaled);
        overlays.draw(image, f, scaleX, scaleY, rc.clock.nowNs());
        // Grabs are opaque 0xFFRRGGBB already; the copy is the frame's own (the source reuses its buffers).
        GifFrame frame{Raster::fromPixels(reinterpret_cast<const uint32_t*>(image.constBits()), image.width(),
                                          image.height(), int(image.bytesPerLine()))};
        if (frame.image.isEmpty()) {
            out.message = QStringLiteral("Not enough memory to keep recording the GIF.");
            break; // saved with what it has
        }
        frames.push_back(std::move(frame));
        times.push_back(double(elapsed) / kNsPerSecond);
        total += frameBytes;
        pacer.taken(elapsed);
        control.framesWritten.store(int64_t(frames.size()));
        control.framesDropped.store(pacer.dropped());
        if (total > kGifMemoryLimit)
            break; // ends as if stopped, and is saved
    }
    const double end = double(rc.elapsedNs()) / kNsPerSecond;
    out.frames = int64_t(frames.size());
    out.dropped = pacer.dropped();
    out.seconds = end;
    if (control.discard.load() || frames.empty())
        return Report(out, control);
    control.saving.store(true);
    // The folder was removed during the recording: made again, else the fallback folder.
    if (!QFileInfo(QFileInfo(job.path).absolutePath()).isDir()) {
        const QString folder = FolderThatExists(QFileInfo(job.path).absolutePath(), job.fallbackFolder);
        if (!folder.isEmpty()) {
            out.path = FreePath(folder, QFileInfo(job.path).fileName());
            out.message = MovedMessage(job.path, out.path) +
                          (out.message.isEmpty() ? QString() : QLatin1Char('\n') + out.message);
        }
    }
    const Status saved = SaveGif(out.path, frames, GifDelays(times, end));
    if (!saved.ok()) {
        out.message = QStringLiteral("Couldn't write the GIF file.") + QLatin1Char('\n') + saved.error;
        return Report(out, control);
    }
    out.ok = true;
    return Report(out, control);
}

} // namespace

std::unique_ptr<RecordingClock> MakeSteadyRecordingClock(FrameSource& source)
{
    return std::make_unique<SteadyClock>(source);
}

FramePacer::FramePacer(int fps) : fps_(std::max(1, fps)) {}

int64_t FramePacer::slotNs(int64_t slot) const
{
    return slot * kNsPerSecond / fps_;
}

int64_t FramePacer::nextNs() const
{
    return slotNs(next_);
}

void FramePacer::taken(int64_t elapsedNs)
{
    ++next_;
    // The first slot after now: those before it went by without a frame.
    const int64_t first = elapsedNs < 0 ? 0 : elapsedNs * fps_ / kNsPerSecond + 1;
    if (first > next_) {
        dropped_ += first - next_;
        next_ = first;
    }
}

int RecordingQueuePictures(QSize outputSize)
{
    constexpr int64_t kQueueBytes = int64_t(96) << 20;
    const int64_t pictureBytes = std::max<int64_t>(1, int64_t(outputSize.width()) * outputSize.height() * 3 / 2);
    return int(std::clamp<int64_t>(kQueueBytes / pictureBytes, 4, 30));
}

QSize Mp4OutputSize(QSize area)
{
    const FrameSize s = RecordingFrameSize(area.width(), area.height());
    return {s.width, s.height};
}

QSize GifOutputSize(QSize area)
{
    const double s = std::min(1.0, 1280.0 / std::max(1, std::max(area.width(), area.height())));
    return {std::max(2, int(area.width() * s)), std::max(2, int(area.height() * s))};
}

std::vector<int32_t> GifDelays(const std::vector<double>& times, double end)
{
    std::vector<int32_t> delays(times.size());
    for (size_t i = 0; i < times.size(); ++i) {
        const double next = i + 1 < times.size() ? times[i + 1] : end;
        delays[i] = int32_t(std::max<long>(2, std::lround((next - times[i]) * 100)));
    }
    return delays;
}

RecordingOutcome RunRecording(const RecordingJob& job, FrameSource& source, RecordingClock& clock,
                              RecordingControl& control, AudioFeed* audio)
{
    PausableClock rc{clock};
    return job.isGif ? RecordGif(job, source, rc, control) : RecordMp4(job, source, rc, control, audio);
}
