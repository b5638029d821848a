#pragma once
// The sound path between what the server delivers and the interleaved 16-bit stereo 48 kHz
// samples the video writer takes: sample conversion, resampling, the microphone's noise gate,
// mixing and the final conversion to pcm16. Plain state records and free functions, no threads:
// each capture stream owns one AudioStreamState and runs it on one thread.
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kAudioRate = 48000;    // output sample rate
constexpr int kAudioChannels = 2;    // output channels, interleaved left/right

// How a device's samples are stored. Little-endian, interleaved.
enum class SampleEncoding {
    Float32, // IEEE float as stored
    Int16,   // signed 16-bit / 32768
    Int24,   // three bytes, placed in the top of a signed 32-bit integer / 2^31
    Int32,   // signed 32-bit / 2^31
    Unsupported,
};

struct SampleFormat {
    SampleEncoding encoding = SampleEncoding::Int16;
    int channels = 2;
    int rate = kAudioRate;
    int bytesPerFrame() const;
};

// Appends `frames` stereo frames to `stereo` (left, right, ...): the first channel is left, the
// second right (a mono device is duplicated into both), further channels are ignored. `data`
// null (a hole in the stream, a silent packet) or an unsupported encoding yields zeros of the
// same length, so the timeline stays continuous.
void AppendAsStereoFloat(const void* data, size_t frames, const SampleFormat& format, std::vector<float>& stereo);

// Linear-interpolation resampler from `rate` to 48 kHz that carries its fractional read position
// and one frame of look-ahead from one packet to the next.
struct Resampler {
    int rate = kAudioRate;
    std::vector<float> pending; // converted stereo frames not yet resampled
    double position = 0;        // fractional read position into pending, in frames
};

// Moves what `pending` allows into `out` (appended, stereo at 48 kHz). At 48 kHz the whole of
// pending is moved; otherwise one output frame is made while a frame after the read position is
// pending, stepping the position by rate / 48000.
void Resample(Resampler& r, std::vector<float>& out);

// The microphone's noise gate: DC removal, a peak follower, a slowly tracked noise floor and a
// gain that opens quickly (to 1.0) when the level is above three times the floor and closes
// slowly (to 0.12) when it is not.
struct NoiseGate {
    float hpIn[2] = {0, 0};
    float hpOut[2] = {0, 0};
    float envelope = 0;
    float noiseFloor = 0.002f;
    float gain = 1.0f;
};

// Filters `frames` stereo frames in place.
void ApplyNoiseGate(NoiseGate& gate, float* stereo, size_t frames);

// dst[i] += src[i] for `samples` floats (the mix stays in float; clipping happens once, below).
void MixInto(float* dst, const float* src, size_t samples);

// v = f × 32767, saturated to the 16-bit range, then truncated toward zero.
void FloatToPcm16(const float* in, int16_t* out, size_t samples);

// Everything one capture stream does with a packet: convert, resample, gate when `gate` is set.
struct AudioStreamState {
    SampleFormat format;
    Resampler resampler;
    bool gateOn = false;
    NoiseGate gate;
};

void InitAudioStream(AudioStreamState& s, const SampleFormat& format, bool gateOn);

// Converts one packet and appends its 48 kHz stereo frames to `out`.
void ProcessPacket(AudioStreamState& s, const void* data, size_t frames, std::vector<float>& out);
