#pragma once
// The part of the feed between the sources' queues and the blocks handed on, without threads or
// a server: how much to hand on in one turn, waiting, silence filling, dropping and mixing.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

constexpr size_t kSourceQueueLimit = 384000;  // floats: 4 s of 48 kHz stereo
constexpr int64_t kMinBlockFrames = 960;      // 20 ms: less is left for the next turn
constexpr int64_t kMaxWaitFrames = 9600;      // 200 ms: a source further behind is filled with silence
constexpr int64_t kMaxLeadFrames = 9600;      // 200 ms: a source further ahead loses its oldest sound
constexpr size_t kMaxFeedSources = 4;         // a turn mixes this many sources at most

// Floats in arrival order, oldest first, contiguous so that mixing reads them in one sweep.
class SampleQueue {
public:
    size_t size() const { return data_.size() - head_; }
    const float* front() const { return data_.data() + head_; }
    void append(const float* samples, size_t count) { data_.insert(data_.end(), samples, samples + count); }
    void dropFront(size_t count);
    void clear() { data_.clear(); head_ = 0; }

private:
    std::vector<float> data_;
    size_t head_ = 0; // consumed floats at the front, reclaimed when they are the larger part
};

// One source's queue of 48 kHz stereo floats, filled by the capture thread and drained by the
// feed. `lock` guards queue only; the counters belong to the feed's thread.
struct FeedSource {
    std::mutex lock;
    SampleQueue queue;
    std::atomic<bool> live{true};   // still delivering (false once the device or server went away)
    std::atomic<bool> muted{false}; // drained but not mixed
    int64_t silenceFrames = 0;      // frames of the timeline this source had nothing for
    int64_t droppedFrames = 0;      // frames dropped because the source ran too far ahead
    // The silence last put in for this live source because it had fallen 200 ms behind. A source
    // that stalled delivers that sound late, in a burst: it is dropped instead of being played
    // after the silence, which would leave the rest of the recording's sound that much late.
    int64_t owedFrames = 0;
};

// Capture side: appends `samples` floats (whole frames); the oldest sound goes when the queue
// would pass its limit.
void QueueSamples(FeedSource& s, const float* samples, size_t count);
void ClearSource(FeedSource& s);

// One turn of the feed. `pending` frames of the timeline are due (the monotonic clock's position
// minus what was handed on). Returns how many frames were mixed into `pcm` (interleaved 16-bit
// stereo; 0: nothing to hand on this turn):
//  - fewer than 960 pending: nothing;
//  - a live source holding fewer than pending frames but less than 200 ms short: only what the
//    shortest such source holds (nothing when it holds none) - the rest waits for the next turn;
//  - otherwise all pending frames; what a source lacks is silence (counted in silenceFrames);
// then each source's remaining lead beyond 200 ms is dropped (counted in droppedFrames). Before
// all that, a source holding more than is due right after it was filled with silence loses the
// oldest part of that lead, up to the silence put in (counted in droppedFrames too).
int64_t FeedTurn(FeedSource* const* sources, size_t count, int64_t pending, std::vector<float>& mix,
                 std::vector<int16_t>& pcm);
