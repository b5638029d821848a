#include "common/png/PngDecode.h"

#include "common/png/BigBuffer.h"

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h> // for the SSSE3 row conversion, chosen at run time
#define ORV_PNG_PIXELWISE 1
#else
#define ORV_PNG_PIXELWISE 0
#endif

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The largest side a PNG may declare (2^31 - 1); anything past our own limits is the caller's call.
constexpr uint32_t kMaxPngSide = 0x7fffffffu;

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

bool ChunkIs(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// 16-bit samples to 8 bits with rounding, as the toolkit's reader does it, so a picture decoded
// here and one decoded there are the same pixels.
inline uint32_t Down16(uint32_t v) { return (v * 255 + 32895) >> 16; }

int Channels(int colorType)
{
    switch (colorType) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
    }
}

bool DepthAllowed(int colorType, int depth)
{
    switch (colorType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
    }
}

// Buffers kept between calls of DecodePng: inflating a screenshot writes tens of megabytes, and
// fresh memory costs more to touch than the inflating itself. One set is kept; a call that finds
// it busy uses its own.
std::mutex gKeptMutex;
PngScratch gKept;
// Buffers above this are not kept for the next call (a 4K RGBA picture's rows fit).
constexpr size_t kKeepLimit = size_t(48) << 20;
// Bytes after the inflated rows that pixel loads may read.
constexpr size_t kPadding = 16;

inline uint8_t Paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc)
        return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

#if ORV_PNG_PIXELWISE
// Pixels of 3 bytes and more are unfiltered a pixel at a time in 16-bit lanes and
// without branches: on photo-like or noisy rows the byte-wise Paeth's branches are mispredicted
// so often that they cost more than everything else the decoder does.
// Always four (or eight) bytes, in one load: building three in memory first would stall on the
// way to the vector register. The bytes after a pixel are the next one's (masked off by the
// stores), or the next row's filter byte, or the buffer's padding after the last row.
template <int BPP>
__m128i LoadPixel(const uint8_t* p)
{
    if constexpr (BPP <= 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), _mm_setzero_si128());
    } else {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    }
}

// Stores straight from the register: a 3- or 6-byte copy would go through the stack.
template <int BPP>
void StorePixel(uint8_t* p, __m128i lanes)
{
    const __m128i packed = _mm_packus_epi16(lanes, lanes);
    const uint32_t v = uint32_t(_mm_cvtsi128_si32(packed));
    if constexpr (BPP == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
    } else if constexpr (BPP == 4) {
        std::memcpy(p, &v, 4);
    } else if constexpr (BPP == 3) {
        const uint16_t low = uint16_t(v);
        std::memcpy(p, &low, 2);
        p[2] = uint8_t(v >> 16);
    } else {
        static_assert(BPP == 6);
        std::memcpy(p, &v, 4);
        const uint16_t high = uint16_t(_mm_extract_epi16(packed, 2));
        std::memcpy(p + 4, &high, 2);
    }
}

// One pixel of the Paeth filter: `d` plus whichever of a (left), b (above) and c (above left) is
// nearest to a + b - c. Everything that does not need `a` comes first, so that the left
// neighbour's result, which each pixel waits for, goes through as few steps as possible.
inline __m128i PaethStep(__m128i a, __m128i b, __m128i c, __m128i d)
{
    // |p - a| = |b - c|, |p - b| = |a - c|, |p - c| = |a - (2c - b)|; each absolute value as the
    // larger of both differences, so none waits for a subtraction before it.
    const __m128i bc = _mm_sub_epi16(b, c), cb = _mm_sub_epi16(c, b);
    const __m128i pa = _mm_max_epi16(bc, cb);
    const __m128i twoCMinusB = _mm_add_epi16(c, cb);
    const __m128i bXorC = _mm_xor_si128(b, c);
    const __m128i pb = _mm_max_epi16(_mm_sub_epi16(a, c), _mm_sub_epi16(c, a));
    const __m128i pc = _mm_max_epi16(_mm_sub_epi16(a, twoCMinusB), _mm_sub_epi16(twoCMinusB, a));
    // a unless pa > pb or pa > pc; then b unless pb > pc.
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i bOrC = _mm_xor_si128(b, _mm_and_si128(_mm_cmpgt_epi16(pb, pc), bXorC));
    const __m128i nearest = _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, bOrC));
    // Byte-wise: the sum wraps within the low byte and the high byte stays zero.
    return _mm_add_epi8(d, nearest);
}

template <int BPP>
void PaethPixels(uint8_t* row, const uint8_t* prev, size_t n)
{
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    for (size_t i = 0; i + BPP <= n; i += BPP) {
        const __m128i b = LoadPixel<BPP>(prev + i);
        a = PaethStep(a, b, c, LoadPixel<BPP>(row + i));
        StorePixel<BPP>(row + i, a);
        c = b;
    }
}

// Two Paeth rows in one pass. Each row is one chain of dependent steps (a pixel needs its left
// neighbour), which leaves most of the core idle; the second row needs of the first only the
// pixels above it, which the same pass has just made, so both chains run side by side at about
// the cost of one. Same bytes as two PaethPixels calls.
template <int BPP>
void PaethPixels2(uint8_t* row0, uint8_t* row1, const uint8_t* prev, size_t n)
{
    __m128i a0 = _mm_setzero_si128(), c0 = _mm_setzero_si128(), a1 = _mm_setzero_si128();
    for (size_t i = 0; i + BPP <= n; i += BPP) {
        const __m128i b0 = LoadPixel<BPP>(prev + i);
        const __m128i d1 = LoadPixel<BPP>(row1 + i);
        const __m128i x0 = PaethStep(a0, b0, c0, LoadPixel<BPP>(row0 + i));
        StorePixel<BPP>(row0 + i, x0);
        // Above row1's pixel is row0's new one, above-left row0's previous one.
        a1 = PaethStep(a1, x0, a0, d1);
        StorePixel<BPP>(row1 + i, a1);
        a0 = x0;
        c0 = b0;
    }
}

template <int BPP>
void AveragePixels(uint8_t* row, const uint8_t* prev, size_t n)
{
    __m128i a = _mm_setzero_si128();
    for (size_t i = 0; i + BPP <= n; i += BPP) {
        const __m128i b = LoadPixel<BPP>(prev + i);
        __m128i d = LoadPixel<BPP>(row + i);
        d = _mm_and_si128(_mm_add_epi16(d, _mm_srli_epi16(_mm_add_epi16(a, b), 1)), _mm_set1_epi16(0xff));
        StorePixel<BPP>(row + i, d);
        a = d;
    }
}

#else
template <int BPP>
void PaethPixels(uint8_t*, const uint8_t*, size_t)
{
}
template <int BPP>
void PaethPixels2(uint8_t*, uint8_t*, const uint8_t*, size_t)
{
}
template <int BPP>
void AveragePixels(uint8_t*, const uint8_t*, size_t)
{
}
#endif

// Undoes the row filter of `row` (n bytes) in place; `prev` is the row above, already unfiltered
// (null for the first row). BPP is the filter's byte distance.
template <int BPP>
bool Unfilter(uint8_t filter, uint8_t* row, const uint8_t* prev, size_t n)
{
    constexpr bool kPixelWise = ORV_PNG_PIXELWISE && BPP >= 3;
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (size_t i = BPP; i < n; ++i)
            row[i] = uint8_t(row[i] + row[i - BPP]);
        return true;
    case 2:
        if (prev) {
            size_t i = 0;
#if ORV_PNG_PIXELWISE
            // Sixteen bytes at a time: the compiler does not, as it cannot tell the rows apart.
            for (; i + 16 <= n; i += 16) {
                const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
                auto* at = reinterpret_cast<__m128i*>(row + i);
                _mm_storeu_si128(at, _mm_add_epi8(_mm_loadu_si128(at), up));
            }
#endif
            for (; i < n; ++i)
                row[i] = uint8_t(row[i] + prev[i]);
        }
        return true;
    case 3:
        if constexpr (kPixelWise) {
            if (prev) {
                AveragePixels<BPP>(row, prev, n);
                return true;
            }
        }
        if (prev) {
            for (size_t i = 0; i < BPP && i < n; ++i)
                row[i] = uint8_t(row[i] + (prev[i] >> 1));
            for (size_t i = BPP; i < n; ++i)
                row[i] = uint8_t(row[i] + ((unsigned(row[i - BPP]) + prev[i]) >> 1));
        } else {
            for (size_t i = BPP; i < n; ++i)
                row[i] = uint8_t(row[i] + (row[i - BPP] >> 1));
        }
        return true;
    case 4:
        if constexpr (kPixelWise) {
            if (prev) {
                PaethPixels<BPP>(row, prev, n);
                return true;
            }
        }
        if (prev) {
            for (size_t i = 0; i < BPP && i < n; ++i)
                row[i] = uint8_t(row[i] + prev[i]);
            for (size_t i = BPP; i < n; ++i)
                row[i] = uint8_t(row[i] + Paeth(row[i - BPP], prev[i], prev[i - BPP]));
        } else {
            // Above the first row everything is zero: Paeth picks the left byte.
            for (size_t i = BPP; i < n; ++i)
                row[i] = uint8_t(row[i] + row[i - BPP]);
        }
        return true;
    default:
        return false;
    }
}

// Undoes the filter of the row at `line` (its filter byte, then n bytes); when that is a Paeth
// row and `line + stride` holds another (`pairable`), both are undone in one pass. The number of
// rows done, or 0 for a filter that does not exist.
template <int BPP>
int UnfilterLines(uint8_t* line, size_t stride, bool pairable, const uint8_t* prev, size_t n)
{
    if constexpr (ORV_PNG_PIXELWISE && BPP >= 3) {
        if (pairable && prev && line[0] == 4 && line[stride] == 4) {
            PaethPixels2<BPP>(line + 1, line + stride + 1, prev, n);
            return 2;
        }
    }
    return Unfilter<BPP>(line[0], line + 1, prev, n) ? 1 : 0;
}

int UnfilterLines(int bpp, uint8_t* line, size_t stride, bool pairable, const uint8_t* prev, size_t n)
{
    switch (bpp) {
    case 1: return UnfilterLines<1>(line, stride, pairable, prev, n);
    case 2: return UnfilterLines<2>(line, stride, pairable, prev, n);
    case 3: return UnfilterLines<3>(line, stride, pairable, prev, n);
    case 4: return UnfilterLines<4>(line, stride, pairable, prev, n);
    case 6: return UnfilterLines<6>(line, stride, pairable, prev, n);
    case 8: return UnfilterLines<8>(line, stride, pairable, prev, n);
    default: return 0;
    }
}

struct Transparency {
    bool hasKey = false;
    uint16_t key[3] = {0, 0, 0}; // grey, or red/green/blue, in the picture's bit depth
};

#if ORV_PNG_PIXELWISE
// 8-bit RGB or RGBA rows into 0xAARRGGBB four pixels at a time with a byte shuffle, on the
// processors that have one (SSSE3; the program itself asks only for SSE2). The loads of RGB read
// four bytes past the last pixel they use: the next row's, or the padding after the last row.
// The pixels done; the caller does the rest.
__attribute__((target("ssse3"))) int ShuffleRowSsse3(const uint8_t* src, uint32_t* dst, int w, bool rgba)
{
    const __m128i rgb = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i rgbaOrder = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m128i order = rgba ? rgbaOrder : rgb;
    const __m128i opaque = rgba ? _mm_setzero_si128() : _mm_set1_epi32(int(0xff000000u));
    const int step = rgba ? 16 : 12;
    int x = 0;
    for (; x + 4 <= w; x += 4, src += step) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_or_si128(_mm_shuffle_epi8(v, order), opaque));
    }
    return x;
}

const bool kHasSsse3 = __builtin_cpu_supports("ssse3");
#endif

// One unfiltered row into 0xAARRGGBB pixels.
void ConvertRow(const PngHeader& h, const uint8_t* src, uint32_t* dst, const uint32_t* palette, const Transparency& t)
{
    const int w = h.width;
    if (h.colorType == 3 || (h.colorType == 0 && h.bitDepth < 16)) {
        if (h.bitDepth == 8) {
            for (int x = 0; x < w; ++x)
                dst[x] = palette[src[x]];
            return;
        }
        const int depth = h.bitDepth;
        const int perByte = 8 / depth;
        const unsigned mask = (1u << depth) - 1;
        for (int x = 0; x < w; ++x) {
            const int shift = 8 - depth * (x % perByte + 1);
            dst[x] = palette[(src[x / perByte] >> shift) & mask];
        }
        return;
    }
    if (h.bitDepth == 8) {
        int x = 0;
#if ORV_PNG_PIXELWISE
        if (kHasSsse3 && (h.colorType == 2 || h.colorType == 6)) {
            x = ShuffleRowSsse3(src, dst, w, h.colorType == 6);
            src += size_t(x) * (h.colorType == 6 ? 4 : 3);
        }
#endif
        switch (h.colorType) {
        case 2:
            for (; x < w; ++x, src += 3)
                dst[x] = 0xff000000u | uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | src[2];
            if (t.hasKey) {
                const uint32_t key = uint32_t(t.key[0] & 0xff) << 16 | uint32_t(t.key[1] & 0xff) << 8 | (t.key[2] & 0xff);
                if (t.key[0] <= 0xff && t.key[1] <= 0xff && t.key[2] <= 0xff)
                    for (x = 0; x < w; ++x)
                        if ((dst[x] & 0xffffffu) == key)
                            dst[x] = key; // alpha 0, the colour kept as the toolkit keeps it
            }
            return;
        case 4:
            for (; x < w; ++x, src += 2)
                dst[x] = uint32_t(src[1]) << 24 | uint32_t(src[0]) * 0x010101u;
            return;
        case 6:
            for (; x < w; ++x, src += 4)
                dst[x] = uint32_t(src[3]) << 24 | uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | src[2];
            return;
        }
        return;
    }
    // 16 bits per sample.
    switch (h.colorType) {
    case 0:
        for (int x = 0; x < w; ++x, src += 2) {
            const uint16_t v = Be16(src);
            const uint32_t a = t.hasKey && v == t.key[0] ? 0u : 0xffu;
            dst[x] = a << 24 | Down16(v) * 0x010101u;
        }
        return;
    case 2:
        for (int x = 0; x < w; ++x, src += 6) {
            const uint16_t r = Be16(src), g = Be16(src + 2), b = Be16(src + 4);
            const uint32_t a = t.hasKey && r == t.key[0] && g == t.key[1] && b == t.key[2] ? 0u : 0xffu;
            dst[x] = a << 24 | Down16(r) << 16 | Down16(g) << 8 | Down16(b);
        }
        return;
    case 4:
        for (int x = 0; x < w; ++x, src += 4)
            dst[x] = Down16(Be16(src + 2)) << 24 | Down16(Be16(src)) * 0x010101u;
        return;
    case 6:
        for (int x = 0; x < w; ++x, src += 8)
            dst[x] = Down16(Be16(src + 6)) << 24 | Down16(Be16(src)) << 16 | Down16(Be16(src + 2)) << 8 |
                     Down16(Be16(src + 4));
        return;
    }
}

struct Decompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor()
    {
        if (d)
            libdeflate_free_decompressor(d);
    }
};

} // namespace

bool ReadPngHeader(const uint8_t* data, size_t size, PngHeader& header)
{
    if (!data || size < 8 + 8 + 13 + 4 || std::memcmp(data, kSignature, 8) != 0)
        return false;
    const uint8_t* c = data + 8;
    if (Be32(c) != 13 || !ChunkIs(c + 4, "IHDR"))
        return false;
    const uint8_t* d = c + 8;
    const uint32_t w = Be32(d), h = Be32(d + 4);
    if (w == 0 || h == 0 || w > kMaxPngSide || h > kMaxPngSide)
        return false;
    if (d[10] != 0 || d[11] != 0 || d[12] > 1 || !DepthAllowed(d[9], d[8]))
        return false;
    header.width = int(w);
    header.height = int(h);
    header.bitDepth = d[8];
    header.colorType = d[9];
    header.interlaced = d[12] == 1;
    return true;
}

namespace {

// Whether every palette index of a row of `width` pixels of `depth` bits is below `entries`.
bool IndexesWithin(const uint8_t* row, int width, int depth, int entries)
{
    const int perByte = 8 / depth, mask = (1 << depth) - 1;
    for (int x = 0; x < width; ++x) {
        const int shift = 8 - depth * (x % perByte + 1);
        if (((row[x / perByte] >> shift) & mask) >= entries)
            return false;
    }
    return true;
}

// The decoder's work: checks every chunk, calls begin(header) (false: NoMemory), inflates into
// `ws` and hands each unfiltered row to emit(y, row bytes, header, palette, transparency) in
// order from the top.
template <class Begin, class Emit>
PngDecodeStatus DecodeInto(const uint8_t* data, size_t size, PngScratch& ws, Begin&& begin, Emit&& emit)
{
    PngHeader h;
    if (!ReadPngHeader(data, size, h) || h.interlaced)
        return PngDecodeStatus::NotHandled;

    // Walk the chunks: checksums, the palette, transparency and where the image data lies.
    std::vector<std::pair<const uint8_t*, size_t>> idat;
    size_t idatBytes = 0;
    const uint8_t* plte = nullptr;
    size_t plteLen = 0;
    const uint8_t* trns = nullptr;
    size_t trnsLen = 0;
    bool ended = false, idatDone = false;
    size_t pos = 8;
    while (pos + 12 <= size) {
        const uint32_t len = Be32(data + pos);
        const uint8_t* type = data + pos + 4;
        if (len > 0x7fffffffu || len > size - pos - 12)
            return PngDecodeStatus::NotHandled;
        const uint8_t* body = type + 4;
        if (uint32_t(libdeflate_crc32(0, type, len + 4)) != Be32(body + len))
            return PngDecodeStatus::NotHandled;
        if (ChunkIs(type, "IDAT")) {
            if (idatDone)
                return PngDecodeStatus::NotHandled; // IDAT chunks must follow each other
            idat.emplace_back(body, len);
            idatBytes += len;
        } else {
            if (!idat.empty())
                idatDone = true;
            if (ChunkIs(type, "IEND")) {
                ended = true;
                break;
            }
            if (ChunkIs(type, "PLTE")) {
                if (!idat.empty() || plte || len == 0 || len % 3 != 0 || len > 256 * 3)
                    return PngDecodeStatus::NotHandled;
                plte = body;
                plteLen = len;
            } else if (ChunkIs(type, "tRNS")) {
                // Odd ones (a second one, one before the palette, one longer than the palette or
                // of the wrong size for the colour key) are left to the general reader, which has
                // its own answer to each.
                if (trns || (h.colorType == 3 && (!plte || len > plteLen / 3)) ||
                    (h.colorType == 0 && len != 2) || (h.colorType == 2 && len != 6))
                    return PngDecodeStatus::NotHandled;
                trns = body;
                trnsLen = len;
            } else if (ChunkIs(type, "IHDR") ? pos != 8 : (type[0] & 0x20) == 0) {
                return PngDecodeStatus::NotHandled; // a second header or a critical chunk we do not know
            }
        }
        pos += 12 + size_t(len);
    }
    if (!ended || idat.empty() || (h.colorType == 3 && !plte))
        return PngDecodeStatus::NotHandled;

    // The palette (also for grey below 16 bits: one entry a level) and the colour key.
    uint32_t palette[256];
    Transparency t;
    if (h.colorType == 3) {
        for (uint32_t& p : palette)
            p = 0xff000000u;
        for (size_t i = 0; i * 3 < plteLen; ++i)
            palette[i] = 0xff000000u | uint32_t(plte[i * 3]) << 16 | uint32_t(plte[i * 3 + 1]) << 8 | plte[i * 3 + 2];
        for (size_t i = 0; trns && i < trnsLen && i < 256; ++i)
            palette[i] = (palette[i] & 0xffffffu) | uint32_t(trns[i]) << 24;
    } else if (h.colorType == 0 || h.colorType == 2) {
        const size_t need = h.colorType == 0 ? 2 : 6;
        if (trns && trnsLen >= need) {
            t.hasKey = true;
            for (size_t i = 0; i < need / 2; ++i) {
                t.key[i] = Be16(trns + 2 * i);
                // A key no pixel of this depth can have: readers differ on it (some compare only
                // its low bits), so the general reader keeps its answer.
                if (h.bitDepth < 16 && t.key[i] >> h.bitDepth)
                    return PngDecodeStatus::NotHandled;
            }
        }
        if (h.colorType == 0 && h.bitDepth < 16) {
            const int levels = 1 << h.bitDepth;
            for (int i = 0; i < levels; ++i) {
                const uint32_t v = uint32_t(i * 255 / (levels - 1));
                // A keyed level is transparent black below 8 bits, as the toolkit's reader makes it.
                palette[i] = t.hasKey && t.key[0] == i ? (h.bitDepth == 8 ? v * 0x010101u : 0u) : 0xff000000u | v * 0x010101u;
            }
        }
    }

    const int channels = Channels(h.colorType);
    const size_t bitsPerPixel = size_t(channels) * size_t(h.bitDepth);
    const size_t rowBytes = (size_t(h.width) * bitsPerPixel + 7) / 8;
    const int bpp = int(std::max<size_t>(1, bitsPerPixel / 8));
    // Rows of a sane size only: the product below must not wrap, and a header announcing more
    // than the file could ever inflate to is left to the general reader's error.
    if (rowBytes + 1 > (size_t(1) << 40) / size_t(h.height))
        return PngDecodeStatus::NotHandled;
    const size_t inflatedBytes = size_t(h.height) * (rowBytes + 1);
    if (inflatedBytes / 1032 > idatBytes + 64) // deflate cannot pack more than 1032:1
        return PngDecodeStatus::NotHandled;

    const uint8_t* stream = idat[0].first;
    if (idat.size() > 1) {
        if (!ws.joined.reserve(idatBytes))
            return PngDecodeStatus::NoMemory;
        size_t at = 0;
        for (const auto& [p, n] : idat) {
            std::memcpy(ws.joined.data() + at, p, n);
            at += n;
        }
        stream = ws.joined.data();
    }
    if (!ws.inflated.reserve(inflatedBytes + kPadding))
        return PngDecodeStatus::NoMemory;

    if (!begin(h))
        return PngDecodeStatus::NoMemory;

    Decompressor dec;
    if (!dec.d)
        return PngDecodeStatus::NoMemory;
    if (libdeflate_zlib_decompress(dec.d, stream, idatBytes, ws.inflated.data(), inflatedBytes, nullptr) !=
        LIBDEFLATE_SUCCESS)
        return PngDecodeStatus::NotHandled;

    const uint8_t* prev = nullptr;
    const size_t stride = rowBytes + 1;
    // A palette shorter than the depth allows: an index past its end is a damaged file, which
    // the general reader words (or shows) as it always did.
    const int paletteEntries = h.colorType == 3 ? int(plteLen / 3) : 256;
    const bool checkIndexes = h.colorType == 3 && paletteEntries < (1 << h.bitDepth);
    for (int y = 0; y < h.height;) {
        uint8_t* line = ws.inflated.data() + size_t(y) * stride;
        const int done = UnfilterLines(bpp, line, stride, y + 1 < h.height, prev, rowBytes);
        if (done == 0)
            return PngDecodeStatus::NotHandled;
        for (int k = 0; k < done; ++k, ++y, line += stride) {
            if (checkIndexes && !IndexesWithin(line + 1, h.width, h.bitDepth, paletteEntries))
                return PngDecodeStatus::NotHandled;
            emit(y, line + 1, h, palette, t);
        }
        prev = line - stride + 1;
    }
    return PngDecodeStatus::Ok;
}

} // namespace

void PngScratch::release()
{
    inflated.release();
    joined.release();
    row = {};
}

PngDecodeStatus DecodePng(const uint8_t* data, size_t size, const std::function<PngTarget(int, int)>& target)
{
    std::unique_lock<std::mutex> keptLock(gKeptMutex, std::try_to_lock);
    PngScratch own;
    PngScratch& ws = keptLock.owns_lock() ? gKept : own;
    PngTarget out;
    const PngDecodeStatus status = DecodeInto(
        data, size, ws,
        [&](const PngHeader& h) {
            out = target(h.width, h.height);
            return out.bits != nullptr;
        },
        [&](int y, const uint8_t* row, const PngHeader& h, const uint32_t* palette, const Transparency& t) {
            ConvertRow(h, row, reinterpret_cast<uint32_t*>(out.bits + out.stride * size_t(y)), palette, t);
        });
    if (keptLock.owns_lock()) {
        if (ws.inflated.capacity() > kKeepLimit)
            ws.inflated.release();
        if (ws.joined.capacity() > kKeepLimit)
            ws.joined.release();
    }
    return status;
}

PngDecodeStatus DecodePngRows(const uint8_t* data, size_t size, PngScratch& scratch,
                              const std::function<bool(int, int)>& begin,
                              const std::function<void(int, const uint32_t*)>& sink)
{
    return DecodeInto(
        data, size, scratch,
        [&](const PngHeader& h) {
            if (!begin(h.width, h.height))
                return false;
            try {
                scratch.row.resize(size_t(h.width));
            } catch (const std::bad_alloc&) {
                return false;
            }
            return true;
        },
        [&](int y, const uint8_t* row, const PngHeader& h, const uint32_t* palette, const Transparency& t) {
            ConvertRow(h, row, scratch.row.data(), palette, t);
            sink(y, scratch.row.data());
        });
}
