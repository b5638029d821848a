#include "editor/render/BlurEffects.h"

#include "editor/model/Limits.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {
// Large scratch buffers are reused between calls: fresh memory is slow to touch.
std::vector<uint32_t>& scratch()
{
    static std::vector<uint32_t> buffer;
    return buffer;
}

// Integer division of a window sum s by the window size n in single precision, which vectorises
// where a 32-bit integer multiplication does not: (s + 0.5) / n lies at least 0.5 / n away from
// every integer, far more than the rounding error of (s + 0.5) × (1 / n) for s ≤ 255 × n, so the
// truncated product is s / n exactly (checked for every sum of every window up to 4001 samples).
// Wider windows divide.
struct DivFloat {
    float inverse;
    explicit DivFloat(uint32_t n) : inverse(1.0f / float(n)) { }
    uint8_t operator()(uint32_t s) const { return uint8_t(int((float(int(s)) + 0.5f) * inverse)); }
};
struct DivPlain {
    uint32_t n;
    explicit DivPlain(uint32_t n) : n(n) { }
    uint8_t operator()(uint32_t s) const { return uint8_t(s / n); }
};

// One horizontal pass over G rows of C interleaved channels: running sums over the window,
// positions clamped to the row's ends. Several rows go side by side: each running sum waits on its
// previous value, so one row alone leaves the processor mostly idle.
template <int G, int C, class Div>
void boxRowGroup(const uint8_t* in, uint8_t* out, size_t stride, int w, int r, Div div)
{
    uint32_t sum[G][C] = {};
    for (int k = -r; k <= r; ++k) {
        const size_t at = size_t(std::clamp(k, 0, w - 1)) * C;
#pragma GCC unroll 16
        for (int g = 0; g < G; ++g)
            for (int c = 0; c < C; ++c)
                sum[g][c] += in[g * stride + at + c];
    }
    for (int x = 0; x < w; ++x) {
        const size_t add = size_t(std::min(x + r + 1, w - 1)) * C;
        const size_t sub = size_t(std::max(x - r, 0)) * C;
        const size_t at = size_t(x) * C;
#pragma GCC unroll 16
        for (int g = 0; g < G; ++g)
            for (int c = 0; c < C; ++c) {
                out[g * stride + at + c] = div(sum[g][c]);
                sum[g][c] += in[g * stride + add + c];
                sum[g][c] -= in[g * stride + sub + c];
            }
    }
}

template <int C, class Div>
void boxRows(const uint8_t* in, uint8_t* out, int w, int h, int r, Div div)
{
    constexpr int G = C == 1 ? 4 : 1;
    const size_t stride = size_t(w) * C;
    int y = 0;
    for (; y + G <= h; y += G)
        boxRowGroup<G, C>(in + size_t(y) * stride, out + size_t(y) * stride, stride, w, r, div);
    for (; y < h; ++y)
        boxRowGroup<1, C>(in + size_t(y) * stride, out + size_t(y) * stride, stride, w, r, div);
}

// One row of the column pass: output the sums, then move the window down a row. In fixed blocks
// of samples, with pointers that do not overlap, so the compiler turns it into vector instructions.
template <size_t N, class Div>
inline void columnStep(uint8_t* __restrict o, uint32_t* __restrict s, const uint8_t* __restrict add,
                       const uint8_t* __restrict sub, Div div)
{
    for (size_t i = 0; i < N; ++i) {
        o[i] = div(s[i]);
        s[i] += uint32_t(add[i]) - uint32_t(sub[i]);
    }
}

// The same pass down every column at once: running sums per sample of a row, swept row by row, so
// memory is read in order (a column-at-a-time walk misses the cache on every pixel).
template <class Div>
void boxColumns(const uint8_t* in, uint8_t* out, int rowSamples, int h, int r, Div div,
                std::vector<uint32_t>& sums)
{
    const size_t n = size_t(rowSamples);
    sums.assign(n, 0u);
    uint32_t* s = sums.data();
    for (int k = -r; k <= r; ++k) {
        const uint8_t* row = in + size_t(std::clamp(k, 0, h - 1)) * n;
        for (size_t i = 0; i < n; ++i)
            s[i] += row[i];
    }
    constexpr size_t B = 64;
    const size_t blocked = n / B * B;
    for (int y = 0; y < h; ++y) {
        uint8_t* o = out + size_t(y) * n;
        const uint8_t* add = in + size_t(std::min(y + r + 1, h - 1)) * n;
        const uint8_t* sub = in + size_t(std::max(y - r, 0)) * n;
        for (size_t i = 0; i < blocked; i += B)
            columnStep<B>(o + i, s + i, add + i, sub + i, div);
        for (size_t i = blocked; i < n; ++i)
            columnStep<1>(o + i, s + i, add + i, sub + i, div);
    }
}

template <int C, class Div>
void threePasses(uint8_t* samples, uint8_t* tmp, int w, int h, int r, Div div, std::vector<uint32_t>& sums)
{
    for (int pass = 0; pass < 3; ++pass) {
        boxRows<C>(samples, tmp, w, h, r, div);
        boxColumns(tmp, samples, w * C, h, r, div, sums);
    }
}

template <int C>
bool threePasses(uint8_t* samples, int w, int h, int r)
{
    // Scratch memory is kept per thread between calls: fresh memory is slow to touch.
    thread_local std::vector<uint8_t> tmp;
    thread_local std::vector<uint32_t> sums;
    const size_t n = size_t(w) * size_t(h) * C;
    try {
        if (tmp.size() < n)
            tmp.resize(n);
        sums.reserve(size_t(w) * C);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const uint32_t window = uint32_t(2 * r + 1);
    if (window <= 4001)
        threePasses<C>(samples, tmp.data(), w, h, r, DivFloat(window), sums);
    else
        threePasses<C>(samples, tmp.data(), w, h, r, DivPlain(window), sums);
    // Scratch for a 4K picture is kept; that of a far larger one is given back.
    if (tmp.size() > (size_t(64) << 20)) {
        tmp.clear();
        tmp.shrink_to_fit();
    }
    return true;
}
}

bool boxBlurThreePasses(uint8_t* samples, int w, int h, int channels, int r)
{
    if (!samples || w <= 0 || h <= 0 || r <= 0)
        return true;
    if (channels == 1)
        return threePasses<1>(samples, w, h, r);
    if (channels == 4)
        return threePasses<4>(samples, w, h, r);
    return true;
}

QRect blurAreaOf(const Obj& o, int W, int H)
{
    const double x = std::min(o.x1, o.x2), y = std::min(o.y1, o.y2);
    const double w = std::abs(double(o.x2) - o.x1), h = std::abs(double(o.y2) - o.y1);
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h))
        return {};
    const double left = std::max(0.0, std::floor(x)), top = std::max(0.0, std::floor(y));
    const double right = std::min(double(W), std::trunc(x + w)), bottom = std::min(double(H), std::trunc(y + h));
    if (right - left <= 0 || bottom - top <= 0)
        return {};
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

Raster pixelateArea(const Raster& image, const QRect& area, int block)
{
    Raster out(area.width(), area.height());
    if (out.isEmpty())
        return out;
    const int w = area.width(), h = area.height();
    // A cell never needs to be larger than the area, and the per-cell sums (255 × pixels in a
    // cell) must stay within 32 bits: both bound the block size whatever the caller passes.
    const int m = std::clamp(block, 1, std::min(std::max(w, h), kMaxBlurStrength));
    std::vector<uint32_t> sums(size_t(4) * ((w + m - 1) / m));
    for (int by = 0; by < h; by += m) {
        const int bh = std::min(m, h - by);
        std::fill(sums.begin(), sums.end(), 0u);
        for (int y = by; y < by + bh; ++y) {
            const uint32_t* row = image.row(area.top() + y) + area.left();
            for (int x = 0; x < w; ++x) {
                const uint32_t p = row[x];
                uint32_t* s = &sums[size_t(x / m) * 4];
                s[0] += p >> 24;
                s[1] += (p >> 16) & 0xFF;
                s[2] += (p >> 8) & 0xFF;
                s[3] += p & 0xFF;
            }
        }
        for (int bx = 0; bx < w; bx += m) {
            const int bw = std::min(m, w - bx);
            const uint32_t n = uint32_t(bw * bh);
            const uint32_t* s = &sums[size_t(bx / m) * 4];
            const uint32_t v = ((s[0] / n) << 24) | ((s[1] / n) << 16) | ((s[2] / n) << 8) | (s[3] / n);
            for (int y = by; y < by + bh; ++y)
                std::fill_n(out.mutableRow(y) + bx, bw, v);
        }
    }
    return out;
}

Raster blurImageArea(const Raster& image, const QRect& area, int m)
{
    // The grown copy is (w + 4m) × (h + 4m): the strength is bounded before it sizes any memory.
    m = std::clamp(m, kMinBlurStrength, kMaxBlurStrength);
    const int grow = 2 * m;
    const int gw = area.width() + 2 * grow, gh = area.height() + 2 * grow;
    const int W = image.width(), H = image.height();
    const size_t n = size_t(gw) * size_t(gh);
    std::vector<uint32_t>& a = scratch();
    if (a.size() < n)
        a.resize(n);

    // The grown copy: positions outside the image, and transparent pixels, take the nearest image
    // pixel, so the edges are extended instead of fading to transparent black.
    for (int y = 0; y < gh; ++y) {
        const int iy = area.top() - grow + y;
        const int sy = std::clamp(iy, 0, H - 1);
        const uint32_t* src = image.row(sy);
        uint32_t* dst = a.data() + size_t(y) * gw;
        const int ix0 = area.left() - grow;
        for (int x = 0; x < gw; ++x) {
            const int ix = ix0 + x;
            uint32_t p = (iy >= 0 && iy < H && ix >= 0 && ix < W) ? src[ix] : 0u;
            if ((p >> 24) == 0)
                p = src[std::clamp(ix, 0, W - 1)];
            dst[x] = p;
        }
    }
    if (!boxBlurThreePasses(reinterpret_cast<uint8_t*>(a.data()), gw, gh, 4, m < 4 ? 1 : m / 2))
        return {};
    Raster out(area.width(), area.height());
    if (out.isEmpty())
        return out;
    for (int y = 0; y < area.height(); ++y)
        std::copy_n(a.data() + size_t(y + grow) * gw + grow, area.width(), out.mutableRow(y));
    return out;
}

RasterPtr blurResultFor(const Obj& o, const Raster& image, int32_t imageVersion, QRect* areaOut)
{
    if (image.isEmpty())
        return nullptr;
    const QRect area = blurAreaOf(o, image.width(), image.height());
    if (area.isEmpty())
        return nullptr;
    if (!o.blurCache) {
        o.blurCache = std::make_shared<BlurCache>();
        o.blurCache->mode = -1;
        o.blurCache->version = -1;
    }
    BlurCache& c = *o.blurCache;
    const int m = std::clamp(o.strength, kMinBlurStrength, kMaxBlurStrength);
    const bool valid = c.result && c.x == area.x() && c.y == area.y() && c.w == area.width() &&
                       c.h == area.height() && c.mode == o.blurMode && c.strength == o.strength &&
                       c.source == &image && c.version == imageVersion;
    if (!valid) {
        Raster result = o.blurMode == 0 ? pixelateArea(image, area, m) : blurImageArea(image, area, m);
        if (result.isEmpty())
            return nullptr;
        c.result = MakeRasterPtr(std::move(result));
        c.x = area.x();
        c.y = area.y();
        c.w = area.width();
        c.h = area.height();
        c.mode = o.blurMode;
        c.strength = o.strength;
        c.source = &image;
        c.version = imageVersion;
    }
    if (areaOut)
        *areaOut = area;
    return c.result;
}
