/*
 * Turns raw capture packets into 48 kHz stereo floats and, after mixing, into 16-bit samples.
 * ProcessPacket runs the chain for one stream: AppendAsStereoFloat fills the resampler's pending
 * buffer, Resample moves what it can to the output, and ApplyNoiseGate filters the new frames in
 * place. Filter history and read position live in the AudioStreamState, so packets have to come in
 * order, after InitAudioStream.
 */
#include "audio/AudioDsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int SampleFormat::bytesPerFrame() const
{
    int bytes = 0;
    switch (encoding) {
    case SampleEncoding::Float32:
    case SampleEncoding::Int32: bytes = 4; break;
    case SampleEncoding::Int24: bytes = 3; break;
    case SampleEncoding::Int16: bytes = 2; break;
    case SampleEncoding::Unsupported: bytes = 0; break;
    }
    // Two channels of Int24 give 3 * 2 = 6. An unsupported encoding gives 0, at which
    // AppendAsStereoFloat leaves silence.
    return bytes * std::max(1, channels);
}

namespace {

float SampleAt(const uint8_t* p, SampleEncoding e)
{
    switch (e) {
    case SampleEncoding::Float32: {
        float f;
        std::memcpy(&f, p, 4);
        // A device that sends NaN or infinities would poison the gate's filter state for the rest
        // of the recording; such a sample counts as silence.
        return std::isfinite(f) ? f : 0.0f;
    }
    case SampleEncoding::Int16: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return float(v) / 32768.0f;
    }
    case SampleEncoding::Int24: {
        // The three bytes go to the top of the word so that the sample's sign bit becomes bit 31:
        // bytes 00 00 40 give 0x40000000, which is 0.5, and 00 00 80 give -1.0.
        const uint32_t u = uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24;
        return float(int32_t(u)) / 2147483648.0f;
    }
    case SampleEncoding::Int32: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return float(v) / 2147483648.0f;
    }
    case SampleEncoding::Unsupported: break;
    }
    return 0.0f;
}

} // namespace

void AppendAsStereoFloat(const void* data, size_t frames, const SampleFormat& format, std::vector<float>& stereo)
{
    const size_t at = stereo.size();
    // Zeroed before the checks below, so an early return still leaves the right length of silence.
    stereo.resize(at + frames * 2, 0.0f);
    const int frameBytes = format.bytesPerFrame();
    if (!data || frames == 0 || format.channels < 1 || frameBytes == 0)
        return;
    float* out = stereo.data() + at;
    const auto* in = static_cast<const uint8_t*>(data);
    if (format.encoding == SampleEncoding::Int16 && format.channels == 2) {
        // The common case (most servers' default format) without the per-sample switch.
        for (size_t i = 0; i < frames * 2; ++i) {
            int16_t v;
            std::memcpy(&v, in + i * 2, 2);
            out[i] = float(v) * (1.0f / 32768.0f);
        }
        return;
    }
    const int sampleBytes = frameBytes / format.channels;
    for (size_t f = 0; f < frames; ++f, in += frameBytes) {
        const float left = SampleAt(in, format.encoding);
        out[f * 2] = left;
        out[f * 2 + 1] = format.channels >= 2 ? SampleAt(in + sampleBytes, format.encoding) : left;
    }
}

void Resample(Resampler& r, std::vector<float>& out)
{
    const size_t frames = r.pending.size() / 2;
    if (r.rate == kAudioRate || r.rate <= 0) {
        out.insert(out.end(), r.pending.begin(), r.pending.begin() + ptrdiff_t(frames * 2));
        r.pending.clear();
        r.position = 0;
        return;
    }
    const double step = double(r.rate) / kAudioRate;
    const float* p = r.pending.data();
    double pos = r.position;
    const size_t at = out.size();
    out.resize(at + (size_t(double(frames) / step) + 2) * 2); // an upper bound, trimmed below
    float* o = out.data() + at;
    size_t k = 0;
    // Interpolation reads frames i and i + 1, so both must be pending. At 44100 Hz the step is
    // 0.91875: three pending frames give outputs at 0, 0.91875 and 1.8375, and the loop stops at
    // 2.75625.
    while (double(frames) > pos + 1) {
        const size_t i = size_t(pos);
        const float t = float(pos - double(i));
        o[k * 2] = p[i * 2] * (1.0f - t) + p[i * 2 + 2] * t;
        o[k * 2 + 1] = p[i * 2 + 1] * (1.0f - t) + p[i * 2 + 3] * t;
        ++k;
        pos += step;
    }
    out.resize(at + k * 2);
    // In that example two frames are erased and position becomes 0.75625. With a large step pos
    // can pass the end: at 192000 Hz two pending frames leave pos at 4, both are erased, and
    // position 2 skips the next two frames to arrive.
    const size_t used = std::min(size_t(pos), frames);
    r.pending.erase(r.pending.begin(), r.pending.begin() + ptrdiff_t(used * 2));
    r.position = pos - double(used);
}

void ApplyNoiseGate(NoiseGate& g, float* s, size_t frames)
{
    for (size_t f = 0; f < frames; ++f) {
        float y[2];
        for (int c = 0; c < 2; ++c) {
            const float x = s[f * 2 + c];
            // High-pass filter: a constant input makes x - hpIn zero, so the output shrinks by
            // 0.988 a frame.
            y[c] = (g.hpOut[c] + x - g.hpIn[c]) * 0.988f;
            g.hpIn[c] = x;
            g.hpOut[c] = y[c];
        }
        g.envelope = std::max({g.envelope * 0.9995f, std::fabs(y[0]), std::fabs(y[1])});
        // The floor follows a quieter level down quickly but rises by only 0.001 % a frame, a
        // factor of about 1.6 a second, so speech hardly lifts it.
        if (g.noiseFloor > g.envelope)
            g.noiseFloor = g.noiseFloor * 0.995f + g.envelope * 0.005f;
        else
            g.noiseFloor = g.noiseFloor * 1.00001f;
        float threshold;
        if (g.noiseFloor < 0.0003f) {
            g.noiseFloor = 0.0003f;
            threshold = 0.0009f;
        } else {
            threshold = 3.0f * g.noiseFloor;
        }
        const float target = g.envelope > threshold ? 1.0f : 0.12f;
        g.gain += (target - g.gain) * (g.gain < target ? 0.005f : 0.0003f);
        s[f * 2] = y[0] * g.gain;
        s[f * 2 + 1] = y[1] * g.gain;
    }
}

void MixInto(float* dst, const float* src, size_t samples)
{
    for (size_t i = 0; i < samples; ++i)
        dst[i] += src[i];
}

void FloatToPcm16(const float* in, int16_t* out, size_t samples)
{
    // Written as two selects and a truncating conversion so the compiler turns it into packed
    // min, max and convert instructions; a NaN ends up at the upper bound, never undefined.
    for (size_t i = 0; i < samples; ++i) {
        float v = in[i] * 32767.0f;
        v = v < 32767.0f ? v : 32767.0f;
        v = v > -32768.0f ? v : -32768.0f;
        out[i] = int16_t(int32_t(v));
    }
}

void InitAudioStream(AudioStreamState& s, const SampleFormat& format, bool gateOn)
{
    s = AudioStreamState{};
    s.format = format;
    s.resampler.rate = format.rate;
    s.gateOn = gateOn;
}

void ProcessPacket(AudioStreamState& s, const void* data, size_t frames, std::vector<float>& out)
{
    AppendAsStereoFloat(data, frames, s.format, s.resampler.pending);
    // Remembered so that the gate filters this packet's frames and not what out already held.
    const size_t at = out.size();
    Resample(s.resampler, out);
    if (s.gateOn)
        ApplyNoiseGate(s.gate, out.data() + at, (out.size() - at) / 2);
}
