// The shared three-pass box blur against a plain reading of its rule (window 2r + 1, positions
// clamped to the edge, integer division per channel, horizontal then vertical, three times), for
// both channel counts, for sizes that leave partial row groups and sample blocks, and for windows
// on each side of the points where the division changes method.
#include "editor/render/BlurEffects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

std::vector<uint8_t> reference(std::vector<uint8_t> p, int w, int h, int channels, int r)
{
    std::vector<uint8_t> t(p.size());
    auto at = [&](const std::vector<uint8_t>& v, int x, int y, int c) {
        return uint32_t(v[(size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)) * channels + c]);
    };
    const uint32_t window = uint32_t(2 * r + 1);
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < channels; ++c) {
                    uint32_t s = 0;
                    for (int k = -r; k <= r; ++k)
                        s += at(p, x + k, y, c);
                    t[(size_t(y) * w + x) * channels + c] = uint8_t(s / window);
                }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < channels; ++c) {
                    uint32_t s = 0;
                    for (int k = -r; k <= r; ++k)
                        s += at(t, x, y + k, c);
                    p[(size_t(y) * w + x) * channels + c] = uint8_t(s / window);
                }
    }
    return p;
}

TEST(BoxBlur, MatchesThePlainRule)
{
    struct Case {
        int w, h, channels, r;
        int flat = -1;   // a plane of this one value, else mixed values
    };
    const Case cases[] = {
        {1, 1, 1, 1},     {7, 5, 1, 1},    {70, 9, 1, 2},    {37, 11, 4, 3},  {130, 6, 1, 9},
        {19, 23, 4, 128}, {21, 7, 1, 129}, {9, 13, 1, 2000}, {8, 5, 4, 2001}, {5, 9, 1, 2100},
        // Sums that are exact multiples of the window, where 1 / 25 rounds down in single precision.
        {40, 6, 1, 12, 1}, {40, 6, 4, 12, 255},
    };
    uint32_t seed = 99;
    for (const Case& c : cases) {
        std::vector<uint8_t> plane(size_t(c.w) * c.h * c.channels);
        for (uint8_t& v : plane) {
            if (c.flat >= 0) {
                v = uint8_t(c.flat);
                continue;
            }
            seed = seed * 1664525u + 1013904223u;
            // Mostly extremes, so window sums reach 255 × window and 0.
            const uint32_t k = seed >> 24;
            v = uint8_t(k < 96 ? 255 : k < 192 ? 0 : seed >> 16);
        }
        const std::vector<uint8_t> expected = reference(plane, c.w, c.h, c.channels, c.r);
        boxBlurThreePasses(plane.data(), c.w, c.h, c.channels, c.r);
        EXPECT_EQ(plane, expected) << c.w << "x" << c.h << "x" << c.channels << " radius " << c.r;
    }
}

} // namespace
