#include "recording/ServerAudioFeed.h"

#include "audio/AudioCapture.h"
#include "recording/AudioFeed.h"
#include "recording/RecorderLog.h"

#include <deque>
#include <mutex>
#include <vector>

namespace {

// AudioCapture pushes its blocks from its own thread as they fall due; the recording worker pulls
// them. A queue between the two keeps either side from waiting on the other.
class ServerAudioFeed final : public AudioFeed {
public:
    ~ServerAudioFeed() override { capture_.stop(); }

    AudioFeedStart start(const AudioFeedOptions& options) override
    {
        AudioCaptureOptions o;
        o.mic = options.microphone;
        o.micId = options.micId;
        o.noiseReduction = options.noiseReduce;
        o.system = options.systemAudio;
        o.systemId = options.speakerId;
        const AudioStartResult r = capture_.start(
            o,
            [this](const int16_t* pcm, int frames, int64_t startFrame) {
                std::lock_guard lock(mutex_);
                queued_ += frames;
                blocks_.push_back({std::vector<int16_t>(pcm, pcm + size_t(frames) * 2), startFrame});
                // A worker that stopped pulling must not make the queue grow without bound.
                while (queued_ > kMaxQueuedFrames && !blocks_.empty()) {
                    queued_ -= int64_t(blocks_.front().pcm.size() / 2);
                    blocks_.pop_front();
                }
            },
            [](const QString& message) { RecorderLog(QStringLiteral("sound: ") + message); });
        if (!r.detail.isEmpty())
            RecorderLog(QStringLiteral("sound: ") + r.detail);
        started_ = r.anyActive();
        AudioFeedStart s;
        s.microphone = r.micActive;
        s.systemAudio = r.systemActive;
        s.message = r.message;
        return s;
    }

    void pull(int64_t, const Deliver& deliver) override
    {
        std::deque<Block> ready;
        {
            std::lock_guard lock(mutex_);
            ready.swap(blocks_);
            queued_ = 0;
        }
        for (const Block& b : ready)
            deliver(b.pcm.data(), int(b.pcm.size() / 2), b.startFrame);
    }

    void setPaused(bool paused) override { capture_.setPaused(paused); }

    void setMuted(AudioSource source, bool muted) override
    {
        if (source == AudioSource::Microphone)
            capture_.setMicMuted(muted);
        else
            capture_.setSystemMuted(muted);
    }

    void stop() override
    {
        if (!started_)
            return;
        started_ = false;
        const AudioClock c = capture_.clock();
        capture_.stop();
        // How the sound kept to the clock: what was put in or left out to keep the timeline whole.
        auto ms = [](int64_t frames) { return QString::number(frames * 1000 / kRecordingSampleRate); };
        RecorderLog(QStringLiteral("sound: %1 s handed on, %2 ms behind the clock at the end; microphone "
                                   "%3 ms filled, %4 ms dropped; system sound %5 ms filled, %6 ms dropped")
                        .arg(double(c.framesDelivered) / kRecordingSampleRate, 0, 'f', 2)
                        .arg(c.lagSeconds() * 1000, 0, 'f', 0)
                        .arg(ms(c.micSilenceFrames), ms(c.micDroppedFrames), ms(c.systemSilenceFrames),
                             ms(c.systemDroppedFrames)));
    }

    // Every problem the capture met is also in the log, as it happened.
    QStringList problems() const override { return capture_.problems(); }

private:
    struct Block {
        std::vector<int16_t> pcm;
        int64_t startFrame;
    };
    static constexpr int64_t kMaxQueuedFrames = int64_t(kRecordingSampleRate) * 10;

    AudioCapture capture_;
    bool started_ = false;
    std::mutex mutex_;
    std::deque<Block> blocks_;
    int64_t queued_ = 0;
};

} // namespace

void UseServerAudioForRecordings()
{
    SetAudioFeedFactory([] { return std::make_unique<ServerAudioFeed>(); });
}
