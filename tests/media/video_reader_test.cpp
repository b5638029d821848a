// Video reading: SampleToImage's matrices, visible area and buffer layouts on hand-made samples,
// and OpenVideo on real files (our own recordings and ffmpeg-made ones).
#include "media/MediaTestSupport.h"
#include "media/VideoWriter.h"
#include "media/VideoReader.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mediatest;

namespace {

uint32_t Rgb(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

TEST(SampleToImage, Nv12MatricesAndRanges)
{
    // Two 2×2 blocks: (Y 100, U 200, V 60) and (Y 120, U 90, V 180); expected values worked out
    // by hand from the coefficient table.
    const uint8_t luma[2][4] = {{100, 100, 120, 120}, {100, 100, 120, 120}};
    const uint8_t chroma[4] = {200, 60, 90, 180};
    VideoSample s;
    s.plane = &luma[0][0];
    s.pitch = 4;
    s.chroma = chroma;
    s.chromaPitch = 4;
    const struct { bool bt709, full; uint32_t a, b; } cases[] = {
        {false, false, Rgb(0, 125, 243), Rgb(204, 94, 44)},
        {true, false, Rgb(0, 119, 250), Rgb(214, 101, 41)},
        {false, true, Rgb(5, 124, 228), Rgb(193, 96, 53)},
        {true, true, Rgb(0, 118, 234), Rgb(202, 103, 49)},
    };
    for (const auto& c : cases) {
        VideoFormat f;
        f.width = f.visibleWidth = 4;
        f.height = f.visibleHeight = 2;
        f.isBt709 = c.bt709;
        f.fullRange = c.full;
        VideoImage img;
        ASSERT_TRUE(SampleToImage(s, f, img));
        EXPECT_EQ(img.pixels, (std::vector<uint32_t>{c.a, c.a, c.b, c.b, c.a, c.a, c.b, c.b}))
            << "bt709 " << c.bt709 << " full " << c.full << std::hex << " got " << img.pixels[0] << " " << img.pixels[2];
    }
}

TEST(SampleToImage, VisibleAreaOfALargerCodedFrame)
{
    // A 1920 × 1088 stream showing 1920 × 1080, and a crop away from the corner.
    const struct { int w, h, vx, vy, vw, vh; } cases[] = {{1920, 1088, 0, 0, 1920, 1080}, {16, 8, 2, 4, 6, 2}};
    for (const auto& c : cases) {
        std::vector<uint8_t> buf(size_t(c.w) * c.h * 3 / 2, 128);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                buf[size_t(y) * c.w + x] = uint8_t((y * 7 + x) & 0xFF);
        VideoSample s;
        s.plane = buf.data();
        s.pitch = c.w;
        VideoFormat f{c.w, c.h, c.w, c.vx, c.vy, c.vw, c.vh, true, true, true};
        VideoImage img;
        ASSERT_TRUE(SampleToImage(s, f, img));
        ASSERT_EQ(img.width, c.vw);
        ASSERT_EQ(img.height, c.vh);
        // Full range with neutral chroma: every channel is the luma byte.
        for (int y : {0, c.vh - 1})
            for (int x : {0, c.vw - 1})
                EXPECT_EQ(img.pixels[size_t(y) * c.vw + x] & 0xFF, uint32_t(((c.vy + y) * 7 + c.vx + x) & 0xFF));
    }
}

TEST(SampleToImage, ContiguousBufferLayouts)
{
    VideoImage img;
    // NV12, 6 × 4 with rows 8 apart and no stride given: the pitch comes from the length.
    {
        std::vector<uint8_t> buf(8 * 4 * 3 / 2, 128);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                buf[size_t(y) * 8 + x] = uint8_t(10 * y + x);
        VideoSample s;
        s.data = buf.data();
        s.length = buf.size();
        VideoFormat f{6, 4, 0, 0, 0, 6, 4, true, true, true};
        ASSERT_TRUE(SampleToImage(s, f, img));
        EXPECT_EQ(img.pixels[3 * 6 + 5] & 0xFF, 35u);
        s.length = 8 * 4; // no room for the chroma rows
        EXPECT_FALSE(SampleToImage(s, f, img));
    }
    // RGB32, 3 × 2, stored bottom-up (negative stride): the image comes out upright, alpha kept.
    {
        const uint32_t top[3] = {0x11000001, 0x22000002, 0x33000003}, bottom[3] = {0x44000004, 0x55000005, 0x66000006};
        std::vector<uint32_t> buf;
        buf.insert(buf.end(), bottom, bottom + 3);
        buf.insert(buf.end(), top, top + 3);
        VideoSample s;
        s.data = reinterpret_cast<const uint8_t*>(buf.data());
        s.length = buf.size() * 4;
        VideoFormat f{3, 2, -12, 0, 0, 3, 2, false, false, false};
        ASSERT_TRUE(SampleToImage(s, f, img));
        EXPECT_EQ(img.pixels, (std::vector<uint32_t>{top[0], top[1], top[2], bottom[0], bottom[1], bottom[2]}));
        // The same as a two-dimensional buffer: the top row's address and a negative pitch.
        VideoSample planar;
        planar.plane = reinterpret_cast<const uint8_t*>(buf.data() + 3);
        planar.pitch = -12;
        ASSERT_TRUE(SampleToImage(planar, f, img));
        EXPECT_EQ(img.pixels[0], top[0]);
        EXPECT_EQ(img.pixels[5], bottom[2]);
        s.length = 20; // shorter than two rows
        EXPECT_FALSE(SampleToImage(s, f, img));
    }
    VideoSample none;
    EXPECT_FALSE(SampleToImage(none, VideoFormat{}, img)); // no size
}

TEST(OpenVideo, ReadsOurRecordingFrameByFrameAndSeeks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.mp4"));
    const int w = 320, h = 240, n = 45;
    {
        VideoWriterOptions o;
        o.width = w;
        o.height = h;
        o.fps = 30;
        auto writer = VideoWriter::Create(path, o);
        ASSERT_TRUE(writer.ok()) << writer.error.toStdString();
        for (int i = 0; i < n; ++i) {
            const auto px = CounterFrame(w, h, i);
            ASSERT_TRUE(writer.value->writeVideoFrame(reinterpret_cast<const uint8_t*>(px.data()), w * 4,
                                                      i * writer.value->frameDuration()));
        }
        ASSERT_TRUE(writer.value->finish().ok());
    }
    auto video = OpenVideo(path, true);
    ASSERT_TRUE(video.ok()) << video.error.toStdString();
    EXPECT_EQ(video.value.width, w);
    EXPECT_EQ(video.value.height, h);
    EXPECT_GE(video.value.stride, w);
    EXPECT_DOUBLE_EQ(video.value.fps, 30.0);
    EXPECT_NEAR(double(video.value.duration), 1.5e7, 1e5);
    EXPECT_EQ(video.value.audioRate, 0);
    EXPECT_TRUE(video.value.format.isNv12);
    EXPECT_TRUE(video.value.format.isBt709); // tagged, although under 720 rows
    EXPECT_FALSE(video.value.format.fullRange);

    VideoReader& reader = *video.value.reader;
    VideoSample s;
    VideoImage img;
    int i = 0;
    for (Result<bool> got; (got = reader.read(s)).ok() && got.value; ++i) {
        ASSERT_TRUE(SampleToImage(s, reader.format(), img));
        EXPECT_EQ(ReadCounter(img.pixels, w, h), i);
        EXPECT_LT(MeanDifference(img.pixels, CounterFrame(w, h, i)), 6.0);
    }
    EXPECT_EQ(i, n);
    // Seeking lands on the key frame before the time (one every second), then reads on.
    ASSERT_TRUE(reader.seek(int64_t(1.2e7)));
    ASSERT_TRUE(reader.read(s).value);
    ASSERT_TRUE(SampleToImage(s, reader.format(), img));
    EXPECT_EQ(ReadCounter(img.pixels, w, h), 30);
    EXPECT_NEAR(double(s.time), 1e7, 1e4);
}

TEST(OpenVideo, UntaggedMatrixAndSoundRates)
{
    // Files from ffmpeg without colour tags: HD sizes are BT.709, smaller ones BT.601. Sound is
    // offered only at 44.1 or 48 kHz with one or two channels.
    QTemporaryDir dir;
    const struct { int w, h, rate, channels; bool bt709; int wantRate; } cases[] = {
        {1280, 720, 22050, 2, true, 0},
        {640, 480, 48000, 2, false, 48000},
        {640, 480, 44100, 1, false, 44100},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("in-%1-%2.mp4").arg(c.h).arg(c.rate));
        QProcess ff;
        ff.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                  QStringLiteral("testsrc=size=%1x%2:rate=25:duration=0.4").arg(c.w).arg(c.h), "-f", "lavfi", "-i",
                  QStringLiteral("sine=frequency=440:sample_rate=%1:duration=0.4").arg(c.rate), "-ac",
                  QString::number(c.channels), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                  "-c:a", "aac", path});
        ASSERT_TRUE(ff.waitForFinished(60000) && ff.exitCode() == 0) << ff.readAllStandardError().toStdString();
        auto video = OpenVideo(path, true);
        ASSERT_TRUE(video.ok()) << video.error.toStdString();
        EXPECT_EQ(video.value.format.isBt709, c.bt709) << c.h;
        EXPECT_EQ(video.value.audioRate, c.wantRate) << c.rate;
        EXPECT_EQ(video.value.audioChannels, c.wantRate ? c.channels : 0) << c.rate;
        EXPECT_DOUBLE_EQ(video.value.fps, 25.0);
        EXPECT_EQ(OpenVideo(path, false).value.audioRate, 0);
    }
}

TEST(OpenVideo, NotAVideo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("text.mp4"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a video\n");
    f.close();
    for (const QString& p : {path, dir.filePath(QStringLiteral("missing.mp4"))}) {
        const auto video = OpenVideo(p, false);
        EXPECT_FALSE(video.ok());
        EXPECT_FALSE(video.error.isEmpty());
    }
}

} // namespace
