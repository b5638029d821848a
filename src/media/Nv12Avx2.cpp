// The AVX2 form of the conversion; this file alone is compiled with AVX2 enabled and is only
// called after the processor was checked.
#include "media/Nv12Kernel.h"

namespace {

struct Avx2 {
    using V = __m256i;
    static constexpr int kPixels = 32;
    static V load4(const uint8_t* p, int k)
    {
        return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 64 + 16 * k),
                                   reinterpret_cast<const __m128i*>(p + 16 * k));
    }
    // 16 bytes per lane: the low lane to p, the high lane to p + 16.
    static void store16(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
    static V set16(short s) { return _mm256_set1_epi16(s); }
    static V set32(int s) { return _mm256_set1_epi32(s); }
    static V band(V a, V b) { return _mm256_and_si256(a, b); }
    static V srl32(V a, int n) { return _mm256_srli_epi32(a, n); }
    static V sra32(V a, int n) { return _mm256_srai_epi32(a, n); }
    static V srl16(V a, int n) { return _mm256_srli_epi16(a, n); }
    static V packs32(V a, V b) { return _mm256_packs_epi32(a, b); }
    static V packus16(V a, V b) { return _mm256_packus_epi16(a, b); }
    static V mul16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    static V add16(V a, V b) { return _mm256_add_epi16(a, b); }
    static V sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V add32(V a, V b) { return _mm256_add_epi32(a, b); }
    static V madd16(V a, V b) { return _mm256_madd_epi16(a, b); }
    static V unpacklo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    static V unpackhi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
};

} // namespace

void BgraToNv12Avx2(const uint8_t* bgra, int stride, int width, int height, const Nv12Planes& out)
{
    Convert<Avx2>(bgra, stride, width, height, out);
}
