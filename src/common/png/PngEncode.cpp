#include "common/png/PngEncode.h"
#include "common/png/BigBuffer.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__)
#include <tmmintrin.h>
#define ORV_PNG_SSSE3 1
#endif

// The row loops below are written for the vectoriser; -O2 alone leaves most of them scalar.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define ORV_PNG_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ORV_PNG_CLONES
#endif

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Below this many pixels a second thread costs more than it saves.
constexpr size_t kParallelMinPixels = 1 << 17;

// Runs a job on a second thread while the caller goes on; when no thread can be started the job
// runs right away on the caller's thread, so the result is the same either way.
class HelperThread {
public:
    template <class F>
    explicit HelperThread(F job)
    {
        try {
            thread_ = std::thread(job);
        } catch (const std::system_error&) {
            job();
        }
    }
    ~HelperThread() { join(); }
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::thread thread_;
};

// ---------------------------------------------------------------------------------------------
// Row filtering. Residuals are computed on the raster's own memory order (B, G, R, A per pixel,
// 4 bytes), where every PNG filter is a plain byte-lane operation with a left neighbour 4 bytes
// back; the result is then reordered into R, G, B[, A] for the file. Reordering commutes with
// the filters because they act on each channel separately.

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

// Filters rows [y0, y1) into `dst` (each row: filter byte + width × bpp bytes). `scratch` holds
// 8 × width bytes: a zero row (the row above the image) and one residual row. With `rgb` set,
// stops and returns false at the first row that is not fully opaque.
bool FilterRows(const PixelRows& raster, int y0, int y1, bool rgb, uint8_t* dst, uint8_t* scratch,
                std::atomic<bool>* notOpaque = nullptr)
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

// ---------------------------------------------------------------------------------------------
// Joining separately compressed strips into one zlib stream.
//
// libdeflate compresses a whole buffer into a complete DEFLATE stream whose last block has the
// BFINAL bit set. To let two strips be compressed at once, the first strip's stream is walked
// block by block (symbols are decoded only as far as needed to find each block's end, nothing is
// written out) to find the final block. Its BFINAL bit is cleared and an empty stored block is
// appended after it, which byte-aligns the stream exactly as zlib's sync flush does. The second
// strip's stream then follows from the next byte, and the Adler-32 values are combined.

// A canonical Huffman code: an 11-bit direct table plus the counts for longer codes.
struct HuffCode {
    static constexpr int kFastBits = 11;
    uint16_t fast[1 << kFastBits]; // symbol << 4 | length, 0 when the code is longer or unused
    uint16_t count[16];
    uint16_t sorted[320];

    bool build(const uint8_t* lens, int n)
    {
        std::memset(count, 0, sizeof count);
        for (int i = 0; i < n; ++i)
            ++count[lens[i]];
        count[0] = 0;
        int left = 1;
        for (int len = 1; len < 16; ++len) {
            left = left * 2 - count[len];
            if (left < 0)
                return false; // over-subscribed
        }
        uint16_t offs[16];
        uint32_t next[16];
        offs[1] = 0;
        next[1] = 0;
        for (int len = 1; len < 15; ++len) {
            offs[len + 1] = uint16_t(offs[len] + count[len]);
            next[len + 1] = (next[len] + count[len]) << 1;
        }
        std::memset(fast, 0, sizeof fast);
        for (int sym = 0; sym < n; ++sym) {
            const int len = lens[sym];
            if (!len)
                continue;
            sorted[offs[len]++] = uint16_t(sym);
            const uint32_t code = next[len]++;
            if (len > kFastBits)
                continue;
            uint32_t rev = 0; // codes are sent most significant bit first
            for (int b = 0; b < len; ++b)
                rev |= ((code >> b) & 1u) << (len - 1 - b);
            for (uint32_t k = rev; k < (1u << kFastBits); k += 1u << len)
                fast[k] = uint16_t(sym << 4 | len);
        }
        return true;
    }

    // Decodes one symbol from the bits in v (lowest bit first); -1 for an unused code.
    int decode(uint64_t v, int& used) const
    {
        if (const uint16_t e = fast[v & ((1u << kFastBits) - 1)]) {
            used = e & 15;
            return e >> 4;
        }
        int code = 0, first = 0, index = 0;
        for (int len = 1; len < 16; ++len) {
            code |= int((v >> (len - 1)) & 1u);
            const int c = count[len];
            if (code - first < c) {
                used = len;
                return sorted[index + code - first];
            }
            index += c;
            first = (first + c) << 1;
            code <<= 1;
        }
        return -1;
    }
};

// Bit position of the last block's header and of the end of the stream, for a DEFLATE stream in
// data[0, n) that is followed by at least 8 readable bytes. False when the stream is malformed.
bool FindFinalBlock(const uint8_t* data, size_t n, size_t& finalHeaderBit, size_t& endBit)
{
    const size_t limit = n * 8;
    size_t pos = 0;
    auto peek = [&]() -> uint64_t {
        uint64_t v;
        std::memcpy(&v, data + (pos >> 3), 8);
        return v >> (pos & 7); // at least 57 valid bits
    };
    auto take = [&](int bits) -> uint32_t {
        const uint32_t v = uint32_t(peek() & ((uint64_t(1) << bits) - 1));
        pos += size_t(bits);
        return v;
    };
    auto codes = std::make_unique<HuffCode[]>(3); // lit/len, distance, code-length codes
    HuffCode& lit = codes[0];
    HuffCode& dist = codes[1];
    HuffCode& clc = codes[2];
    for (;;) {
        if (pos + 3 > limit)
            return false;
        const size_t header = pos;
        const bool last = take(1);
        const uint32_t type = take(2);
        if (type == 0) {
            pos = (pos + 7) & ~size_t(7);
            if (pos + 32 > limit)
                return false;
            const uint32_t len = take(16), nlen = take(16);
            if ((len ^ 0xFFFFu) != nlen)
                return false;
            pos += size_t(len) * 8;
        } else if (type == 1 || type == 2) {
            uint8_t lens[320];
            int nlit = 288, ndist = 32;
            if (type == 1) {
                std::memset(lens, 8, 144);
                std::memset(lens + 144, 9, 112);
                std::memset(lens + 256, 7, 24);
                std::memset(lens + 280, 8, 8);
                std::memset(lens + 288, 5, 32);
            } else {
                nlit = int(take(5)) + 257;
                ndist = int(take(5)) + 1;
                const int ncode = int(take(4)) + 4;
                static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
                uint8_t cl[19] = {};
                for (int i = 0; i < ncode; ++i)
                    cl[order[i]] = uint8_t(take(3));
                if (nlit > 286 || ndist > 30 || !clc.build(cl, 19))
                    return false;
                for (int i = 0; i < nlit + ndist;) {
                    if (pos > limit)
                        return false;
                    int used = 0;
                    const int sym = clc.decode(peek(), used);
                    if (sym < 0)
                        return false;
                    pos += size_t(used);
                    if (sym < 16) {
                        lens[i++] = uint8_t(sym);
                        continue;
                    }
                    int rep;
                    uint8_t val = 0;
                    if (sym == 16) {
                        if (i == 0)
                            return false;
                        val = lens[i - 1];
                        rep = 3 + int(take(2));
                    } else if (sym == 17) {
                        rep = 3 + int(take(3));
                    } else {
                        rep = 11 + int(take(7));
                    }
                    if (i + rep > nlit + ndist)
                        return false;
                    std::memset(lens + i, val, size_t(rep));
                    i += rep;
                }
                std::memmove(lens + 288, lens + nlit, size_t(ndist));
                std::memset(lens + nlit, 0, size_t(288 - nlit));
                std::memset(lens + 288 + ndist, 0, size_t(32 - ndist));
            }
            if (lens[256] == 0 || !lit.build(lens, 288) || !dist.build(lens + 288, 32))
                return false;
            // Symbols are decoded from a register of bits that is refilled only when fewer bits
            // are left than the next step may need: 15 for a code, 33 for the rest of a match.
            uint64_t v = peek();
            int avail = 64 - int(pos & 7);
            auto refill = [&] {
                v = peek();
                avail = 64 - int(pos & 7);
            };
            for (;;) {
                if (pos > limit)
                    return false;
                int used = 0;
                const int sym = lit.decode(v, used);
                if (sym < 0 || sym > 285)
                    return false;
                pos += size_t(used);
                v >>= used;
                avail -= used;
                if (sym == 256)
                    break;
                if (sym > 256) {
                    if (avail < 33)
                        refill();
                    const int lenExtra = sym < 265 || sym == 285 ? 0 : (sym - 261) / 4;
                    pos += size_t(lenExtra);
                    v >>= lenExtra;
                    avail -= lenExtra;
                    const int d = dist.decode(v, used);
                    if (d < 0 || d > 29)
                        return false;
                    const int bits = used + (d < 4 ? 0 : (d - 2) / 2);
                    pos += size_t(bits);
                    v >>= bits;
                    avail -= bits;
                }
                if (avail < 15)
                    refill();
            }
        } else {
            return false;
        }
        if (pos > limit)
            return false;
        if (last) {
            finalHeaderBit = header;
            endBit = pos;
            return true;
        }
    }
}

// Turns the complete DEFLATE stream in data[0, len) into a non-final part that ends on a byte
// boundary; returns the new length (at most len + 5), or 0 when the stream is malformed. The
// buffer must have room for 5 more bytes plus 8 readable bytes after them.
size_t MakeNonFinal(uint8_t* data, size_t len)
{
    size_t finalBit = 0, endBit = 0;
    if (!FindFinalBlock(data, len, finalBit, endBit))
        return 0;
    data[finalBit >> 3] &= uint8_t(~(1u << (finalBit & 7)));
    // Empty stored block: three zero header bits after the last block, zero padding to the next
    // byte, then LEN = 0 and NLEN = 0xFFFF.
    size_t at = endBit >> 3;
    data[at] &= uint8_t((1u << (endBit & 7)) - 1);
    const size_t alignedEnd = (endBit + 3 + 7) >> 3;
    for (size_t i = at + 1; i < alignedEnd; ++i)
        data[i] = 0;
    at = alignedEnd;
    data[at++] = 0x00;
    data[at++] = 0x00;
    data[at++] = 0xFF;
    data[at++] = 0xFF;
    return at;
}

// zlib's adler32_combine: the checksum of A followed by B from the checksums of A and B.
uint32_t Adler32Combine(uint32_t a, uint32_t b, size_t lenB)
{
    constexpr uint64_t kBase = 65521;
    const uint64_t rem = lenB % kBase;
    uint64_t sum1 = a & 0xFFFF;
    uint64_t sum2 = (rem * sum1) % kBase;
    sum1 += (b & 0xFFFF) + kBase - 1;
    sum2 += ((a >> 16) & 0xFFFF) + ((b >> 16) & 0xFFFF) + kBase - rem;
    sum1 %= kBase;
    sum2 %= kBase;
    return uint32_t(sum1 | (sum2 << 16));
}

// ---------------------------------------------------------------------------------------------
// Working memory kept between calls.

struct Workspace {
    BigBuffer filtered;
    std::unique_ptr<uint8_t[]> scratch[2];
    size_t scratchCap = 0;
    BigBuffer strip; // the second strip's compressed data
    libdeflate_compressor* compressor[2] = {nullptr, nullptr};
    int level = 0;

    ~Workspace()
    {
        for (auto* c : compressor)
            if (c)
                libdeflate_free_compressor(c);
    }
    bool reserve(size_t filteredBytes, size_t scratchBytes, int wantLevel)
    {
        if (scratchCap < scratchBytes) {
            scratch[0].reset(new (std::nothrow) uint8_t[scratchBytes]);
            scratch[1].reset(new (std::nothrow) uint8_t[scratchBytes]);
            scratchCap = scratch[0] && scratch[1] ? scratchBytes : 0;
        }
        if (level != wantLevel) {
            for (auto*& c : compressor) {
                if (c)
                    libdeflate_free_compressor(c);
                c = libdeflate_alloc_compressor(wantLevel);
            }
            level = compressor[0] && compressor[1] ? wantLevel : 0;
        }
        return filtered.reserve(filteredBytes) && scratchCap >= scratchBytes && level == wantLevel;
    }
};

// One kept workspace: enough for the capture path, which encodes one image at a time.
std::mutex g_poolMutex;
std::unique_ptr<Workspace> g_kept;

std::unique_ptr<Workspace> TakeWorkspace()
{
    std::lock_guard lock(g_poolMutex);
    if (g_kept)
        return std::move(g_kept);
    return std::make_unique<Workspace>();
}

void ReturnWorkspace(std::unique_ptr<Workspace> ws)
{
    std::lock_guard lock(g_poolMutex);
    if (!g_kept || g_kept->filtered.capacity() < ws->filtered.capacity())
        g_kept = std::move(ws);
}

inline void PutBe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Writes a chunk's length and type at p; the data follows at p + 8 and the CRC after it.
inline void FinishChunk(uint8_t* p, const char type[4], size_t dataLen)
{
    PutBe32(p, uint32_t(dataLen));
    std::memcpy(p + 4, type, 4);
    const uint32_t crc = libdeflate_crc32(0, p + 4, dataLen + 4);
    PutBe32(p + 8 + dataLen, crc);
}

// Filters the whole raster into ws.filtered; returns the bytes per pixel used (3 or 4).
int FilterImage(const PixelRows& raster, Workspace& ws, bool parallel)
{
    const int h = raster.height;
    for (bool rgb : {true, false}) {
        if (!parallel) {
            if (FilterRows(raster, 0, h, rgb, ws.filtered.data(), ws.scratch[0].get()))
                return rgb ? 3 : 4;
            continue;
        }
        const size_t stride = size_t(raster.width) * (rgb ? 3 : 4) + 1;
        const int mid = h / 2;
        bool topOk = true;
        std::atomic<bool> notOpaque{false};
        HelperThread helper([&] {
            topOk = FilterRows(raster, 0, mid, rgb, ws.filtered.data(), ws.scratch[1].get(), &notOpaque);
        });
        const bool bottomOk = FilterRows(raster, mid, h, rgb, ws.filtered.data() + stride * size_t(mid),
                                         ws.scratch[0].get(), &notOpaque);
        helper.join();
        if (topOk && bottomOk)
            return rgb ? 3 : 4;
    }
    return 4; // not reached: RGBA filtering cannot fail
}

// Worst case of CompressImage's output for `len` filtered bytes.
size_t ZlibBound(size_t len)
{
    // libdeflate's bound is linear in the number of blocks, so two strips need at most one more
    // block's overhead than one stream; add the zlib header and trailer and the joining block.
    return libdeflate_deflate_compress_bound(nullptr, len) + libdeflate_deflate_compress_bound(nullptr, 0) + 64;
}

// Compresses the filtered image (h rows of rowBytes) into one zlib stream at dst, which holds
// ZlibBound bytes. With `parallel`, the top and bottom strips are compressed at the same time and
// joined (see MakeNonFinal). Returns the stream's length, 0 on failure.
size_t CompressImage(Workspace& ws, size_t rowBytes, int h, bool parallel, uint8_t* dst)
{
    const uint8_t* in = ws.filtered.data();
    const size_t len = rowBytes * size_t(h);
    const size_t cap = ZlibBound(len);
    // zlib header: deflate with a 32 KiB window, the level class libdeflate would name, check bits.
    const unsigned flevel = ws.level < 2 ? 0 : ws.level < 6 ? 1 : ws.level == 6 ? 2 : 3;
    unsigned hdr = 0x7800u | flevel << 6;
    hdr += 31 - hdr % 31;
    dst[0] = uint8_t(hdr >> 8);
    dst[1] = uint8_t(hdr);

    // The first strip is a little shorter: its thread also walks the stream it made.
    const int splitRow = parallel ? h * 15 / 32 : 0;
    if (splitRow > 0) {
        const size_t lenA = rowBytes * size_t(splitRow), lenB = len - lenA;
        const size_t boundB = libdeflate_deflate_compress_bound(ws.compressor[1], lenB);
        if (ws.strip.reserve(boundB)) {
            size_t sizeB = 0;
            uint32_t adlerB = 1;
            HelperThread helper([&] {
                sizeB = libdeflate_deflate_compress(ws.compressor[1], in + lenA, lenB, ws.strip.data(), boundB);
                adlerB = libdeflate_adler32(1, in + lenA, lenB);
            });
            // Room after strip A for the stored block (5 bytes) and the walker's 8-byte reads.
            const size_t capA = cap - 2 - boundB - 4 - 16;
            size_t sizeA = libdeflate_deflate_compress(ws.compressor[0], in, lenA, dst + 2, capA);
            if (sizeA)
                sizeA = MakeNonFinal(dst + 2, sizeA);
            const uint32_t adlerA = libdeflate_adler32(1, in, lenA);
            helper.join();
            if (sizeA && sizeB) {
                uint8_t* p = dst + 2 + sizeA;
                std::memcpy(p, ws.strip.data(), sizeB);
                PutBe32(p + sizeB, Adler32Combine(adlerA, adlerB, lenB));
                return 2 + sizeA + sizeB + 4;
            }
        }
        // Not expected; the single-stream path below is always valid.
    }
    const size_t size = libdeflate_deflate_compress(ws.compressor[0], in, len, dst + 2, cap - 6);
    if (!size)
        return 0;
    PutBe32(dst + 2 + size, libdeflate_adler32(1, in, len));
    return 2 + size + 4;
}

} // namespace


PngFailure EncodePng(const PixelRows& image, const std::function<uint8_t*(size_t)>& buffer, size_t& length, int level)
{
    length = 0;
    if (!image.bits || image.width <= 0 || image.height <= 0)
        return PngFailure::Empty;
    const int w = image.width, h = image.height;
    const size_t maxFiltered = (size_t(w) * 4 + 1) * size_t(h);

    std::unique_ptr<Workspace> ws = TakeWorkspace();
    if (!ws->reserve(maxFiltered, size_t(w) * 8, std::clamp(level, 1, 12)))
        return PngFailure::NoMemory;

    const bool parallel = size_t(w) * size_t(h) >= kParallelMinPixels && h >= 2 &&
                          std::thread::hardware_concurrency() > 1;
    const int bpp = FilterImage(image, *ws, parallel);

    // Layout: signature, IHDR (8 + 13 + 4), IDAT header (8), zlib stream, IDAT CRC (4), IEND (12).
    const size_t rowBytes = size_t(w) * size_t(bpp) + 1;
    const size_t bound = ZlibBound(rowBytes * size_t(h));
    const size_t idatAt = 8 + 25;
    const size_t total = idatAt + 8 + bound + 4 + 12;
    if (total > size_t(std::numeric_limits<ptrdiff_t>::max() / 2)) {
        ReturnWorkspace(std::move(ws));
        return PngFailure::TooLarge;
    }
    uint8_t* p = nullptr;
    try {
        p = buffer(total);
    } catch (const std::bad_alloc&) {
    }
    if (!p) {
        ReturnWorkspace(std::move(ws));
        return PngFailure::NoMemory;
    }
    std::memcpy(p, kSignature, 8);
    uint8_t* ihdr = p + 8;
    PutBe32(ihdr + 8, uint32_t(w));
    PutBe32(ihdr + 12, uint32_t(h));
    ihdr[16] = 8;                       // bit depth
    ihdr[17] = bpp == 3 ? 2 : 6;        // colour type: truecolour, or truecolour with alpha
    ihdr[18] = ihdr[19] = ihdr[20] = 0; // deflate, adaptive filtering, no interlace
    FinishChunk(ihdr, "IHDR", 13);

    uint8_t* idat = p + idatAt;
    const size_t zlen = CompressImage(*ws, rowBytes, h, parallel, idat + 8);
    ReturnWorkspace(std::move(ws));
    if (zlen == 0 || zlen > 0x7FFFFFFFu)
        return PngFailure::TooLarge;
    FinishChunk(idat, "IDAT", zlen);
    uint8_t* iend = idat + 8 + zlen + 4;
    FinishChunk(iend, "IEND", 0);
    length = size_t(iend + 12 - p);
    return PngFailure::None;
}
