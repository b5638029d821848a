/*
 * Wraps the library's asynchronous interface in calls that block with a timeout. connect starts
 * the library's own thread, which runs the callbacks. A query hands its callback a record on the
 * caller's stack, and runOperation sleeps in waitFor until the callback has called wake and the
 * operation has ended. Callbacks run with the main loop's lock held, and callers of the query
 * methods have to hold it too, after a successful connect. The two functions at the end choose a
 * capture format and translate it for the sample conversion.
 */
#include "audio/PulseConnection.h"

namespace {

QString Text(const char* s)
{
    // fromUtf8 copies the characters, which is needed because the library's strings are valid only
    // during the callback.
    return s ? QString::fromUtf8(s) : QString();
}

struct InfoQuery {
    PulseConnection* conn;
    std::vector<PulseDeviceInfo> found;
};

// What sources and sinks have in common.
template <class Info>
PulseDeviceInfo Describe(const Info& i)
{
    PulseDeviceInfo d;
    d.name = Text(i.name);
    d.description = Text(i.description);
    d.spec = i.sample_spec;
    d.map = i.channel_map;
    return d;
}

void OnSource(pa_context*, const pa_source_info* i, int eol, void* user)
{
    auto* q = static_cast<InfoQuery*>(user);
    // The library calls this with eol 0 for an entry, then a last time with eol positive at the
    // end of the list or negative on an error, when there is no entry to read.
    if (eol == 0 && i) {
        q->found.push_back(Describe(*i));
        q->found.back().isMonitor = i->monitor_of_sink != PA_INVALID_INDEX;
    }
    q->conn->wake();
}

void OnSink(pa_context*, const pa_sink_info* i, int eol, void* user)
{
    auto* q = static_cast<InfoQuery*>(user);
    if (eol == 0 && i) {
        q->found.push_back(Describe(*i));
        q->found.back().monitorSource = Text(i->monitor_source_name);
    }
    q->conn->wake();
}

} // namespace

PulseConnection::PulseConnection(const PulseApi& api) : api_(api) {}

PulseConnection::~PulseConnection()
{
    if (!loop_)
        return;
    if (context_) {
        lock();
        // Cleared first, so that the disconnect below cannot reach onLost_ through the callback.
        api_.pa_context_set_state_callback(context_, nullptr, nullptr);
        api_.pa_context_disconnect(context_);
        api_.pa_context_unref(context_);
        context_ = nullptr;
        unlock();
    }
    // Stopping waits for the loop's thread to end, and that thread needs the lock, so the lock
    // must be released by now.
    if (started_)
        api_.pa_threaded_mainloop_stop(loop_);
    api_.pa_threaded_mainloop_free(loop_);
}

void PulseConnection::lock()
{
    api_.pa_threaded_mainloop_lock(loop_);
}

void PulseConnection::unlock()
{
    api_.pa_threaded_mainloop_unlock(loop_);
}

void PulseConnection::wake()
{
    api_.pa_threaded_mainloop_signal(loop_, 0);
}

Status PulseConnection::connect(const char* clientName, int timeoutMs)
{
    loop_ = api_.pa_threaded_mainloop_new();
    if (!loop_)
        return Status::Fail(QStringLiteral("The sound library could not start its thread."));
    context_ = api_.pa_context_new(api_.pa_threaded_mainloop_get_api(loop_), clientName);
    if (!context_)
        return Status::Fail(QStringLiteral("The sound library could not create a connection."));
    api_.pa_context_set_state_callback(
        context_,
        [](pa_context* c, void* user) {
            auto* self = static_cast<PulseConnection*>(user);
            const pa_context_state_t st = self->api_.pa_context_get_state(c);
            if (st == PA_CONTEXT_READY)
                self->ready_ = true;
            // ready_ keeps a failure during connect from counting as a lost connection; connect
            // reports that one through its result.
            if ((st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) && self->ready_ && self->onLost_)
                self->onLost_();
            self->wake();
        },
        this);
    // No autospawn: on a desktop without a running server, starting one behind the user's back
    // (next to a stopped PipeWire, for example) would do more harm than recording without sound.
    if (api_.pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return Status::Fail(QStringLiteral("No sound server could be reached (%1).").arg(lastError()));
    if (api_.pa_threaded_mainloop_start(loop_) < 0)
        return Status::Fail(QStringLiteral("The sound library could not start its thread."));
    started_ = true;
    // The loop's thread is running now, so the context may be touched only with the lock held.
    Locked held(*this);
    const bool ready = waitFor([this] { return api_.pa_context_get_state(context_) == PA_CONTEXT_READY; }, timeoutMs);
    if (!ready) {
        const pa_context_state_t st = api_.pa_context_get_state(context_);
        if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED)
            return Status::Fail(QStringLiteral("No sound server could be reached (%1).").arg(lastError()));
        return Status::Fail(QStringLiteral("The sound server did not answer within %1 s.").arg(timeoutMs / 1000.0));
    }
    return Status::Ok();
}

bool PulseConnection::waitFor(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    struct Timer {
        PulseConnection* self;
        bool fired = false;
    } timer{this};
    pa_time_event* ev = api_.pa_context_rttime_new(
        context_, api_.pa_rtclock_now() + pa_usec_t(timeoutMs) * 1000,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
            auto* t = static_cast<Timer*>(user);
            t->fired = true;
            t->self->wake();
        },
        &timer);
    auto failed = [this] {
        const pa_context_state_t st = api_.pa_context_get_state(context_);
        return st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED;
    };
    // The wait gives up the lock while it sleeps, which lets the loop's thread run callbacks, and
    // takes it back before returning; it must not be called on that thread. Any signal ends it, so
    // each pass tests for the result, the timeout and a lost connection.
    while (!done() && !timer.fired && !failed())
        api_.pa_threaded_mainloop_wait(loop_);
    // The event points at the local timer, so it has to be freed before this method returns.
    if (ev)
        api_.pa_threaded_mainloop_get_api(loop_)->time_free(ev);
    // Tested again, so a result that came together with the timeout still counts.
    return done();
}

// Takes over the caller's reference to op and releases it on success and failure alike. An
// operation cancelled by a dropped connection is no longer running but not done either, so it
// counts as failed.
bool PulseConnection::runOperation(pa_operation* op, int timeoutMs)
{
    if (!op)
        return false;
    const bool finished = waitFor([&] { return api_.pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, timeoutMs);
    // Without the cancel, a late answer would write to the caller's query record after it is gone.
    if (!finished)
        api_.pa_operation_cancel(op);
    const bool ok = finished && api_.pa_operation_get_state(op) == PA_OPERATION_DONE;
    api_.pa_operation_unref(op);
    return ok;
}

QString PulseConnection::lastError() const
{
    return Text(api_.pa_strerror(context_ ? api_.pa_context_errno(context_) : PA_ERR_UNKNOWN));
}

Result<PulseServerInfo> PulseConnection::serverInfo(int timeoutMs)
{
    struct Query {
        PulseConnection* conn;
        PulseServerInfo info;
    } q{this, {}};
    pa_operation* op = api_.pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* i, void* user) {
            // Server info arrives in one call without an eol marker, hence a record and callback
            // of its own.
            auto* q = static_cast<Query*>(user);
            if (i) {
                q->info.defaultSink = Text(i->default_sink_name);
                q->info.defaultSource = Text(i->default_source_name);
            }
            q->conn->wake();
        },
        &q);
    if (!runOperation(op, timeoutMs))
        return Result<PulseServerInfo>::Fail(QStringLiteral("The sound server did not describe itself (%1).").arg(lastError()));
    return Result<PulseServerInfo>::Ok(q.info);
}

Result<PulseDeviceInfo> PulseConnection::sourceInfo(const QString& name, int timeoutMs)
{
    InfoQuery q{this, {}};
    const QByteArray n = name.toUtf8();
    // An unknown name can end the operation normally without delivering an entry, so found is
    // checked as well.
    if (!n.isEmpty() && runOperation(api_.pa_context_get_source_info_by_name(context_, n.constData(), OnSource, &q), timeoutMs)
        && !q.found.empty())
        return Result<PulseDeviceInfo>::Ok(q.found.front());
    return Result<PulseDeviceInfo>::Fail(QStringLiteral("No sound source named \"%1\".").arg(name));
}

Result<PulseDeviceInfo> PulseConnection::sinkInfo(const QString& name, int timeoutMs)
{
    InfoQuery q{this, {}};
    const QByteArray n = name.toUtf8();
    if (!n.isEmpty() && runOperation(api_.pa_context_get_sink_info_by_name(context_, n.constData(), OnSink, &q), timeoutMs)
        && !q.found.empty())
        return Result<PulseDeviceInfo>::Ok(q.found.front());
    return Result<PulseDeviceInfo>::Fail(QStringLiteral("No sound output named \"%1\".").arg(name));
}

Result<std::vector<PulseDeviceInfo>> PulseConnection::sources(int timeoutMs)
{
    // Monitors are in the list too, marked by isMonitor; an empty list is a success.
    InfoQuery q{this, {}};
    if (!runOperation(api_.pa_context_get_source_info_list(context_, OnSource, &q), timeoutMs))
        return Result<std::vector<PulseDeviceInfo>>::Fail(QStringLiteral("The sound server did not list its inputs (%1).").arg(lastError()));
    return Result<std::vector<PulseDeviceInfo>>::Ok(std::move(q.found));
}

Result<std::vector<PulseDeviceInfo>> PulseConnection::sinks(int timeoutMs)
{
    InfoQuery q{this, {}};
    if (!runOperation(api_.pa_context_get_sink_info_list(context_, OnSink, &q), timeoutMs))
        return Result<std::vector<PulseDeviceInfo>>::Fail(QStringLiteral("The sound server did not list its outputs (%1).").arg(lastError()));
    return Result<std::vector<PulseDeviceInfo>>::Ok(std::move(q.found));
}

pa_sample_format_t CaptureSampleFormat(pa_sample_format_t device)
{
    // The formats kept are those ToSampleFormat can name; any other, such as S16BE, is replaced by
    // 32-bit float. The two switches have to stay in step: a format kept here but unknown there
    // would become Unsupported and be converted to silence.
    switch (device) {
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_FLOAT32LE: return device;
    default: return PA_SAMPLE_FLOAT32LE;
    }
}

SampleFormat ToSampleFormat(const pa_sample_spec& spec)
{
    SampleFormat f;
    switch (spec.format) {
    case PA_SAMPLE_S16LE: f.encoding = SampleEncoding::Int16; break;
    case PA_SAMPLE_S24LE: f.encoding = SampleEncoding::Int24; break;
    case PA_SAMPLE_S32LE: f.encoding = SampleEncoding::Int32; break;
    case PA_SAMPLE_FLOAT32LE: f.encoding = SampleEncoding::Float32; break;
    default: f.encoding = SampleEncoding::Unsupported; break;
    }
    f.channels = spec.channels;
    f.rate = int(spec.rate);
    return f;
}
