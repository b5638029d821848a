#pragma once
// Where the time of an MP4 recording goes and why its frames were dropped: histograms of the
// stages of each frame (how late the grab began after its slot, the grab, the colour conversion,
// the wait in the queue to the encoder, the encoder) and the drops by cause. For
// finding what keeps a frame rate from being met; ORV_RECORD_TRACE=1 in the environment turns
// it on and prints the summary (with each thread's CPU time) to stderr when the recording ends.
// Off, every call is one test of a flag.
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>

class RecordingTrace {
public:
    enum Stage { Late, Grab, Convert, Wait, Encode, kStages };
    enum Drop {
        SlotMissed, // the grab loop came to a slot after the next one had begun
        QueueFull,  // every picture of the queue to the encoder was in use
        kDrops
    };
    RecordingTrace();
    bool on() const { return on_; }
    // Any thread.
    void add(Stage s, int64_t ns);
    void drop(Drop d, int64_t n = 1);
    int64_t drops(Drop d) const { return drops_[d].load(std::memory_order_relaxed); }
    // The histograms, drop counts and the CPU time of each of the process's threads.
    QString summary() const;

    // Upper bounds of the histogram's bins, in microseconds; the last bin is open.
    static constexpr std::array<int64_t, 12> kBinUs{500, 1000, 2000, 4000, 8000, 12000, 16667,
                                                    20000, 33333, 50000, 100000, 250000};

private:
    bool on_ = false;
    std::array<std::array<std::atomic<int64_t>, kBinUs.size() + 1>, kStages> bins_{};
    std::array<std::atomic<int64_t>, kStages> sumNs_{}, maxNs_{};
    std::array<std::atomic<int64_t>, kDrops> drops_{};
};
