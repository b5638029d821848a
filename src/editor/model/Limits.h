#pragma once
// The budgets a document must fit in, so that no value of any field of a project file can crash
// the renderer or keep it busy for minutes. Files are treated as hostile: the project reader clamps
// every field to the ranges below and stops reading objects when a per-document budget is used up
// (the objects before stay, the file is reported as damaged); the renderer and flatten check the
// same bounds again where the work is sized, for documents built any other way.
//
// Per-field ranges. The editor's own controls stay well inside them (line widths up to 60, font
// sizes 6–128, blur strengths 4–40, lens zoom 1.5–6); the margin is for resizing, which scales
// widths and font sizes with the image.
#include "common/ImageFiles.h"
#include "editor/model/Obj.h"

#include <QString>
#include <QtGlobal>
#include <cstdint>

// Every coordinate (points, control point, freehand points) lies within ±kMaxCoordinate; NaN
// becomes 0. Far beyond the 8000 pixels a canvas may grow past the image.
constexpr float kMaxCoordinate = 1.0e6f;
// Line width: 0 … kMaxLineWidth (NaN: 0).
constexpr float kMaxLineWidth = 1000.0f;
// Font size (em, image pixels): kMinFontSize … kMaxFontSize (NaN: kMinFontSize).
constexpr float kMinFontSize = 1.0f;
constexpr float kMaxFontSize = 2000.0f;
// Opacity: 0 … 1 (NaN: 0).
// Blur and pixelate strength: kMinBlurStrength … kMaxBlurStrength. Strengths below 2 already draw
// as 2, so raising them changes nothing.
constexpr int32_t kMinBlurStrength = 2;
constexpr int32_t kMaxBlurStrength = 256;
// Lens magnification: kMinZoom … kMaxZoom (NaN: kMinZoom). A zoom up to 1 draws unmagnified.
constexpr float kMinZoom = 1.0f;
constexpr float kMaxZoom = 64.0f;
// Step numbers need no bound: their labels are short for every int32 (see stepLabel).

// Per-object budgets.
// Freehand points of one Pen. A hand-drawn stroke of several minutes stays far below.
constexpr uint32_t kMaxPenPoints = 100000;
// UTF-16 units of one text (Text, Callout); longer texts are cut at this length when read.
constexpr int32_t kMaxTextUnits = 1 << 16;
// UTF-16 units of a font name; longer names are cut.
constexpr int32_t kMaxFontNameUnits = 256;

// Per-document budgets, checked while a project is read.
// Objects in one document.
constexpr uint32_t kMaxObjects = 20000;
// Freehand points of all Pen objects together.
constexpr qint64 kMaxTotalPoints = 1000000;
// Text units of all objects together.
constexpr qint64 kMaxTotalTextUnits = qint64(1) << 20;
// Image pixels covered by Blur objects (pixelate and blur), all objects together: 64 Mpx, the work
// of about thirty boxes over a whole 1080p picture.
constexpr qint64 kMaxEffectPixels = qint64(1) << 26;

// Pixels of all Image-object pictures together; pictures past it are left out (the objects stay).
constexpr qint64 kMaxPicturePixels = qint64(1) << 26;

// The flattened picture may hold at most max(image pixels, kMaxGrownCanvasPixels) pixels, and
// never more than the decoders' limit: growing the canvas for objects past the edge costs at most
// 64 Mpx (256 MB), whatever the objects reach for.
constexpr qint64 kMaxGrownCanvasPixels = qint64(1) << 26;
static_assert(kMaxGrownCanvasPixels <= kMaxDecodePixels);

// The largest canvas flatten may produce for an image of this many pixels.
qint64 maxFlattenPixels(qint64 imagePixels);

// Clamps every numeric field of `o` into the ranges above and cuts the text, font name and point
// list to the per-object budgets. Idempotent; values inside the ranges are left bit for bit.
void clampToLimits(Obj& o);

// Running totals of the per-document budgets while objects are added one by one.
struct DocumentBudget {
    uint32_t objects = 0;
    qint64 points = 0;
    qint64 textUnits = 0;
    qint64 effectPixels = 0;
    // Counts `o` (already clamped) against the budgets for an image of imageWidth × imageHeight.
    // Empty when it fits, else the reason it does not (the totals are then unchanged).
    QString add(const Obj& o, int imageWidth, int imageHeight);
};
