// CPU cost of the sound path for one second of audio, in the packet sizes a server delivers
// (10 ms): conversion from the device format, resampling to 48 kHz, the microphone's gate, and
// the feed's mixing of two sources into 16-bit blocks (20 ms turns). The counter `cpu_per_s`
// is the CPU time one second of sound costs (as a fraction of one core: 0.001 = 0.1 %).
#include "audio/AudioDsp.h"
#include "audio/MixTurn.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

// One second of a device's sound, as the bytes it delivers.
std::vector<uint8_t> DeviceSecond(const SampleFormat& f)
{
    std::vector<uint8_t> bytes(size_t(f.rate) * size_t(f.bytesPerFrame()));
    std::mt19937 rng(7);
    const int sampleBytes = f.bytesPerFrame() / f.channels;
    for (size_t i = 0; i + size_t(sampleBytes) <= bytes.size(); i += size_t(sampleBytes)) {
        const double v = 0.3 * std::sin(double(i) * 0.01) + 0.01 * (double(rng() % 1000) / 1000 - 0.5);
        if (f.encoding == SampleEncoding::Float32) {
            const float x = float(v);
            std::memcpy(&bytes[i], &x, 4);
        } else if (f.encoding == SampleEncoding::Int16) {
            const auto x = int16_t(v * 32767);
            std::memcpy(&bytes[i], &x, 2);
        } else if (f.encoding == SampleEncoding::Int24) {
            const auto x = int32_t(v * 8388607);
            bytes[i] = uint8_t(x);
            bytes[i + 1] = uint8_t(x >> 8);
            bytes[i + 2] = uint8_t(x >> 16);
        } else {
            const auto x = int32_t(v * 2147483647.0);
            std::memcpy(&bytes[i], &x, 4);
        }
    }
    return bytes;
}

void Report(benchmark::State& state)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * kAudioRate);
    // Seconds per iteration = CPU cost of one second of audio.
    state.counters["cpu_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One device's second through conversion, resampling and (for a microphone) the gate.
void BM_Source(benchmark::State& state, SampleFormat f, bool gate)
{
    const std::vector<uint8_t> second = DeviceSecond(f);
    const size_t packetFrames = size_t(f.rate) / 100;
    const size_t frameBytes = size_t(f.bytesPerFrame());
    AudioStreamState s;
    InitAudioStream(s, f, gate);
    std::vector<float> out;
    out.reserve(size_t(kAudioRate) * 2 + 64);
    for (auto _ : state) {
        out.clear();
        for (size_t at = 0; at + packetFrames <= size_t(f.rate); at += packetFrames)
            ProcessPacket(s, second.data() + at * frameBytes, packetFrames, out);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state);
}

// The feed's work for one second: two sources' queues mixed into pcm16 in 20 ms turns.
void BM_MixTwoSources(benchmark::State& state)
{
    FeedSource a, b;
    const std::vector<float> turn(960 * 2, 0.4f);
    std::vector<float> mix;
    std::vector<int16_t> pcm;
    FeedSource* both[] = {&a, &b};
    for (auto _ : state) {
        for (int t = 0; t < 50; ++t) {
            QueueSamples(a, turn.data(), turn.size());
            QueueSamples(b, turn.data(), turn.size());
            benchmark::DoNotOptimize(FeedTurn(both, 2, 960, mix, pcm));
        }
    }
    Report(state);
}

// Everything a recording with a 44.1 kHz microphone (gated) and 48 kHz float system sound costs.
void BM_WholePath(benchmark::State& state)
{
    const SampleFormat micFormat{SampleEncoding::Int16, 2, 44100}, sysFormat{SampleEncoding::Float32, 2, 48000};
    const std::vector<uint8_t> micSecond = DeviceSecond(micFormat), sysSecond = DeviceSecond(sysFormat);
    AudioStreamState mic, sys;
    InitAudioStream(mic, micFormat, true);
    InitAudioStream(sys, sysFormat, false);
    FeedSource a, b;
    FeedSource* both[] = {&a, &b};
    std::vector<float> out, mix;
    std::vector<int16_t> pcm;
    for (auto _ : state) {
        for (int t = 0; t < 50; ++t) { // 20 ms: two 10 ms packets per source, then one turn
            for (int p = 0; p < 2; ++p) {
                const size_t k = size_t(t * 2 + p);
                out.clear();
                ProcessPacket(mic, micSecond.data() + k * 441 * 4, 441, out);
                QueueSamples(a, out.data(), out.size());
                out.clear();
                ProcessPacket(sys, sysSecond.data() + k * 480 * 8, 480, out);
                QueueSamples(b, out.data(), out.size());
            }
            benchmark::DoNotOptimize(FeedTurn(both, 2, 960, mix, pcm));
        }
    }
    Report(state);
}

void BM_Pcm16(benchmark::State& state)
{
    std::vector<float> in(size_t(kAudioRate) * 2);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(std::sin(double(i) * 0.001) * 1.2);
    std::vector<int16_t> out(in.size());
    for (auto _ : state) {
        FloatToPcm16(in.data(), out.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    Report(state);
}

} // namespace

BENCHMARK_CAPTURE(BM_Source, s16_stereo_48k, SampleFormat{SampleEncoding::Int16, 2, 48000}, false);
BENCHMARK_CAPTURE(BM_Source, s16_stereo_44k1, SampleFormat{SampleEncoding::Int16, 2, 44100}, false);
BENCHMARK_CAPTURE(BM_Source, s16_stereo_44k1_gate, SampleFormat{SampleEncoding::Int16, 2, 44100}, true);
BENCHMARK_CAPTURE(BM_Source, float_6ch_96k, SampleFormat{SampleEncoding::Float32, 6, 96000}, false);
BENCHMARK_CAPTURE(BM_Source, s24_mono_44k1_gate, SampleFormat{SampleEncoding::Int24, 1, 44100}, true);
BENCHMARK(BM_MixTwoSources);
BENCHMARK(BM_Pcm16);
BENCHMARK(BM_WholePath);
BENCHMARK_MAIN();
