// The feed against a real sound server of its own (PulseAudio, private socket): a tone played into
// an output reaches the system-sound blocks at its frequency and level, the microphone's tone is
// mixed in, muting, pausing, device fallbacks and listing, and what happens when a device or the
// whole server goes away while recording. Without pulseaudio installed the server tests skip;
// the no-server and no-library cases run everywhere.
#include "audio/AudioCapture.h"
#include "audio/AudioDevices.h"
#include "audio/AudioDsp.h"
#include "audio/PulseApi.h"

#include "AudioTestSupport.h"
#include "SoundServer.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace audiotest;

namespace {

// Everything the feed hands on, checked for a continuous timeline as it arrives.
struct Collector {
    mutable std::mutex m;
    std::vector<int16_t> pcm;
    int64_t nextFrame = 0;
    bool gap = false;
    QStringList problems;

    AudioBlockSink blocks()
    {
        return [this](const int16_t* p, int frames, int64_t start) {
            std::lock_guard<std::mutex> held(m);
            if (start != nextFrame)
                gap = true;
            pcm.insert(pcm.end(), p, p + size_t(frames) * 2);
            nextFrame = start + frames;
        };
    }
    AudioProblemSink problemSink()
    {
        return [this](const QString& text) {
            std::lock_guard<std::mutex> held(m);
            problems << text;
        };
    }
    int64_t frames() const
    {
        std::lock_guard<std::mutex> held(m);
        return nextFrame;
    }
    std::vector<int16_t> copy() const
    {
        std::lock_guard<std::mutex> held(m);
        return pcm;
    }
    // First frame whose left sample is louder than `level` (-1: none), from `from` on.
    int64_t onset(int level, int64_t from = 0) const
    {
        std::lock_guard<std::mutex> held(m);
        for (size_t i = size_t(from); i < pcm.size() / 2; ++i)
            if (std::abs(pcm[i * 2]) > level)
                return int64_t(i);
        return -1;
    }
    // Waits until sound louder than `level` arrived and one second more, `skip` seconds after its
    // onset, was collected; returns that second (left channel, full scale 1.0), or nothing.
    std::vector<double> loudSecond(int level, int64_t from = 0, double skip = 0.1) const
    {
        int64_t at = -1;
        const int64_t skipFrames = int64_t(skip * kAudioRate);
        if (!WaitUntil([&] { at = onset(level, from); return at >= 0 && frames() >= at + skipFrames + kAudioRate; }, 30))
            return {};
        return Channel(copy(), 2, 0, size_t(at + skipFrames), kAudioRate, 1.0 / 32768);
    }
};

// A quarter second of `x` with the most energy. On a loaded machine the server or a test player
// can stall, and the capture then fills the stalled stretch with silence (as it must); levels are
// read from the loudest window so that a stall inside a second cannot make a tone look weaker.
std::vector<double> LoudestWindow(const std::vector<double>& x)
{
    const size_t window = size_t(kAudioRate / 4);
    if (x.size() <= window)
        return x;
    size_t best = 0;
    double bestEnergy = -1;
    for (size_t at = 0; at + window <= x.size(); at += window / 8) {
        double e = 0;
        for (size_t i = at; i < at + window; ++i)
            e += x[i] * x[i];
        if (e > bestEnergy)
            bestEnergy = e, best = at;
    }
    return std::vector<double>(x.begin() + long(best), x.begin() + long(best + window));
}

class AudioServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SoundServer::Installed())
            GTEST_SKIP() << "pulseaudio, pactl or paplay is not installed (scripts/install-deps.sh test)";
        if (!Pulse().available)
            GTEST_SKIP() << "the PulseAudio client library is missing: " << Pulse().detail.toStdString();
        // Outputs at 44.1 kHz (so the resampler is on the path), a microphone made from a second
        // output's monitor, and the output as the default sink.
        server = std::make_unique<SoundServer>(QStringList{
            QStringLiteral("module-null-sink sink_name=spk rate=44100 sink_properties=device.description=Speakers"),
            QStringLiteral("module-null-sink sink_name=micsink rate=44100"),
            QStringLiteral("module-remap-source master=micsink.monitor source_name=mic source_properties=device.description=Test-Mic"),
        });
        ASSERT_TRUE(server->ready()) << "the private sound server did not start";
        ASSERT_TRUE(server->pactl({QStringLiteral("set-default-sink"), QStringLiteral("spk")}).ok);
        ASSERT_TRUE(server->pactl({QStringLiteral("set-default-source"), QStringLiteral("mic")}).ok);
    }

    void TearDown() override
    {
        capture.stop();
        server.reset();
    }

    std::unique_ptr<SoundServer> server;
    AudioCapture capture; // stopped before the server goes
    Collector got;
};

} // namespace

TEST_F(AudioServerTest, SystemSoundCarriesTheToneAtItsFrequencyAndLevel)
{
    AudioCaptureOptions o;
    o.system = true; // the default output
    const AudioStartResult r = capture.start(o, got.blocks(), got.problemSink());
    ASSERT_TRUE(r.systemActive) << r.detail.toStdString();
    EXPECT_FALSE(r.micActive);
    EXPECT_TRUE(r.message.isEmpty()) << r.message.toStdString();

    server->play(QStringLiteral("spk"), 1000, 3);
    const std::vector<double> tone = got.loudSecond(3000);
    ASSERT_FALSE(tone.empty()) << "the tone never arrived";
    EXPECT_NEAR(ZeroCrossingFrequency(tone, kAudioRate), 1000, 2);
    EXPECT_NEAR(Rms(tone), 0.5 / std::sqrt(2.0), 0.05);
    // Both channels carry it; silence before it is silence.
    const auto all = got.copy();
    const int64_t at = got.onset(3000);
    EXPECT_NEAR(Rms(Channel(all, 2, 1, size_t(at + 4800), 24000, 1.0 / 32768)), 0.5 / std::sqrt(2.0), 0.05);
    if (at > 2400) {
        EXPECT_LT(Rms(Channel(all, 2, 0, 0, size_t(at - 2400), 1.0 / 32768)), 0.001);
    }

    EXPECT_FALSE(got.gap) << "block positions must follow each other";
    const AudioClock c = capture.clock();
    ASSERT_TRUE(c.firstBlockAt.has_value());
    EXPECT_EQ(c.framesDelivered, got.frames());
    // The sound never runs ahead of the monotonic clock and lags it by at most the 200 ms a source
    // is waited for (plus a turn).
    EXPECT_GE(c.lagSeconds(), -0.001);
    EXPECT_LE(c.lagSeconds(), 0.25);
}

TEST_F(AudioServerTest, OutputsOfEveryFormatRecordAtTheToneFrequency)
{
    // The server hands over each device's own format: the conversion and the resampler see
    // float, 24- and 32-bit integers, mono and many channels, and rates below and above 48 kHz.
    const char* formats[] = {
        "format=float32le rate=96000 channels=6",
        "format=s24le rate=32000 channels=1",
        "format=s32le rate=48000 channels=2",
        "format=s16be rate=22050 channels=2", // the server converts this one to float for us
    };
    for (const char* format : formats) {
        SCOPED_TRACE(format);
        const auto loaded = server->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                           QStringLiteral("sink_name=odd"), QString::fromLatin1(format)});
        ASSERT_TRUE(loaded.ok);
        Collector c;
        AudioCapture feed;
        AudioCaptureOptions o;
        o.system = true;
        o.systemId = QStringLiteral("odd");
        const AudioStartResult r = feed.start(o, c.blocks());
        ASSERT_TRUE(r.systemActive) << r.detail.toStdString();
        server->play(QStringLiteral("odd"), 1000, 2);
        const std::vector<double> tone = LoudestWindow(c.loudSecond(3000, 0, 0.2));
        ASSERT_FALSE(tone.empty());
        EXPECT_NEAR(ZeroCrossingFrequency(tone, kAudioRate), 1000, 2);
        EXPECT_NEAR(Rms(tone), 0.5 / std::sqrt(2.0), 0.08);
        feed.stop();
        ASSERT_TRUE(server->pactl({QStringLiteral("unload-module"), loaded.text}).ok);
    }
}

TEST_F(AudioServerTest, MicrophoneAndSystemSoundAreMixedAndMutingRemovesOne)
{
    AudioCaptureOptions o;
    o.mic = true;
    o.micId = QStringLiteral("mic");
    o.noiseReduction = true; // a loud tone passes the gate
    o.system = true;
    o.systemId = QStringLiteral("spk");
    const AudioStartResult r = capture.start(o, got.blocks(), got.problemSink());
    ASSERT_TRUE(r.micActive && r.systemActive) << r.detail.toStdString();

    server->play(QStringLiteral("spk"), 1000, 8);
    server->play(QStringLiteral("micsink"), 660, 8);
    // From a second after the first tone began: the two players need not start together.
    const std::vector<double> both = LoudestWindow(got.loudSecond(3000, 0, 1.0));
    ASSERT_FALSE(both.empty());
    EXPECT_NEAR(ToneAmplitude(both, 1000, kAudioRate), 0.5, 0.1);
    EXPECT_NEAR(ToneAmplitude(both, 660, kAudioRate), 0.5, 0.1);
    EXPECT_LT(ToneAmplitude(both, 1234, kAudioRate), 0.02);

    // Muted, the microphone's tone is gone from what follows; the system's stays.
    capture.setMicMuted(true);
    // Past the block that may have been in the making when the flag was set.
    const int64_t before = got.frames();
    ASSERT_TRUE(WaitUntil([&] { return got.frames() > before; }, 20));
    const int64_t mutedAt = got.frames();
    // A second and a half (both tones last eight), so that a stall of a loaded machine still
    // leaves a whole quarter second of the system's tone to measure.
    const int64_t span = kAudioRate * 3 / 2;
    ASSERT_TRUE(WaitUntil([&] { return got.frames() >= mutedAt + span; }, 20));
    const auto after = Channel(got.copy(), 2, 0, size_t(mutedAt), size_t(span), 1.0 / 32768);
    EXPECT_LT(ToneAmplitude(after, 660, kAudioRate), 0.02);
    EXPECT_NEAR(ToneAmplitude(LoudestWindow(after), 1000, kAudioRate), 0.5, 0.1);
    EXPECT_FALSE(got.gap);
}

TEST_F(AudioServerTest, PausedTimeIsLeftOutOfTheTimeline)
{
    AudioCaptureOptions o;
    o.system = true;
    ASSERT_TRUE(capture.start(o, got.blocks()).systemActive);
    ASSERT_TRUE(WaitUntil([&] { return got.frames() > 4800; }, 20));
    capture.setPaused(true);
    QThread::msleep(600); // the pause being measured, not a wait for something to happen
    capture.setPaused(false);
    const int64_t resumedAt = got.frames();
    ASSERT_TRUE(WaitUntil([&] { return got.frames() > resumedAt + 4800; }, 20));
    // Had the paused time counted, the feed would have handed it on as a burst and now lead the
    // clock by the pause's length.
    const AudioClock c = capture.clock();
    EXPECT_GE(std::chrono::duration<double>(c.pausedTotal).count(), 0.6);
    EXPECT_GE(c.lagSeconds(), -0.001);
    EXPECT_LE(c.lagSeconds(), 0.25);
    EXPECT_FALSE(got.gap);
}

TEST_F(AudioServerTest, DevicesFallBackToTheDefaultAndAMonitorIsNoMicrophone)
{
    {
        // A stored microphone that is gone: the default source records instead.
        AudioCapture c;
        AudioCaptureOptions o;
        o.mic = true;
        o.micId = QStringLiteral("unplugged-usb-mic");
        const AudioStartResult r = c.start(o, [](const int16_t*, int, int64_t) {});
        EXPECT_TRUE(r.micActive) << r.detail.toStdString();
        EXPECT_TRUE(r.message.isEmpty());
        EXPECT_TRUE(r.detail.contains(QStringLiteral("unplugged-usb-mic")));
    }
    {
        // A stored output that is gone: the default output's monitor.
        AudioCapture c;
        AudioCaptureOptions o;
        o.system = true;
        o.systemId = QStringLiteral("hdmi-gone");
        EXPECT_TRUE(c.start(o, [](const int16_t*, int, int64_t) {}).systemActive);
    }
    // Without a real input the server's default source is an output's monitor: that is not a
    // microphone, and the system sound still records.
    ASSERT_TRUE(server->pactl({QStringLiteral("set-default-source"), QStringLiteral("spk.monitor")}).ok);
    AudioCaptureOptions o;
    o.mic = true;
    o.system = true;
    const AudioStartResult r = capture.start(o, got.blocks());
    EXPECT_FALSE(r.micActive);
    EXPECT_TRUE(r.systemActive);
    EXPECT_EQ(r.message, QStringLiteral("No microphone was found, so it wasn't recorded."));

    // Only the microphone asked for and none there: nothing starts.
    AudioCapture alone;
    AudioCaptureOptions micOnly;
    micOnly.mic = true;
    const AudioStartResult none = alone.start(micOnly, [](const int16_t*, int, int64_t) {});
    EXPECT_FALSE(none.anyActive());
    EXPECT_EQ(none.message, QStringLiteral("No microphone was found, so it wasn't recorded."));
}

TEST_F(AudioServerTest, ListsMicrophonesWithoutMonitorsAndOutputs)
{
    const auto mics = ListAudioDevices(AudioDeviceKind::Microphone);
    ASSERT_TRUE(mics.ok()) << mics.error.toStdString();
    ASSERT_EQ(mics.value.size(), 1u);
    EXPECT_EQ(mics.value[0].id, QStringLiteral("mic"));
    EXPECT_EQ(mics.value[0].description, QStringLiteral("Test-Mic"));

    const auto outputs = ListAudioDevices(AudioDeviceKind::Output);
    ASSERT_TRUE(outputs.ok()) << outputs.error.toStdString();
    ASSERT_EQ(outputs.value.size(), 2u);
    EXPECT_EQ(outputs.value[0].id, QStringLiteral("spk"));
    EXPECT_EQ(outputs.value[0].description, QStringLiteral("Speakers"));
    EXPECT_EQ(outputs.value[1].id, QStringLiteral("micsink"));
    EXPECT_FALSE(outputs.value[1].description.isEmpty());
}

TEST_F(AudioServerTest, ARemovedOutputEndsWithAMessageAndTheTimelineGoesOnSilent)
{
    const auto loaded = server->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                       QStringLiteral("sink_name=usb-headset")});
    ASSERT_TRUE(loaded.ok);
    AudioCaptureOptions o;
    o.system = true;
    o.systemId = QStringLiteral("usb-headset");
    o.mic = true;
    o.micId = QStringLiteral("mic");
    o.noiseReduction = false;
    ASSERT_TRUE(capture.start(o, got.blocks(), got.problemSink()).systemActive);
    ASSERT_TRUE(WaitUntil([&] { return got.frames() > 4800; }, 20));

    ASSERT_TRUE(server->pactl({QStringLiteral("unload-module"), loaded.text}).ok);
    ASSERT_TRUE(WaitUntil([&] { return !capture.problems().isEmpty(); }, 20)) << "no message for the removed output";
    EXPECT_TRUE(capture.problems().front().contains(QStringLiteral("system sound"))) << capture.problems().front().toStdString();
    // The microphone still records into the same, continuing timeline.
    const int64_t removedAt = got.frames();
    server->play(QStringLiteral("micsink"), 660, 3);
    const std::vector<double> mic = got.loudSecond(3000, removedAt);
    ASSERT_FALSE(mic.empty());
    EXPECT_NEAR(ZeroCrossingFrequency(mic, kAudioRate), 660, 2);
    EXPECT_FALSE(got.gap);
    ASSERT_TRUE(WaitUntil([&] { std::lock_guard<std::mutex> h(got.m); return got.problems.size() == 1; }, 20))
        << "the problem sink hears of it once";
}

TEST_F(AudioServerTest, AServerThatDiesLeavesSilenceAndAMessage)
{
    AudioCaptureOptions o;
    o.system = true;
    ASSERT_TRUE(capture.start(o, got.blocks(), got.problemSink()).systemActive);
    server->play(QStringLiteral("spk"), 1000, 20);
    ASSERT_FALSE(got.loudSecond(3000).empty());
    server->kill();
    ASSERT_TRUE(WaitUntil([&] { return !capture.problems().isEmpty(); }, 20));
    EXPECT_EQ(capture.problems(), QStringList{QStringLiteral("The sound server stopped; the rest of the recording has no sound.")});
    // Blocks keep coming, so the recording's sound track stays as long as its picture: once what
    // was queued before the end (at most 200 ms ahead) is out, silence.
    const int64_t quietFrom = got.frames() + kAudioRate / 2;
    ASSERT_TRUE(WaitUntil([&] { return got.frames() > quietFrom + kAudioRate / 2; }, 20));
    EXPECT_EQ(Rms(Channel(got.copy(), 2, 0, size_t(quietFrom), kAudioRate / 2)), 0.0);
    EXPECT_FALSE(got.gap);
    capture.stop(); // with the server gone, stopping returns at once and cleanly
}

TEST(AudioNoServer, StartAndListFailWithAMessageAndWithoutWaiting)
{
    if (!Pulse().available)
        GTEST_SKIP() << "the PulseAudio client library is missing";
    QTemporaryDir dir;
    qputenv("PULSE_SERVER", ("unix:" + dir.filePath(QStringLiteral("nobody-here"))).toUtf8());
    AudioCapture c;
    AudioCaptureOptions o;
    o.mic = true;
    o.system = true;
    const AudioStartResult r = c.start(o, [](const int16_t*, int, int64_t) { ADD_FAILURE() << "a block without a server"; });
    EXPECT_FALSE(r.anyActive());
    EXPECT_TRUE(r.message.contains(QStringLiteral("No sound server"))) << r.message.toStdString();
    EXPECT_FALSE(r.detail.isEmpty());
    const auto listed = ListAudioDevices(AudioDeviceKind::Microphone);
    EXPECT_FALSE(listed.ok());
    EXPECT_FALSE(listed.error.isEmpty());
    c.stop();
    qunsetenv("PULSE_SERVER");
}

// Run by the audio_pulse_missing test with ORVELLO_PULSE_DIR at an empty folder.
TEST(AudioLibraryMissing, RecordingStartsSilentWithTheMessage)
{
    if (qEnvironmentVariableIsEmpty("ORV_EXPECT_NO_PULSE"))
        GTEST_SKIP() << "only meaningful without the library (the audio_pulse_missing test)";
    EXPECT_FALSE(Pulse().available);
    EXPECT_EQ(Pulse().message, PulseMissingMessage());
    AudioCapture c;
    AudioCaptureOptions o;
    o.system = true;
    const AudioStartResult r = c.start(o, [](const int16_t*, int, int64_t) {});
    EXPECT_FALSE(r.anyActive());
    EXPECT_EQ(r.message, PulseMissingMessage());
    EXPECT_TRUE(r.detail.contains(QStringLiteral("libpulse.so.0")));
    const auto listed = ListAudioDevices(AudioDeviceKind::Output);
    EXPECT_EQ(listed.error, PulseMissingMessage());
}
