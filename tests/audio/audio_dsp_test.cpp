// The sound path as pure functions: sample conversion from every device encoding, resampling to
// 48 kHz (frequency, level and frame count kept whatever the packet sizes), the microphone's noise
// gate against its thresholds, and the final conversion to 16-bit.
#include "audio/AudioDsp.h"

#include "AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

using namespace audiotest;

namespace {

template <class T>
void Put(std::vector<uint8_t>& bytes, T v)
{
    const size_t at = bytes.size();
    bytes.resize(at + sizeof v);
    std::memcpy(bytes.data() + at, &v, sizeof v);
}

void Put24(std::vector<uint8_t>& bytes, int32_t v)
{
    bytes.push_back(uint8_t(v));
    bytes.push_back(uint8_t(v >> 8));
    bytes.push_back(uint8_t(v >> 16));
}

} // namespace

TEST(AudioConvert, EveryEncodingAndChannelCountGivesLeftAndRight)
{
    struct Case {
        const char* name;
        SampleFormat format;
        std::vector<uint8_t> frame;
        float left, right;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, SampleEncoding e, int channels, auto fill, float l, float r) {
        Case c{name, {e, channels, 44100}, {}, l, r};
        fill(c.frame);
        cases.push_back(std::move(c));
    };
    add("s16 stereo", SampleEncoding::Int16, 2, [](auto& b) { Put<int16_t>(b, 16384); Put<int16_t>(b, -32768); }, 0.5f, -1.0f);
    add("s16 mono duplicated", SampleEncoding::Int16, 1, [](auto& b) { Put<int16_t>(b, -8192); }, -0.25f, -0.25f);
    add("s16 six channels keep the first two", SampleEncoding::Int16, 6,
        [](auto& b) { for (int16_t v : {8192, -16384, 32767, 32767, 32767, 32767}) Put<int16_t>(b, v); }, 0.25f, -0.5f);
    add("s24 packed", SampleEncoding::Int24, 2, [](auto& b) { Put24(b, 0x400000); Put24(b, -0x200000); }, 0.5f, -0.25f);
    add("s24 mono, most negative", SampleEncoding::Int24, 1, [](auto& b) { Put24(b, -0x800000); }, -1.0f, -1.0f);
    add("s32", SampleEncoding::Int32, 2, [](auto& b) { Put<int32_t>(b, 0x40000000); Put<int32_t>(b, std::numeric_limits<int32_t>::min()); }, 0.5f, -1.0f);
    add("float as stored, beyond full scale too", SampleEncoding::Float32, 2, [](auto& b) { Put(b, 0.75f); Put(b, -1.5f); }, 0.75f, -1.5f);
    add("float NaN and infinity are silence", SampleEncoding::Float32, 2,
        [](auto& b) { Put(b, std::numeric_limits<float>::quiet_NaN()); Put(b, std::numeric_limits<float>::infinity()); }, 0.0f, 0.0f);
    add("float five channels", SampleEncoding::Float32, 5, [](auto& b) { for (float v : {0.1f, 0.2f, 0.9f, 0.9f, 0.9f}) Put(b, v); }, 0.1f, 0.2f);
    for (const Case& c : cases) {
        // Three frames in one packet: the stride between frames is checked too.
        std::vector<uint8_t> packet;
        for (int i = 0; i < 3; ++i)
            packet.insert(packet.end(), c.frame.begin(), c.frame.end());
        ASSERT_EQ(int(c.frame.size()), c.format.bytesPerFrame()) << c.name;
        std::vector<float> out = {7.0f, 7.0f}; // appended after what is there
        AppendAsStereoFloat(packet.data(), 3, c.format, out);
        ASSERT_EQ(out.size(), 8u) << c.name;
        EXPECT_EQ(out[0], 7.0f) << c.name;
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(out[2 + i * 2], c.left) << c.name << " frame " << i;
            EXPECT_FLOAT_EQ(out[3 + i * 2], c.right) << c.name << " frame " << i;
        }
    }
}

TEST(AudioConvert, HolesAndUnknownEncodingsKeepTheTimelineWithSilence)
{
    std::vector<float> out;
    AppendAsStereoFloat(nullptr, 100, {SampleEncoding::Int16, 2, 48000}, out);
    const uint8_t junk[64] = {0xFF, 0x7F, 0xFF, 0x7F};
    AppendAsStereoFloat(junk, 16, {SampleEncoding::Unsupported, 2, 48000}, out);
    ASSERT_EQ(out.size(), 232u);
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
}

// A sine through the resampler in packets of random sizes: the output has the input's duration at
// 48 kHz, its frequency and its level, and is the same as in one packet (the fractional position
// and the look-ahead frame carry over).
TEST(AudioResample, SineKeepsFrequencyLevelAndLength)
{
    const struct { int rate; double freq; } cases[] = {
        {44100, 1000}, {32000, 440}, {22050, 1500}, {96000, 1000}, {16000, 300}, {48000, 1000}, {88200, 5000},
    };
    for (const auto& c : cases) {
        const size_t inFrames = size_t(c.rate) * 2; // two seconds
        const std::vector<float> in = StereoSine(c.freq, 0.5, c.rate, inFrames);
        Resampler whole{c.rate, {}, 0};
        whole.pending = in;
        std::vector<float> once;
        Resample(whole, once);

        Resampler r{c.rate, {}, 0};
        std::vector<float> out;
        std::mt19937 rng(unsigned(c.rate));
        for (size_t at = 0; at < inFrames;) {
            const size_t n = std::min(inFrames - at, size_t(1 + rng() % 700));
            r.pending.insert(r.pending.end(), in.begin() + ptrdiff_t(at * 2), in.begin() + ptrdiff_t((at + n) * 2));
            Resample(r, out);
            at += n;
        }
        // Packet boundaries change nothing but the last bits of the position's rounding.
        ASSERT_EQ(out.size(), once.size()) << c.rate << " Hz";
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], once[i], 1e-5) << c.rate << " Hz, sample " << i;
        const double expected = double(inFrames) * kAudioRate / c.rate;
        EXPECT_NEAR(double(out.size() / 2), expected, 2.0) << c.rate << " Hz";
        const size_t n = out.size() / 2 - 100;
        for (int ch = 0; ch < 2; ++ch) {
            const auto x = Channel(out, 2, ch, 50, n);
            EXPECT_NEAR(ZeroCrossingFrequency(x, kAudioRate), c.freq, c.freq * 0.001) << c.rate << " Hz";
            // Linear interpolation loses a little at high frequencies relative to the rate; not
            // more than 2 % for these.
            EXPECT_NEAR(Rms(x), 0.5 / std::sqrt(2.0), 0.5 / std::sqrt(2.0) * 0.02) << c.rate << " Hz";
        }
    }
}

TEST(AudioResample, ExactRatesAndCarriedPosition)
{
    // 44.1 kHz in 441-frame packets (10 ms): every packet gives 480 frames give or take the one
    // frame of look-ahead, and a second of them gives exactly 48,000 frames minus that look-ahead.
    Resampler r{44100, {}, 0};
    std::vector<float> out;
    for (int p = 0; p < 100; ++p) {
        const size_t before = out.size();
        for (int i = 0; i < 441; ++i)
            r.pending.insert(r.pending.end(), {float(p * 441 + i), float(-(p * 441 + i))});
        Resample(r, out);
        const size_t made = (out.size() - before) / 2;
        EXPECT_GE(made, 479u);
        EXPECT_LE(made, 481u);
        EXPECT_LT(r.pending.size(), 4u); // at most the look-ahead frame (and the fraction) waits
    }
    EXPECT_NEAR(double(out.size() / 2), 48000.0, 2.0);
    // A ramp stays a ramp: output frame k is input position k · 44100 / 48000.
    for (size_t k = 0; k < out.size() / 2; k += 997) {
        EXPECT_NEAR(out[k * 2], double(k) * 44100 / 48000, 1e-2) << k;
        EXPECT_NEAR(out[k * 2 + 1], -double(k) * 44100 / 48000, 1e-2) << k;
    }
}

namespace {

// Runs the gate over segments of a 200 Hz sine, each (amplitude, seconds); returns the gate.
struct Segment {
    double amplitude;
    double seconds;
};

NoiseGate RunGate(std::initializer_list<Segment> segments, NoiseGate g = {})
{
    size_t at = 0;
    for (const Segment& s : segments) {
        const size_t frames = size_t(s.seconds * kAudioRate);
        std::vector<float> x = StereoSine(200, s.amplitude, kAudioRate, frames, at);
        ApplyNoiseGate(g, x.data(), frames);
        at += frames;
    }
    return g;
}

} // namespace

TEST(AudioNoiseGate, OpensAndClosesAtItsThresholds)
{
    const struct {
        const char* name;
        std::initializer_list<Segment> segments;
        double minGain, maxGain;
    } cases[] = {
        // The floor starts at 0.002: a level above three times it passes at first...
        {"steady level, before the floor catches up", {{0.01, 0.5}}, 0.99, 1.0},
        // ...until the floor, climbing by 1.00001 per frame, reaches a third of the level (about
        // 1.1 s here); from then the gain falls toward 0.12 by 0.0003 of the distance per frame.
        {"steady level, once the floor caught up", {{0.01, 3.0}}, 0.12, 0.125},
        // Silence: the floor sinks to its minimum 0.0003 and the gate closes.
        {"silence", {{0.0, 3.0}}, 0.12, 0.125},
        // A sound above three times the floor opens the gate by 0.005 of the distance per frame:
        // from 0.12 to above 0.95 within 20 ms.
        {"speech after quiet", {{0.0005, 3.0}, {0.3, 0.02}}, 0.95, 1.0},
        // The envelope decays by 0.9995 per frame, so the gate stays open for a while after the
        // sound stops (here about 0.15 s) and then closes slowly.
        {"just after the sound", {{0.0005, 3.0}, {0.3, 0.5}, {0.0005, 0.1}}, 0.95, 1.0},
        {"long after the sound", {{0.0005, 3.0}, {0.3, 0.5}, {0.0005, 1.5}}, 0.12, 0.13},
    };
    for (const auto& c : cases) {
        const NoiseGate g = RunGate(c.segments);
        EXPECT_GE(g.gain, c.minGain) << c.name;
        EXPECT_LE(g.gain, c.maxGain) << c.name;
        EXPECT_GE(g.noiseFloor, 0.0003f) << c.name;
    }
}

TEST(AudioNoiseGate, RemovesAnOffsetAndScalesBothChannelsByTheGain)
{
    // A constant offset (DC) goes away; a loud sine with it passes at its own level.
    const size_t frames = kAudioRate;
    std::vector<float> x = StereoSine(1000, 0.4, kAudioRate, frames);
    for (size_t i = 0; i < frames; ++i) {
        x[i * 2] += 0.3f;
        x[i * 2 + 1] = -x[i * 2 + 1] - 0.2f;
    }
    NoiseGate g;
    ApplyNoiseGate(g, x.data(), frames);
    const auto left = Channel(x, 2, 0, frames / 2, frames / 2), right = Channel(x, 2, 1, frames / 2, frames / 2);
    double meanL = 0, meanR = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        meanL += left[i] / double(left.size());
        meanR += right[i] / double(right.size());
    }
    EXPECT_NEAR(meanL, 0, 0.002);
    EXPECT_NEAR(meanR, 0, 0.002);
    EXPECT_NEAR(ToneAmplitude(left, 1000, kAudioRate), 0.4, 0.01);
    EXPECT_NEAR(ToneAmplitude(right, 1000, kAudioRate), 0.4, 0.01);

    // Closed on quiet: both channels carry 0.12 of the (filtered) input.
    NoiseGate closed = RunGate({{0.0, 3.0}});
    std::vector<float> quiet = StereoSine(300, 0.0002, kAudioRate, 4800);
    std::vector<float> gated = quiet;
    const float gain = closed.gain;
    ApplyNoiseGate(closed, gated.data(), 4800);
    // (The high-pass takes about 4 % off at 300 Hz.)
    EXPECT_NEAR(ToneAmplitude(Channel(gated, 2, 0, 0, 4800), 300, kAudioRate), 0.0002 * gain * 0.96, 0.0002 * gain * 0.03);
}

TEST(AudioPcm16, ScalesSaturatesAndTruncates)
{
    const struct { float in; int16_t out; } cases[] = {
        {0.0f, 0}, {1.0f, 32767}, {-1.0f, -32767}, {0.5f, 16383}, {-0.5f, -16383},
        {1.5f, 32767}, {-1.5f, -32768}, {1e30f, 32767}, {-1e30f, -32768},
        {std::numeric_limits<float>::infinity(), 32767}, {-std::numeric_limits<float>::infinity(), -32768},
        {std::numeric_limits<float>::quiet_NaN(), 32767}, {1.0f / 32767 * 2.9f, 2}, {-1.0f / 32767 * 2.9f, -2},
    };
    // Many samples at once as well, so the packed loop and its tail both see every case.
    std::vector<float> in;
    std::vector<int16_t> want;
    for (int rep = 0; rep < 5; ++rep)
        for (const auto& c : cases) {
            in.push_back(c.in);
            want.push_back(c.out);
        }
    std::vector<int16_t> got(in.size());
    FloatToPcm16(in.data(), got.data(), in.size());
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << "input " << in[i];
}

TEST(AudioStream, PacketPathConvertsResamplesAndGatesOnlyWhenAsked)
{
    // 44.1 kHz mono s16 silence with a faint hiss: gated, it ends up far quieter than ungated.
    std::vector<uint8_t> packet;
    std::mt19937 rng(5);
    for (int i = 0; i < 44100 * 3; ++i)
        Put<int16_t>(packet, int16_t(int(rng() % 41) - 20));
    for (bool gate : {false, true}) {
        AudioStreamState s;
        InitAudioStream(s, {SampleEncoding::Int16, 1, 44100}, gate);
        std::vector<float> out;
        for (size_t at = 0; at < packet.size(); at += 882)
            ProcessPacket(s, packet.data() + at, std::min<size_t>(441, (packet.size() - at) / 2), out);
        EXPECT_NEAR(double(out.size() / 2), 3.0 * kAudioRate, 2.0);
        const double rms = Rms(Channel(out, 2, 0, out.size() / 2 - kAudioRate, kAudioRate));
        const double ungated = 20.0 / 32768 / std::sqrt(3.0); // uniform noise of ±20
        if (gate)
            EXPECT_LT(rms, ungated * 0.25);
        else
            EXPECT_NEAR(rms, ungated, ungated * 0.3);
    }
}
