/*
 * Opens a short-lived connection to the sound server, asks it for sources or sinks, and copies out
 * their names and descriptions without the monitors.
 */
#include "audio/AudioDevices.h"

#include "audio/PulseConnection.h"

Result<std::vector<AudioDevice>> ListAudioDevices(AudioDeviceKind kind, int timeoutMs)
{
    using R = Result<std::vector<AudioDevice>>;
    const PulseApi& api = Pulse();
    if (!api.available)
        return R::Fail(api.message);
    PulseConnection conn(api);
    if (Status s = conn.connect("Orvello device list", timeoutMs); !s)
        return R::Fail(s.error);
    // Declared after conn, so it is destroyed first; conn's destructor takes the lock itself
    // before it stops the loop.
    PulseConnection::Locked held(conn);
    auto listed = kind == AudioDeviceKind::Microphone ? conn.sources(timeoutMs) : conn.sinks(timeoutMs);
    if (!listed)
        return R::Fail(listed.error);
    std::vector<AudioDevice> out;
    for (const PulseDeviceInfo& d : listed.value) {
        if (d.isMonitor)
            continue;
        out.push_back({d.name, d.description.isEmpty() ? QStringLiteral("Audio device") : d.description});
    }
    return R::Ok(std::move(out));
}
