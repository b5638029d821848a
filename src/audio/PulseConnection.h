#pragma once
// One connection to the sound server: a threaded main loop (the library's own thread, which runs
// every callback) and a context on it. Used by the device list and by each AudioCapture.
//
// Lock rules are the library's: everything that touches the context or its streams holds the
// loop's lock (lock()/unlock(), or a Locked guard); the callbacks run with it held.
#include "audio/AudioDsp.h"
#include "audio/PulseApi.h"
#include "common/Status.h"

#include <functional>

// What the server says about one source or sink.
struct PulseDeviceInfo {
    QString name;
    QString description;
    pa_sample_spec spec{};
    pa_channel_map map{};
    bool isMonitor = false; // a source that carries a sink's output
    QString monitorSource;  // a sink's monitor source
};

struct PulseServerInfo {
    QString defaultSink;
    QString defaultSource;
};

class PulseConnection {
public:
    explicit PulseConnection(const PulseApi& api);
    ~PulseConnection(); // disconnects and stops the loop thread
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Starts the loop thread and connects, waiting at most timeoutMs for the server. Never
    // spawns a server of its own. Call without the lock.
    Status connect(const char* clientName, int timeoutMs);

    const PulseApi& api() const { return api_; }
    pa_context* context() const { return context_; }
    pa_threaded_mainloop* loop() const { return loop_; }
    void lock();
    void unlock();
    struct Locked {
        PulseConnection& c;
        explicit Locked(PulseConnection& conn) : c(conn) { c.lock(); }
        ~Locked() { c.unlock(); }
    };

    // Called on the loop thread when an established connection fails or the server goes away.
    void setOnLost(std::function<void()> onLost) { onLost_ = std::move(onLost); }

    // With the lock held: waits (releasing the lock meanwhile) until done() is true, the context
    // fails or timeoutMs passes. Returns done(). Callbacks that change what done() reads must
    // call wake().
    bool waitFor(const std::function<bool()>& done, int timeoutMs);
    void wake();

    // With the lock held. An empty name asks for nothing and fails.
    Result<PulseServerInfo> serverInfo(int timeoutMs);
    Result<PulseDeviceInfo> sourceInfo(const QString& name, int timeoutMs);
    Result<PulseDeviceInfo> sinkInfo(const QString& name, int timeoutMs);
    Result<std::vector<PulseDeviceInfo>> sources(int timeoutMs);
    Result<std::vector<PulseDeviceInfo>> sinks(int timeoutMs);

    // The library's text for the context's last error.
    QString lastError() const;

private:
    bool runOperation(pa_operation* op, int timeoutMs);

    const PulseApi& api_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool started_ = false;
    bool ready_ = false;
    std::function<void()> onLost_;
};

// The encoding to ask the server for, given the device's own: the device's format when our
// conversion reads it, float otherwise (the server converts).
pa_sample_format_t CaptureSampleFormat(pa_sample_format_t device);
SampleFormat ToSampleFormat(const pa_sample_spec& spec);
