/*
 * Two patterns depend on the position alone; the torn one carries state between calls.
 */
#include "editor/imageops/EdgePattern.h"

#include <algorithm>
#include <cmath>

double wavePattern(int i) { return std::sin(i * M_PI / 16); }

double sawtoothPattern(int i)
{
    int k = i % 24;
    if (k < 0)
        k += 24;
    return k < 12 ? k / 6.0 - 1 : (24 - k) / 6.0 - 1;
}

double TornPattern::next()
{
    state_ = state_ * 1664525u + 1013904223u;   // modulo 2^32 by unsigned overflow
    walk_ = (double(int((state_ >> 16) % 200) - 100) / 140 + walk_) * 0.82;
    // walk_ itself stays unclamped, so the edge can rest at ±1 for several positions.
    return std::clamp(walk_, -1.0, 1.0);
}
