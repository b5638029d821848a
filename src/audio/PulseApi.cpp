#include "audio/PulseApi.h"

#include <QFile>

#include <dlfcn.h>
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
    PulseApi api;
    auto fail = [](QString detail) {
        PulseApi missing;
        missing.message = PulseMissingMessage();
        missing.detail = std::move(detail);
        return missing;
    };
    QByteArray name = kSoname;
    if (!folder.isEmpty())
        name = QFile::encodeName(folder) + '/' + name;
    void* handle = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return fail(QStringLiteral("%1: %2").arg(QString::fromLatin1(kSoname),
                                                why ? QString::fromLocal8Bit(why) : QString()));
    }
#define ORV_PULSE_RESOLVE(fn)                                                                      \
    api.fn = reinterpret_cast<decltype(api.fn)>(dlsym(handle, #fn));                               \
    if (!api.fn)                                                                                   \
        return fail(QStringLiteral("libpulse has no " #fn));
    ORV_PULSE_FUNCTIONS(ORV_PULSE_RESOLVE)
#undef ORV_PULSE_RESOLVE
    api.available = true;
    return api;
}

const PulseApi& Pulse()
{
    static PulseApi api;
    static std::once_flag once;
    std::call_once(once, [] { api = LoadPulse(qEnvironmentVariable("ORVELLO_PULSE_DIR")); });
    return api;
}
