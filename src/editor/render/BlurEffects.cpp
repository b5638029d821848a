#include "editor/render/BlurEffects.h"

#include "editor/model/Limits.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// Large scratch buffers are reused between calls: fresh memory is slow to touch.
std::vector<uint32_t>& scratch(int which)
{
    static std::vector<uint32_t> buffers[2];
    return buffers[which];
}

// One box-blur pass along a line of n pixels with stride `step`, radius r, clamped at both ends.
// Each of A, R, G, B is a running sum divided by the window size with integer division.
void boxLine(const uint32_t* in, uint32_t* out, int n, int step, int r)
{
    const uint32_t window = uint32_t(2 * r + 1);
    uint32_t sa = 0, sr = 0, sg = 0, sb = 0;
    auto add = [&](uint32_t p) { sa += p >> 24; sr += (p >> 16) & 0xFF; sg += (p >> 8) & 0xFF; sb += p & 0xFF; };
    auto sub = [&](uint32_t p) { sa -= p >> 24; sr -= (p >> 16) & 0xFF; sg -= (p >> 8) & 0xFF; sb -= p & 0xFF; };
    auto at = [&](int i) { return in[size_t(std::clamp(i, 0, n - 1)) * step]; };
    for (int k = -r; k <= r; ++k)
        add(at(k));
    for (int i = 0; i < n; ++i) {
        out[size_t(i) * step] = ((sa / window) << 24) | ((sr / window) << 16) | ((sg / window) << 8) | (sb / window);
        add(at(i + r + 1));
        sub(at(i - r));
    }
}

// The same pass down every column of a w × h block at once: running sums per column, swept row by
// row, so memory is read in order (a column-at-a-time walk misses the cache on every pixel).
void boxColumns(const uint32_t* in, uint32_t* out, int w, int h, int r, std::vector<uint32_t>& sums)
{
    const uint32_t window = uint32_t(2 * r + 1);
    sums.assign(size_t(w) * 4, 0u);
    uint32_t* s = sums.data();
    auto addRow = [&](int y, int sign) {
        const uint32_t* row = in + size_t(std::clamp(y, 0, h - 1)) * w;
        for (int x = 0; x < w; ++x) {
            const uint32_t p = row[x];
            uint32_t* c = s + size_t(x) * 4;
            c[0] += uint32_t(sign) * (p >> 24);
            c[1] += uint32_t(sign) * ((p >> 16) & 0xFF);
            c[2] += uint32_t(sign) * ((p >> 8) & 0xFF);
            c[3] += uint32_t(sign) * (p & 0xFF);
        }
    };
    for (int k = -r; k <= r; ++k)
        addRow(k, 1);
    for (int y = 0; y < h; ++y) {
        uint32_t* o = out + size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            const uint32_t* c = s + size_t(x) * 4;
            o[x] = ((c[0] / window) << 24) | ((c[1] / window) << 16) | ((c[2] / window) << 8) | (c[3] / window);
        }
        addRow(y + r + 1, 1);
        addRow(y - r, -1);
    }
}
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
    std::vector<uint32_t>& a = scratch(0);
    std::vector<uint32_t>& b = scratch(1);
    if (a.size() < n)
        a.resize(n);
    if (b.size() < n)
        b.resize(n);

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
    const int r = m < 4 ? 1 : m / 2;
    static std::vector<uint32_t> columnSums;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < gh; ++y)
            boxLine(a.data() + size_t(y) * gw, b.data() + size_t(y) * gw, gw, 1, r);
        boxColumns(b.data(), a.data(), gw, gh, r, columnSums);
    }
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
