// One turn of the feed between the sources' queues and the blocks handed on: when it waits, when
// it fills silence, what it drops, and that mixing saturates instead of wrapping.
#include "audio/MixTurn.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

// A source holding `frames` frames of the constant `value` on both channels.
std::unique_ptr<FeedSource> Holding(int64_t frames, float value, bool live = true, bool muted = false)
{
    auto s = std::make_unique<FeedSource>();
    const std::vector<float> samples(size_t(frames) * 2, value);
    QueueSamples(*s, samples.data(), samples.size());
    s->live = live;
    s->muted = muted;
    return s;
}

} // namespace

TEST(AudioFeedTurn, WaitsFillsDropsAndMixes)
{
    struct Src {
        int64_t frames;
        float value;
        bool live = true;
        bool muted = false;
    };
    const struct Case {
        const char* name;
        std::vector<Src> sources;
        int64_t pending;
        int64_t handed;                // frames handed on
        std::vector<int16_t> firstLast; // the left sample of the first and of the last frame handed on
        std::vector<int64_t> silence, dropped, left; // per source, after the turn
    } cases[] = {
        {"under 20 ms waits", {{5000, 0.5f}}, 959, 0, {}, {0}, {0}, {5000}},
        {"enough for all", {{5000, 0.5f}}, 2000, 2000, {16383, 16383}, {0}, {0}, {3000}},
        {"a live source slightly behind sets the size", {{1500, 0.5f}}, 2000, 1500, {16383, 16383}, {0}, {0}, {0}},
        {"a live source with nothing waits", {{0, 0.5f}}, 9000, 0, {}, {0}, {0}, {0}},
        {"a live source 200 ms behind is filled with silence", {{100, 0.5f}}, 9700, 9700, {16383, 0}, {9600}, {0}, {0}},
        {"a source that went is filled with silence at once", {{100, 0.5f, false}}, 2000, 2000, {16383, 0}, {1900}, {0}, {0}},
        {"the slower of two live sources sets the size", {{3000, 0.25f}, {1200, 0.25f}}, 2000, 1200, {16383, 16383}, {0, 0}, {0, 0}, {1800, 0}},
        {"two full-scale sources saturate, not wrap", {{2000, 0.8f}, {2000, 0.8f}}, 2000, 2000, {32767, 32767}, {0, 0}, {0, 0}, {0, 0}},
        {"negative saturation", {{2000, -0.8f}, {2000, -0.8f}}, 2000, 2000, {-32768, -32768}, {0, 0}, {0, 0}, {0, 0}},
        {"a muted source is drained, not mixed", {{3000, 0.5f, true, true}, {2000, 0.25f}}, 2000, 2000, {8191, 8191}, {0, 0}, {0, 0}, {1000, 0}},
        {"more than 200 ms ahead loses the oldest", {{2000 + 9600 + 700, 0.5f}}, 2000, 2000, {16383, 16383}, {0}, {700}, {9600}},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<FeedSource>> owned;
        std::vector<FeedSource*> ptrs;
        for (const Src& s : c.sources) {
            owned.push_back(Holding(s.frames, s.value, s.live, s.muted));
            ptrs.push_back(owned.back().get());
        }
        std::vector<float> mix;
        std::vector<int16_t> pcm;
        const int64_t n = FeedTurn(ptrs.data(), ptrs.size(), c.pending, mix, pcm);
        ASSERT_EQ(n, c.handed) << c.name;
        if (n > 0) {
            ASSERT_EQ(pcm.size(), size_t(n) * 2) << c.name;
            EXPECT_EQ(pcm[0], c.firstLast[0]) << c.name;
            EXPECT_EQ(pcm[pcm.size() - 2], c.firstLast[1]) << c.name;
            for (size_t i = 0; i < pcm.size(); i += 2)
                ASSERT_EQ(pcm[i], pcm[i + 1]) << c.name << " frame " << i / 2;
        }
        for (size_t i = 0; i < owned.size(); ++i) {
            EXPECT_EQ(owned[i]->silenceFrames, c.silence[i]) << c.name << " source " << i;
            EXPECT_EQ(owned[i]->droppedFrames, c.dropped[i]) << c.name << " source " << i;
            EXPECT_EQ(int64_t(owned[i]->queue.size() / 2), c.left[i]) << c.name << " source " << i;
        }
    }
}

TEST(AudioFeedTurn, SoundOfAStallArrivingLateIsDroppedNotPlayedLate)
{
    // A source that stalls for 300 ms is filled with silence once it is 200 ms behind; when its
    // sound then arrives in a burst, the part covered by the silence goes, so what follows is on
    // time again instead of 200 ms late for the rest of the recording. A source that only runs
    // a little ahead without having been filled keeps its lead.
    FeedSource s;
    std::vector<float> mix;
    std::vector<int16_t> pcm;
    EXPECT_EQ(FeedTurn(std::array{&s}.data(), 1, 14400, mix, pcm), 14400); // 300 ms of nothing
    EXPECT_EQ(s.silenceFrames, 14400);
    // The burst: the stalled 300 ms (value 0.25), then 20 ms that are on time (value 0.5).
    const std::vector<float> late(14400 * 2, 0.25f), onTime(960 * 2, 0.5f);
    QueueSamples(s, late.data(), late.size());
    QueueSamples(s, onTime.data(), onTime.size());
    ASSERT_EQ(FeedTurn(std::array{&s}.data(), 1, 960, mix, pcm), 960);
    EXPECT_EQ(pcm.front(), 16383) << "the sound due now, not the stalled sound";
    EXPECT_EQ(s.droppedFrames, 14400);
    EXPECT_EQ(s.queue.size(), 0u);
    // From then on a lead is kept as before.
    const std::vector<float> ahead(3000 * 2, 0.5f);
    QueueSamples(s, ahead.data(), ahead.size());
    ASSERT_EQ(FeedTurn(std::array{&s}.data(), 1, 1000, mix, pcm), 1000);
    EXPECT_EQ(s.droppedFrames, 14400);
    EXPECT_EQ(s.queue.size() / 2, 2000u);
}

TEST(AudioFeedTurn, ASourceOnTimeKeepsItsSoundWhileAnotherMakesTheTurnWait)
{
    // Both sources start late and are filled with silence. Afterwards the second delivers on
    // time while the first is a little short, so the turn waits for the first: the second holds
    // more than the shortened turn but not more than is due, and none of its sound is late.
    FeedSource a, b;
    FeedSource* both[] = {&a, &b};
    std::vector<float> mix;
    std::vector<int16_t> pcm;
    ASSERT_EQ(FeedTurn(both, 2, 9600, mix, pcm), 9600);
    ASSERT_GT(b.owedFrames, 0);
    const std::vector<float> shortOf(600 * 2, 0.25f), onTime(1000 * 2, 0.5f);
    QueueSamples(a, shortOf.data(), shortOf.size());
    QueueSamples(b, onTime.data(), onTime.size());
    EXPECT_EQ(FeedTurn(both, 2, 1000, mix, pcm), 600);
    EXPECT_EQ(b.droppedFrames, 0);
    EXPECT_EQ(b.queue.size() / 2, 400u) << "the rest waits for the next turn";
}

TEST(AudioFeedQueue, KeepsOrderAcrossCompactionAndItsNewestFourSeconds)
{
    // Interleaved appends and drops of odd sizes: what comes out is every sample in order.
    FeedSource s;
    std::vector<float> mix;
    float next = 0, expect = 0;
    for (int round = 0; round < 200; ++round) {
        std::vector<float> in(size_t(2 * (37 + round * 13 % 101)));
        for (float& v : in)
            v = next++;
        QueueSamples(s, in.data(), in.size());
        const size_t take = std::min(s.queue.size(), size_t(2 * (29 + round * 7 % 89)));
        for (size_t i = 0; i < take; ++i)
            ASSERT_EQ(s.queue.front()[i], expect + float(i)) << "round " << round;
        s.queue.dropFront(take);
        expect += float(take);
    }

    // Nobody drains: five seconds in, the newest four seconds stay.
    FeedSource full;
    std::vector<float> second(96000);
    for (int sec = 0; sec < 5; ++sec) {
        std::fill(second.begin(), second.end(), float(sec));
        QueueSamples(full, second.data(), second.size());
    }
    ASSERT_EQ(full.queue.size(), kSourceQueueLimit);
    EXPECT_EQ(full.queue.front()[0], 1.0f);
    EXPECT_EQ(full.queue.front()[kSourceQueueLimit - 1], 4.0f);
    ClearSource(full);
    EXPECT_EQ(full.queue.size(), 0u);
}
