#include "media/FfmpegApi.h"

#include "common/base/RuntimeLibraries.h"

#include <QFile>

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

} // namespace

QString FfmpegMissingMessage()
{
    return QStringLiteral("Video features need the FFmpeg libraries (libavcodec, libavformat), "
                          "which could not be loaded.");
}

FfmpegApi LoadFfmpeg(const QString& folder)
{
    RuntimeLibraries libs(QFile::encodeName(folder).toStdString());
    for (const Library& library : kLibraries)
        libs.open(library.key, library.soname);
    FfmpegApi api;
#define ORV_FFMPEG_FIND(lib, fn) libs.find(api.fn, #lib, #fn);
    ORV_FFMPEG_FUNCTIONS(ORV_FFMPEG_FIND)
    if (!libs.ok()) {
        FfmpegApi missing;
        missing.message = FfmpegMissingMessage();
        missing.detail = QString::fromLocal8Bit(libs.missing().c_str());
        return missing;
    }
    api.available = true;
    // The capture devices come on top of a complete table; their absence only costs the webcam.
    libs.open("avdevice", "libavdevice.so." ORV_STR(LIBAVDEVICE_VERSION_MAJOR));
    ORV_FFMPEG_DEVICE_FUNCTIONS(ORV_FFMPEG_FIND)
#undef ORV_FFMPEG_FIND
    if (libs.ok()) {
        // Makes v4l2 and lavfi known to av_find_input_format; safe to call more than once.
        api.avdevice_register_all();
        api.devicesAvailable = true;
    } else {
        api.devicesDetail = QString::fromLocal8Bit(libs.missing().c_str());
    }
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
