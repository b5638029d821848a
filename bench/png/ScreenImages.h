#pragma once
// Deterministic rasters for PNG and image measurements. MakeScreenshot: a desktop of flat UI
// (title bars, toolbars, buttons, a sidebar list), several windows of anti-aliased text made
// from a fixed glyph set, and a photo-like area (smooth colour fields with sensor-style noise).
// MakePhoto: a full-screen photo (a wallpaper photo shown across the whole screen), which costs
// every PNG writer far more than flat UI. The same size always gives the same pixels, so sizes and
// times can be compared across runs.
#include "common/Raster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace screenimages {

// Small, fast and fully deterministic generator (xorshift-multiply).
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next()
    {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return uint32_t((s * 0x2545F4914F6CDD1Dull) >> 32);
    }
    int range(int lo, int hi) { return lo + int(next() % uint32_t(hi - lo + 1)); }
};

inline uint32_t Rgb(int r, int g, int b)
{
    auto c = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
    return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
}

inline uint32_t Mix(uint32_t a, uint32_t b, int t) // t in 0..255, 0 = a
{
    auto ch = [&](int sh) { return int(((a >> sh) & 255) * (255 - t) + ((b >> sh) & 255) * t + 127) / 255; };
    return Rgb(ch(16), ch(8), ch(0));
}

inline void FillRect(Raster& r, int x0, int y0, int w, int h, uint32_t c)
{
    int x1 = std::min(r.width(), x0 + w), y1 = std::min(r.height(), y0 + h);
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    for (int y = y0; y < y1; ++y)
        std::fill(r.mutableRow(y) + x0, r.mutableRow(y) + std::max(x0, x1), c);
}

inline void FrameRect(Raster& r, int x, int y, int w, int h, uint32_t c)
{
    FillRect(r, x, y, w, 1, c);
    FillRect(r, x, y + h - 1, w, 1, c);
    FillRect(r, x, y, 1, h, c);
    FillRect(r, x + w - 1, y, 1, h, c);
}

// A fixed "font": each glyph is a coverage mask (0..255) of gw × gh made of a few strokes with
// soft edges, like hinted, anti-aliased UI text.
struct Font {
    int gw, gh;
    std::vector<std::vector<uint8_t>> glyphs;
    Font(int scale, uint64_t seed) : gw(7 * scale), gh(13 * scale)
    {
        Rng rng(seed);
        for (int g = 0; g < 80; ++g) {
            std::vector<uint8_t> m(size_t(gw) * gh, 0);
            int strokes = rng.range(2, 4);
            for (int s = 0; s < strokes; ++s) {
                bool vertical = rng.next() & 1;
                int pos = rng.range(1, (vertical ? 5 : 8)) * scale;
                int from = rng.range(2, 5) * scale, len = rng.range(3, 7) * scale;
                for (int t = from; t < std::min(from + len, vertical ? gh : gw); ++t) {
                    for (int k = -1; k <= scale; ++k) {
                        int cov = (k < 0 || k == scale) ? 90 : 255;
                        int x = vertical ? pos + k : t, y = vertical ? t : pos + k;
                        if (x >= 0 && x < gw && y >= 0 && y < gh)
                            m[size_t(y) * gw + x] = uint8_t(std::max<int>(m[size_t(y) * gw + x], cov));
                    }
                }
            }
            glyphs.push_back(std::move(m));
        }
    }
    void draw(Raster& r, int x, int y, int g, uint32_t fg, uint32_t bg) const
    {
        const auto& m = glyphs[size_t(g) % glyphs.size()];
        for (int j = 0; j < gh && y + j < r.height(); ++j) {
            uint32_t* row = r.mutableRow(y + j);
            for (int i = 0; i < gw && x + i < r.width(); ++i)
                if (uint8_t c = m[size_t(j) * gw + i])
                    row[x + i] = Mix(bg, fg, c);
        }
    }
};

// Lines of words from the glyph set inside a box; returns nothing, draws in place.
inline void DrawText(Raster& r, const Font& f, Rng& rng, int x0, int y0, int w, int h, uint32_t fg, uint32_t bg,
                     double fill = 0.9)
{
    int lineH = f.gh * 3 / 2;
    for (int y = y0; y + f.gh <= y0 + h; y += lineH) {
        int lineEnd = x0 + int(w * (fill - 0.3 + 0.3 * (rng.next() % 100) / 100.0));
        int x = x0;
        while (x + f.gw <= lineEnd) {
            int word = rng.range(2, 9);
            for (int k = 0; k < word && x + f.gw <= lineEnd; ++k, x += f.gw)
                f.draw(r, x, y, rng.range(0, 79), fg, bg);
            x += f.gw / 2 + 2;
        }
        if (rng.next() % 9 == 0)
            y += lineH; // paragraph gap
    }
}

// A photo-like block: low-frequency colour fields plus per-pixel noise.
inline void DrawPhoto(Raster& r, Rng& rng, int x0, int y0, int w, int h)
{
    double a = (rng.next() % 100) / 30.0, b = (rng.next() % 100) / 40.0;
    for (int y = y0; y < std::min(r.height(), y0 + h); ++y) {
        uint32_t* row = r.mutableRow(y);
        for (int x = x0; x < std::min(r.width(), x0 + w); ++x) {
            double u = double(x - x0) / w, v = double(y - y0) / h;
            double s1 = std::sin(u * 6.0 + a) * std::cos(v * 4.0 + b);
            double s2 = std::sin((u + v) * 9.0 + a * b);
            int n = int(rng.next() % 13) - 6;
            row[x] = Rgb(int(110 + 80 * s1 + 30 * s2) + n, int(120 + 60 * s2 - 20 * v * 255 / 64) + n,
                         int(90 + 70 * std::cos(u * 3 + v * 5) + 40 * s1) + n);
        }
    }
}

// A screenshot-like raster of the given size. The UI is laid out in proportion to the height,
// so 3840 × 2160 looks like the 1920 × 1080 desktop at twice the scale (HiDPI).
inline Raster MakeScreenshot(int width, int height, uint64_t seed = 1)
{
    Raster r(width, height);
    Rng rng(seed);
    const int s = std::max(1, height / 1080);
    Font font(s, seed + 7);

    // Desktop: vertical gradient wallpaper.
    for (int y = 0; y < height; ++y)
        FillRect(r, 0, y, width, 1, Rgb(40 + 30 * y / height, 60 + 40 * y / height, 90 + 50 * y / height));
    // Panel at the bottom with task buttons.
    FillRect(r, 0, height - 40 * s, width, 40 * s, Rgb(32, 34, 38));
    for (int i = 0; i < 8; ++i) {
        FillRect(r, 60 * s + i * 170 * s, height - 36 * s, 160 * s, 32 * s, Rgb(52, 55, 61));
        font.draw(r, 70 * s + i * 170 * s, height - 30 * s, i * 3, Rgb(230, 230, 230), Rgb(52, 55, 61));
    }

    // Two overlapping application windows with title bar, toolbar, sidebar and text.
    struct Win {
        int x, y, w, h;
    } wins[2] = {{width / 24, height / 18, width * 13 / 20, height * 3 / 4},
                 {width * 9 / 20, height / 6, width / 2, height * 7 / 10}};
    for (int k = 0; k < 2; ++k) {
        const Win& wd = wins[k];
        uint32_t bg = k == 0 ? Rgb(250, 250, 250) : Rgb(255, 255, 255);
        FillRect(r, wd.x, wd.y, wd.w, wd.h, bg);
        FrameRect(r, wd.x - 1, wd.y - 1, wd.w + 2, wd.h + 2, Rgb(120, 120, 128));
        int titleH = 30 * s;
        for (int y = 0; y < titleH; ++y)
            FillRect(r, wd.x, wd.y + y, wd.w, 1, Rgb(225 - y / s, 228 - y / s, 235 - y / s));
        DrawText(r, font, rng, wd.x + 12 * s, wd.y + 8 * s, 300 * s, font.gh, Rgb(30, 30, 30), Rgb(225, 228, 235));
        int toolY = wd.y + titleH;
        FillRect(r, wd.x, toolY, wd.w, 36 * s, Rgb(240, 240, 242));
        for (int b = 0; b < 12; ++b) {
            int bx = wd.x + 8 * s + b * 34 * s;
            FrameRect(r, bx, toolY + 4 * s, 28 * s, 28 * s, Rgb(190, 190, 196));
            FillRect(r, bx + 8 * s, toolY + 12 * s, 12 * s, 12 * s, Rgb(rng.range(40, 220), rng.range(40, 220), rng.range(40, 220)));
        }
        int bodyY = toolY + 36 * s, bodyH = wd.h - titleH - 36 * s;
        int sideW = 220 * s;
        FillRect(r, wd.x, bodyY, sideW, bodyH, Rgb(236, 238, 242));
        for (int item = 0; item * 28 * s < bodyH - 28 * s; ++item) {
            uint32_t ib = item == 3 ? Rgb(200, 218, 245) : Rgb(236, 238, 242);
            FillRect(r, wd.x, bodyY + item * 28 * s, sideW, 28 * s, ib);
            DrawText(r, font, rng, wd.x + 14 * s, bodyY + item * 28 * s + 7 * s, sideW - 30 * s, font.gh, Rgb(40, 40, 40), ib);
        }
        int tx = wd.x + sideW + 20 * s, tw = wd.w - sideW - 40 * s;
        if (k == 0) {
            DrawText(r, font, rng, tx, bodyY + 16 * s, tw, bodyH - 32 * s, Rgb(20, 20, 20), bg);
        } else {
            int ph = bodyH * 11 / 20;
            DrawPhoto(r, rng, tx, bodyY + 16 * s, tw, ph);
            DrawText(r, font, rng, tx, bodyY + 32 * s + ph, tw, bodyH - ph - 48 * s, Rgb(60, 60, 70), bg);
        }
    }
    return r;
}

// A full-screen photo-like raster, like a wallpaper photo filling the screen: smooth colour
// gradients, soft mid-scale texture (bilinear value noise, like foliage or clouds out of focus)
// and fine per-pixel grain of a few levels, partly shared by the three channels as sensor noise
// after demosaicing is. Nearly every row is high-entropy: PNG filters leave the grain behind.
inline Raster MakePhoto(int width, int height, uint64_t seed = 2)
{
    Raster r(width, height);
    Rng rng(seed);
    // Separable low-frequency fields, one table per axis and channel.
    std::vector<int> fx[3], fy[3];
    for (int c = 0; c < 3; ++c) {
        const double ph = (rng.next() % 628) / 100.0, fr = 1.5 + (rng.next() % 200) / 100.0;
        fx[c].resize(size_t(width));
        fy[c].resize(size_t(height));
        for (int x = 0; x < width; ++x)
            fx[c][size_t(x)] = int(60 * std::sin(fr * x / width * 3.1416 + ph));
        for (int y = 0; y < height; ++y)
            fy[c][size_t(y)] = int(50 * std::cos((fr + 0.7) * y / height * 3.1416 + ph) + 40.0 * y / height);
    }
    // Texture: random values on a coarse grid, bilinearly interpolated.
    const int cell = std::max(4, height / 60);
    const int gw = width / cell + 2, gh = height / cell + 2;
    std::vector<int> grid(size_t(gw) * gh);
    for (int& g : grid)
        g = rng.range(-28, 28);
    const int base[3] = {118, 124, 104};
    for (int y = 0; y < height; ++y) {
        uint32_t* row = r.mutableRow(y);
        const int gy = y / cell, ty = y % cell;
        for (int x = 0; x < width; ++x) {
            const int gx = x / cell, tx = x % cell;
            const int* g0 = &grid[size_t(gy) * gw + gx];
            const int* g1 = g0 + gw;
            const int top = g0[0] * (cell - tx) + g0[1] * tx, bottom = g1[0] * (cell - tx) + g1[1] * tx;
            const int tex = (top * (cell - ty) + bottom * ty) / (cell * cell);
            const uint32_t n = rng.next();
            const int shared = int(n & 7) - 4 + int((n >> 3) & 3) - 1;
            int v[3];
            for (int c = 0; c < 3; ++c)
                v[c] = base[c] + fx[c][size_t(x)] + fy[c][size_t(y)] + tex * (c + 2) / 3 + shared +
                       int((n >> (8 + 4 * c)) & 3) - 1;
            row[x] = Rgb(v[0], v[1], v[2]);
        }
    }
    return r;
}

} // namespace screenimages
