/*
 * Opens the PulseAudio client library at run time, looks up each listed function, and keeps one
 * resulting table for the whole process.
 */
#include "audio/PulseApi.h"

#include "common/base/RuntimeLibraries.h"

#include <QFile>

#include <mutex>

namespace {

// The soname the headers were made for; it has not changed since the library's first release.
constexpr char kSoname[] = "libpulse.so.0";

} // namespace

QString PulseMissingMessage()
{
    return QStringLiteral("Sound recording needs the PulseAudio client library (libpulse.so.0), "
                          "which could not be loaded; the recording has no sound.");
}

PulseApi LoadPulse(const QString& folder)
{
    RuntimeLibraries libs(QFile::encodeName(folder).toStdString());
    libs.open("pulse", kSoname);
    PulseApi api;
// The same list declares the table's members, so a function added there is both declared and
// looked up.
#define ORV_PULSE_FIND(fn) libs.find(api.fn, "pulse", #fn);
    ORV_PULSE_FUNCTIONS(ORV_PULSE_FIND)
#undef ORV_PULSE_FIND
    if (!libs.ok()) {
        // A fresh table, so that no pointer found before the failure gets out.
        PulseApi missing;
        missing.message = PulseMissingMessage();
        missing.detail = QString::fromLocal8Bit(libs.missing().c_str());
        return missing;
    }
    api.available = true;
    return api;
}

const PulseApi& Pulse()
{
    static PulseApi api;
    static std::once_flag once;
    // The variable is read once; changing it after the first call has no effect.
    std::call_once(once, [] { api = LoadPulse(qEnvironmentVariable("ORVELLO_PULSE_DIR")); });
    return api;
}
