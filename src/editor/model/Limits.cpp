#include "editor/model/Limits.h"

#include <algorithm>
#include <cmath>

namespace {

// NaN becomes `nan`, everything else is clamped (infinities to the nearer bound).
float Clamp(float v, float lo, float hi, float nan)
{
    if (std::isnan(v))
        return nan;
    return std::clamp(v, lo, hi);
}

void ClampCoordinate(float& v)
{
    v = Clamp(v, -kMaxCoordinate, kMaxCoordinate, 0.0f);
}

// Image pixels a pixelate or blur box works on: its box cut to the image.
qint64 EffectPixels(const Obj& o, int W, int H)
{
    if (o.kind != Kind::Blur || o.blurMode == 2)
        return 0;
    const double l = std::max(0.0, std::floor(double(std::min(o.x1, o.x2))));
    const double t = std::max(0.0, std::floor(double(std::min(o.y1, o.y2))));
    const double r = std::min(double(W), std::ceil(double(std::max(o.x1, o.x2))));
    const double b = std::min(double(H), std::ceil(double(std::max(o.y1, o.y2))));
    if (!(r > l) || !(b > t))
        return 0;
    return qint64(r - l) * qint64(b - t);
}

} // namespace

qint64 maxFlattenPixels(qint64 imagePixels)
{
    return std::min(std::max(imagePixels, kMaxGrownCanvasPixels), kMaxDecodePixels);
}

void clampToLimits(Obj& o)
{
    for (float* v : {&o.x1, &o.y1, &o.x2, &o.y2, &o.cx, &o.cy})
        ClampCoordinate(*v);
    if (o.points.size() > kMaxPenPoints)
        o.points.resize(kMaxPenPoints);
    for (ObjPoint& p : o.points) {
        ClampCoordinate(p.x);
        ClampCoordinate(p.y);
    }
    o.width = Clamp(o.width, 0.0f, kMaxLineWidth, 0.0f);
    o.opacity = Clamp(o.opacity, 0.0f, 1.0f, 0.0f);
    o.fontSize = Clamp(o.fontSize, kMinFontSize, kMaxFontSize, kMinFontSize);
    o.zoom = Clamp(o.zoom, kMinZoom, kMaxZoom, kMinZoom);
    o.strength = std::clamp(o.strength, kMinBlurStrength, kMaxBlurStrength);
    if (o.text.size() > kMaxTextUnits)
        o.text.truncate(kMaxTextUnits);
    if (o.fontName.size() > kMaxFontNameUnits)
        o.fontName.truncate(kMaxFontNameUnits);
}

QString DocumentBudget::add(const Obj& o, int imageWidth, int imageHeight)
{
    if (objects >= kMaxObjects)
        return QStringLiteral("more than %1 objects").arg(kMaxObjects);
    const qint64 p = qint64(o.points.size());
    if (points + p > kMaxTotalPoints)
        return QStringLiteral("more than %1 freehand points").arg(kMaxTotalPoints);
    const qint64 t = qint64(o.text.size()) + qint64(o.fontName.size());
    if (textUnits + t > kMaxTotalTextUnits)
        return QStringLiteral("more than %1 characters of text").arg(kMaxTotalTextUnits);
    const qint64 e = EffectPixels(o, imageWidth, imageHeight);
    if (effectPixels + e > kMaxEffectPixels)
        return QStringLiteral("blur boxes over more than %1 pixels").arg(kMaxEffectPixels);
    ++objects;
    points += p;
    textUnits += t;
    effectPixels += e;
    return {};
}
