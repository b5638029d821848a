#include "editor/effects/Effects.h"

#include "common/Fonts.h"
#include "common/LargeBuffer.h"
#include "common/base/Limits.h"
#include "editor/imageops/EdgePattern.h"
#include "editor/imageops/ImageOps.h"
#include "editor/render/BlurEffects.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

inline int shortSide(int w, int h) { return std::min(w, h); }

// Every effect checks the size it is about to allocate against the largest picture first, so a
// huge parameter gives a message instead of gigabytes of memory.
Status checkOutputSize(int64_t w, int64_t h)
{
    if (w < 1 || h < 1)
        return Status::Fail(QStringLiteral("The image is empty."));
    if (w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels)
        return Status::Fail(QStringLiteral("The result would be %1 × %2 pixels, larger than the largest "
                                           "picture (%3 pixels a side, %4 million pixels).")
                                .arg(w).arg(h).arg(kMaxImageSide).arg(kMaxImagePixels / 1000000));
    return Status::Ok();
}

Status noImage() { return Status::Fail(QStringLiteral("There is no image to decorate.")); }
Status outOfMemory() { return Status::Fail(QStringLiteral("There is not enough memory for the effect.")); }

// The drop shadow's geometry for a size s (already limited): the image sits at (h, h) and the
// shadow at (h + o, h + o); the picture grows by s + h + o on each axis.
struct ShadowGeometry {
    int h, o;
};
ShadowGeometry shadowGeometry(int s)
{
    if (s <= 5)
        return {2, 2};
    return {s / 2, s < 9 ? 2 : s / 3};
}

// A private, changeable copy of `image` (the original stays shared and untouched).
Raster detachedCopy(const Raster& image)
{
    Raster copy = Raster::fromPixels(image.pixels(), image.width(), image.height(), image.width() * 4);
    return copy;
}

// Multiplies the alpha byte of `p` by f in [0, 1], truncated; the colour is kept.
inline uint32_t scaleAlpha(uint32_t p, double f)
{
    const uint32_t a = uint32_t(double(p >> 24) * f);
    return (p & 0x00FFFFFFu) | a << 24;
}

} // namespace

// ---- Defaults -----------------------------------------------------------------------------------

int defaultShadowSize(int width, int height)
{
    const int m = shortSide(width, height);
    return m < 360 ? 8 : m / 40;
}

int defaultCornerRadius(int width, int height)
{
    const int m = shortSide(width, height);
    return m < 270 ? 8 : m / 30;
}

int defaultBeautifyPadding(int width, int height)
{
    const int m = shortSide(width, height);
    return m < 330 ? 32 : m / 10;
}

int beautifyShadowSize(int width, int height)
{
    const int m = shortSide(width, height);
    return m < 325 ? 12 : m / 25;
}

int captionBarHeight(int width)
{
    if (width < 1116)
        return 30;
    return width < 2160 ? width / 36 : 60;
}

QString defaultCaptionText(const QString& captureTitle, const QDateTime& localTime)
{
    const QDate d = localTime.date();
    const QTime t = localTime.time();
    const QString when = QString::asprintf("%04d-%02d-%02d %02d:%02d", d.year(), d.month(), d.day(),
                                           t.hour(), t.minute());
    return captureTitle.isEmpty() ? when : captureTitle + QStringLiteral("  \u2022  ") + when;
}

float watermarkFontSize(int width, int height)
{
    return std::max(float(shortSide(width, height)) * 0.0625f, 18.0f);
}

// ---- Border -------------------------------------------------------------------------------------

Result<EffectImage> addBorder(const Raster& image, int width, uint32_t colour)
{
    if (image.isEmpty())
        return Result<EffectImage>::Fail(noImage().error);
    const int w = std::clamp(width, kMinBorderWidth, kMaxBorderWidth);
    const int64_t W = int64_t(image.width()) + 2 * w, H = int64_t(image.height()) + 2 * w;
    if (Status s = checkOutputSize(W, H); !s)
        return Result<EffectImage>::Fail(s.error);
    Raster out(static_cast<int>(W), static_cast<int>(H));
    if (out.isEmpty())
        return Result<EffectImage>::Fail(outOfMemory().error);
    const int iw = image.width();
    for (int y = 0; y < int(H); ++y) {
        uint32_t* d = out.mutableRow(y);
        const int iy = y - w;
        if (iy < 0 || iy >= image.height()) {
            std::fill_n(d, W, colour);
            continue;
        }
        std::fill_n(d, w, colour);
        std::fill_n(d + w + iw, w, colour);
        const uint32_t* s = image.row(iy);
        for (int x = 0; x < iw; ++x) {
            const uint32_t v = s[x];
            d[w + x] = (v >> 24) == 255 ? v : compositeOver(v, colour);
        }
    }
    return Result<EffectImage>::Ok({std::move(out), w, w});
}

// ---- Edges --------------------------------------------------------------------------------------

Result<EffectImage> cutEdges(const Raster& image, int sides, int pattern)
{
    if (image.isEmpty())
        return Result<EffectImage>::Fail(noImage().error);
    if (pattern < EdgeKind::Torn || pattern > EdgeKind::Sawtooth)
        return Result<EffectImage>::Fail(QStringLiteral("Unknown edge pattern %1.").arg(pattern));
    Raster out = detachedCopy(image);
    if (out.isEmpty())
        return Result<EffectImage>::Fail(outOfMemory().error);
    const int W = out.width(), H = out.height();
    const double e = std::max(0.02 * shortSide(W, H), 6.0);
    uint32_t* px = out.mutablePixels();

    // Sides in the order top, right, bottom, left; index i is also the torn pattern's seed offset.
    for (int i = 0; i < 4; ++i) {
        if (!(sides & (1 << i)))
            continue;
        const bool horizontal = i == 0 || i == 2;
        const int length = horizontal ? W : H;
        const int across = horizontal ? H : W;
        TornPattern torn(777u + 31u * uint32_t(i));
        for (int j = 0; j < length; ++j) {
            double p = 0;
            switch (pattern) {
            case EdgeKind::Torn: p = torn.next(); break;
            case EdgeKind::Wave: p = wavePattern(j); break;
            default: p = sawtoothPattern(j); break;
            }
            const double l = std::max(e + 0.8 * e * p, 1.0);
            const int last = std::min(int(std::ceil(l)), across - 1);
            for (int k = 0; k <= last; ++k) {
                int x = 0, y = 0;
                switch (i) {
                case 0: x = j; y = k; break;
                case 1: x = W - 1 - k; y = j; break;
                case 2: x = j; y = H - 1 - k; break;
                default: x = k; y = j; break;
                }
                uint32_t& q = px[size_t(y) * size_t(W) + size_t(x)];
                if (k + 1 <= l)
                    q &= 0x00FFFFFFu;
                else
                    q = scaleAlpha(q, std::clamp(k + 1 - l, 0.0, 1.0));
            }
        }
    }
    return Result<EffectImage>::Ok({std::move(out), 0, 0});
}

// ---- Drop shadow, rounded corners and Beautify --------------------------------------------------

namespace {

// Alpha factors of the rounded corners: entry (i, j) for row i and column j counted from the
// corner, 1 where the pixel is left alone. The four corners are mirror images.
struct Corners {
    int r = 0;
    std::vector<double> factor;   // r × r

    Corners(int radius, int w, int h) : r(std::max(0, std::min(radius, shortSide(w, h) / 2)))
    {
        factor.resize(size_t(r) * size_t(r));
        for (int i = 0; i < r; ++i)
            for (int j = 0; j < r; ++j) {
                const double dx = r - j - 0.5, dy = r - i - 0.5;
                const double f = 0.5 - (std::sqrt(dx * dx + dy * dy) - r);
                factor[size_t(i) * size_t(r) + size_t(j)] = f < 1 ? std::clamp(f, 0.0, 1.0) : 1.0;
            }
    }
    // The corner row (counted from the nearer edge) of image row y, or -1 outside the corners.
    int cornerRow(int y, int h) const
    {
        if (y < r)
            return y;
        return y >= h - r ? h - 1 - y : -1;
    }
    // Applies the corners to row y (w pixels) in place.
    void applyToRow(uint32_t* row, int y, int w, int h) const
    {
        const int i = cornerRow(y, h);
        if (i < 0)
            return;
        const double* f = factor.data() + size_t(i) * size_t(r);
        for (int j = 0; j < r; ++j) {
            if (f[j] >= 1)
                continue;
            row[j] = scaleAlpha(row[j], f[j]);
            row[w - 1 - j] = scaleAlpha(row[w - 1 - j], f[j]);
        }
    }
};

// The picture a drop shadow makes of an image, one row at a time, without building it whole: the
// image (corners rounded) at (h, h) over its blurred black shadow. The shadow is an alpha plane
// alone: blurring the colour channels of black would leave them 0.
class ShadowedPicture {
public:
    int width = 0, height = 0;
    int h = 0;   // the image's position in the picture

    // The picture's size for a shadow of `size` (limited to 0 … kMaxShadowSize), checked against
    // the largest picture; nothing is allocated yet.
    Status plan(const Raster& image, int size, const Corners& corners)
    {
        image_ = &image;
        corners_ = &corners;
        s_ = std::clamp(size, 0, kMaxShadowSize);
        g_ = shadowGeometry(s_);
        h = g_.h;
        const int64_t w64 = int64_t(image.width()) + s_ + g_.h + g_.o;
        const int64_t h64 = int64_t(image.height()) + s_ + g_.h + g_.o;
        if (Status st = checkOutputSize(w64, h64); !st)
            return st;
        width = int(w64);
        height = int(h64);
        return Status::Ok();
    }

    // The blurred shadow, after plan.
    Status build()
    {
        const int W = image_->width(), H = image_->height();
        alpha_ = LargeBuffer(size_t(width) * size_t(height));
        row_.resize(size_t(W));
        if (!alpha_.data())
            return outOfMemory();
        uint8_t shade[256];
        for (int a = 0; a < 256; ++a)
            shade[a] = uint8_t(double(a) * 0.55);
        const int at = g_.h + g_.o;
        for (int y = 0; y < H; ++y) {
            const uint32_t* src = imageRow(y);
            uint8_t* d = alpha_.data() + size_t(y + at) * size_t(width) + size_t(at);
            for (int x = 0; x < W; ++x)
                d[x] = shade[src[x] >> 24];
        }
        if (!boxBlurThreePasses(alpha_.data(), width, height, 1, s_ < 4 ? 1 : s_ / 2))
            return outOfMemory();
        return Status::Ok();
    }

    // Row y of the picture into `dst` (width pixels).
    void row(int y, uint32_t* dst)
    {
        const uint8_t* a = alpha_.data() + size_t(y) * size_t(width);
        const int W = image_->width(), iy = y - h;
        if (iy < 0 || iy >= image_->height()) {
            for (int x = 0; x < width; ++x)
                dst[x] = uint32_t(a[x]) << 24;
            return;
        }
        for (int x = 0; x < h; ++x)
            dst[x] = uint32_t(a[x]) << 24;
        const uint32_t* src = imageRow(iy);
        for (int x = 0; x < W; ++x) {
            const uint32_t v = src[x];
            dst[h + x] = (v >> 24) == 255 ? v : compositeOver(v, uint32_t(a[h + x]) << 24);
        }
        for (int x = h + W; x < width; ++x)
            dst[x] = uint32_t(a[x]) << 24;
    }

private:
    // Image row y with the corners applied (a copy only in the corner rows).
    const uint32_t* imageRow(int y)
    {
        const uint32_t* src = image_->row(y);
        if (corners_->cornerRow(y, image_->height()) < 0)
            return src;
        std::copy_n(src, image_->width(), row_.data());
        corners_->applyToRow(row_.data(), y, image_->width(), image_->height());
        return row_.data();
    }

    const Raster* image_ = nullptr;
    const Corners* corners_ = nullptr;
    int s_ = 0;
    ShadowGeometry g_{};
    LargeBuffer alpha_;
    std::vector<uint32_t> row_;
};

} // namespace

Result<EffectImage> addDropShadow(const Raster& image, int size)
{
    if (image.isEmpty())
        return Result<EffectImage>::Fail(noImage().error);
    const Corners none(0, image.width(), image.height());
    ShadowedPicture picture;
    if (Status st = picture.plan(image, size, none); !st)
        return Result<EffectImage>::Fail(st.error);
    if (Status st = picture.build(); !st)
        return Result<EffectImage>::Fail(st.error);
    Raster out(picture.width, picture.height);
    if (out.isEmpty())
        return Result<EffectImage>::Fail(outOfMemory().error);
    for (int y = 0; y < picture.height; ++y)
        picture.row(y, out.mutableRow(y));
    return Result<EffectImage>::Ok({std::move(out), picture.h, picture.h});
}

Result<EffectImage> roundCorners(const Raster& image, int radius)
{
    if (image.isEmpty())
        return Result<EffectImage>::Fail(noImage().error);
    Raster out = detachedCopy(image);
    if (out.isEmpty())
        return Result<EffectImage>::Fail(outOfMemory().error);
    const Corners corners(radius, out.width(), out.height());
    for (int i = 0; i < corners.r; ++i) {
        corners.applyToRow(out.mutableRow(i), i, out.width(), out.height());
        corners.applyToRow(out.mutableRow(out.height() - 1 - i), out.height() - 1 - i, out.width(), out.height());
    }
    return Result<EffectImage>::Ok({std::move(out), 0, 0});
}

Result<EffectImage> beautify(const Raster& image, const BeautifyOptions& options)
{
    if (image.isEmpty())
        return Result<EffectImage>::Fail(noImage().error);
    if (options.background < 0 || options.background >= int(kBeautifyBackgrounds.size()))
        return Result<EffectImage>::Fail(QStringLiteral("Unknown background %1.").arg(options.background));
    const int p = std::clamp(options.padding, 0, kMaxBeautifyPadding);
    const int W = image.width(), H = image.height();
    const Corners corners(std::clamp(options.radius, 0, kMaxBeautifyRadius), W, H);

    // The picture: the image with its corners rounded, and its drop shadow when asked for. It is
    // produced row by row into `line` as the output is filled, never as a whole.
    ShadowedPicture shadowed;
    int Ws = W, Hs = H, dx = 0, dy = 0;
    if (options.shadow) {
        if (Status st = shadowed.plan(image, beautifyShadowSize(W, H), corners); !st)
            return Result<EffectImage>::Fail(st.error);
        Ws = shadowed.width;
        Hs = shadowed.height;
        dx = dy = shadowed.h;
    }
    const int64_t OW = int64_t(W) + p + std::max<int64_t>(p, int64_t(Ws) - dx - W + 4);
    const int64_t OH = int64_t(H) + p + std::max<int64_t>(p, int64_t(Hs) - dy - H + 4);
    if (Status st = checkOutputSize(OW, OH); !st)
        return Result<EffectImage>::Fail(st.error);
    if (options.shadow) {
        if (Status st = shadowed.build(); !st)
            return Result<EffectImage>::Fail(st.error);
    }
    Raster out(static_cast<int>(OW), static_cast<int>(OH));
    if (out.isEmpty())
        return Result<EffectImage>::Fail(outOfMemory().error);
    std::vector<uint32_t> line(static_cast<size_t>(Ws));

    const GradientBackground& bg = kBeautifyBackgrounds[size_t(options.background)];
    const double sx = OW > 1 ? double(OW - 1) : 1.0, sy = OH > 1 ? double(OH - 1) : 1.0;
    std::vector<double> tx(static_cast<size_t>(OW));
    for (int x = 0; x < int(OW); ++x)
        tx[size_t(x)] = double(x) / sx;
    const double s0[3] = {double(bg.start >> 16 & 0xFF), double(bg.start >> 8 & 0xFF), double(bg.start & 0xFF)};
    const double s1[3] = {double(bg.end >> 16 & 0xFF), double(bg.end >> 8 & 0xFF), double(bg.end & 0xFF)};
    auto gradient = [&](int x, double ty) {
        const double t = (tx[size_t(x)] + ty) / 2;
        const uint32_t r = uint32_t(s0[0] * (1 - t) + s1[0] * t);
        const uint32_t g = uint32_t(s0[1] * (1 - t) + s1[1] * t);
        const uint32_t b = uint32_t(s0[2] * (1 - t) + s1[2] * t);
        return 0xFF000000u | r << 16 | g << 8 | b;
    };
    // The picture's opaque pixels cover the gradient, so it is computed only where it shows. With
    // a padding below the shadow's offset the picture starts left of and above the output; that
    // part of its shadow is cut off.
    const int px = p - dx, py = p - dy;
    const int from = std::max(0, px), to = int(std::min<int64_t>(OW, int64_t(px) + Ws));
    for (int y = 0; y < int(OH); ++y) {
        uint32_t* d = out.mutableRow(y);
        const double ty = double(y) / sy;
        const int iy = y - py;
        if (iy < 0 || iy >= Hs) {
            for (int x = 0; x < int(OW); ++x)
                d[x] = gradient(x, ty);
            continue;
        }
        const uint32_t* s;
        if (options.shadow) {
            shadowed.row(iy, line.data());
            s = line.data();
        } else if (corners.cornerRow(iy, H) >= 0) {
            std::copy_n(image.row(iy), W, line.data());
            corners.applyToRow(line.data(), iy, W, H);
            s = line.data();
        } else {
            s = image.row(iy);
        }
        for (int x = 0; x < from; ++x)
            d[x] = gradient(x, ty);
        for (int x = from; x < to; ++x) {
            const uint32_t v = s[x - px];
            d[x] = (v >> 24) == 255 ? v : compositeOver(v, gradient(x, ty));
        }
        for (int x = to; x < int(OW); ++x)
            d[x] = gradient(x, ty);
    }
    return Result<EffectImage>::Ok({std::move(out), p, p});
}

// ---- Caption ------------------------------------------------------------------------------------

namespace {
constexpr uint32_t kCaptionBar = 0xFF26262A;
constexpr uint32_t kCaptionText = 0xFFEBEBEB;
// A caption is one line across the picture; longer texts could never show and only cost layout.
constexpr int kMaxCaptionUnits = 4096;
}

Result<EffectImage> addCaption(const Raster& image, const QString& text)
{
    if (image.isEmpty())
        return Result<EffectImage>::Fail(noImage().error);
    const int W = image.width(), H = image.height();
    const int h = captionBarHeight(W);
    if (Status st = checkOutputSize(W, int64_t(H) + h); !st)
        return Result<EffectImage>::Fail(st.error);
    Raster out(W, H + h);
    if (out.isEmpty())
        return Result<EffectImage>::Fail(outOfMemory().error);
    std::memcpy(out.mutablePixels(), image.pixels(), image.pixelCount() * 4);

    // The bar is opaque, so drawing on a premultiplied copy and taking its pixels back as they are
    // gives the same straight-alpha values.
    QImage bar(W, h, QImage::Format_ARGB32_Premultiplied);
    if (bar.isNull())
        return Result<EffectImage>::Fail(outOfMemory().error);
    bar.fill(kCaptionBar);
    QString line = text.left(kMaxCaptionUnits);
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QRectF box(0.4 * h, 0, W - 0.8 * h, h);
    if (!line.isEmpty() && box.width() > 0) {
        QFont font(UiFontFamilyName());
        font.setWeight(QFont::Normal);
        font.setHintingPreference(QFont::PreferFullHinting);
        // Point size from the bar's resolution, so the em is exactly 0.42 × h pixels.
        font.setPointSizeF(0.42 * h * 72.0 / bar.logicalDpiY());
        QPainter painter(&bar);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(kCaptionText));
        const QString shown = QFontMetricsF(font, &bar).elidedText(line, Qt::ElideRight, box.width());
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    for (int y = 0; y < h; ++y)
        std::memcpy(out.mutableRow(H + y), bar.constScanLine(y), size_t(W) * 4);
    return Result<EffectImage>::Ok({std::move(out), 0, 0});
}
