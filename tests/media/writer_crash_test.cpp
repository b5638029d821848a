// A recording that ends badly keeps what reached the disk: killed with SIGKILL mid-clip, the
// file still decodes up to its last complete fragment; on a full disk the writer stops with a
// clear message and the file written so far is kept, playable.
#include "MediaTestSupport.h"
#include "media/VideoDecoder.h"
#include "media/VideoWriter.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mediatest;

namespace {

// Frames that decode, in order from 0; -1 when a frame carries the wrong number.
int DecodeCounters(const QString& path, int w, int h)
{
    auto decoder = VideoDecoder::Open(path);
    if (!decoder)
        return 0;
    DecodedPicture p;
    std::vector<uint32_t> px(size_t(w) * h);
    int n = 0;
    for (;;) {
        const Result<bool> got = decoder.value->read(p);
        if (!got.ok() || !got.value)
            return n;
        if (p.width != w || p.height != h)
            return -1;
        PictureToBgra(p, px.data());
        if (ReadCounter(px, w, h) != n)
            return -1;
        ++n;
    }
}

TEST(WriterCrash, KilledMidClipStillDecodes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("killed.mp4"));
    QProcess child;
    child.start(QStringLiteral(WRITER_CHILD), {QStringLiteral("kill"), path});
    ASSERT_TRUE(child.waitForStarted());
    // Wait for the report (no fixed sleep), then kill while it keeps writing.
    QByteArray said;
    while (!said.contains("ready\n") && child.state() == QProcess::Running)
        if (child.waitForReadyRead(60000))
            said += child.readAllStandardOutput();
    ASSERT_TRUE(said.contains("ready\n")) << said.toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    // The first 100 frames were written before "ready"; with a key frame every 30, at least the
    // fragments up to frame 60 were complete by then.
    const Probe probe = RunFfprobe(path, true);
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(probe.video.value("codec_name").toString(), "h264");
    EXPECT_EQ(probe.audio.value("codec_name").toString(), "aac");
    EXPECT_GE(probe.video.value("nb_read_frames").toString().toInt(), 60);
    const int decoded = DecodeCounters(path, 320, 240);
    EXPECT_GE(decoded, 60);
}

TEST(WriterCrash, FullDiskStopsWithMessageAndKeepsThePlayablePart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.mp4"));
    const qint64 limit = 1000000; // room for a few one-second fragments
    QProcess child;
    child.start(QStringLiteral(WRITER_CHILD), {QStringLiteral("fill"), path, QString::number(limit)});
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitCode(), 0);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("write error: ") + DiskFullMessage())) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("index 0 warning ") + DiskFullMessage())) << out.toStdString();
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_LE(QFileInfo(path).size(), limit);
    const Probe probe = RunFfprobe(path, true);
    ASSERT_TRUE(probe.ok);
    EXPECT_GE(probe.video.value("nb_read_frames").toString().toInt(), 60);
    // The reader takes the cut-off end in its stride: frames up to it, then the end.
    auto decoder = VideoDecoder::Open(path);
    ASSERT_TRUE(decoder.ok()) << decoder.error.toStdString();
    DecodedPicture p;
    int frames = 0;
    Result<bool> got;
    while ((got = decoder.value->read(p)).ok() && got.value)
        ++frames;
    EXPECT_TRUE(got.ok()) << got.error.toStdString();
    EXPECT_GE(frames, 60);
}

} // namespace
