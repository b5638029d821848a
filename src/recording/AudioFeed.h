#pragma once
// The sound of a video recording, as the recording worker sees it: a source of 16-bit stereo PCM
// at 48 kHz on the recording's own clock. The devices behind it (a microphone, the monitor of a
// sink), their conversion, resampling, mixing and noise gate belong to the implementation.
//
// Contract
// - The recorder makes one feed per recording through the factory set with SetAudioFeedFactory
//   (none set: the recording is silent, and nothing says anything is wrong).
// - start() and pull() and stop() are called on the recording worker, in that order; start()
//   before the first frame, stop() once after the last pull (also when start() failed).
// - pull(clockFrames, deliver): clockFrames is the recording clock in sample frames at 48 kHz
//   (pauses excluded). The feed hands every block it has up to that moment to `deliver`, in
//   order, each as interleaved stereo pcm16 with its start frame on the feed's clock: frame 0 is
//   the moment start() returned. The worker's clock starts a little later (once the encoder is
//   ready); it moves the blocks onto its own clock (RebaseAudioBlock) and drops the sound from
//   before its start, so that a sound and the picture of the same moment share a timestamp. Blocks may
//   leave gaps (the writer fills them with silence) and must not go back in time (an overlap is
//   dropped). A device that stops delivering must not hold the clock up: after 200 ms without
//   sound, the feed delivers silence for the gap, or simply nothing.
// - setPaused(true) is called (worker thread) when the recording pauses: sound captured while
//   paused is dropped; setPaused(false) on resume, before the next pull.
// - setMuted(source, on) may come from any thread (the recorder bar): a muted source is still
//   drained, and contributes silence.
// - problems() is read after stop(): what went wrong with the sound while recording that the
//   user is to be told (a device that went away, a server that stopped), one sentence each; the
//   recording shows them with its "Recording saved" notice.
// - Nothing blocks for long: pull() returns what is ready.
#include "common/Status.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

struct AudioFeedOptions {
    bool microphone = false;
    QString micId;             // source name, empty: the default source
    bool noiseReduce = false;  // for the microphone only
    bool systemAudio = false;
    QString speakerId;         // sink name whose monitor is recorded, empty: the default sink
};

enum class AudioSource { Microphone, SystemAudio };

struct AudioFeedStart {
    bool microphone = false;   // the microphone capture runs
    bool systemAudio = false;  // the system-sound capture runs
    QString message;           // what to tell the user, e.g. that no microphone was found
    bool any() const { return microphone || systemAudio; }
};

class AudioFeed {
public:
    virtual ~AudioFeed() = default;
    virtual AudioFeedStart start(const AudioFeedOptions& options) = 0;
    using Deliver = std::function<void(const int16_t* pcm, int frames, int64_t startFrame)>;
    virtual void pull(int64_t clockFrames, const Deliver& deliver) = 0;
    virtual void setPaused(bool paused) = 0;
    virtual void setMuted(AudioSource source, bool muted) = 0;
    virtual void stop() = 0;
    virtual QStringList problems() const { return {}; }
};

constexpr int kRecordingSampleRate = 48000;

// Moves a block from the feed's clock onto the recording's, which started `leadFrames` after the
// feed's: its start frame goes back by that much, and what would lie before frame 0 is cut off
// (the pointer and count shrink). False when nothing of the block is left.
bool RebaseAudioBlock(const int16_t*& pcm, int& frames, int64_t& startFrame, int64_t leadFrames);

using AudioFeedFactory = std::function<std::unique_ptr<AudioFeed>()>;
// Main thread, at start-up; an empty factory removes it.
void SetAudioFeedFactory(AudioFeedFactory factory);
bool AudioFeedFactoryInstalled();
// A new feed, or null when no factory is set (the recording is then silent).
std::unique_ptr<AudioFeed> MakeAudioFeed();
