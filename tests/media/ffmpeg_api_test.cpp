// The run-time binding: found with every function on this system, and a clear message (no
// crash) when the libraries are out of reach.
#include "media/FfmpegApi.h"
#include "media/VideoDecoder.h"
#include "media/VideoWriter.h"

#include <QFileInfo>

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

bool ExpectMissing() { return qEnvironmentVariableIsSet("ORV_EXPECT_NO_FFMPEG"); }

TEST(FfmpegApi, LoadsEveryFunctionFromTheSystem)
{
    if (ExpectMissing())
        GTEST_SKIP() << "run with the libraries hidden";
    const FfmpegApi& api = Ffmpeg();
    ASSERT_TRUE(api.available) << api.detail.toStdString();
    EXPECT_TRUE(api.message.isEmpty());
#define ORV_CHECK_POINTER(lib, fn) EXPECT_NE(api.fn, nullptr) << #fn;
    ORV_FFMPEG_FUNCTIONS(ORV_CHECK_POINTER)
#undef ORV_CHECK_POINTER
    EXPECT_NE(api.avcodec_find_encoder_by_name("libx264"), nullptr) << "libx264 missing";
    EXPECT_NE(api.avcodec_find_encoder_by_name("aac"), nullptr);
}

TEST(FfmpegApi, MissingLibrariesGiveTheMessage)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const FfmpegApi api = LoadFfmpeg(empty.path());
    EXPECT_FALSE(api.available);
    EXPECT_EQ(api.message, QStringLiteral("Video features need the FFmpeg libraries (libavcodec, "
                                          "libavformat), which could not be loaded."));
    EXPECT_TRUE(api.detail.contains(QStringLiteral("libavutil.so"))) << api.detail.toStdString();
    EXPECT_EQ(api.avcodec_open2, nullptr);
}

// Run by the media_ffmpeg_missing test with ORVELLO_FFMPEG_DIR pointing at an empty folder.
TEST(FfmpegApi, MissingProcessWideTable)
{
    if (!ExpectMissing())
        GTEST_SKIP() << "only with the libraries hidden";
    const FfmpegApi& api = Ffmpeg();
    EXPECT_FALSE(api.available);
    EXPECT_EQ(api.message, FfmpegMissingMessage());
    // Every video entry point answers with the message instead of crashing.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.mp4"));
    VideoWriterOptions o;
    o.width = o.height = 64;
    const auto writer = VideoWriter::Create(path, o);
    EXPECT_EQ(writer.error, FfmpegMissingMessage());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(VideoDecoder::Open(path).error, FfmpegMissingMessage());
    EXPECT_FALSE(HardwareEncoderWorks(64, 64, 30));
}

} // namespace
