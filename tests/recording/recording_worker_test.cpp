// The recording worker against a fake screen and a fake clock: frames land on the clock's frame
// slots, late grabs drop slots (counted, never caught up), pauses leave no gap, the stop, discard
// and failure paths leave a finished file or none, and GIF recordings keep the real delays.
#include "RecordingFakes.h"
#include "gif/GifEncoder.h"
#include "media/VideoDecoder.h"
#include "recording/RecordingOverlays.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace mediatest;

namespace {

constexpr int64_t kMs = 1'000'000;

// Presentation times of the video frames, in seconds, as ffprobe reads them.
std::vector<double> FrameTimes(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v", "-show_entries", "frame=pts_time",
                                        "-of", "csv=p=0", path});
    p.waitForFinished(60000);
    std::vector<double> times;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            times.push_back(line.trimmed().toDouble());
    return times;
}

struct Session {
    RecordingOutcome outcome;
    RecordingControl control;
};

// Records a w × h area with the fake clock's scheduled actions until one of them stops it.
void Record(Session& run, const RecordingJob& job, FakeClock& clock, FakeSource& source, AudioFeed* audio = nullptr)
{
    run.outcome = RunRecording(job, source, clock, run.control, audio);
}

RecordingJob Job(const QTemporaryDir& dir, bool gif, int fps, QSize area = {160, 120})
{
    RecordingJob job;
    job.path = dir.filePath(gif ? QStringLiteral("rec.gif") : QStringLiteral("rec.mp4"));
    job.isGif = gif;
    job.fps = fps;
    job.area = area;
    job.overlays = {false, false, false};
    job.tryHardware = false;
    job.encoderThread = false; // everything on the fake clock's thread: timing the test decides
    return job;
}

} // namespace

TEST(FramePacer, SlotsAndDrops)
{
    // fps, the moments frames are taken (ms), the next slot after the last (ms), frames dropped.
    struct Case {
        int fps;
        std::vector<int> taken;
        int64_t nextMs;
        int64_t dropped;
    } cases[] = {
        {10, {0, 100, 200}, 300, 0},      // on time
        {10, {0, 130, 200}, 300, 0},      // a late frame that still lands in its slot
        {10, {0, 250}, 300, 1},           // slot 100 went by while the frame of 0 was made
        {30, {0, 1000}, 1033, 29},        // a one-second stall: 29 slots skipped
        {4, {0, 250, 500, 1700}, 1750, 3},
    };
    for (const Case& c : cases) {
        FramePacer p(c.fps);
        for (int t : c.taken) {
            ASSERT_TRUE(p.due(int64_t(t) * kMs)) << c.fps << " fps at " << t;
            p.taken(int64_t(t) * kMs);
        }
        EXPECT_EQ(p.nextNs() / kMs, c.nextMs) << c.fps << " fps";
        EXPECT_EQ(p.dropped(), c.dropped) << c.fps << " fps";
        EXPECT_FALSE(p.due(p.nextNs() - 1));
    }
}

TEST(RecordingWorker, FramesFollowTheClockAndLateGrabsAreDroppedNotQueued)
{
    // Grabs costing 2 ms keep every slot; grabs costing 50 ms at 30 fps lose one slot in three
    // (0.5 each), and the timestamps still say when each picture was taken.
    struct Case {
        int64_t costMs;
        int minFrames, maxFrames;
        int minDropped, maxDropped;
    } cases[] = {{2, 60, 61, 0, 0}, {50, 39, 41, 19, 21}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        FakeClock clock;
        FakeSource source({160, 120}, clock);
        std::vector<int64_t> grabbedAt;
        source.cost = [&](int) {
            grabbedAt.push_back(clock.nowNs());
            return c.costMs * kMs;
        };
        Session run;
        clock.at(clock.nowNs() + 2000 * kMs, [&] { run.control.stopRequested = true; });
        Record(run, Job(dir, false, 30), clock, source);
        ASSERT_TRUE(run.outcome.ok) << run.outcome.message.toStdString();
        EXPECT_GE(run.outcome.frames, c.minFrames);
        EXPECT_LE(run.outcome.frames, c.maxFrames);
        EXPECT_GE(run.outcome.dropped, c.minDropped);
        EXPECT_LE(run.outcome.dropped, c.maxDropped);
        EXPECT_EQ(run.control.framesDropped.load(), run.outcome.dropped);
        EXPECT_TRUE(run.control.saving.load());

        const std::vector<double> times = FrameTimes(run.outcome.path);
        ASSERT_EQ(int64_t(times.size()), run.outcome.frames);
        for (size_t i = 1; i < times.size(); ++i) {
            const double gap = times[i] - times[i - 1];
            // Frame i was grabbed at the start of a turn: on its slot, or as soon as the late
            // grab before it returned.
            EXPECT_NEAR(gap, std::max(1.0 / 30, c.costMs / 1000.0), 0.002 + 1.0 / 30) << "frame " << i;
        }
        EXPECT_NEAR(times.back(), 2.0, 0.06);
        // On the clock, each frame's time in the file is the moment its grab began, counted from
        // the origin the worker reports (what the latency benchmark relies on).
        ASSERT_EQ(grabbedAt.size(), times.size());
        for (size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(double(run.control.originNs.load()) + times[i] * 1e9, double(grabbedAt[i]), 0.05 * kMs)
                << "frame " << i;
        // The counter cells say every recorded picture is a grab of its own, in order.
        auto decoder = VideoDecoder::Open(run.outcome.path);
        ASSERT_TRUE(decoder.ok());
        DecodedPicture p;
        std::vector<uint32_t> px(160 * 120);
        for (int n = 0; decoder.value->read(p).value; ++n) {
            PictureToBgra(p, px.data());
            EXPECT_EQ(ReadCounter(px, 160, 120), n);
        }
    }
}

TEST(RecordingWorker, EncoderThreadTakesTheNewestFramesAndCountsTheRest)
{
    // The fake clock runs far ahead of the encoder in real time, so many slots find it busy:
    // whatever it manages, every slot is either written or counted as dropped, and the written
    // pictures are grabs of their own, in order, never overwritten while being encoded.
    QTemporaryDir dir;
    FakeClock clock;
    FakeSource source({160, 120}, clock, FrameCursor::Hidden, 3);
    Session run;
    clock.at(clock.nowNs() + 3000 * kMs, [&] { run.control.stopRequested = true; });
    RecordingJob job = Job(dir, false, 30);
    job.encoderThread = true;
    Record(run, job, clock, source);
    ASSERT_TRUE(run.outcome.ok) << run.outcome.message.toStdString();
    EXPECT_GE(run.outcome.frames, 1);
    EXPECT_EQ(run.outcome.frames + run.outcome.dropped, 90);
    EXPECT_EQ(run.control.framesWritten.load(), run.outcome.frames);
    auto decoder = VideoDecoder::Open(run.outcome.path);
    ASSERT_TRUE(decoder.ok());
    DecodedPicture p;
    std::vector<uint32_t> px(160 * 120);
    int last = -1, n = 0;
    int64_t lastTime = -1;
    while (decoder.value->read(p).value) {
        PictureToBgra(p, px.data());
        const int counter = ReadCounter(px, 160, 120);
        EXPECT_GT(counter, last) << "picture " << n;
        EXPECT_LT(counter, source.grabs);
        EXPECT_GT(p.time, lastTime);
        last = counter;
        lastTime = p.time;
        ++n;
    }
    EXPECT_EQ(n, run.outcome.frames);
}

namespace {

// A sound feed that delivers nothing and, while its gate is shut, holds up the thread pulling from
// it: with the encoder thread, the encoder itself, as a frame that keeps x264 busy does.
class GateFeed : public AudioFeed {
public:
    AudioFeedStart start(const AudioFeedOptions&) override
    {
        AudioFeedStart s;
        s.microphone = true;
        return s;
    }
    void pull(int64_t, const Deliver&) override
    {
        std::unique_lock lock(m_);
        held_ = !open_;
        cv_.notify_all();
        cv_.wait(lock, [this] { return open_; });
        held_ = false;
    }
    void setPaused(bool) override {}
    void setMuted(AudioSource, bool) override {}
    void stop() override {}
    // Returns once the puller waits at the shut gate.
    void shut()
    {
        std::unique_lock lock(m_);
        open_ = false;
        cv_.wait(lock, [this] { return held_; });
    }
    void open()
    {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    bool isOpen()
    {
        std::lock_guard lock(m_);
        return open_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = true, held_ = false;
};

// A fake clock that runs a check before each of the worker's sleeps.
class CheckedClock : public FakeClock {
public:
    std::function<void()> beforeSleep;
    void sleepUntilNs(int64_t ns) override
    {
        if (beforeSleep)
            beforeSleep();
        FakeClock::sleepUntilNs(ns);
    }
};

} // namespace

TEST(RecordingWorker, EncoderHeldUpForAWhileLosesNoFrameWhileItsQueueHasRoom)
{
    // 60 slots at 30 fps. The encoder keeps pace with the grabs (the worker waits for it before
    // each sleep) except while it is held up, from just after slot 2 for `held` slots: the
    // frames grabbed meanwhile wait in the queue and are all written afterwards, at their own
    // times. Held longer than the queue lasts, the slots after it filled go without a frame.
    const int queue = RecordingQueuePictures({160, 120});
    ASSERT_EQ(queue, 30);
    struct Case {
        int held;
        std::vector<int> lost; // slots without a frame
    } cases[] = {{5, {}}, {12, {}}, {35, {33, 34, 35, 36, 37}}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        CheckedClock clock;
        FakeSource source({160, 120}, clock);
        GateFeed gate;
        Session run;
        // Every frame grabbed so far written.
        const auto caughtUp = [&] {
            for (int i = 0; i < 20000; ++i) {
                if (run.control.framesWritten.load() == source.grabs)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            FAIL() << "the encoder never caught up";
        };
        clock.beforeSleep = [&] {
            if (gate.isOpen())
                caughtUp();
        };
        const int64_t t0 = clock.nowNs(), slot = 1000 * kMs / 30;
        clock.at(t0 + 2 * slot + slot / 2, [&] { gate.shut(); });
        clock.at(t0 + (2 + c.held) * slot + slot / 2, [&] {
            gate.open();
            caughtUp();
        });
        clock.at(t0 + 1990 * kMs, [&] { run.control.stopRequested = true; });
        RecordingJob job = Job(dir, false, 30);
        job.encoderThread = true;
        job.audio.microphone = true;
        Record(run, job, clock, source, &gate);
        ASSERT_TRUE(run.outcome.ok) << run.outcome.message.toStdString();
        const int64_t kept = 60 - int64_t(c.lost.size());
        EXPECT_EQ(run.outcome.dropped, int64_t(c.lost.size())) << c.held;
        EXPECT_EQ(run.outcome.frames, kept) << c.held;
        EXPECT_EQ(source.grabs, kept) << c.held;

        // Each picture is its own grab, in order, at the time of its slot.
        std::vector<int> slotOf;
        for (int n = 0; n < 60; ++n)
            if (std::find(c.lost.begin(), c.lost.end(), n) == c.lost.end())
                slotOf.push_back(n);
        const std::vector<double> times = FrameTimes(run.outcome.path);
        auto decoder = VideoDecoder::Open(run.outcome.path);
        ASSERT_TRUE(decoder.ok());
        DecodedPicture p;
        std::vector<uint32_t> px(160 * 120);
        int n = 0;
        while (decoder.value->read(p).value && n < int(slotOf.size()) && n < int(times.size())) {
            PictureToBgra(p, px.data());
            EXPECT_EQ(ReadCounter(px, 160, 120), n) << c.held;
            EXPECT_NEAR(times[size_t(n)], slotOf[size_t(n)] / 30.0, 0.002) << c.held << " picture " << n;
            ++n;
        }
        EXPECT_EQ(n, kept) << c.held;
    }
}

TEST(RecordingWorker, PauseLeavesNoGapAndStopsTheClock)
{
    for (bool gif : {false, true}) {
        QTemporaryDir dir;
        FakeClock clock;
        FakeSource source({160, 120}, clock);
        Session run;
        const int64_t t0 = clock.nowNs();
        clock.at(t0 + 1000 * kMs, [&] { run.control.paused = true; });
        clock.at(t0 + 6000 * kMs, [&] { run.control.paused = false; });
        clock.at(t0 + 7000 * kMs, [&] { run.control.stopRequested = true; });
        Record(run, Job(dir, gif, 10), clock, source);
        ASSERT_TRUE(run.outcome.ok) << gif << run.outcome.message.toStdString();
        EXPECT_NEAR(run.outcome.seconds, 2.0, 0.05) << gif;
        EXPECT_NEAR(run.control.elapsedSeconds.load(), 2.0, 0.11) << gif;
        EXPECT_EQ(run.outcome.dropped, 0) << gif;
        EXPECT_NEAR(double(run.outcome.frames), 20, 1) << gif;
        if (!gif) {
            const std::vector<double> times = FrameTimes(run.outcome.path);
            for (size_t i = 1; i < times.size(); ++i)
                EXPECT_LT(times[i] - times[i - 1], 0.11) << "frame " << i;
        } else {
            QImageReader r(run.outcome.path);
            int frames = 0;
            for (;;) {
                const int delay = r.nextImageDelay();
                if (r.read().isNull())
                    break;
                EXPECT_LE(delay, 110) << "GIF frame " << frames;
                ++frames;
            }
            EXPECT_EQ(frames, run.outcome.frames);
        }
    }
}

TEST(RecordingWorker, DiscardAndEmptyRecordingsLeaveNoFile)
{
    // Discarded mid-recording (MP4 and GIF), and a GIF stopped before its first frame.
    struct Case {
        bool gif;
        bool discard;
        int64_t stopAtMs;
    } cases[] = {{false, true, 500}, {true, true, 500}, {true, false, 0}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        FakeClock clock;
        FakeSource source({64, 48}, clock);
        Session run;
        run.control.discard = c.discard;
        if (c.stopAtMs == 0)
            run.control.stopRequested = true;
        else
            clock.at(clock.nowNs() + c.stopAtMs * kMs, [&] { run.control.stopRequested = true; });
        const RecordingJob job = Job(dir, c.gif, 10, {64, 48});
        Record(run, job, clock, source);
        EXPECT_FALSE(run.outcome.ok) << c.gif;
        EXPECT_FALSE(QFileInfo::exists(job.path)) << c.gif;
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << c.gif;
    }
}

TEST(RecordingWorker, LostScreenKeepsWhatWasRecorded)
{
    for (bool gif : {false, true}) {
        QTemporaryDir dir;
        FakeClock clock;
        FakeSource source({64, 48}, clock);
        source.failAt = 15;
        Session run;
        clock.at(clock.nowNs() + 60000 * kMs, [&] { run.control.stopRequested = true; }); // never reached
        Record(run, Job(dir, gif, 10, {64, 48}), clock, source);
        ASSERT_TRUE(run.outcome.ok) << gif;
        EXPECT_EQ(run.outcome.frames, 15) << gif;
        EXPECT_EQ(run.outcome.message,
                  QStringLiteral("The recording stopped early: The connection to the X display was lost."));
        if (gif)
            EXPECT_EQ(QImageReader(run.outcome.path).imageCount(), 15);
        else
            EXPECT_EQ(FrameTimes(run.outcome.path).size(), 15u);
    }
}

TEST(RecordingWorker, FolderRemovedDuringTheRecordingStillGetsTheFile)
{
    // The capture folder is removed a second into the recording: the file is made again in that
    // folder, or, when a file now stands in the folder's place, in the fallback folder; the
    // message names where it went, and the file holds the whole recording.
    struct Case {
        bool gif;
        bool folderBlocked;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const Case& c : cases) {
        const std::string what = std::string(c.gif ? "GIF" : "MP4") + (c.folderBlocked ? ", blocked" : "");
        QTemporaryDir dir;
        const QString folder = dir.filePath("captures"), fallback = dir.filePath("data");
        ASSERT_TRUE(QDir().mkpath(folder));
        FakeClock clock;
        FakeSource source({64, 48}, clock);
        Session run;
        clock.at(clock.nowNs() + 1000 * kMs, [&] {
            ASSERT_TRUE(QDir(folder).removeRecursively());
            if (c.folderBlocked) {
                QFile blocker(folder);
                ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            }
        });
        clock.at(clock.nowNs() + 2000 * kMs, [&] { run.control.stopRequested = true; });
        RecordingJob job = Job(dir, c.gif, 10, {64, 48});
        job.path = folder + (c.gif ? "/rec.gif" : "/rec.mp4");
        job.fallbackFolder = fallback;
        Record(run, job, clock, source);

        ASSERT_TRUE(run.outcome.ok) << what << ": " << run.outcome.message.toStdString();
        const QString expected = (c.folderBlocked ? fallback : folder) + (c.gif ? "/rec.gif" : "/rec.mp4");
        EXPECT_EQ(run.outcome.path, expected) << what;
        EXPECT_TRUE(QFileInfo(expected).isFile()) << what;
        EXPECT_TRUE(run.outcome.message.startsWith("The folder " + folder + " was removed during the recording"))
            << what << ": " << run.outcome.message.toStdString();
        EXPECT_TRUE(run.outcome.message.contains(expected)) << what << ": " << run.outcome.message.toStdString();
        EXPECT_FALSE(run.outcome.message.contains("kept as recorded")) << what;
        EXPECT_EQ(run.outcome.frames, 20) << what;
        if (c.gif)
            EXPECT_EQ(QImageReader(expected).imageCount(), 20) << what;
        else
            EXPECT_EQ(FrameTimes(expected).size(), 20u) << what;
        // Nothing is left over beside it.
        EXPECT_EQ(QDir(QFileInfo(expected).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QFileInfo(expected).fileName()})
            << what;
    }
}

TEST(RecordingWorker, OutputSizes)
{
    struct Case {
        QSize area, mp4, gif;
    } cases[] = {
        {{5120, 1440}, {3840, 1080}, {1280, 360}},
        {{17, 17}, {16, 16}, {17, 17}},
        {{2560, 1440}, {2560, 1440}, {1280, 720}},
        {{1000, 3000}, {720, 2160}, {426, 1280}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Mp4OutputSize(c.area), c.mp4) << c.area.width() << "x" << c.area.height();
        EXPECT_EQ(GifOutputSize(c.area), c.gif) << c.area.width() << "x" << c.area.height();
    }
}

TEST(RecordingWorker, GifDelaysAreTheRealGapsWithAFloor)
{
    EXPECT_EQ(GifDelays({0.0, 0.1, 0.2}, 0.3), (std::vector<int32_t>{10, 10, 10}));
    EXPECT_EQ(GifDelays({0.0, 0.012, 0.5}, 0.5), (std::vector<int32_t>{2, 49, 2}));
    EXPECT_EQ(GifDelays({1.0}, 1.25), (std::vector<int32_t>{25}));
}

TEST(RecordingWorker, LargeAreasAreScaledDown)
{
    QTemporaryDir dir;
    FakeClock clock;
    FakeSource source({2600, 200}, clock);
    Session run;
    clock.at(clock.nowNs() + 300 * kMs, [&] { run.control.stopRequested = true; });
    Record(run, Job(dir, true, 10, {2600, 200}), clock, source);
    ASSERT_TRUE(run.outcome.ok);
    QImageReader r(run.outcome.path);
    EXPECT_EQ(r.size(), QSize(1280, 98));
}

namespace {

// Sound as a feed delivers it: a 440 Hz tone in 20 ms blocks, up to the clock.
class ToneFeed : public AudioFeed {
public:
    bool micWorks = true;
    QStringList problemsMet; // what problems() reports after stop()
    bool started = false, stopped = false;
    int pausedCalls = 0;
    AudioFeedStart start(const AudioFeedOptions& o) override
    {
        started = true;
        AudioFeedStart s;
        s.systemAudio = o.systemAudio;
        s.microphone = o.microphone && micWorks;
        if (o.microphone && !micWorks)
            s.message = QStringLiteral("No microphone was found, so it wasn't recorded.");
        return s;
    }
    void pull(int64_t clockFrames, const Deliver& deliver) override
    {
        while (next_ + 960 <= clockFrames) {
            int16_t pcm[960 * 2];
            for (int i = 0; i < 960; ++i)
                pcm[2 * i] = pcm[2 * i + 1] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(next_ + i) / 48000));
            deliver(pcm, 960, next_);
            next_ += 960;
        }
    }
    void setPaused(bool p) override { pausedCalls += p; }
    void setMuted(AudioSource, bool) override {}
    void stop() override { stopped = true; }
    QStringList problems() const override { return stopped ? problemsMet : QStringList(); }

private:
    int64_t next_ = 0;
};

} // namespace

TEST(RecordingWorker, SoundThroughTheFeedSeam)
{
    // With sound: an AAC track at 48 kHz as long as the video. A microphone that cannot start
    // only leaves its message, and so does a sound server that stopped while recording. Without a
    // feed: no sound track and no message.
    const QString noMic = QStringLiteral("No microphone was found, so it wasn't recorded.");
    const QString serverGone = QStringLiteral("The sound server stopped; the rest of the recording has no sound.");
    struct Case {
        bool feed, micWorks;
        QStringList problems;
        bool expectAudio;
        QString message;
    } cases[] = {
        {true, true, {}, true, {}},
        {true, false, {}, true, noMic},
        {true, true, {serverGone}, true, serverGone},
        {true, false, {noMic, serverGone}, true, noMic + "\n" + serverGone},
        {false, true, {}, false, {}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        FakeClock clock;
        FakeSource source({160, 120}, clock);
        ToneFeed tone;
        tone.micWorks = c.micWorks;
        tone.problemsMet = c.problems;
        Session run;
        const int64_t t0 = clock.nowNs();
        clock.at(t0 + 500 * kMs, [&] { run.control.paused = true; });
        clock.at(t0 + 800 * kMs, [&] { run.control.paused = false; });
        clock.at(t0 + 2300 * kMs, [&] { run.control.stopRequested = true; });
        RecordingJob job = Job(dir, false, 30);
        job.audio.microphone = true;
        job.audio.systemAudio = true;
        Record(run, job, clock, source, c.feed ? &tone : nullptr);
        ASSERT_TRUE(run.outcome.ok) << run.outcome.message.toStdString();
        EXPECT_EQ(run.outcome.message, c.message);
        const Probe probe = RunFfprobe(run.outcome.path);
        ASSERT_TRUE(probe.ok);
        EXPECT_EQ(!probe.audio.isEmpty(), c.expectAudio);
        if (c.feed) {
            EXPECT_TRUE(tone.stopped);
            EXPECT_EQ(tone.pausedCalls, 1);
        }
        if (c.expectAudio) {
            EXPECT_EQ(probe.audio.value("codec_name").toString(), "aac");
            EXPECT_EQ(probe.audio.value("sample_rate").toString(), "48000");
            EXPECT_NEAR(Number(probe.audio, "duration"), 2.0, 0.1);
            EXPECT_TRUE(run.control.systemAudioActive.load());
            EXPECT_EQ(run.control.micActive.load(), c.micWorks);
        }
    }
}

TEST(RecordingOverlays, ClickFadesOverItsTime)
{
    int64_t last = INT64_MIN / 2;
    EXPECT_EQ(ClickStrength(false, 0, last), 0.0);
    EXPECT_EQ(ClickStrength(true, 1000 * kMs, last), 1.0);
    EXPECT_EQ(ClickStrength(true, 1100 * kMs, last), 1.0);
    EXPECT_NEAR(ClickStrength(false, 1100 * kMs + kClickFadeNs / 2, last), 0.5, 1e-9);
    EXPECT_EQ(ClickStrength(false, 1100 * kMs + kClickFadeNs, last), 0.0);
}

TEST(RecordingOverlays, CursorSitsOnItsHotSpotAndClicksRingIt)
{
    QImage frameImage(100, 80, QImage::Format_RGB32);
    frameImage.fill(0xFF000000);
    PointerShape shape;
    shape.width = shape.height = 4;
    shape.hotspot = {1, 2};
    shape.pixels.assign(16, 0xFFFFFFFFu);
    shape.serial = 7;
    Frame f;
    f.pointerKnown = true;
    f.pointer = {40, 30};
    f.shape = &shape;

    // Scaled by a half: the hot spot (20, 15) of the output.
    OverlayPainter cursorOnly({true, false, false});
    QImage out = frameImage.copy();
    cursorOnly.draw(out, f, 0.5, 0.5, 0);
    EXPECT_EQ(out.pixel(19, 13), 0xFFFFFFFFu);
    EXPECT_EQ(out.pixel(22, 16), 0xFFFFFFFFu);
    EXPECT_EQ(out.pixel(23, 16), 0xFF000000u);
    EXPECT_EQ(out.pixel(18, 13), 0xFF000000u);

    // A held button: a yellow ring of radius 18 around the cursor at scale 1.
    OverlayPainter clicks({false, true, false});
    f.buttons = Frame::kLeftButton;
    out = frameImage.copy();
    clicks.draw(out, f, 1.0, 1.0, 0);
    const QColor ring = out.pixelColor(40 + 18, 30);
    EXPECT_GT(ring.red(), 200);
    EXPECT_GT(ring.green(), 100);
    EXPECT_LT(ring.blue(), 60);
    EXPECT_EQ(out.pixel(90, 70), 0xFF000000u);
    // Released long ago: nothing.
    f.buttons = 0;
    out = frameImage.copy();
    clicks.draw(out, f, 1.0, 1.0, kClickFadeNs + 1);
    EXPECT_EQ(out, frameImage);
}

TEST(RecordingSound, FeedBlocksMoveOntoTheRecordingClock)
{
    // The recording's clock started `lead` frames after the feed's: blocks move back by that
    // much, and sound from before the recording began is cut off.
    struct Case {
        int64_t start;
        int frames;
        int64_t lead;
        bool kept;
        int64_t newStart;
        int newFrames;
    } cases[] = {
        {0, 960, 0, true, 0, 960},          // no lead: unchanged
        {4800, 960, 2400, true, 2400, 960}, // after the lead: moved back
        {2000, 960, 2400, true, 0, 560},    // across the start: its first 400 frames cut
        {0, 960, 2400, false, 0, 0},        // wholly before the start
        {1440, 960, 2400, false, 0, 0},     // ends exactly at the start
    };
    int16_t pcm[960 * 2];
    for (int i = 0; i < 960 * 2; ++i)
        pcm[i] = int16_t(i / 2);
    for (const Case& c : cases) {
        const int16_t* p = pcm;
        int frames = c.frames;
        int64_t start = c.start;
        EXPECT_EQ(RebaseAudioBlock(p, frames, start, c.lead), c.kept) << c.start << " " << c.lead;
        if (!c.kept)
            continue;
        EXPECT_EQ(start, c.newStart);
        EXPECT_EQ(frames, c.newFrames);
        // The first sample left is the one that belongs at the new start frame.
        EXPECT_EQ(p[0], c.frames - c.newFrames);
        EXPECT_EQ(p, pcm + 2 * (c.frames - c.newFrames));
    }
}
