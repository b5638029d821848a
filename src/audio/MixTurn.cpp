/*
 * Buffers each source's sound and turns it into mixed 16-bit blocks. The capture side adds to a
 * queue through QueueSamples; FeedTurn then makes three passes over the sources: drop late sound,
 * decide how many frames to hand on, and mix and drain that many. Each source's lock is held only
 * while its own queue is in use, so two are never held together.
 */
#include "audio/MixTurn.h"

#include "audio/AudioDsp.h"

#include <algorithm>

void SampleQueue::dropFront(size_t count)
{
    head_ += std::min(count, size());
    if (head_ == data_.size()) {
        clear();
    } else if (head_ > data_.size() / 2) {
        // Erasing only when more than half is consumed keeps this cheap: fewer floats are moved
        // than discarded.
        data_.erase(data_.begin(), data_.begin() + ptrdiff_t(head_));
        head_ = 0;
    }
}

void QueueSamples(FeedSource& s, const float* samples, size_t count)
{
    std::lock_guard<std::mutex> held(s.lock);
    s.queue.append(samples, count);
    if (s.queue.size() > kSourceQueueLimit)
        s.queue.dropFront(s.queue.size() - kSourceQueueLimit);
}

void ClearSource(FeedSource& s)
{
    std::lock_guard<std::mutex> held(s.lock);
    s.queue.clear();
}

int64_t FeedTurn(FeedSource* const* sources, size_t count, int64_t pending, std::vector<float>& mix,
                 std::vector<int16_t>& pcm)
{
    if (pending < kMinBlockFrames)
        return 0;
    // First the late sound of a stall for which silence has been written already, measured
    // against what is due on the clock. Measured against `pending` after another source has
    // shortened it to wait, a source that is merely on time would look ahead and lose sound.
    const int64_t due = pending;
    int64_t held[kMaxFeedSources];
    const size_t counted = std::min(count, kMaxFeedSources);
    for (size_t i = 0; i < counted; ++i) {
        FeedSource& s = *sources[i];
        std::lock_guard<std::mutex> lock(s.lock);
        held[i] = int64_t(s.queue.size() / 2);
        if (s.owedFrames > 0 && held[i] > due) {
            // With 960 frames due, 12000 held and 9600 owed, min(11040, 9600) drops 9600 and
            // leaves 2400.
            const int64_t late = std::min(held[i] - due, s.owedFrames);
            s.queue.dropFront(size_t(late) * 2);
            s.owedFrames -= late;
            s.droppedFrames += late;
            held[i] -= late;
        }
    }
    for (size_t i = 0; i < counted; ++i) {
        if (!sources[i]->live.load())
            continue;
        // With 4800 due, a source holding 3000 is 1800 short and cuts the turn to 3000. With 9600
        // due, a source holding none is no longer waited for.
        if (held[i] < pending && due - held[i] < kMaxWaitFrames)
            pending = held[i];
    }
    if (pending <= 0)
        return 0;
    mix.assign(size_t(pending) * 2, 0.0f);
    for (size_t i = 0; i < counted; ++i) {
        FeedSource& s = *sources[i];
        std::lock_guard<std::mutex> lock(s.lock);
        // The size is read again because the capture thread may have added sound since the first
        // pass.
        const int64_t take = std::min<int64_t>(pending, int64_t(s.queue.size() / 2));
        // A muted source is still drained below, so unmuting does not play old sound.
        if (!s.muted.load())
            MixInto(mix.data(), s.queue.front(), size_t(take) * 2);
        s.queue.dropFront(size_t(take) * 2);
        s.silenceFrames += pending - take;
        if (pending > take && s.live.load())
            s.owedFrames = pending - take;
        const int64_t lead = int64_t(s.queue.size() / 2);
        if (lead > kMaxLeadFrames) {
            s.queue.dropFront(size_t(lead - kMaxLeadFrames) * 2);
            s.droppedFrames += lead - kMaxLeadFrames;
        }
    }
    pcm.resize(size_t(pending) * 2);
    FloatToPcm16(mix.data(), pcm.data(), size_t(pending) * 2);
    return pending;
}
