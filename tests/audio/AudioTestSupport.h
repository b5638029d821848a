#pragma once
// Signals and measurements shared by the sound tests: sines, level, and how strongly a frequency
// is present.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace audiotest {

// Interleaved stereo float sine: `frames` frames at `rate`, both channels alike.
inline std::vector<float> StereoSine(double freq, double amplitude, int rate, size_t frames, size_t firstFrame = 0)
{
    std::vector<float> s(frames * 2);
    for (size_t i = 0; i < frames; ++i)
        s[i * 2] = s[i * 2 + 1] = float(amplitude * std::sin(2 * M_PI * freq * double(i + firstFrame) / rate));
    return s;
}

// One channel (`channel` of `channels`) of interleaved samples, as doubles.
template <class T>
std::vector<double> Channel(const std::vector<T>& interleaved, int channels, int channel, size_t first, size_t count,
                            double scale = 1.0)
{
    std::vector<double> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = double(interleaved[(first + i) * size_t(channels) + size_t(channel)]) * scale;
    return out;
}

inline double Rms(const std::vector<double>& x)
{
    double sum = 0;
    for (double v : x)
        sum += v * v;
    return x.empty() ? 0 : std::sqrt(sum / double(x.size()));
}

// Amplitude of the component at `freq` (Goertzel over the whole signal): a sine of amplitude A at
// exactly that frequency gives about A.
inline double ToneAmplitude(const std::vector<double>& x, double freq, int rate)
{
    const double w = 2 * M_PI * freq / rate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return 2 * std::sqrt(std::max(0.0, power)) / double(x.size());
}

// Frequency from the rising zero crossings, interpolated between samples.
inline double ZeroCrossingFrequency(const std::vector<double>& x, int rate)
{
    // The periods between rising zero crossings (interpolated), averaged over those within 2 % of
    // their median: a few milliseconds of sound dropped or filled by the feed (a stalled turn, as
    // designed) shortens or stretches one period and must not shift the measured pitch.
    std::vector<double> periods;
    double previous = -1;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double at = double(i - 1) + (-x[i - 1]) / (x[i] - x[i - 1]);
            if (previous >= 0)
                periods.push_back(at - previous);
            previous = at;
        }
    }
    if (periods.empty())
        return 0;
    std::vector<double> sorted = periods;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    double sum = 0;
    int n = 0;
    for (double p : periods)
        if (std::abs(p - median) <= 0.02 * median) {
            sum += p;
            ++n;
        }
    return n == 0 ? 0 : double(rate) * n / sum;
}

} // namespace audiotest
