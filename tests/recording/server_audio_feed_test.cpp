// The recorder's sound seam over the real sound-server capture: what a recording pulls is the
// sound played on the default output, in order, and nothing arrives after stop.
#include "audio/PulseApi.h"
#include "recording/AudioFeed.h"
#include "recording/ServerAudioFeed.h"

#include "audio/AudioTestSupport.h"
#include "audio/SoundServer.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace audiotest;

TEST(ServerAudioFeed, RecordingPullsTheToneOfTheDefaultOutput)
{
    if (!SoundServer::Installed())
        GTEST_SKIP() << "pulseaudio, pactl or paplay is not installed (scripts/install-deps.sh test)";
    if (!Pulse().available)
        GTEST_SKIP() << "the PulseAudio client library is missing";
    SoundServer server({QStringLiteral("module-null-sink sink_name=spk rate=44100")});
    ASSERT_TRUE(server.ready()) << "the private sound server did not start";
    // System audio is taken from the default output, so spk must be the default sink before the
    // feed starts; the tone is later played on that same sink.
    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("spk")}).ok);

    UseServerAudioForRecordings();
    std::unique_ptr<AudioFeed> feed = MakeAudioFeed();
    ASSERT_TRUE(feed);
    AudioFeedOptions o;
    o.systemAudio = true;
    const AudioFeedStart started = feed->start(o);
    ASSERT_TRUE(started.systemAudio) << started.message.toStdString();
    EXPECT_FALSE(started.microphone);

    server.play(QStringLiteral("spk"), 1000, 3);
    std::vector<int16_t> pcm;
    int64_t next = 0;
    bool inOrder = true;
    const auto pull = [&] {
        feed->pull(0, [&](const int16_t* p, int frames, int64_t start) {
            // Positions count frames from 0, not samples: a block of 480 frames at start 0 must be
            // followed by one at 480. One gap or overlap turns the flag false for good.
            inOrder = inOrder && start == next;
            next = start + frames;
            // A frame is two interleaved samples, so 480 frames add 960 values and pcm.size() / 2
            // is a frame count.
            pcm.insert(pcm.end(), p, p + size_t(frames) * 2);
        });
    };
    // Until a loud half second has come through (the null sink may take a while to start).
    const auto loud = [&] {
        const size_t half = kRecordingSampleRate / 2;
        // The sizes are unsigned, so without this check the offset below would wrap around while
        // less than half a second has arrived.
        if (pcm.size() / 2 < half)
            return false;
        return Rms(Channel(pcm, 2, 0, pcm.size() / 2 - half, half, 1.0 / 32768)) > 0.2;
    };
    // Pulling inside the condition is what makes pcm grow; waiting alone would never satisfy loud.
    EXPECT_TRUE(WaitUntil([&] { pull(); return loud(); }, 10));
    EXPECT_TRUE(inOrder) << "blocks must follow each other";
    const size_t half = kRecordingSampleRate / 2;
    // A wait that times out does not end the test, so the length is checked again before the last
    // half second is cut out.
    if (pcm.size() / 2 >= half) {
        EXPECT_NEAR(ZeroCrossingFrequency(Channel(pcm, 2, 1, pcm.size() / 2 - half, half, 1.0 / 32768),
                                          kRecordingSampleRate),
                    1000, 4);
    }

    feed->stop();
    // Takes out whatever was still held at the stop, so the size read next is a fair baseline.
    pull();
    const size_t before = pcm.size();
    QThread::msleep(100);
    pull();
    EXPECT_EQ(pcm.size(), before) << "nothing arrives after stop";
    SetAudioFeedFactory({});
}

TEST(ServerAudioFeed, AServerThatStopsIsAProblemToTellTheUser)
{
    if (!SoundServer::Installed())
        GTEST_SKIP() << "pulseaudio, pactl or paplay is not installed (scripts/install-deps.sh test)";
    if (!Pulse().available)
        GTEST_SKIP() << "the PulseAudio client library is missing";
    SoundServer server({QStringLiteral("module-null-sink sink_name=spk")});
    ASSERT_TRUE(server.ready()) << "the private sound server did not start";
    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("spk")}).ok);

    UseServerAudioForRecordings();
    std::unique_ptr<AudioFeed> feed = MakeAudioFeed();
    // The feed already exists, so the factory can be cleared here; a failed check further down
    // then cannot leave it set for other tests.
    SetAudioFeedFactory({});
    ASSERT_TRUE(feed);
    AudioFeedOptions o;
    o.systemAudio = true;
    ASSERT_TRUE(feed->start(o).systemAudio);
    EXPECT_TRUE(feed->problems().isEmpty());
    server.kill();
    EXPECT_TRUE(WaitUntil([&] { feed->pull(0, [](const int16_t*, int, int64_t) {}); return !feed->problems().isEmpty(); }, 20));
    feed->stop();
    // Comparing the whole list also shows that repeated pulls and the stop leave just one message.
    EXPECT_EQ(feed->problems(),
              QStringList{QStringLiteral("The sound server stopped; the rest of the recording has no sound.")});
}
