#pragma once
// Private to the NV12 conversion: the scalar reference and the vector kernel, written once for
// 128-bit and 256-bit registers. Included by Nv12.cpp (SSE2) and Nv12Avx2.cpp (built with AVX2);
// everything here has internal linkage, so neither file's code can stand in for the other's.
#include "media/Nv12.h"

#include <cstddef>
#include <immintrin.h>

namespace {

// Columns [x0, x1) of rows `r0` and `r1` (x0, x1 even): the reference every vector form matches.
void RowPairScalar(const uint8_t* r0, const uint8_t* r1, int x0, int x1, uint8_t* y0, uint8_t* y1,
                   uint8_t* uv)
{
    for (int x = x0; x < x1; x += 2) {
        int sb = 0, sg = 0, sr = 0;
        const uint8_t* px[4] = {r0 + 4 * x, r0 + 4 * x + 4, r1 + 4 * x, r1 + 4 * x + 4};
        uint8_t* ys[4] = {y0 + x, y0 + x + 1, y1 + x, y1 + x + 1};
        for (int i = 0; i < 4; ++i) {
            const int b = px[i][0], g = px[i][1], r = px[i][2];
            *ys[i] = uint8_t((47 * r + 157 * g + 16 * b + 4224) >> 8);
            sb += b;
            sg += g;
            sr += r;
        }
        uv[x] = uint8_t(128 + (112 * sb - 26 * sr - 87 * sg + 512) / 1024);
        uv[x + 1] = uint8_t(128 + (112 * sr - 102 * sg - 10 * sb + 512) / 1024);
    }
}

// The vector kernel, written once for 128-bit and 256-bit registers. Every 128-bit lane converts
// 16 neighbouring pixels of both rows on its own (the AVX2 form loads pixels 0–15 into the low
// lanes and 16–31 into the high ones), so the lane-wise packs and interleaves of both
// instruction sets leave the bytes in memory order and no cross-lane shuffles are needed.
template <class S>
struct Channels {
    typename S::V b[2], g[2], r[2]; // 16-bit, pixels 0–7 and 8–15 of each lane
};

template <class S>
inline __attribute__((always_inline)) Channels<S> Split(const uint8_t* row)
{
    using V = typename S::V;
    const V mask = S::set32(0xFF);
    V b32[4], g32[4], r32[4];
    for (int k = 0; k < 4; ++k) {
        const V v = S::load4(row, k);
        b32[k] = S::band(v, mask);
        g32[k] = S::band(S::srl32(v, 8), mask);
        r32[k] = S::band(S::srl32(v, 16), mask);
    }
    Channels<S> c;
    for (int h = 0; h < 2; ++h) {
        c.b[h] = S::packs32(b32[2 * h], b32[2 * h + 1]);
        c.g[h] = S::packs32(g32[2 * h], g32[2 * h + 1]);
        c.r[h] = S::packs32(r32[2 * h], r32[2 * h + 1]);
    }
    return c;
}

template <class S>
inline __attribute__((always_inline)) typename S::V Luma(const Channels<S>& c)
{
    using V = typename S::V;
    // 47·R + 157·G + 16·B + 4224 ≤ 60324: exact in unsigned 16-bit lanes.
    V y[2];
    for (int h = 0; h < 2; ++h) {
        V s = S::add16(S::mul16(c.r[h], S::set16(47)), S::mul16(c.g[h], S::set16(157)));
        s = S::add16(s, S::add16(S::mul16(c.b[h], S::set16(16)), S::set16(4224)));
        y[h] = S::srl16(s, 8);
    }
    return S::packus16(y[0], y[1]);
}

// 128 + (n + 512) / 1024 with the division truncating toward zero, on 32-bit lanes.
template <class S>
inline __attribute__((always_inline)) typename S::V Chroma(typename S::V n)
{
    n = S::add32(n, S::set32(512));
    const typename S::V bias = S::band(S::sra32(n, 31), S::set32(1023));
    return S::add32(S::sra32(S::add32(n, bias), 10), S::set32(128));
}

template <class S>
inline __attribute__((always_inline)) void Kernel(const uint8_t* r0, const uint8_t* r1, uint8_t* y0,
                                                  uint8_t* y1, uint8_t* uv)
{
    using V = typename S::V;
    const Channels<S> a = Split<S>(r0), b = Split<S>(r1);
    S::store16(y0, Luma<S>(a));
    S::store16(y1, Luma<S>(b));
    // Per pixel 112·B − 26·R − 87·G and 112·R − 102·G − 10·B fit in signed 16 bits; adjacent
    // pixels are summed into 32 bits by multiply-add with ones, then the two rows are added.
    const V ones = S::set16(1);
    auto pairSums = [&](const Channels<S>& c, int h, V& u, V& v) {
        const V pu = S::sub16(S::sub16(S::mul16(c.b[h], S::set16(112)), S::mul16(c.r[h], S::set16(26))),
                              S::mul16(c.g[h], S::set16(87)));
        const V pv = S::sub16(S::sub16(S::mul16(c.r[h], S::set16(112)), S::mul16(c.g[h], S::set16(102))),
                              S::mul16(c.b[h], S::set16(10)));
        u = S::madd16(pu, ones);
        v = S::madd16(pv, ones);
    };
    V u32[2], v32[2];
    for (int h = 0; h < 2; ++h) {
        V ua, va, ub, vb;
        pairSums(a, h, ua, va);
        pairSums(b, h, ub, vb);
        u32[h] = Chroma<S>(S::add32(ua, ub));
        v32[h] = Chroma<S>(S::add32(va, vb));
    }
    const V u16 = S::packs32(u32[0], u32[1]), v16 = S::packs32(v32[0], v32[1]);
    S::store16(uv, S::packus16(S::unpacklo16(u16, v16), S::unpackhi16(u16, v16)));
}

template <class S>
void Convert(const uint8_t* bgra, int stride, int width, int height, const Nv12Planes& out)
{
    const int vectorEnd = width / S::kPixels * S::kPixels;
    for (int y = 0; y < height; y += 2) {
        const uint8_t* r0 = bgra + ptrdiff_t(y) * stride;
        const uint8_t* r1 = r0 + stride;
        uint8_t* y0 = out.luma + ptrdiff_t(y) * out.lumaPitch;
        uint8_t* y1 = y0 + out.lumaPitch;
        uint8_t* uv = out.chroma + ptrdiff_t(y / 2) * out.chromaPitch;
        for (int x = 0; x < vectorEnd; x += S::kPixels)
            Kernel<S>(r0 + 4 * x, r1 + 4 * x, y0 + x, y1 + x, uv + x);
        RowPairScalar(r0, r1, vectorEnd, width, y0, y1, uv);
    }
}

} // namespace
