// BGRA → NV12: the vector forms give the scalar reference's bytes on every size (including
// widths that leave a scalar tail), and the reference gives the BT.709 limited-range values.
#include "media/Nv12.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct Nv12Buffer {
    int width, height;
    std::vector<uint8_t> bytes;
    Nv12Buffer(int w, int h) : width(w), height(h), bytes(size_t(w) * h * 3 / 2, 0xEE) {}
    Nv12Planes planes() { return {bytes.data(), width, bytes.data() + size_t(width) * height, width}; }
    int y(int x, int row) const { return bytes[size_t(row) * width + x]; }
    int u(int x, int row) const { return bytes[size_t(width) * height + size_t(row / 2) * width + (x & ~1)]; }
    int v(int x, int row) const { return bytes[size_t(width) * height + size_t(row / 2) * width + (x & ~1) + 1]; }
};

std::vector<uint8_t> Picture(int w, int h, int strideBytes, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> px(size_t(strideBytes) * h);
    for (auto& b : px) {
        // Mostly the extremes, where 16-bit overflow or a wrong rounding would show first.
        const unsigned r = rng();
        b = (r & 3) == 0 ? 0 : (r & 3) == 1 ? 255 : uint8_t(r >> 8);
    }
    return px;
}

TEST(Nv12, VectorFormsMatchTheScalarReference)
{
    const struct { int w, h, padBytes; } sizes[] = {
        {2, 2, 0}, {16, 2, 0}, {18, 4, 8}, {32, 2, 0}, {46, 6, 4}, {64, 8, 0}, {130, 10, 12},
        {1920, 8, 0}, {1366, 6, 0},
    };
    for (const auto& s : sizes) {
        const int stride = s.w * 4 + s.padBytes;
        const auto px = Picture(s.w, s.h, stride, unsigned(s.w * 31 + s.h));
        Nv12Buffer ref(s.w, s.h);
        BgraToNv12(px.data(), stride, s.w, s.h, ref.planes(), SimdLevel::Scalar);
        for (SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2}) {
            if (level > BestSimdLevel())
                continue;
            Nv12Buffer got(s.w, s.h);
            BgraToNv12(px.data(), stride, s.w, s.h, got.planes(), level);
            EXPECT_EQ(got.bytes, ref.bytes) << s.w << "x" << s.h << " level " << int(level);
        }
    }
}

TEST(Nv12, Bt709LimitedRangeValues)
{
    // Each 2×2 block one colour, except the last, which mixes two (the chroma of a block is
    // taken from its sums, with divisions truncating toward zero).
    const struct { uint32_t top, bottom; int y0, y1, u, v; } cases[] = {
        {0xFF000000, 0xFF000000, 16, 16, 128, 128},  // black
        {0xFFFFFFFF, 0xFFFFFFFF, 235, 235, 128, 128}, // white
        {0xFFFF0000, 0xFFFF0000, 63, 63, 103, 240},   // red: U = 128 + trunc(−25.4)
        {0xFF00FF00, 0xFF00FF00, 172, 172, 42, 27},   // green
        {0xFF0000FF, 0xFF0000FF, 32, 32, 240, 119},   // blue: V = 128 + trunc(−9.5)
        {0x00808080, 0x00808080, 126, 126, 128, 128}, // grey, alpha ignored
        {0xFFFF0000, 0xFF000000, 63, 16, 116, 184},   // red over black
    };
    const int n = int(std::size(cases));
    const int w = 2 * n, h = 2;
    std::vector<uint32_t> px(size_t(w) * h);
    for (int i = 0; i < n; ++i) {
        px[2 * i] = px[2 * i + 1] = cases[i].top;
        px[w + 2 * i] = px[w + 2 * i + 1] = cases[i].bottom;
    }
    for (SimdLevel level : {SimdLevel::Scalar, SimdLevel::Sse2, SimdLevel::Avx2}) {
        if (level > BestSimdLevel())
            continue;
        Nv12Buffer out(w, h);
        BgraToNv12(reinterpret_cast<const uint8_t*>(px.data()), w * 4, w, h, out.planes(), level);
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(testing::Message() << "case " << i << " level " << int(level));
            EXPECT_EQ(out.y(2 * i, 0), cases[i].y0);
            EXPECT_EQ(out.y(2 * i + 1, 1), cases[i].y1);
            EXPECT_EQ(out.u(2 * i, 0), cases[i].u);
            EXPECT_EQ(out.v(2 * i, 0), cases[i].v);
        }
    }
}

TEST(Nv12, ReadingBackInvertsWritingWithinRounding)
{
    // Flat colours survive BGRA → NV12 → BGRA within a few levels (the chroma of a flat block is
    // exact, the luma rounding costs at most a level or two per channel).
    const uint32_t colours[] = {0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF336699, 0xFFC0C0C0};
    for (uint32_t c : colours) {
        std::vector<uint32_t> px(4, c);
        Nv12Buffer nv(2, 2);
        BgraToNv12(reinterpret_cast<const uint8_t*>(px.data()), 8, 2, 2, nv.planes(), SimdLevel::Scalar);
        uint32_t back[2];
        Nv12RowToBgra(nv.bytes.data(), nv.bytes.data() + 4, 0, 2, YuvMatrixFor(true, false), back);
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int(back[0] >> shift & 0xFF), int(c >> shift & 0xFF), 4) << std::hex << c << " shift " << shift;
        EXPECT_EQ(back[0] >> 24, 0xFFu);
        EXPECT_EQ(back[0], back[1]);
    }
}

} // namespace
