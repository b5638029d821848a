#pragma once
// Edge patterns e(i) in [−1, 1] along a row or column, shared by the cut-out seam and the edge
// effects.
#include <cstdint>

// sin(i × π / 16): period 32 pixels.
double wavePattern(int i);
// A triangle wave of period 24 between −1 and 1: k / 6 − 1 for k = i mod 24 below 12, else
// (24 − k) / 6 − 1.
double sawtoothPattern(int i);

// A torn edge: a damped random walk driven by a linear congruential generator. next() is called
// once per position, in order; the same seed gives the same edge every time.
class TornPattern {
public:
    explicit TornPattern(uint32_t seed) : state_(seed) { }
    double next();

private:
    uint32_t state_;
    double walk_ = 0;
};
