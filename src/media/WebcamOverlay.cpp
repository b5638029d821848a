#include "media/WebcamOverlay.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// x · a / 255 for bytes, rounded, without a division.
inline uint32_t Mul255(uint32_t x, uint32_t a)
{
    const uint32_t t = x * a + 128;
    return (t + (t >> 8)) >> 8;
}

// Scales all four bytes of a premultiplied word by a / 255 (two channels per multiply).
inline uint32_t ScaleWord(uint32_t w, uint32_t a)
{
    uint32_t rb = (w & 0x00FF00FFu) * a + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t ag = ((w >> 8) & 0x00FF00FFu) * a + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return rb | ag;
}

// Source-over of a premultiplied word onto a premultiplied word.
inline uint32_t Over(uint32_t dst, uint32_t src)
{
    return src + ScaleWord(dst, 255 - (src >> 24));
}

// How much of a pixel whose centre lies `dist` from a disc's centre the disc of `radius`
// covers, 0–255: the usual one-pixel ramp across the edge.
inline uint32_t Coverage(float radius, float dist)
{
    const float c = radius + 0.5f - dist;
    if (c <= 0.f)
        return 0;
    if (c >= 1.f)
        return 255;
    return uint32_t(c * 255.f + 0.5f);
}

// Bilinear sampling of the picture's centred square: for each output column (or row) of the
// disc, the first source column and the weight of the next one (0–256).
struct Taps {
    std::vector<int> index;
    std::vector<uint32_t> weight;
};

Taps MakeTaps(int diameter, int origin, int side)
{
    Taps t;
    t.index.resize(size_t(diameter));
    t.weight.resize(size_t(diameter));
    const double step = double(side) / diameter;
    for (int i = 0; i < diameter; ++i) {
        double u = (i + 0.5) * step - 0.5;
        u = std::clamp(u, 0.0, double(side - 1));
        int i0 = int(u);
        uint32_t w = uint32_t(std::lround((u - i0) * 256.0));
        if (i0 >= side - 1) {
            i0 = side - 1;
            w = 0;
        }
        if (w == 256) {
            ++i0;
            w = 0;
        }
        t.index[size_t(i)] = origin + i0;
        t.weight[size_t(i)] = w;
    }
    return t;
}

inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t w) // w: weight of b, 0–256
{
    const uint32_t rbA = a & 0x00FF00FFu, rbB = b & 0x00FF00FFu;
    const uint32_t agA = (a >> 8) & 0x00FF00FFu, agB = (b >> 8) & 0x00FF00FFu;
    const uint32_t rb = ((rbA * (256 - w) + rbB * w) >> 8) & 0x00FF00FFu;
    const uint32_t ag = (agA * (256 - w) + agB * w) & 0xFF00FF00u;
    return rb | ag;
}

inline const uint32_t* Row(const ConstPixelView& v, int y)
{
    return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(v.pixels) +
                                             ptrdiff_t(y) * v.strideBytes);
}

} // namespace

QRect WebcamRect(int frameWidth, int frameHeight, int camSize, int camPos)
{
    const int s = std::min(frameWidth, frameHeight);
    const int p = std::clamp(camSize, 10, 50);
    const int d = p * s < 6500 ? 64 : p * s / 100;
    const int m = s < 360 ? 8 : s / 40;
    const int x = (camPos == 0 || camPos == 2) ? frameWidth - d - m : m;
    const int y = (camPos == 0 || camPos == 1) ? frameHeight - d - m : m;
    return QRect(x, y, d, d);
}

int WebcamRingWidth(int diameter)
{
    return std::max(2, diameter / 45);
}

void DrawWebcamCircle(const PixelView& target, int x, int y, int diameter, const ConstPixelView& picture)
{
    if (diameter <= 0 || !target.pixels || !picture.pixels || picture.width <= 0 || picture.height <= 0)
        return;
    const float r = diameter / 2.f;
    const float halfRing = WebcamRingWidth(diameter) / 2.f;
    const float cx = x + r, cy = y + r;               // the disc's centre
    const float sx = cx + 2.f, sy = cy + 4.f;          // the shadow's centre
    const uint32_t kShadowAlpha = 0x46;

    // Every pixel any of the three layers can touch, clipped to the target.
    const int reach = int(std::ceil(halfRing)) + 1;
    const int left = std::max(0, x - reach), top = std::max(0, y - reach);
    const int right = std::min(target.width, x + diameter + std::max(reach, 3));
    const int bottom = std::min(target.height, y + diameter + std::max(reach, 5));
    if (left >= right || top >= bottom)
        return;

    const int side = std::min(picture.width, picture.height);
    const Taps cols = MakeTaps(diameter, (picture.width - side) / 2, side);
    const Taps rows = MakeTaps(diameter, (picture.height - side) / 2, side);

    // Inside this radius a pixel shows nothing but the picture (the shadow lies beneath an
    // opaque picture and the ring starts further out), so it needs neither a root nor blending.
    const float solid = std::max(0.f, r - halfRing - 0.5f);
    const float solid2 = solid * solid;
    const float outer = r + halfRing + 0.5f, outer2 = outer * outer;
    const float shadowOuter = r + 0.5f, shadowOuter2 = shadowOuter * shadowOuter;

    for (int py = top; py < bottom; ++py) {
        uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(target.pixels) +
                                                   ptrdiff_t(py) * target.strideBytes);
        const float dy = py + 0.5f - cy, sdy = py + 0.5f - sy;
        const int iy = std::clamp(py - y, 0, diameter - 1);
        const uint32_t* row0 = Row(picture, rows.index[size_t(iy)]);
        const uint32_t* row1 = Row(picture, std::min(rows.index[size_t(iy)] + 1, picture.height - 1));
        const uint32_t wy = rows.weight[size_t(iy)];
        auto sample = [&](int px) {
            const int ix = std::clamp(px - x, 0, diameter - 1);
            const int c0 = cols.index[size_t(ix)];
            const int c1 = std::min(c0 + 1, picture.width - 1);
            const uint32_t wx = cols.weight[size_t(ix)];
            // Camera pictures are opaque: the result keeps full alpha.
            return Lerp(Lerp(row0[c0], row0[c1], wx), Lerp(row1[c0], row1[c1], wx), wy) | 0xFF000000u;
        };
        // The row's run of pixels well inside the solid disc (a pixel short of its edge on each
        // side) is plain picture: copied without any per-pixel geometry.
        int runStart = right, runEnd = right;
        if (dy * dy < solid2) {
            const float half = std::sqrt(solid2 - dy * dy);
            runStart = std::max(left, int(std::ceil(cx - half)) + 1);
            runEnd = std::min(right, int(std::floor(cx + half)) - 1);
            if (runEnd <= runStart)
                runStart = runEnd = right;
        }
        for (int px = left; px < right; ++px) {
            if (px == runStart) {
                for (; px < runEnd; ++px)
                    out[px] = sample(px);
                if (px >= right)
                    break;
            }
            const float dx = px + 0.5f - cx;
            const float d2 = dx * dx + dy * dy;
            if (d2 <= solid2) {
                out[px] = sample(px);
                continue;
            }
            const float sdx = px + 0.5f - sx;
            const float s2 = sdx * sdx + sdy * sdy;
            if (d2 >= outer2 && s2 >= shadowOuter2)
                continue;
            uint32_t v = out[px];
            if (s2 < shadowOuter2) {
                const uint32_t a = Mul255(kShadowAlpha, Coverage(r, std::sqrt(s2)));
                v = ScaleWord(v, 255 - a) + (a << 24);
            }
            const float dist = std::sqrt(d2);
            const uint32_t disc = Coverage(r, dist);
            if (disc)
                v = Over(v, ScaleWord(sample(px), disc));
            const uint32_t outerCov = Coverage(r + halfRing, dist), innerCov = Coverage(r - halfRing, dist);
            if (outerCov > innerCov) {
                const uint32_t ring = outerCov - innerCov;
                v = Over(v, ring * 0x01010101u);
            }
            out[px] = v;
        }
    }
}

QRect WebcamPreviewRect(const QRect& area, double outputScale, int camSize, int camPos)
{
    const double scale = outputScale > 0 ? outputScale : 1.0;
    const int outW = std::max(16, int(area.width() * scale));
    const int outH = std::max(16, int(area.height() * scale));
    const QRect r = WebcamRect(outW, outH, camSize, camPos);
    const int left = area.left() + int(r.left() / scale) - 2;
    const int top = area.top() + int(r.top() / scale) - 2;
    const int side = int(r.width() / scale) + 6;
    return QRect(left, top, side, side);
}
