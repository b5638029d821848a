/*
 * Applies picture effects and a text watermark to a document, reporting failure as a Status. The
 * pixel effects pass apply a function that builds a separate raster, which goes to replaceImage
 * only on success. addWatermark leaves the pixels alone and appends a text object, recording its
 * own undo step.
 */
#include "editor/effects/Effects.h"

#include "editor/imageops/ImageOps.h"
#include "editor/model/Geometry.h"
#include "editor/model/Limits.h"
#include "editor/render/Render.h"
#include "editor/undo/History.h"

namespace {

bool hasImage(const Document& e) { return e.image && !e.image->isEmpty(); }
Status noImage() { return Status::Fail(QStringLiteral("The document has no image.")); }

// The common ending of the pixel effects: `make` builds the new image from the document image,
// and nothing is recorded unless it exists.
template <class Make>
Status apply(Document& e, Make make)
{
    if (!hasImage(e))
        return noImage();
    Result<EffectImage> made = make(*e.image);
    if (!made)
        return Status::Fail(made.error);
    // dx and dy are where the old image starts in the new one: a border 5 pixels wide gives (5,
    // 5), rounded corners (0, 0).
    return replaceImage(e, std::move(made.value.image), made.value.dx, made.value.dy);
}

} // namespace

Status applyBorder(Document& e, int width, uint32_t colour)
{
    return apply(e, [&](const Raster& image) { return addBorder(image, width, colour); });
}

Status applyDropShadow(Document& e)
{
    // The size follows the shorter side: 1920 × 1080 gives 1080 / 40 = 27.
    return apply(e, [](const Raster& image) {
        return addDropShadow(image, defaultShadowSize(image.width(), image.height()));
    });
}

// Bits 0 to 3 of `sides` select top, right, bottom and left, so 5 cuts top and bottom.
Status applyEdges(Document& e, int sides, int pattern)
{
    return apply(e, [&](const Raster& image) { return cutEdges(image, sides, pattern); });
}

Status applyRoundCorners(Document& e)
{
    return apply(e, [](const Raster& image) {
        return roundCorners(image, defaultCornerRadius(image.width(), image.height()));
    });
}

Status applyBeautify(Document& e, const BeautifyOptions& options)
{
    return apply(e, [&](const Raster& image) { return beautify(image, options); });
}

Status applyCaption(Document& e, const QString& text)
{
    return apply(e, [&](const Raster& image) { return addCaption(image, text); });
}

Status addWatermark(Document& e, const Obj& textStyle, const QString& text)
{
    if (!hasImage(e))
        return noImage();
    // Empty text counts as success but adds neither an object nor an undo step.
    if (text.isEmpty())
        return Status::Ok();
    const int W = e.image->width(), H = e.image->height();
    const float f = watermarkFontSize(W, H);
    // Fields not overwritten below keep the caller's style; leftover points, image and blur cache
    // are dropped.
    Obj o = textStyle;
    o.kind = Kind::Text;
    o.text = text.left(kMaxTextUnits);
    o.textColor = 0xFFFFFFFF;
    o.strokeColor = 0xFF000000;
    o.width = 1.5f;
    o.opacity = 0.45f;
    o.shadow = false;
    o.fontSize = f;
    o.hasControl = false;
    o.points.clear();
    o.image.reset();
    o.blurCache.reset();
    o.x1 = 0;
    o.y1 = 0;
    o.x2 = 20 * f;
    o.y2 = 2 * f;
    // Must precede the move, which reads x2 and y2 to place the corner.
    fitTextBox(o);
    // Bottom-right corner 0.6 × the font size inside the image's.
    move(o, float(W) - 0.6f * f - o.x2, float(H) - 0.6f * f - o.y2);
    // A long text with its outline is costly to draw; the document's budgets decide (Limits.h).
    if (const QString why = refusalToAdd(e.objects, {o}, W, H); !why.isEmpty())
        return Status::Fail(QStringLiteral("The watermark can't be added: the document would then hold %1.").arg(why));

    // Comes after the last refusal, so a failed call records nothing, and before the first change
    // to the document.
    pushUndo(e);
    e.objects.push_back(std::move(o));
    // The new object is last in the list and replaces the previous selection.
    e.selection = {int32_t(e.objects.size() - 1)};
    return Status::Ok();
}
