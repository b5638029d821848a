#include "common/png/PngFilters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__)
#include <tmmintrin.h>
#define ORV_PNG_SSSE3 1
#endif

// The row loops below are written for the vectoriser, and this file is built with -O3 (see
// CMakeLists.txt): -O2 alone leaves most of them scalar.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define ORV_PNG_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ORV_PNG_CLONES
#endif

namespace png_detail {

namespace {

inline uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c)
{
    const int p = int(a) + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// Cost of a residual byte as a signed value, |r| — the measure libpng's heuristic uses too.
inline uint32_t Cost(uint8_t r) { return std::min<uint8_t>(r, uint8_t(-r)); }

struct Sums {
    uint32_t none = 0, sub = 0, up = 0, avg = 0, paeth = 0;
    uint32_t bytes = 0; // how many bytes of the row were looked at
};

#if defined(__SSE2__)
// Sixteen Paeth predictions at once, with the same tie rules as Paeth().
inline __m128i Paeth16(__m128i a, __m128i b, __m128i c)
{
    const __m128i z = _mm_setzero_si128();
    auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(z, v)); };
    __m128i notA[2], cOverB[2];
    for (int half = 0; half < 2; ++half) {
        const __m128i a16 = half ? _mm_unpackhi_epi8(a, z) : _mm_unpacklo_epi8(a, z);
        const __m128i b16 = half ? _mm_unpackhi_epi8(b, z) : _mm_unpacklo_epi8(b, z);
        const __m128i c16 = half ? _mm_unpackhi_epi8(c, z) : _mm_unpacklo_epi8(c, z);
        const __m128i pa = abs16(_mm_sub_epi16(b16, c16));
        const __m128i pb = abs16(_mm_sub_epi16(a16, c16));
        const __m128i pc = abs16(_mm_sub_epi16(_mm_add_epi16(a16, b16), _mm_add_epi16(c16, c16)));
        notA[half] = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        cOverB[half] = _mm_cmpgt_epi16(pb, pc);
    }
    const __m128i na = _mm_packs_epi16(notA[0], notA[1]);
    const __m128i cb = _mm_packs_epi16(cOverB[0], cOverB[1]);
    const __m128i bc = _mm_or_si128(_mm_andnot_si128(cb, b), _mm_and_si128(cb, c));
    return _mm_or_si128(_mm_andnot_si128(na, a), _mm_and_si128(na, bc));
}

inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#endif

// Sums of |residual| of one row (n bytes, 4 a pixel) under each filter. The vector path looks
// at every other 16-byte block: rows are chosen between by clear margins, and half the
// samples make the same choices at half the cost.
Sums EstimateRow(const uint8_t* cur, const uint8_t* prev, int n)
{
    Sums s;
    for (int i = 0; i < 4; ++i) {
        s.none += Cost(cur[i]);
        s.sub += Cost(cur[i]);
        s.up += Cost(uint8_t(cur[i] - prev[i]));
        s.avg += Cost(uint8_t(cur[i] - (prev[i] >> 1)));
        s.paeth += Cost(uint8_t(cur[i] - prev[i]));
    }
    int i = 4;
#if defined(__SSE2__)
    const __m128i z = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    __m128i accN = z, accS = z, accU = z, accA = z, accP = z;
    // psadbw against zero adds up the sixteen byte costs min(r, -r).
    auto cost = [&](__m128i r) { return _mm_sad_epu8(_mm_min_epu8(r, _mm_sub_epi8(z, r)), z); };
    for (; i + 16 <= n; i += 32) {
        s.bytes += 16;
        const __m128i c = Load16(cur + i), a = Load16(cur + i - 4), b = Load16(prev + i), d = Load16(prev + i - 4);
        accN = _mm_add_epi64(accN, cost(c));
        accS = _mm_add_epi64(accS, cost(_mm_sub_epi8(c, a)));
        accU = _mm_add_epi64(accU, cost(_mm_sub_epi8(c, b)));
        // floor((a + b) / 2): pavgb rounds up, so take back the odd bit.
        const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        accA = _mm_add_epi64(accA, cost(_mm_sub_epi8(c, avg)));
        accP = _mm_add_epi64(accP, cost(_mm_sub_epi8(c, Paeth16(a, b, d))));
    }
    auto total = [](__m128i v) { return uint32_t(_mm_cvtsi128_si32(v)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 8))); };
    s.none += total(accN);
    s.sub += total(accS);
    s.up += total(accU);
    s.avg += total(accA);
    s.paeth += total(accP);
#endif
    s.bytes += uint32_t(std::max(0, n - i)) + 4;
    for (; i < n; ++i) {
        const uint8_t c = cur[i], a = cur[i - 4], b = prev[i], d = prev[i - 4];
        s.none += Cost(c);
        s.sub += Cost(uint8_t(c - a));
        s.up += Cost(uint8_t(c - b));
        s.avg += Cost(uint8_t(c - uint8_t((unsigned(a) + b) >> 1)));
        s.paeth += Cost(uint8_t(c - Paeth(a, b, d)));
    }
    return s;
}

ORV_PNG_CLONES
void ApplyFilter(int filter, const uint8_t* cur, const uint8_t* prev, int n, uint8_t* res)
{
    switch (filter) {
    case 0:
        std::memcpy(res, cur, size_t(n));
        break;
    case 1:
        for (int i = 0; i < 4; ++i)
            res[i] = cur[i];
        for (int i = 4; i < n; ++i)
            res[i] = uint8_t(cur[i] - cur[i - 4]);
        break;
    case 2:
        for (int i = 0; i < n; ++i)
            res[i] = uint8_t(cur[i] - prev[i]);
        break;
    case 3:
        for (int i = 0; i < 4; ++i)
            res[i] = uint8_t(cur[i] - (prev[i] >> 1));
        for (int i = 4; i < n; ++i)
            res[i] = uint8_t(cur[i] - uint8_t((unsigned(cur[i - 4]) + prev[i]) >> 1));
        break;
    default: {
        for (int i = 0; i < 4; ++i)
            res[i] = uint8_t(cur[i] - prev[i]);
        int i = 4;
#if defined(__SSE2__)
        for (; i + 16 <= n; i += 16) {
            const __m128i p = Paeth16(Load16(cur + i - 4), Load16(prev + i), Load16(prev + i - 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(res + i), _mm_sub_epi8(Load16(cur + i), p));
        }
#endif
        for (; i < n; ++i)
            res[i] = uint8_t(cur[i] - Paeth(cur[i - 4], prev[i], prev[i - 4]));
        break;
    }
    }
}

// The residual of byte i (4 bytes a pixel) under one filter; bytes of the first pixel have no
// left neighbours, which count as zero.
inline uint8_t ResidualAt(int filter, const uint8_t* cur, const uint8_t* prev, int i)
{
    const uint8_t c = cur[i], b = prev[i];
    const uint8_t a = i >= 4 ? cur[i - 4] : 0, d = i >= 4 ? prev[i - 4] : 0;
    switch (filter) {
    case 0:
        return c;
    case 1:
        return uint8_t(c - a);
    case 2:
        return uint8_t(c - b);
    case 3:
        return uint8_t(c - uint8_t((unsigned(a) + b) >> 1));
    default:
        return uint8_t(c - Paeth(a, b, d));
    }
}

#if defined(ORV_PNG_SSSE3)
// Filter and reorder in one pass for RGB rows: four pixels' residuals are computed in B, G, R, A
// order and shuffled to twelve R, G, B bytes. Each 16-byte store runs 4 bytes past its twelve;
// the next store covers them, and the loop stops early enough never to write past the row.
__attribute__((target("ssse3"))) void FilterPackRgbSsse3(int filter, const uint8_t* cur, const uint8_t* prev,
                                                         int w, uint8_t* out)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m128i one = _mm_set1_epi8(1);
    for (int k = 0; k < 3; ++k)
        out[k] = ResidualAt(filter, cur, prev, 2 - k);
    int x = 1;
    for (; x + 6 <= w; x += 4) {
        const uint8_t* c = cur + 4 * x;
        const uint8_t* p = prev + 4 * x;
        const __m128i cv = Load16(c);
        __m128i r;
        switch (filter) {
        case 0:
            r = cv;
            break;
        case 1:
            r = _mm_sub_epi8(cv, Load16(c - 4));
            break;
        case 2:
            r = _mm_sub_epi8(cv, Load16(p));
            break;
        case 3: {
            const __m128i a = Load16(c - 4), b = Load16(p);
            r = _mm_sub_epi8(cv, _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one)));
            break;
        }
        default:
            r = _mm_sub_epi8(cv, Paeth16(Load16(c - 4), Load16(p), Load16(p - 4)));
            break;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm_shuffle_epi8(r, order));
    }
    for (; x < w; ++x)
        for (int k = 0; k < 3; ++k)
            out[3 * x + k] = ResidualAt(filter, cur, prev, 4 * x + 2 - k);
}

bool HaveSsse3()
{
    static const bool yes = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
    return yes;
}
#endif

// B, G, R, A residuals → R, G, B (alpha dropped) or R, G, B, A.
ORV_PNG_CLONES
void PackRgb(const uint8_t* res, int width, uint8_t* out)
{
    for (int x = 0; x < width; ++x) {
        out[3 * x + 0] = res[4 * x + 2];
        out[3 * x + 1] = res[4 * x + 1];
        out[3 * x + 2] = res[4 * x + 0];
    }
}

ORV_PNG_CLONES
void PackRgba(const uint8_t* res, int width, uint8_t* out)
{
    for (int x = 0; x < width; ++x) {
        out[4 * x + 0] = res[4 * x + 2];
        out[4 * x + 1] = res[4 * x + 1];
        out[4 * x + 2] = res[4 * x + 0];
        out[4 * x + 3] = res[4 * x + 3];
    }
}

ORV_PNG_CLONES
bool RowIsOpaque(const uint32_t* row, int width)
{
    uint32_t all = 0xFFFFFFFFu;
    for (int x = 0; x < width; ++x)
        all &= row[x];
    return (all >> 24) == 0xFF;
}

} // namespace

bool FilterRows(const PixelRows& raster, int y0, int y1, bool rgb, uint8_t* dst, uint8_t* scratch,
                std::atomic<bool>* notOpaque)
{
    const int w = raster.width;
    const int n = w * 4;
    const size_t stride = size_t(w) * (rgb ? 3 : 4) + 1;
    uint8_t* zero = scratch;
    uint8_t* res = scratch + n;
    std::memset(zero, 0, size_t(n));
    for (int y = y0; y < y1; ++y) {
        const uint32_t* row = raster.row(y);
        if (rgb && !RowIsOpaque(row, w)) {
            if (notOpaque)
                notOpaque->store(true, std::memory_order_relaxed);
            return false;
        }
        if (notOpaque && notOpaque->load(std::memory_order_relaxed))
            return false; // the other half found transparency: everything is redone as RGBA
        const uint8_t* cur = reinterpret_cast<const uint8_t*>(row);
        const uint8_t* prev = y > 0 ? reinterpret_cast<const uint8_t*>(raster.row(y - 1)) : zero;
        Sums s = EstimateRow(cur, prev, n);
        if (rgb)
            s.none -= std::min(s.none, s.bytes / 4); // opaque alpha costs 1 a pixel, and is not written
        int filter = 0;
        uint32_t best = s.none;
        const uint32_t others[4] = {s.sub, s.up, s.avg, s.paeth};
        for (int f = 1; f <= 4; ++f)
            if (others[f - 1] < best) {
                best = others[f - 1];
                filter = f;
            }
        uint8_t* out = dst + stride * size_t(y - y0);
        out[0] = uint8_t(filter);
#if defined(ORV_PNG_SSSE3)
        if (rgb && HaveSsse3()) {
            FilterPackRgbSsse3(filter, cur, prev, w, out + 1);
            continue;
        }
#endif
        ApplyFilter(filter, cur, prev, n, res);
        if (rgb)
            PackRgb(res, w, out + 1);
        else
            PackRgba(res, w, out + 1);
    }
    return true;
}

} // namespace png_detail
