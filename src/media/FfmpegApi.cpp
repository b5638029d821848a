#include "media/FfmpegApi.h"

#include <QFile>

#include <dlfcn.h>
#include <iterator>
#include <mutex>

namespace {

#define ORV_STR2(x) #x
#define ORV_STR(x) ORV_STR2(x)

struct Library {
    const char* key;
    const char* soname;
};

// The sonames the headers were made for: the ABI the function types above describe.
const Library kLibraries[] = {
    {"avutil", "libavutil.so." ORV_STR(LIBAVUTIL_VERSION_MAJOR)},
    {"avcodec", "libavcodec.so." ORV_STR(LIBAVCODEC_VERSION_MAJOR)},
    {"avformat", "libavformat.so." ORV_STR(LIBAVFORMAT_VERSION_MAJOR)},
    {"swscale", "libswscale.so." ORV_STR(LIBSWSCALE_VERSION_MAJOR)},
    {"swresample", "libswresample.so." ORV_STR(LIBSWRESAMPLE_VERSION_MAJOR)},
};

// The capture devices come on top of a complete table; their absence only costs the webcam.
void loadDevices(FfmpegApi& api, const QString& folder)
{
    QByteArray name = "libavdevice.so." ORV_STR(LIBAVDEVICE_VERSION_MAJOR);
    if (!folder.isEmpty())
        name = QFile::encodeName(folder) + '/' + name;
    void* handle = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        api.devicesDetail = why ? QString::fromLocal8Bit(why) : QStringLiteral("libavdevice not found");
        return;
    }
    auto handleOf = [&](const char*) { return handle; };
#define ORV_FFMPEG_RESOLVE(lib, fn)                                                               \
    api.fn = reinterpret_cast<decltype(api.fn)>(dlsym(handleOf(#lib), #fn));                      \
    if (!api.fn) {                                                                                \
        api.devicesDetail = QStringLiteral("lib" #lib " has no " #fn);                            \
        return;                                                                                   \
    }
    ORV_FFMPEG_DEVICE_FUNCTIONS(ORV_FFMPEG_RESOLVE)
#undef ORV_FFMPEG_RESOLVE
    // Makes v4l2 and lavfi known to av_find_input_format; safe to call more than once.
    api.avdevice_register_all();
    api.devicesAvailable = true;
}

} // namespace

QString FfmpegMissingMessage()
{
    return QStringLiteral("Video features need the FFmpeg libraries (libavcodec, libavformat), "
                          "which could not be loaded.");
}

FfmpegApi LoadFfmpeg(const QString& folder)
{
    FfmpegApi api;
    void* handles[std::size(kLibraries)] = {};
    auto fail = [&](QString detail) {
        FfmpegApi missing;
        missing.message = FfmpegMissingMessage();
        missing.detail = std::move(detail);
        // Handles stay open: dlclose of a half-initialised FFmpeg is not worth the risk, and a
        // second attempt finds them already loaded.
        return missing;
    };
    for (size_t i = 0; i < std::size(kLibraries); ++i) {
        QByteArray name = kLibraries[i].soname;
        if (!folder.isEmpty())
            name = QFile::encodeName(folder) + '/' + name;
        // RTLD_LOCAL: nothing else in the process resolves against these by accident.
        handles[i] = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) {
            const char* why = dlerror();
            return fail(QStringLiteral("%1: %2").arg(QString::fromLatin1(kLibraries[i].soname),
                                                    why ? QString::fromLocal8Bit(why) : QString()));
        }
    }
    auto handleOf = [&](const char* key) -> void* {
        for (size_t i = 0; i < std::size(kLibraries); ++i)
            if (qstrcmp(kLibraries[i].key, key) == 0)
                return handles[i];
        return nullptr;
    };
#define ORV_FFMPEG_RESOLVE(lib, fn)                                                               \
    api.fn = reinterpret_cast<decltype(api.fn)>(dlsym(handleOf(#lib), #fn));                      \
    if (!api.fn)                                                                                  \
        return fail(QStringLiteral("lib" #lib " has no " #fn));
    ORV_FFMPEG_FUNCTIONS(ORV_FFMPEG_RESOLVE)
#undef ORV_FFMPEG_RESOLVE
    api.available = true;
    loadDevices(api, folder);
    // Failures reach the user as our own messages; the libraries stay quiet on stderr.
    api.av_log_set_level(AV_LOG_FATAL);
    return api;
}

const FfmpegApi& Ffmpeg()
{
    static FfmpegApi api;
    static std::once_flag once;
    std::call_once(once, [] { api = LoadFfmpeg(qEnvironmentVariable("ORVELLO_FFMPEG_DIR")); });
    return api;
}

QString FfmpegErrorText(const FfmpegApi& api, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (!api.av_strerror || api.av_strerror(code, text, sizeof text) < 0)
        return QStringLiteral("error %1").arg(code);
    return QString::fromUtf8(text);
}
