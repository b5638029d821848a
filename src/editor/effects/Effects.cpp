#include "editor/effects/Effects.h"

#include "common/Fonts.h"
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
    for (int y = 0; y < int(H); ++y) {
        uint32_t* d = out.mutableRow(y);
        const int iy = y - w;
        if (iy < 0 || iy >= image.height()) {
            std::fill_n(d, W, colour);
            continue;
        }
        std::fill_n(d, w, colour);
        std::fill_n(d + w + image.width(), w, colour);
        const uint32_t* s = image.row(iy);
        for (int x = 0; x < image.width(); ++x)
            d[w + x] = compositeOver(s[x], colour);
    }
    return Result<EffectImage>::Ok({std::move(out), w, w});
}

// ---- Drop shadow --------------------------------------------------------------------------------

Result<EffectImage> addDropShadow(const Raster& image, int size)
{
    if (image.isEmpty())
        return Result<EffectImage>::Fail(noImage().error);
    const int s = std::clamp(size, 0, kMaxShadowSize);
    const auto [h, o] = shadowGeometry(s);
    const int W = image.width(), H = image.height();
    const int64_t NW = int64_t(W) + s + h + o, NH = int64_t(H) + s + h + o;
    if (Status st = checkOutputSize(NW, NH); !st)
        return Result<EffectImage>::Fail(st.error);

    // The shadow is black, so its layer is an alpha plane alone: blurring the colour channels of
    // black would leave them 0.
    std::vector<uint8_t> alpha;
    try {
        alpha.assign(size_t(NW) * size_t(NH), 0);
    } catch (const std::bad_alloc&) {
        return Result<EffectImage>::Fail(outOfMemory().error);
    }
    uint8_t shade[256];
    for (int a = 0; a < 256; ++a)
        shade[a] = uint8_t(double(a) * 0.55);
    for (int y = 0; y < H; ++y) {
        const uint32_t* src = image.row(y);
        uint8_t* d = alpha.data() + size_t(y + h + o) * size_t(NW) + size_t(h + o);
        for (int x = 0; x < W; ++x)
            d[x] = shade[src[x] >> 24];
    }
    boxBlurThreePasses(alpha.data(), int(NW), int(NH), 1, s < 4 ? 1 : s / 2);

    Raster out(static_cast<int>(NW), static_cast<int>(NH));
    if (out.isEmpty())
        return Result<EffectImage>::Fail(outOfMemory().error);
    for (int y = 0; y < int(NH); ++y) {
        const uint8_t* a = alpha.data() + size_t(y) * size_t(NW);
        uint32_t* d = out.mutableRow(y);
        const int iy = y - h;
        if (iy < 0 || iy >= H) {
            for (int x = 0; x < int(NW); ++x)
                d[x] = uint32_t(a[x]) << 24;
            continue;
        }
        for (int x = 0; x < h; ++x)
            d[x] = uint32_t(a[x]) << 24;
        const uint32_t* src = image.row(iy);
        for (int x = 0; x < W; ++x)
            d[h + x] = compositeOver(src[x], uint32_t(a[h + x]) << 24);
        for (int x = h + W; x < int(NW); ++x)
            d[x] = uint32_t(a[x]) << 24;
    }
    return Result<EffectImage>::Ok({std::move(out), h, h});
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

// ---- Rounded corners ----------------------------------------------------------------------------

namespace {

void roundCornersInPlace(Raster& img, int radius)
{
    const int W = img.width(), H = img.height();
    const int r = std::min(radius, shortSide(W, H) / 2);
    if (r < 1)
        return;
    for (int i = 0; i < r; ++i) {
        uint32_t* top = img.mutableRow(i);
        uint32_t* bottom = img.mutableRow(H - 1 - i);
        for (int j = 0; j < r; ++j) {
            const double dx = r - j - 0.5, dy = r - i - 0.5;
            const double f = 0.5 - (std::sqrt(dx * dx + dy * dy) - r);
            if (f >= 1)
                continue;
            const double c = std::clamp(f, 0.0, 1.0);
            top[j] = scaleAlpha(top[j], c);
            top[W - 1 - j] = scaleAlpha(top[W - 1 - j], c);
            bottom[j] = scaleAlpha(bottom[j], c);
            bottom[W - 1 - j] = scaleAlpha(bottom[W - 1 - j], c);
        }
    }
}

} // namespace

Result<EffectImage> roundCorners(const Raster& image, int radius)
{
    if (image.isEmpty())
        return Result<EffectImage>::Fail(noImage().error);
    Raster out = detachedCopy(image);
    if (out.isEmpty())
        return Result<EffectImage>::Fail(outOfMemory().error);
    roundCornersInPlace(out, radius);
    return Result<EffectImage>::Ok({std::move(out), 0, 0});
}

// ---- Beautify -----------------------------------------------------------------------------------

Result<EffectImage> beautify(const Raster& image, const BeautifyOptions& options)
{
    if (image.isEmpty())
        return Result<EffectImage>::Fail(noImage().error);
    if (options.background < 0 || options.background >= int(kBeautifyBackgrounds.size()))
        return Result<EffectImage>::Fail(QStringLiteral("Unknown background %1.").arg(options.background));
    const int p = std::clamp(options.padding, 0, kMaxBeautifyPadding);
    const int radius = std::clamp(options.radius, 0, kMaxBeautifyRadius);
    const int W = image.width(), H = image.height();

    // The shadowed picture's size is known before anything is built, so the whole output is
    // checked first.
    int shadowSize = 0, dx = 0, dy = 0;
    int64_t Ws = W, Hs = H;
    if (options.shadow) {
        shadowSize = beautifyShadowSize(W, H);
        const int s = std::clamp(shadowSize, 0, kMaxShadowSize);
        const ShadowGeometry g = shadowGeometry(s);
        Ws = int64_t(W) + s + g.h + g.o;
        Hs = int64_t(H) + s + g.h + g.o;
        dx = dy = g.h;
    }
    const int64_t OW = int64_t(W) + p + std::max<int64_t>(p, Ws - dx - W + 4);
    const int64_t OH = int64_t(H) + p + std::max<int64_t>(p, Hs - dy - H + 4);
    if (Status st = checkOutputSize(OW, OH); !st)
        return Result<EffectImage>::Fail(st.error);

    Raster picture = image;
    if (radius >= 1) {
        picture = detachedCopy(image);
        if (picture.isEmpty())
            return Result<EffectImage>::Fail(outOfMemory().error);
        roundCornersInPlace(picture, radius);
    }
    if (options.shadow) {
        auto shadowed = addDropShadow(picture, shadowSize);
        if (!shadowed)
            return shadowed;
        picture = std::move(shadowed.value.image);
    }

    Raster out(static_cast<int>(OW), static_cast<int>(OH));
    if (out.isEmpty())
        return Result<EffectImage>::Fail(outOfMemory().error);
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
    // The picture's own opaque pixels cover the gradient, so it is computed only where it shows.
    // With a padding below the shadow's offset the picture starts left of and above the output;
    // that part of its shadow is cut off.
    const int px = p - dx, py = p - dy;
    const int from = std::max(0, px), to = int(std::min<int64_t>(OW, int64_t(px) + picture.width()));
    for (int y = 0; y < int(OH); ++y) {
        uint32_t* d = out.mutableRow(y);
        const double ty = double(y) / sy;
        const int iy = y - py;
        if (iy < 0 || iy >= picture.height()) {
            for (int x = 0; x < int(OW); ++x)
                d[x] = gradient(x, ty);
            continue;
        }
        for (int x = 0; x < from; ++x)
            d[x] = gradient(x, ty);
        const uint32_t* s = picture.row(iy);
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
