/*
 * Converts BGRA pictures to NV12 and NV12 rows back to BGRA. For writing, the requested level is
 * capped by a cached processor check, then the shared vector kernel or the scalar loop works
 * through the picture two rows at a time. For reading, the caller picks a matrix and passes it in
 * with each row.
 */
#include "media/Nv12.h"
#include "media/Nv12Kernel.h"

#include <algorithm>

// Nv12Avx2.cpp
void BgraToNv12Avx2(const uint8_t* bgra, int stride, int width, int height, const Nv12Planes& out);

namespace {

// The 128-bit operations that Convert and its helpers take as their template argument. Loads and
// stores are the unaligned forms, so neither the picture nor the planes need 16-byte alignment.
struct Sse2 {
    using V = __m128i;
    static constexpr int kPixels = 16;
    // Four pixels from each 16-pixel group the register holds, group k at p + 4k.
    static V load4(const uint8_t* p, int k) { return _mm_loadu_si128(reinterpret_cast<const V*>(p + 16 * k)); }
    static void store16(uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
    static V set16(short s) { return _mm_set1_epi16(s); }
    static V set32(int s) { return _mm_set1_epi32(s); }
    static V band(V a, V b) { return _mm_and_si128(a, b); }
    static V srl32(V a, int n) { return _mm_srli_epi32(a, n); }
    static V sra32(V a, int n) { return _mm_srai_epi32(a, n); }
    static V srl16(V a, int n) { return _mm_srli_epi16(a, n); }
    static V packs32(V a, V b) { return _mm_packs_epi32(a, b); }
    static V packus16(V a, V b) { return _mm_packus_epi16(a, b); }
    static V mul16(V a, V b) { return _mm_mullo_epi16(a, b); }
    static V add16(V a, V b) { return _mm_add_epi16(a, b); }
    static V sub16(V a, V b) { return _mm_sub_epi16(a, b); }
    static V add32(V a, V b) { return _mm_add_epi32(a, b); }
    static V madd16(V a, V b) { return _mm_madd_epi16(a, b); }
    static V unpacklo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    static V unpackhi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
};

} // namespace

SimdLevel BestSimdLevel()
{
    // The local static runs the check once, even when several threads get here first.
    static const SimdLevel level = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2"))
            return SimdLevel::Avx2;
        return SimdLevel::Sse2; // every x86-64 processor
    }();
    return level;
}

void BgraToNv12(const uint8_t* bgra, int strideBytes, int width, int height, const Nv12Planes& out,
                SimdLevel level)
{
    // Nothing is written for an empty or odd size, because each chroma pair needs a full 2×2
    // block; 5×4 gives (5 | 4) & 1 = 1 and returns.
    if (width <= 0 || height <= 0 || (width | height) & 1)
        return;
    // Relies on the enumerators standing in order from least to most demanding.
    level = std::min(level, BestSimdLevel());
    switch (level) {
    case SimdLevel::Avx2:
        BgraToNv12Avx2(bgra, strideBytes, width, height, out);
        break;
    case SimdLevel::Sse2:
        Convert<Sse2>(bgra, strideBytes, width, height, out);
        break;
    case SimdLevel::Scalar:
        for (int y = 0; y < height; y += 2) {
            const uint8_t* r0 = bgra + ptrdiff_t(y) * strideBytes;
            uint8_t* y0 = out.luma + ptrdiff_t(y) * out.lumaPitch;
            RowPairScalar(r0, r0 + strideBytes, 0, width, y0, y0 + out.lumaPitch,
                          out.chroma + ptrdiff_t(y / 2) * out.chromaPitch);
        }
        break;
    }
}

YuvMatrix YuvMatrixFor(bool bt709, bool fullRange)
{
    // Entries are in units of 1/1024, undone by the >> 10 in Nv12RowToBgra: 1436 is about 1.402.
    if (bt709)
        return fullRange ? YuvMatrix{1612, 192, 479, 1900, true} : YuvMatrix{1835, 218, 545, 2162, false};
    return fullRange ? YuvMatrix{1436, 352, 731, 1815, true} : YuvMatrix{1634, 400, 832, 2066, false};
}

void Nv12RowToBgra(const uint8_t* lumaRow, const uint8_t* chromaRow, int x0, int count,
                   const YuvMatrix& m, uint32_t* out)
{
    auto clamp = [](int v) { return uint32_t(std::clamp((v + 512) >> 10, 0, 255)); };
    for (int i = 0; i < count; ++i) {
        const int x = x0 + i;
        // Limited-range white, 235, gives 219 · 1192 = 261048, and (261048 + 512) >> 10 = 255;
        // black, 16, gives 0.
        const int yy = m.fullRange ? lumaRow[x] * 1024 : (lumaRow[x] - 16) * 1192;
        // Columns 6 and 7 share the pair at bytes 6 (U) and 7 (V).
        const int cx = x & ~1;
        const int u = chromaRow[cx] - 128, v = chromaRow[cx + 1] - 128;
        const uint32_t r = clamp(yy + m.a * v), g = clamp(yy - m.b * u - m.c * v), b = clamp(yy + m.d * u);
        out[i] = 0xFF000000u | r << 16 | g << 8 | b;
    }
}
