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
#include <vector>

// Every coordinate (points, control point, freehand points) lies within ±kMaxCoordinate; NaN
// becomes 0. Past the largest picture (30 000 pixels a side) and the 8000 pixels a canvas may grow
// beyond it. The rasteriser walks a stroke over its whole length, inside the canvas or not, once
// per band of the canvas: a line a million pixels long takes seconds to draw on a tall canvas.
constexpr float kMaxCoordinate = 65536.0f;
// Line width: 0 … kMaxLineWidth (NaN: 0).
constexpr float kMaxLineWidth = 1000.0f;
// Font size (em, image pixels): kMinFontSize … kMaxFontSize (NaN: kMinFontSize).
constexpr float kMinFontSize = 1.0f;
constexpr float kMaxFontSize = 2000.0f;
// Opacity: 0 … 1 (NaN: 0).
// Blur and pixelate strength: kMinBlurStrength … kMaxBlurStrength. Strengths below 2 already draw
// as 2, so raising them changes nothing.
constexpr int32_t kMinBlurStrength = 2;
constexpr int32_t kMaxBlurStrength = 64;
// Lens magnification: kMinZoom … kMaxZoom (NaN: kMinZoom). A zoom up to 1 draws unmagnified.
constexpr float kMinZoom = 1.0f;
constexpr float kMaxZoom = 64.0f;
// Step numbers need no bound: their labels are short for every int32 (see stepLabel).

// Per-object budgets.
// Freehand points of one Pen. A hand-drawn stroke of several minutes stays far below.
constexpr uint32_t kMaxPenPoints = 100000;
// UTF-16 units of one text (Text, Callout); longer texts are cut at this length when read. A page
// of prose fits; laying out and filling text is the costliest drawing there is.
constexpr int32_t kMaxTextUnits = 8192;
// UTF-16 units of a font name; longer names are cut.
constexpr int32_t kMaxFontNameUnits = 256;

// Per-document budgets, checked while a project is read and by every editing command that adds
// to a document (duplicate, paste, insert, typing), so the editor never makes a document its own
// reader would cut short.
// Objects in one document.
constexpr uint32_t kMaxObjects = 20000;
// Freehand points of all Pen objects together.
constexpr qint64 kMaxTotalPoints = 1000000;
// Freehand strokes: the sum over Pen objects of polyline length × (width + kStrokeWorkPad), in
// pixels². Drawing a stroke costs about that (a wide stroke whose points jump across the picture
// is the slow case); hours of hand drawing on a 4K picture stay below it.
constexpr double kMaxStrokeWork = 16.0e6;
constexpr double kStrokeWorkPad = 16.0;
// Text drawn, all objects together: the units of each text times the passes that fill it (a Text
// object with a shadow fills its text three times) times kHaloWeight when its outline halo is
// stroked too. Filling glyph outlines and stroking halos are the slowest drawing there is (about
// a fifth of a millisecond per character filled).
constexpr qint64 kMaxTextWork = qint64(1) << 14;
constexpr qint64 kHaloWeight = 5;
// Pixels that pixelate and blur boxes process, all objects together: the box cut to the image
// (a blur also reads 2 × strength around it). At most max(kMaxEffectPixels, 2 × image pixels):
// eight boxes over a whole 1080p picture, or two over any picture.
constexpr qint64 kMaxEffectPixels = qint64(1) << 24;
// Pixels painted, all objects together: the area of each object's paint bounds (cut to the largest
// canvas), times its passes (three with a shadow) and a weight for resampled pictures (lenses and
// image objects cost kResampleWeight fills); a spotlight paints the whole image. 2^29 is about
// two hundred and fifty fills of a whole 1080p picture.
constexpr double kMaxPaintWork = double(qint64(1) << 29);
constexpr double kResampleWeight = 8;

// Pixels of all Image-object pictures together (64 megapixels). The reader leaves pictures past it
// out (the objects stay, the file reads as damaged).
constexpr qint64 kMaxPicturePixels = qint64(1) << 26;

// The flattened picture may hold at most max(image pixels, kMaxGrownCanvasPixels) pixels, and
// never more than the decoders' limit: growing the canvas for objects past the edge costs at most
// 64 Mpx (256 MB), whatever the objects reach for.
constexpr qint64 kMaxGrownCanvasPixels = qint64(1) << 26;
static_assert(kMaxGrownCanvasPixels <= kMaxImagePixels);

// The largest canvas flatten may produce for an image of this many pixels.
qint64 maxFlattenPixels(qint64 imagePixels);

// Clamps every numeric field of `o` into the ranges above and cuts the text, font name and point
// list to the per-object budgets. Idempotent; values inside the ranges are left bit for bit.
// Returns true when something was cut (text, font name or points): content was lost, not just
// brought into range.
bool clampToLimits(Obj& o);

// Running totals of the per-document budgets while objects are added one by one.
struct DocumentBudget {
    uint32_t objects = 0;
    qint64 points = 0;
    qint64 textWork = 0;
    qint64 effectPixels = 0;
    qint64 picturePixels = 0;
    double strokeWork = 0;
    double paintWork = 0;
    // The pictures' budget (kMaxPicturePixels; smaller only where a reader is told so).
    qint64 maxPicturePixels = kMaxPicturePixels;
    // Counts `o` against the budgets for an image of imageWidth × imageHeight. Empty when it
    // fits, else the reason it does not, worded to follow "the document holds" (the totals are
    // then unchanged). An object longer than a per-object budget (text, points) does not fit.
    QString add(const Obj& o, int imageWidth, int imageHeight);
    // Empty when one more picture of `pixels` fits, else the reason.
    QString pictureRoom(qint64 pixels) const;
};

// The totals of `objects` in order, leaving out the one at index `skip` (-1: none). `over` gets
// the first refusal when the objects are already past a budget (then the rest are not counted).
DocumentBudget budgetOf(const std::vector<Obj>& objects, int imageWidth, int imageHeight, QString* over,
                        int skip = -1);
// Why a document of `objects` with `added` after them would not be read back whole (a reason of
// DocumentBudget::add), or empty when it would. The editing commands ask this before changing
// anything.
QString refusalToAdd(const std::vector<Obj>& objects, const std::vector<Obj>& added, int imageWidth,
                     int imageHeight);
