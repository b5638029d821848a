/*
 * Records a microphone, an output's monitor or both through PulseAudio streams and turns them into
 * one timed series of 16-bit blocks. Read callbacks on the library's thread convert each packet
 * and append it to that source's queue, while feedLoop() on its own thread works out from the
 * steady clock how many frames are due, mixes them and calls the sinks. Two locks divide the
 * state: the connection's loop lock covers streams and their endings, and the mutex `m` covers
 * pause state, problems and the published clock. start() opens the streams before it launches the
 * feed, and stop() joins the feed before it closes them.
 */
#include "audio/AudioCapture.h"

#include "audio/AudioDsp.h"
#include "audio/MixTurn.h"
#include "audio/PulseConnection.h"

#include <condition_variable>
#include <mutex>
#include <thread>

using Clock = std::chrono::steady_clock;

namespace {

// One turn of the feed: 10 ms, or 480 frames at 48 kHz when the loop runs on time.
constexpr auto kTurn = std::chrono::milliseconds(10);

enum class SourceKind { Mic, System };

QString NoMicrophoneMessage()
{
    return QStringLiteral("No microphone was found, so it wasn't recorded.");
}

QString LostMessage(SourceKind kind)
{
    return kind == SourceKind::Mic
        ? QStringLiteral("The microphone was disconnected; the rest of the recording has no microphone sound.")
        : QStringLiteral("The sound output being recorded was removed; the rest of the recording has no system sound.");
}

} // namespace

// Uses only values stored with the last block, so the result stays put during a pause. With the
// last block 10 s after the origin, 2 s of pauses and 383520 frames delivered, it gives 8 - 7.99 =
// 0.01 s.
double AudioClock::lagSeconds() const
{
    const double recorded = std::chrono::duration<double>(lastBlockAt - origin - pausedTotal).count();
    return recorded - double(framesDelivered) / kAudioRate;
}

// One recorded device: its stream on the server, the conversion state (the library's thread
// only) and the queue the feed drains.
struct Source {
    SourceKind kind;
    // The stream callbacks receive only a Source pointer; this leads them back to the shared state
    // and the connection.
    AudioCapture::Impl* owner = nullptr;
    pa_stream* stream = nullptr;
    // Set before the stream connects, because onReadable() divides by it to turn bytes into
    // frames.
    size_t frameBytes = 0;
    AudioStreamState dsp;
    std::vector<float> converted; // reused per read, library thread only
    FeedSource feed;
    bool ended = false; // under the loop lock: the stream failed or the device went away
};

struct AudioCapture::Impl {
    const PulseApi* api = nullptr;
    std::unique_ptr<PulseConnection> conn;
    std::unique_ptr<Source> mic, system;
    AudioBlockSink blockSink;
    AudioProblemSink problemSink;
    std::thread feedThread;
    std::atomic<bool> started{false}; // the feed runs: stream endings are reported from then on

    // Guards everything below; the feed thread waits on `wake`.
    mutable std::mutex m;
    std::condition_variable wake;
    bool stopping = false;
    bool paused = false;
    bool resumed = false; // the queues are to be emptied before the next turn
    // Meaningful only while `paused` is true; the pause is added to `pausedTotal` when it ends.
    Clock::time_point pausedSince;
    std::chrono::nanoseconds pausedTotal{0};
    QStringList problems;
    int newProblems = 0; // at the end of `problems`, not yet passed to the sink
    AudioClock clock;

    // Only queues the message; feedLoop() wakes and passes it to the sink on its own thread. The
    // stream and server callbacks come here with the loop lock held and then take `m`, so code
    // that holds `m` must not wait for the loop lock.
    void report(const QString& message)
    {
        {
            std::lock_guard<std::mutex> held(m);
            problems << message;
            ++newProblems;
        }
        wake.notify_all();
    }

    // Loop thread, with its lock held.
    void onStreamState(Source& s)
    {
        const pa_stream_state_t st = api->pa_stream_get_state(s.stream);
        if (st != PA_STREAM_FAILED && st != PA_STREAM_TERMINATED)
            return;
        // While a stream is still opening, connectSource() checks for the failed state itself and
        // returns the reason, so nothing is reported here before the feed runs. `ended` keeps one
        // source from being reported twice.
        if (s.ended || !started)
            return;
        s.ended = true;
        s.feed.live = false;
        // When the whole connection went, its own report says so; each stream need not.
        const pa_context_state_t cs = api->pa_context_get_state(conn->context());
        if (cs != PA_CONTEXT_FAILED && cs != PA_CONTEXT_TERMINATED)
            report(LostMessage(s.kind));
    }

    // Marks every source still running as ended before it reports, so losing the server with two
    // live sources gives one message, and a later state change of either stream is ignored.
    void onServerLost()
    {
        bool hadLive = false;
        for (Source* s : {mic.get(), system.get()}) {
            if (s && !s->ended) {
                s->ended = true;
                s->feed.live = false;
                hadLive = true;
            }
        }
        if (hadLive && started)
            report(QStringLiteral("The sound server stopped; the rest of the recording has no sound."));
    }

    // Empties everything the server has ready in one go, then queues it with a single call. The
    // conversion buffer is cleared but keeps its capacity, which avoids an allocation on each
    // read.
    void onReadable(Source& s)
    {
        s.converted.clear();
        for (;;) {
            const void* data = nullptr;
            size_t bytes = 0;
            // Zero bytes means that nothing is left to read. A hole has null data but a nonzero
            // length, so the test must be on the length, or the sound after the hole would wait.
            if (api->pa_stream_peek(s.stream, &data, &bytes) < 0 || bytes == 0)
                break;
            // data is null for a hole in the stream: silence of that length.
            ProcessPacket(s.dsp, data, bytes / s.frameBytes, s.converted);
            // Each successful peek with a nonzero length needs a drop, holes included; without it
            // the next peek would return the same fragment and the loop would not end.
            api->pa_stream_drop(s.stream);
        }
        if (!s.converted.empty())
            QueueSamples(s.feed, s.converted.data(), s.converted.size());
    }

    // With the loop lock held: ends the stream; no callback reaches `s` afterwards.
    void closeSource(Source& s)
    {
        if (!s.stream)
            return;
        // The callbacks are removed before the disconnect, since the state change it causes would
        // otherwise arrive with a pointer to a Source that is about to be freed.
        api->pa_stream_set_read_callback(s.stream, nullptr, nullptr);
        api->pa_stream_set_state_callback(s.stream, nullptr, nullptr);
        api->pa_stream_disconnect(s.stream);
        api->pa_stream_unref(s.stream);
        s.stream = nullptr;
    }

    QString connectSource(Source& s, const QString& deviceName, const PulseDeviceInfo& device, bool gate, int timeoutMs);

    // With the loop lock held: a running source, or null with the reason added to `why`.
    std::unique_ptr<Source> openSource(SourceKind kind, const PulseDeviceInfo& device, bool gate, int timeoutMs,
                                       QStringList& why)
    {
        // Allocated before connecting because the callbacks keep this object's address; handing
        // the unique_ptr on to `mic` or `system` leaves that address unchanged.
        auto s = std::make_unique<Source>();
        s->kind = kind;
        const QString label = (kind == SourceKind::Mic ? QStringLiteral("Microphone %1") : QStringLiteral("System sound %1")).arg(device.name);
        if (QString e = connectSource(*s, label, device, gate, timeoutMs); !e.isEmpty()) {
            why << e;
            // Also covers a failure before the stream existed, as closeSource() returns at once on
            // a null stream.
            closeSource(*s);
            return nullptr;
        }
        return s;
    }
    void feedLoop();
};

// Returns an empty string once the stream is ready, otherwise the reason. On failure the stream
// may still exist with its callbacks set, so the caller has to close it.
QString AudioCapture::Impl::connectSource(Source& s, const QString& deviceName, const PulseDeviceInfo& device,
                                       bool gate, int timeoutMs)
{
    pa_sample_spec spec = device.spec;
    spec.format = CaptureSampleFormat(spec.format);
    // Rates from 8000 to 384000 are kept as the device gives them. One outside, such as 4000, is
    // replaced by kAudioRate, and the server resamples to the rate the stream asks for.
    if (spec.rate < 8000 || spec.rate > 384000)
        spec.rate = kAudioRate;
    const SampleFormat format = ToSampleFormat(spec);
    s.frameBytes = size_t(format.bytesPerFrame());
    InitAudioStream(s.dsp, format, gate);
    s.owner = this;
    s.stream = api->pa_stream_new(conn->context(), s.kind == SourceKind::Mic ? "Microphone" : "System sound", &spec,
                                  &device.map);
    if (!s.stream)
        return QStringLiteral("%1: the stream could not be created (%2).").arg(deviceName, conn->lastError());
    api->pa_stream_set_state_callback(
        s.stream,
        [](pa_stream*, void* user) {
            auto* src = static_cast<Source*>(user);
            src->owner->onStreamState(*src);
            // connectSource() may be waiting for this state change, so the waiter is woken to test
            // its condition again.
            src->owner->conn->wake();
        },
        &s);
    api->pa_stream_set_read_callback(
        s.stream, [](pa_stream*, size_t, void* user) {
            auto* src = static_cast<Source*>(user);
            src->owner->onReadable(*src);
        },
        &s);
    // Small fragments (10 ms) keep the sound close to the picture; the server decides the rest.
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    // These three fields matter only for playback; the all-ones value leaves them to the server.
    attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
    // For 16-bit stereo at 44100 Hz this is 4 * 44100 / 100 = 1764 bytes.
    attr.fragsize = uint32_t(s.frameBytes * spec.rate / 100);
    // DONT_MOVE: when the device goes away the stream ends instead of moving to another device
    // (a fallback "microphone" is often the monitor of an output, which would record the system
    // sound twice).
    const QByteArray name = device.name.toUtf8();
    if (api->pa_stream_connect_record(s.stream, name.constData(), &attr,
                                      pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0)
        return QStringLiteral("%1: %2").arg(deviceName, conn->lastError());
    const bool ready = conn->waitFor(
        [&] {
            const pa_stream_state_t st = api->pa_stream_get_state(s.stream);
            return st == PA_STREAM_READY || st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED;
        },
        timeoutMs);
    // A wait that ran out gives "no answer"; one that ended in a failed or terminated stream gives
    // the connection's own error.
    if (!ready || api->pa_stream_get_state(s.stream) != PA_STREAM_READY)
        return QStringLiteral("%1: %2").arg(deviceName, ready ? conn->lastError() : QStringLiteral("no answer"));
    return {};
}

void AudioCapture::Impl::feedLoop()
{
    std::vector<float> mix;
    std::vector<int16_t> pcm;
    FeedSource* sources[2];
    size_t count = 0;
    for (Source* s : {mic.get(), system.get()})
        if (s)
            sources[count++] = &s->feed;
    int64_t written = 0;
    Clock::time_point next = Clock::now() + kTurn;
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
        // Wakes early only for a stop or a new problem. A pause does not wake it and is noticed at
        // the next turn.
        wake.wait_until(lock, next, [&] { return stopping || newProblems > 0; });
        if (stopping)
            return;
        if (newProblems > 0) {
            // New messages sit at the end of the list: with 3 in all and 2 new, the copy starts at
            // index 1.
            const QStringList fresh = problems.mid(problems.size() - newProblems);
            newProblems = 0;
            if (problemSink) {
                // The sinks run without `m`, so they can call clock() or problems(), and a slow
                // one does not hold up report() on the library's thread.
                lock.unlock();
                for (const QString& p : fresh)
                    problemSink(p);
                lock.lock();
            }
            continue; // the next turn's time has not changed
        }
        const Clock::time_point now = Clock::now();
        // If the turn due at 100 ms only runs at 135 ms, the next would be 110 ms, already past,
        // so it becomes 145 ms. No sound is skipped, because the frame count below comes from the
        // clock and not from the number of turns.
        next += kTurn;
        if (next < now)
            next = now + kTurn; // a sink that blocked: no burst of turns to catch up
        if (paused)
            continue;
        // The queues kept filling during the pause. They are emptied here, on the thread that
        // drains them, rather than in setPaused().
        if (resumed) {
            resumed = false;
            for (size_t i = 0; i < count; ++i)
                ClearSource(*sources[i]);
        }
        const auto recorded = now - clock.origin - pausedTotal;
        // An origin still in the future gives 0 frames. At 1.005 s of recorded time, 48240 frames
        // are due.
        const int64_t due = recorded.count() <= 0
            ? 0
            : int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(recorded).count() * kAudioRate / 1000000000);
        lock.unlock();
        // Asks for the whole shortfall, so with 47760 frames written and 48240 due it requests
        // 480. Fewer may come back, and the remainder is asked for again next turn because
        // `written` grows only by what was handed on.
        const int64_t frames = FeedTurn(sources, count, due - written, mix, pcm);
        if (frames > 0)
            blockSink(pcm.data(), int(frames), written);
        lock.lock();
        if (frames > 0) {
            written += frames;
            if (!clock.firstBlockAt)
                clock.firstBlockAt = now;
            clock.lastBlockAt = now;
            clock.pausedTotal = pausedTotal;
            clock.framesDelivered = written;
        }
        // Copied on each unpaused turn, even one without a block, so clock() can read the counts
        // under `m` alone.
        if (mic) {
            clock.micSilenceFrames = mic->feed.silenceFrames;
            clock.micDroppedFrames = mic->feed.droppedFrames;
        }
        if (system) {
            clock.systemSilenceFrames = system->feed.silenceFrames;
            clock.systemDroppedFrames = system->feed.droppedFrames;
        }
    }
}

AudioCapture::AudioCapture() : d(std::make_unique<Impl>()) {}

AudioCapture::~AudioCapture()
{
    stop();
}

AudioStartResult AudioCapture::start(const AudioCaptureOptions& o, AudioBlockSink blocks, AudioProblemSink problems)
{
    AudioStartResult r;
    // A second start while connected, or a request for neither source, returns an empty result
    // with no message.
    if (d->conn || (!o.mic && !o.system))
        return r;
    QStringList why;
    auto fail = [&](const QString& message) {
        r.detail = why.join(QLatin1Char('\n'));
        r.message = message;
        d->mic.reset();
        d->system.reset();
        d->conn.reset();
        return r;
    };
    const PulseApi& api = Pulse();
    if (!api.available) {
        why << api.detail;
        return fail(api.message);
    }
    d->api = &api;
    d->blockSink = std::move(blocks);
    d->problemSink = std::move(problems);
    d->conn = std::make_unique<PulseConnection>(api);
    if (Status s = d->conn->connect("Orvello", o.startTimeoutMs); !s) {
        why << s.error;
        return fail(QStringLiteral("No sound server (PulseAudio or PipeWire) could be reached, so the recording has no sound."));
    }
    d->conn->setOnLost([impl = d.get()] { impl->onServerLost(); });
    const int t = o.startTimeoutMs;
    {
        PulseConnection::Locked held(*d->conn);
        // A failed query only adds a reason; a device chosen by name is still looked up.
        const Result<PulseServerInfo> server = d->conn->serverInfo(t);
        if (!server)
            why << server.error;
        if (o.mic) {
            // A chosen device that is gone falls back to the default source; the default is no
            // microphone when it is an output's monitor (what servers pick without any input).
            Result<PulseDeviceInfo> dev = d->conn->sourceInfo(o.micId, t);
            if (!dev) {
                // A reason is added here only for a chosen device; with an empty name the fallback
                // below supplies it.
                if (!o.micId.isEmpty())
                    why << dev.error;
                dev = d->conn->sourceInfo(server.value.defaultSource, t);
                if (dev && dev.value.isMonitor)
                    dev = Result<PulseDeviceInfo>::Fail(QStringLiteral("The default source \"%1\" is an output's monitor, not a microphone.").arg(dev.value.name));
            }
            if (!dev)
                why << (server.value.defaultSource.isEmpty() ? QStringLiteral("The server has no default source.") : dev.error);
            else
                d->mic = d->openSource(SourceKind::Mic, dev.value, o.noiseReduction, t, why);
        }
        if (o.system) {
            Result<PulseDeviceInfo> sink = d->conn->sinkInfo(o.systemId, t);
            if (!sink) {
                if (!o.systemId.isEmpty())
                    why << sink.error;
                sink = d->conn->sinkInfo(server.value.defaultSink, t);
            }
            if (!sink || sink.value.monitorSource.isEmpty()) {
                why << (server.value.defaultSink.isEmpty() ? QStringLiteral("The server has no default output.") : sink.error);
            } else {
                // An output is recorded from its monitor source, so only the name changes; the
                // sample format and channel map stay those of the output.
                PulseDeviceInfo monitor = sink.value;
                monitor.name = sink.value.monitorSource;
                d->system = d->openSource(SourceKind::System, monitor, false, t, why);
            }
        }
    }
    if (!d->mic && !d->system) {
        r.detail = why.join(QLatin1Char('\n'));
        r.message = o.mic ? NoMicrophoneMessage()
                          : QStringLiteral("The system sound could not be recorded, so the recording has no sound.");
        d->conn.reset();
        return r;
    }
    r.micActive = d->mic != nullptr;
    r.systemActive = d->system != nullptr;
    if (o.mic && !r.micActive)
        r.message = NoMicrophoneMessage();
    r.detail = why.join(QLatin1Char('\n'));
    {
        std::lock_guard<std::mutex> held(d->m);
        // Must be set before the feed thread starts, as it counts due frames from here. With
        // lastBlockAt equal to the origin, lagSeconds() gives 0 until the first block.
        d->clock.origin = o.origin.value_or(Clock::now());
        d->clock.lastBlockAt = d->clock.origin;
    }
    // Frame 0 is now: what the streams delivered while the others were still being opened would
    // otherwise come first and put all later sound that much too late.
    if (!o.origin)
        for (Source* s : {d->mic.get(), d->system.get()})
            if (s)
                ClearSource(s->feed);
    d->started = true; // read by the loop thread under its lock
    // The thread holds a bare pointer to Impl, which stays valid because the destructor calls
    // stop(), and that joins the thread before Impl is freed.
    d->feedThread = std::thread([impl = d.get()] { impl->feedLoop(); });
    return r;
}

// The order matters: the feed is joined first, so no sink runs and nothing drains the queues, then
// the streams are closed under the loop lock. The connection goes before the sources because its
// lost-server callback reads them.
void AudioCapture::stop()
{
    if (d->feedThread.joinable()) {
        {
            std::lock_guard<std::mutex> held(d->m);
            d->stopping = true;
        }
        d->wake.notify_all();
        d->feedThread.join();
    }
    if (d->conn) {
        {
            PulseConnection::Locked held(*d->conn);
            d->started = false;
            for (Source* s : {d->mic.get(), d->system.get()})
                if (s)
                    d->closeSource(*s);
        }
        d->conn.reset();
    }
    d->mic.reset();
    d->system.reset();
}

void AudioCapture::setPaused(bool paused)
{
    std::lock_guard<std::mutex> held(d->m);
    // Repeating a pause must not move `pausedSince` forward, or the time already paused would
    // count as recorded.
    if (paused == d->paused)
        return;
    d->paused = paused;
    if (paused) {
        d->pausedSince = Clock::now();
    } else {
        // A pause from 5 s to 8 s adds 3 s, so 9 s after the origin 6 s are due, or 288000 frames.
        d->pausedTotal += Clock::now() - d->pausedSince;
        d->resumed = true;
    }
}

void AudioCapture::setMicMuted(bool muted)
{
    // Does nothing when no microphone is open, so a mute set before start() is not remembered.
    if (d->mic)
        d->mic->feed.muted = muted;
}

void AudioCapture::setSystemMuted(bool muted)
{
    if (d->system)
        d->system->feed.muted = muted;
}

// Returns a copy taken under the lock, so its fields all belong to the same turn.
AudioClock AudioCapture::clock() const
{
    std::lock_guard<std::mutex> held(d->m);
    return d->clock;
}

// Includes messages that the feed has not yet passed to the sink.
QStringList AudioCapture::problems() const
{
    std::lock_guard<std::mutex> held(d->m);
    return d->problems;
}
