/*
 * Brings single objects into range and weighs whole documents against the drawing budgets.
 * clampToLimits repairs one object in place, while DocumentBudget::add prices an object with the
 * helpers in the unnamed namespace and charges either every total or none. budgetOf replays add
 * over a list, and refusalToAdd carries on from those totals with the new objects, so both judge
 * by the same rules. Part of the price depends on the image size, so totals hold only for the
 * dimensions they were counted with.
 */
#include "editor/model/Limits.h"

#include "editor/model/Geometry.h"

#include <algorithm>
#include <cmath>

namespace {

// NaN becomes `nan`, everything else is clamped (infinities to the nearer bound).
float Clamp(float v, float lo, float hi, float nan)
{
    // Every comparison with NaN is false, so std::clamp would hand NaN straight back; it has to be
    // caught first.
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
    // The corners may come in either order, hence min and max. Rounding outward counts partly
    // covered pixels: x from 10.2 to 19.5 becomes 10 to 20, ten pixels.
    const double l = std::max(0.0, std::floor(double(std::min(o.x1, o.x2))));
    const double t = std::max(0.0, std::floor(double(std::min(o.y1, o.y2))));
    const double r = std::min(double(W), std::ceil(double(std::max(o.x1, o.x2))));
    const double b = std::min(double(H), std::ceil(double(std::max(o.y1, o.y2))));
    // A box beside the image gives a negative span here. Without this exit, one that misses it on
    // both axes would multiply two negatives into a positive cost.
    if (!(r > l) || !(b > t))
        return 0;
    // A blur works on the area grown by twice the strength on every side.
    const double grow = o.blurMode == 0 ? 0.0 : 4.0 * std::clamp(o.strength, kMinBlurStrength, kMaxBlurStrength);
    // A 100 × 50 box blurred at strength 12 grows by 48 each way and costs 148 × 98 = 14504. The
    // margin is not cut to the image again, so a box at the edge pays for it in full.
    return qint64(r - l + grow) * qint64(b - t + grow);
}

// Text fills, weighted as described for kMaxTextWork.
qint64 TextWork(const Obj& o)
{
    if (o.kind == Kind::Callout)
        return o.text.size();   // drawn in the normal pass only, never stroked
    if (o.kind != Kind::Text)
        return 0;
    const qint64 units = std::max<qint64>(1, o.text.size());   // an empty text lays out one blank
    const qint64 passes = castsShadow(o) ? 3 : 1;
    const bool halo = o.width > 0 && (o.strokeColor >> 24) != 0;
    // 100 units with a shadow and a halo cost 100 × 3 × 5 = 1500, so ten such texts fit in
    // kMaxTextWork (16384) and an eleventh does not.
    return units * passes * (halo ? kHaloWeight : 1);
}

// Pixels the object paints, weighted as described for kMaxPaintWork.
double PaintWork(const Obj& o, int W, int H)
{
    if (o.kind == Kind::Blur)
        return o.blurMode == 2 ? double(W) * H : 0.0;   // redact: one fill; effects count elsewhere
    if (o.kind == Kind::Spotlight)
        return double(W) * H;
    // The largest canvas: 8000 pixels past each edge of the image.
    const QRectF canvas(-8000, -8000, W + 16000.0, H + 16000.0);
    const QRectF p = paintBounds(o).intersected(canvas);
    if (!(p.width() > 0) || !(p.height() > 0))
        return 0;
    double work = (p.width() + 1) * (p.height() + 1);
    if (o.kind == Kind::Magnify || o.kind == Kind::Image)
        work *= kResampleWeight;
    return castsShadow(o) ? 3 * work : work;
}

double StrokeWork(const Obj& o)
{
    if (o.kind != Kind::Pen || o.points.empty())
        return 0;
    double length = 0;
    for (size_t i = 1; i < o.points.size(); ++i)
        length += std::hypot(double(o.points[i].x) - o.points[i - 1].x, double(o.points[i].y) - o.points[i - 1].y);
    // The added 1 keeps a single-point stroke from being free: at width 4 it costs 1 × (4 + 16) =
    // 20.
    return (length + 1) * (double(o.width) + kStrokeWorkPad);
}

} // namespace

qint64 maxFlattenPixels(qint64 imagePixels)
{
    // A small image may grow up to kMaxGrownCanvasPixels, a larger one gets no more than its own
    // pixel count, and kMaxImagePixels caps both.
    return std::min(std::max(imagePixels, kMaxGrownCanvasPixels), kMaxImagePixels);
}

bool clampToLimits(Obj& o)
{
    bool cut = false;
    for (float* v : {&o.x1, &o.y1, &o.x2, &o.y2, &o.cx, &o.cy})
        ClampCoordinate(*v);
    if (o.points.size() > kMaxPenPoints) {
        o.points.resize(kMaxPenPoints);
        cut = true;
    }
    for (ObjPoint& p : o.points) {
        ClampCoordinate(p.x);
        ClampCoordinate(p.y);
    }
    o.width = Clamp(o.width, 0.0f, kMaxLineWidth, 0.0f);
    o.opacity = Clamp(o.opacity, 0.0f, 1.0f, 0.0f);
    o.fontSize = Clamp(o.fontSize, kMinFontSize, kMaxFontSize, kMinFontSize);
    o.zoom = Clamp(o.zoom, kMinZoom, kMaxZoom, kMinZoom);
    // An integer has no NaN, so the plain clamp is enough here.
    o.strength = std::clamp(o.strength, kMinBlurStrength, kMaxBlurStrength);
    if (o.text.size() > kMaxTextUnits) {
        o.text.truncate(kMaxTextUnits);
        cut = true;
    }
    if (o.fontName.size() > kMaxFontNameUnits) {
        o.fontName.truncate(kMaxFontNameUnits);
        cut = true;
    }
    return cut;
}

QString DocumentBudget::pictureRoom(qint64 pixels) const
{
    if (picturePixels + pixels > maxPicturePixels)
        return QStringLiteral("pictures of more than %1 megapixels together")
            .arg(QString::number(double(maxPicturePixels) / double(1 << 20), 'g', 3));
    return {};
}

QString DocumentBudget::add(const Obj& o, int imageWidth, int imageHeight)
{
    // Uses >= because this object is not counted yet; the checks below compare sums that already
    // include it, so landing exactly on a budget still fits.
    if (objects >= kMaxObjects)
        return QStringLiteral("more than %1 objects").arg(kMaxObjects);
    if (o.text.size() > kMaxTextUnits)
        return QStringLiteral("a text of more than %1 characters").arg(kMaxTextUnits);
    if (o.points.size() > kMaxPenPoints)
        return QStringLiteral("a freehand stroke of more than %1 points").arg(kMaxPenPoints);
    // Counted per object: a picture shared by three objects is charged three times.
    const qint64 pic = o.image && !o.image->isEmpty() ? qint64(o.image->pixelCount()) : 0;
    if (QString why = pictureRoom(pic); !why.isEmpty())
        return why;
    const qint64 p = qint64(o.points.size());
    if (points + p > kMaxTotalPoints)
        return QStringLiteral("more than %1 freehand points").arg(kMaxTotalPoints);
    const qint64 t = TextWork(o);
    if (textWork + t > kMaxTextWork)
        return QStringLiteral("more text than can be drawn in time");
    const qint64 e = EffectPixels(o, imageWidth, imageHeight);
    // The cast comes before the product so that it cannot overflow int. A 1920 × 1080 image gives
    // 4147200 and falls back to kMaxEffectPixels (16777216); a 4000 × 3000 one gets 24000000.
    const qint64 effectBudget = std::max(kMaxEffectPixels, 2 * qint64(imageWidth) * imageHeight);
    if (effectPixels + e > effectBudget)
        return QStringLiteral("blur boxes over more than %1 pixels").arg(effectBudget);
    const double w = StrokeWork(o);
    if (strokeWork + w > kMaxStrokeWork)
        return QStringLiteral("freehand strokes too long to draw");
    const double a = PaintWork(o, imageWidth, imageHeight);
    if (paintWork + a > kMaxPaintWork)
        return QStringLiteral("objects that would take too long to draw");
    // Totals change only after the last check has passed. Any new budget must be tested above this
    // point, or a refused object would leave part of its cost behind.
    ++objects;
    picturePixels += pic;
    strokeWork += w;
    paintWork += a;
    points += p;
    textWork += t;
    effectPixels += e;
    return {};
}

// `over` is written only on a refusal, so the caller has to pass in an empty string to tell the
// two outcomes apart.
DocumentBudget budgetOf(const std::vector<Obj>& objects, int imageWidth, int imageHeight, QString* over, int skip)
{
    DocumentBudget budget;
    for (size_t i = 0; i < objects.size(); ++i) {
        if (int(i) == skip)
            continue;
        QString why = budget.add(objects[i], imageWidth, imageHeight);
        if (!why.isEmpty()) {
            if (over)
                *over = std::move(why);
            break;
        }
    }
    return budget;
}

QString refusalToAdd(const std::vector<Obj>& objects, const std::vector<Obj>& added, int imageWidth, int imageHeight)
{
    QString over;
    // If the existing objects are already past a budget, the loop below does not run and that
    // reason is returned, even when `added` is empty.
    DocumentBudget budget = budgetOf(objects, imageWidth, imageHeight, &over);
    for (size_t i = 0; i < added.size() && over.isEmpty(); ++i)
        over = budget.add(added[i], imageWidth, imageHeight);
    return over;
}
