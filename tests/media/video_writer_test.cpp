// MP4 writing end to end: a two-second synthetic clip with and without a tone, checked by
// ffprobe (codec, size, rate, duration, colour tags, AAC at 48 kHz, index in front) and read back
// frame by frame; the refusals and the empty recording.
#include "MediaTestSupport.h"
#include "common/TempFiles.h"
#include "media/FfmpegApi.h"
#include "media/VideoDecoder.h"
#include "media/VideoWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using namespace mediatest;

namespace {

// Records short clips through VideoWriter and checks them from outside: ffprobe reads the streams,
// ffmpeg decodes the sound, and VideoDecoder returns the pictures, whose drawn counter tells which
// frame each one is. A file goes through Create, then the writes, then finish, and is examined
// only after that. The constants feed both the writing and the checks, but 60 frames at 30 per
// second also appear as literal values, such as the 2.0 seconds and the sample ranges, which have
// to change with them.
constexpr int kW = 320, kH = 240, kFps = 30, kFrames = 60;
// A sine of amplitude 0.5 has a root mean square of 0.5 / √2, about 0.354, which is the level the
// sound checks expect.
constexpr double kTone = 440.0, kAmplitude = 0.5;

// Writes the clip, feeding sound in 20 ms pieces as a recorder does.
Result<FinishedVideo> WriteClip(const QString& path, int rate, int channels)
{
    // A rate of 0 asks for a clip without sound.
    const bool withAudio = rate > 0;
    VideoWriterOptions o;
    o.width = kW;
    o.height = kH;
    o.fps = kFps;
    o.withAudio = withAudio;
    o.sampleRate = rate;
    o.channels = channels;
    auto w = VideoWriter::Create(path, o);
    if (!w)
        return Result<FinishedVideo>::Fail(w.error);
    // A writer that opened without the requested sound has to fail here, or the clip would
    // silently come out mute.
    if (w.value->hasAudio() != withAudio)
        return Result<FinishedVideo>::Fail(QStringLiteral("sound stream missing"));
    int64_t audioWritten = 0;
    std::vector<int16_t> pcm;
    for (int i = 0; i < kFrames; ++i) {
        const auto px = CounterFrame(kW, kH, i);
        // Times are in units of 100 ns. Multiplying before dividing keeps rounding from adding up:
        // frame 1 is at 333333 and frame 3 at exactly 1000000.
        const int64_t t = int64_t(i) * 10000000 / kFps;
        const Status st = w.value->writeVideoFrame(reinterpret_cast<const uint8_t*>(px.data()), kW * 4, t);
        if (!st)
            return Result<FinishedVideo>::Fail(st.error);
        // Sound up to the end of this frame.
        const int piece = rate / 50; // 20 ms
        // Counts the samples per channel due by the end of this frame. At 48 kHz a piece is 960
        // samples and a frame 1600, so the first three frames send one, two and two pieces and are
        // level again at 4800.
        const int64_t due = int64_t(i + 1) * rate / kFps;
        // The withAudio test is needed: with a rate of 0 both the piece and the amount due are 0,
        // and the loop would never end.
        while (withAudio && due - audioWritten >= piece) {
            pcm.resize(size_t(piece) * channels);
            for (int k = 0; k < piece; ++k) {
                // Silence for the first second, then the tone: its onset shows the sound's timing.
                const int64_t n = audioWritten + k;
                // After the silence the sine starts a whole number of periods in, at zero, so the
                // tone begins without a click.
                const double s = n < rate ? 0.0 : kAmplitude * std::sin(2 * M_PI * kTone * double(n) / rate);
                for (int c = 0; c < channels; ++c)
                    pcm[size_t(k) * channels + c] = int16_t(std::lround(s * 32767));
            }
            // Length and start position count samples per channel, not the interleaved values in
            // the buffer.
            const Status a = w.value->writeAudio(pcm.data(), piece, audioWritten);
            if (!a)
                return Result<FinishedVideo>::Fail(a.error);
            audioWritten += piece;
        }
    }
    return w.value->finish();
}

// The sound track as mono 16-bit samples at 48 kHz, decoded by ffmpeg.
std::vector<int16_t> DecodeSound(const QString& path)
{
    QProcess p;
    // Mixing down to mono at 48 kHz lets the tests use the same sample positions for every clip,
    // the 44.1 kHz one included.
    p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-nostdin", "-i", path, "-vn", "-ac", "1", "-ar", "48000",
                                       "-f", "s16le", "-"});
    p.waitForFinished(60000);
    const QByteArray raw = p.readAllStandardOutput();
    // Two bytes make one sample. A run without output gives an empty vector, so callers check the
    // size before they index into it.
    std::vector<int16_t> s(size_t(raw.size()) / 2);
    memcpy(s.data(), raw.constData(), s.size() * 2);
    return s;
}

// Root mean square of samples [from, to), full scale 1.
double Rms(const std::vector<int16_t>& sound, size_t from, size_t to)
{
    double e = 0;
    for (size_t i = from; i < to; ++i)
        e += double(sound[i]) * sound[i];
    // The range must not be empty and must lie within the sound, as neither is checked here.
    return std::sqrt(e / double(to - from)) / 32767;
}

TEST(VideoWriter, BitRateFollowsSizeWithinLimits)
{
    // Between the limits the rate is 0.14 bits per pixel: 1920 × 1080 × 30 × 0.14 = 8709120. The
    // smallest case would come to 322560 and is raised to 2000000; the largest would pass 69
    // million and is held at 24000000.
    const struct { int w, h, fps; int64_t bits; } cases[] = {
        {1920, 1080, 30, 8709120}, {640, 360, 10, 2000000}, {3840, 2160, 60, 24000000}, {1280, 720, 30, 3870720},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoBitRate(c.w, c.h, c.fps), c.bits) << c.w << "x" << c.h << "@" << c.fps;
}

TEST(VideoWriter, RecordingFrameSizes)
{
    // 5120 is scaled by 0.75 to a width of 3840, which takes 1440 to 1080. Odd sizes go down to
    // the next even number. The 3 wide case is raised to 16 while its height stays, so the
    // proportions aren't kept there.
    const struct { int w, h; FrameSize want; } cases[] = {
        {5120, 1440, {3840, 1080}}, {17, 17, {16, 16}}, {1921, 1081, {1920, 1080}}, {7680, 4320, {3840, 2160}},
        {3, 900, {16, 900}}, {1366, 768, {1366, 768}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecordingFrameSize(c.w, c.h), c.want) << c.w << "x" << c.h;
}

TEST(VideoWriter, SoundGapsBecomeSilenceAndOverlapsAreDropped)
{
    // Tone pieces of 0.1 s: 0–0.3 s, then nothing until 0.5 s, then 0.5–1.0 s with the piece at
    // 0.6 s handed over twice. The track lasts one second with silence in the gap.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gaps.mp4"));
    VideoWriterOptions o;
    o.width = o.height = 64;
    o.withAudio = true;
    auto w = VideoWriter::Create(path, o);
    ASSERT_TRUE(w.ok()) << w.error.toStdString();
    // The options leave rate and channels at their defaults, while this buffer and the positions
    // below count on 48 kHz stereo, where 4800 samples are 0.1 s.
    std::vector<int16_t> pcm(4800 * 2);
    // The phase follows from the absolute position, so neighbouring pieces join without a jump and
    // a piece sent twice is identical.
    auto piece = [&](int64_t start) {
        for (int k = 0; k < 4800; ++k)
            pcm[2 * k] = pcm[2 * k + 1] = int16_t(std::lround(kAmplitude * 32767 * std::sin(2 * M_PI * kTone * double(start + k) / 48000)));
        return w.value->writeAudio(pcm.data(), 4800, start).ok();
    };
    const auto px = CounterFrame(64, 64, 0);
    // All the pictures go in before any sound, so the writer must accept the two streams without
    // the caller interleaving them.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(w.value->writeVideoFrame(reinterpret_cast<const uint8_t*>(px.data()), 64 * 4, i * w.value->frameDuration()));
    // Eight different pieces carry 0.8 s of tone. Closing the gap instead of filling it would
    // shorten the track to that, and appending the repeated piece would lengthen it by 0.1 s, both
    // far outside the tolerance below. The repeated piece must still be answered with success.
    for (int64_t start : {0, 4800, 9600, 24000, 28800, 28800, 33600, 38400, 43200})
        ASSERT_TRUE(piece(start));
    ASSERT_TRUE(w.value->finish().ok());
    const auto sound = DecodeSound(path);
    EXPECT_NEAR(double(sound.size()) / 48000, 1.0, 0.03);
    // Keeps the last measured range, which ends at 45600, inside the vector.
    ASSERT_GE(sound.size(), 46000u);
    EXPECT_NEAR(Rms(sound, 2400, 12000), kAmplitude / std::sqrt(2.0), 0.03);
    // Covers 0.35 to 0.45 s. Like the other ranges it stays 0.05 s away from the edges of the
    // tone, where lossy coding smears the sound.
    EXPECT_LT(Rms(sound, 16800, 21600), 0.001);
    EXPECT_NEAR(Rms(sound, 26400, 45600), kAmplitude / std::sqrt(2.0), 0.03);
}

TEST(VideoWriter, TwoSecondClipWithAndWithoutSound)
{
    const struct { int rate, channels; } sounds[] = {{0, 0}, {48000, 2}, {44100, 1}};
    for (const auto& sound : sounds) {
        const bool withAudio = sound.rate > 0;
        SCOPED_TRACE(testing::Message() << "sound " << sound.rate << " Hz, " << sound.channels << " channels");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("clip.mp4"));
        const auto done = WriteClip(path, sound.rate, sound.channels);
        ASSERT_TRUE(done.ok()) << done.error.toStdString();
        EXPECT_EQ(done.value.path, path);
        EXPECT_EQ(done.value.videoFrames, kFrames);
        EXPECT_TRUE(done.value.indexAtFront) << done.value.warning.toStdString();
        EXPECT_TRUE(done.value.warning.isEmpty());
        EXPECT_EQ(done.value.bytes, QFileInfo(path).size());
        // Nothing left beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("clip.mp4")});

        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QStringList boxes = TopLevelBoxes(f.readAll());
        ASSERT_TRUE(boxes.contains(QStringLiteral("moov")) && boxes.contains(QStringLiteral("mdat"))) << boxes.join(' ').toStdString();
        // With the index ahead of the media data a player can start before it has the whole file.
        EXPECT_LT(boxes.indexOf(QStringLiteral("moov")), boxes.indexOf(QStringLiteral("mdat"))) << boxes.join(' ').toStdString();
        // moof boxes belong to a fragmented file, the form used while recording; a finished clip
        // must have none left.
        EXPECT_FALSE(boxes.contains(QStringLiteral("moof")));

        const Probe probe = RunFfprobe(path);
        ASSERT_TRUE(probe.ok);
        EXPECT_EQ(probe.video.value("codec_name").toString(), "h264");
        EXPECT_EQ(probe.video.value("width").toInt(), kW);
        EXPECT_EQ(probe.video.value("height").toInt(), kH);
        EXPECT_EQ(probe.video.value("avg_frame_rate").toString(), "30/1");
        EXPECT_EQ(probe.video.value("r_frame_rate").toString(), "30/1");
        EXPECT_EQ(probe.video.value("nb_frames").toString(), QString::number(kFrames));
        EXPECT_NEAR(Number(probe.video, "duration"), 2.0, 0.05);
        EXPECT_EQ(probe.video.value("pix_fmt").toString(), "yuv420p");
        EXPECT_EQ(probe.video.value("color_range").toString(), "tv");
        EXPECT_EQ(probe.video.value("color_space").toString(), "bt709");
        EXPECT_EQ(probe.video.value("color_transfer").toString(), "bt709");
        EXPECT_EQ(probe.video.value("color_primaries").toString(), "bt709");
        if (withAudio) {
            EXPECT_EQ(probe.audio.value("codec_name").toString(), "aac");
            EXPECT_EQ(probe.audio.value("sample_rate").toString(), QString::number(sound.rate));
            EXPECT_EQ(probe.audio.value("channels").toInt(), sound.channels);
            EXPECT_NEAR(Number(probe.audio, "duration"), 2.0, 0.05);
            // Silence, then the tone at its level and pitch from exactly one second on (the
            // encoder's priming must not move it).
            const auto sound = DecodeSound(path);
            // In this block the name sound means the decoded samples; after it, the rate and
            // channels of the case again. The size check covers the last range, which ends at
            // 91200.
            ASSERT_GE(sound.size(), 94000u);
            EXPECT_LT(Rms(sound, 4800, 43200), 0.001);
            EXPECT_NEAR(Rms(sound, 52800, 91200), kAmplitude / std::sqrt(2.0), 0.03);
            int crossings = 0;
            // A sine changes sign twice per period, so 0.8 s of 440 Hz gives 704 crossings.
            for (size_t i = 52800; i < 91200; ++i)
                crossings += (sound[i - 1] < 0) != (sound[i] < 0);
            EXPECT_NEAR(crossings, 2 * kTone * 0.8, 4);
            size_t onset = 0;
            // A quarter of the amplitude lies above coding noise, and the sine reaches it within
            // 0.1 ms of its start. An uncorrected delay of one 1024-sample AAC frame would be
            // about 21 ms at 48 kHz, well beyond the 5 ms allowed.
            while (onset < sound.size() && std::abs(sound[onset]) < 0.25 * kAmplitude * 32767)
                ++onset;
            EXPECT_NEAR(double(onset) / 48000, 1.0, 0.005);
        } else {
            EXPECT_TRUE(probe.audio.isEmpty());
        }

        // Read back: every frame, in order, close to what was written.
        auto decoder = VideoDecoder::Open(path);
        ASSERT_TRUE(decoder.ok()) << decoder.error.toStdString();
        const VideoStreamInfo& info = decoder.value->info();
        EXPECT_EQ(info.width, kW);
        EXPECT_EQ(info.height, kH);
        EXPECT_DOUBLE_EQ(info.fps, 30.0);
        EXPECT_NEAR(double(info.duration) / 1e7, 2.0, 0.05);
        EXPECT_EQ(info.audioRate, sound.rate);
        EXPECT_EQ(info.audioChannels, sound.channels);
        DecodedPicture picture;
        std::vector<uint32_t> px(size_t(kW) * kH);
        int n = 0;
        for (;;) {
            // A failed result is an error; a good result holding false is the regular end of the
            // stream.
            const Result<bool> got = decoder.value->read(picture);
            ASSERT_TRUE(got.ok()) << got.error.toStdString();
            if (!got.value)
                break;
            ASSERT_EQ(picture.width, kW);
            ASSERT_EQ(picture.height, kH);
            EXPECT_TRUE(picture.matrixKnown && picture.bt709 && !picture.fullRange);
            // Half a frame of tolerance, about 16.7 ms, still ties each picture to its own place
            // in time.
            EXPECT_NEAR(double(picture.time), double(n) * 1e7 / kFps, 1e7 / kFps / 2) << "frame " << n;
            PictureToBgra(picture, px.data());
            // The counter exposes a dropped, repeated or swapped frame, which the looser picture
            // comparison below might let through.
            EXPECT_EQ(ReadCounter(px, kW, kH), n);
            EXPECT_LT(MeanDifference(px, CounterFrame(kW, kH, n)), 6.0) << "frame " << n;
            ++n;
        }
        EXPECT_EQ(n, kFrames);
    }
}

TEST(VideoWriter, RefusalsLeaveNoFile)
{
    QTemporaryDir dir;
    // Each case has one flaw and is otherwise valid. An odd width doesn't suit 4:2:0 chroma, which
    // is stored at half the width, and a missing folder is an error, not something to create.
    const struct { const char* name; int w, h, fps; QString path; } cases[] = {
        {"odd width", 321, 240, 30, dir.filePath("a.mp4")},
        {"no rate", 320, 240, 0, dir.filePath("b.mp4")},
        {"missing folder", 320, 240, 30, dir.filePath("none/c.mp4")},
    };
    for (const auto& c : cases) {
        VideoWriterOptions o;
        o.width = c.w;
        o.height = c.h;
        o.fps = c.fps;
        const auto w = VideoWriter::Create(c.path, o);
        EXPECT_FALSE(w.ok()) << c.name;
        EXPECT_FALSE(w.error.isEmpty()) << c.name;
        EXPECT_FALSE(QFileInfo::exists(c.path)) << c.name;
    }
}

TEST(VideoWriter, EmptyRecordingIsNotAFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.mp4"));
    VideoWriterOptions o;
    o.width = 64;
    o.height = 64;
    o.withAudio = true;
    auto w = VideoWriter::Create(path, o);
    ASSERT_TRUE(w.ok()) << w.error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path)); // fragmented header while recording
    // 20 ms of a constant non-zero level, so the refusal below can't come from the sound being
    // silent.
    std::vector<int16_t> pcm(960 * 2, 1000);
    EXPECT_TRUE(w.value->writeAudio(pcm.data(), 960, 0).ok()); // sound alone is no recording
    const auto done = w.value->finish();
    EXPECT_FALSE(done.ok());
    EXPECT_EQ(done.error, QStringLiteral("Nothing was recorded."));
    // No picture was ever written, so finish has to remove the file that existed since Create.
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(w.value->finish().ok()); // once only
}

TEST(VideoWriter, EncoderCheckPassesInSoftwareAndIsCachedPerSize)
{
    EXPECT_TRUE(EncoderRoundTripWorks(320, 240, 30, false));
    // The checks inside run only where no render node is found, because with a graphics card the
    // answers depend on the machine.
    if (RenderNode().isEmpty()) {
        // Asking for the hardware encoder without one gives a working software writer.
        QTemporaryDir dir;
        VideoWriterOptions o;
        o.width = o.height = 64;
        o.hardware = true;
        auto w = VideoWriter::Create(dir.filePath(QStringLiteral("sw.mp4")), o);
        ASSERT_TRUE(w.ok()) << w.error.toStdString();
        // Create falls back instead of failing, so the caller learns from hardware() which encoder
        // it got.
        EXPECT_FALSE(w.value->hardware());
        // No graphics card: the hardware answer is no, at once, and stays no.
        EXPECT_FALSE(HardwareEncoderWorks(320, 240, 30));
        EXPECT_FALSE(HardwareEncoderWorks(320, 240, 30));
    }
    // The trial clip must be gone afterwards. The process id in its name keeps a clip from another
    // test process running at the same time from failing this check.
    EXPECT_FALSE(QFileInfo::exists(TempFilePath(
        QString::asprintf("orvello-enctest-%lu.mp4", static_cast<unsigned long>(QCoreApplication::applicationPid())))));
}

} // namespace
