#include "editor/canvas/ReducedCopy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>

namespace {

// One output row from two input rows: four output pixels a step with SSE2, the channels summed in
// 16 bits so the mean is rounded once ((a + b + c + d + 2) / 4), as the scalar tail does. Returns
// the AND of the pixels read, whose top byte is 255 when all of them are opaque.
uint32_t halveRow(const uint32_t* top, const uint32_t* bottom, uint32_t* out, int outWidth)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    __m128i all = _mm_set1_epi32(-1);
    uint32_t allTail = 0xFFFFFFFFu;
    int x = 0;
    for (; x + 4 <= outWidth; x += 4) {
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 2 * x));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 2 * x + 4));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 2 * x));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 2 * x + 4));
        all = _mm_and_si128(all, _mm_and_si128(_mm_and_si128(a0, a1), _mm_and_si128(b0, b1)));
        // Columns summed: pixels 0,1 | 2,3 of each group of four, 16 bits a channel.
        const __m128i lo0 = _mm_add_epi16(_mm_unpacklo_epi8(a0, zero), _mm_unpacklo_epi8(b0, zero));
        const __m128i hi0 = _mm_add_epi16(_mm_unpackhi_epi8(a0, zero), _mm_unpackhi_epi8(b0, zero));
        const __m128i lo1 = _mm_add_epi16(_mm_unpacklo_epi8(a1, zero), _mm_unpacklo_epi8(b1, zero));
        const __m128i hi1 = _mm_add_epi16(_mm_unpackhi_epi8(a1, zero), _mm_unpackhi_epi8(b1, zero));
        // Neighbours summed: (0+1, 2+3) and (4+5, 6+7).
        __m128i s0 = _mm_add_epi16(_mm_unpacklo_epi64(lo0, hi0), _mm_unpackhi_epi64(lo0, hi0));
        __m128i s1 = _mm_add_epi16(_mm_unpacklo_epi64(lo1, hi1), _mm_unpackhi_epi64(lo1, hi1));
        s0 = _mm_srli_epi16(_mm_add_epi16(s0, two), 2);
        s1 = _mm_srli_epi16(_mm_add_epi16(s1, two), 2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(s0, s1));
    }
    for (; x < outWidth; ++x) {
        const uint32_t p[4] = {top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]};
        allTail &= p[0] & p[1] & p[2] & p[3];
        uint32_t v = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            uint32_t sum = 2;
            for (uint32_t q : p)
                sum += (q >> shift) & 0xFF;
            v |= (sum >> 2) << shift;
        }
        out[x] = v;
    }
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), all);
    return allTail & lanes[0] & lanes[1] & lanes[2] & lanes[3];
}

} // namespace

QImage halvedCopy(const QImage& image, bool* opaque)
{
    const int w = image.width() / 2, h = image.height() / 2;
    if (opaque)
        *opaque = false;
    if (w < 1 || h < 1)
        return {};
    // The raster's memory: a copy of a 4K picture is megabytes, which it takes in huge pages.
    QImage out = Raster(w, h).toQImage();
    if (out.isNull() || !out.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied))
        return {};
    uint32_t all = 0xFFFFFFFFu;
    for (int y = 0; y < h; ++y)
        all &= halveRow(reinterpret_cast<const uint32_t*>(image.constScanLine(2 * y)),
                        reinterpret_cast<const uint32_t*>(image.constScanLine(2 * y + 1)),
                        reinterpret_cast<uint32_t*>(out.scanLine(y)), w);
    if (opaque) {
        // The last row and column of an odd size take no part in the copy, but count here.
        const auto px = [&image](int x, int y) { return reinterpret_cast<const uint32_t*>(image.constScanLine(y))[x]; };
        if (image.height() % 2)
            for (int x = 0; x < image.width(); ++x)
                all &= px(x, image.height() - 1);
        if (image.width() % 2)
            for (int y = 0; y < image.height(); ++y)
                all &= px(image.width() - 1, y);
        *opaque = (all >> 24) == 0xFF;
    }
    return out;
}

QSize scaledSize(QSize image, float zoom)
{
    return QSize(std::max(1, int(std::lround(image.width() * zoom))),
                 std::max(1, int(std::lround(image.height() * zoom))));
}

QImage reducedCopyFor(const Raster& image, QSize area)
{
    if (image.isEmpty() || area.width() < 1 || area.height() < 1)
        return {};
    const QSize full(image.width(), image.height());
    const float zoom = std::min({1.0f, float(area.width()) / float(full.width()),
                                 float(area.height()) / float(full.height())});
    const QSize fitted = scaledSize(full, zoom);
    const auto covers = [&fitted](QSize s) { return s.width() >= fitted.width() && s.height() >= fitted.height(); };
    if (!covers(full / 2))
        return {};
    // Opacity is found while halving, which reads every pixel anyway.
    bool opaque = false;
    QImage level = halvedCopy(image.toQImage(), &opaque);
    if (!opaque)
        return {};
    while (!level.isNull() && covers(level.size() / 2))
        level = halvedCopy(level);
    return level;
}
