#pragma once
// Operations that change the document's pixels or its size: rotate and flip, crop, auto trim,
// cut out, resize, canvas size and colour, erasing, the colour filters, flood fill and
// similar-colour selection.
//
// Every document operation checks its parameters and builds its new image first; only then does
// it record the previous state for undo and install the result, so a refused operation leaves the
// image, the objects and both undo stacks exactly as they were. The old image is never changed:
// it stays shared by the undo record.
#include "common/Raster.h"
#include "common/Status.h"
#include "common/base/Limits.h"
#include "editor/model/Document.h"

#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <cstdint>
#include <vector>

// RotateDoc operations, in menu order.
struct Rotation {
    static constexpr int Left = 0;          // 90° counter-clockwise
    static constexpr int Right = 1;         // 90° clockwise
    static constexpr int Half = 2;          // 180°
    static constexpr int FlipHorizontal = 3;
    static constexpr int FlipVertical = 4;
};
constexpr int kRotationCount = 5;

// Colour filters, in menu order.
struct Filter {
    static constexpr int Grayscale = 0;
    static constexpr int Sepia = 1;
    static constexpr int Invert = 2;
    static constexpr int Brighten = 3;
    static constexpr int Darken = 4;
    static constexpr int MoreContrast = 5;
    static constexpr int LessContrast = 6;
    static constexpr int Saturate = 7;
    static constexpr int Sharpen = 8;
};
constexpr int kFilterCount = 9;

// The seam a cut out leaves, in the order of the properties bar's "Edge" list.
struct CutEdge {
    static constexpr int Straight = 0;
    static constexpr int Wave = 1;       // wavePattern, 5 pixels either way
    static constexpr int Sawtooth = 2;   // sawtoothPattern, 5 pixels either way
};
constexpr int kCutEdgeCount = 3;

// Where the old image sits in a resized canvas, in the order of the "Anchor" choice.
struct CanvasAnchor {
    static constexpr int Center = 0;
    static constexpr int TopLeft = 1;
    static constexpr int Top = 2;     // centred across
    static constexpr int Left = 3;    // centred down
};
constexpr int kCanvasAnchorCount = 4;

// Image sides an operation may produce: kMaxImageSide (common/base/Limits.h).
// Pixels an operation that grows the image (resize, canvas size, expand canvas) may produce: the
// decode budget of this machine (at most kMaxImagePixels), so the editor never makes a picture it
// could not open again.
qint64 maxDocumentPixels();

// ---- Pixels only --------------------------------------------------------------------------------

// `src` rotated or flipped: Left maps (x, y) to (y, W − 1 − x), Right to (H − 1 − y, x), Half to
// (W − 1 − x, H − 1 − y), the flips mirror one axis. Empty when the operation is unknown or the
// result cannot be allocated.
Raster rotateRaster(const Raster& src, int operation);
// Where a point of the old image (continuous coordinates, W × H) lands after `operation`; a pixel
// centre goes to the centre of the pixel rotateRaster moves it to.
QPointF rotatePoint(QPointF p, int operation, int oldWidth, int oldHeight);

// Applies colour filter `filter` (0–8) to every pixel of `img`; alpha is kept. False for an
// unknown filter (nothing changed).
bool applyColourFilter(Raster& img, int filter);

// The similar-colour mask of `img` (width × height bytes, 1 = selected) around (x, y): every
// pixel whose four channels each differ from the pixel at (x, y) by at most tolerance × 255 / 100
// (tolerance in percent, limited to 0–100), only the 4-connected region of (x, y) when
// `contiguous`. All zero when (x, y) lies outside the image.
std::vector<uint8_t> similarMask(const Raster& img, int x, int y, int tolerance, bool contiguous);

// ---- Document operations ------------------------------------------------------------------------

// The common ending of operations that change the image's size or origin: records the state for
// undo, installs `image`, moves every object by (dx, dy) so it stays on the same pixels, and
// clears the image selection and a pending crop. Refused (nothing changed) for an empty image or
// one beyond kMaxImageSide / kMaxImagePixels. The view is the caller's to clamp or fit.
Status replaceImage(Document& e, Raster image, int dx, int dy);

// Rotates or flips the image (operation 0–4) and moves every object with its pixels: points,
// control points and freehand points are mapped, boxes re-normalised (texts and stamps stay
// upright), pictures of Image objects rotated the same way, blur caches dropped. Clears the image
// selection and a pending crop.
Status rotateDoc(Document& e, int operation);

// Crops to `rect` (image coordinates, either orientation): round(|width|) × round(|height|) pixels
// from (floor(left), floor(top)); parts beyond the image become transparent. Every object moves by
// (−left, −top); the image selection and a pending crop are cleared. Refused when a side is below
// 2 or above kMaxImageSide, when the area exceeds kMaxImagePixels, when the rectangle does not
// overlap the image, or is not finite.
Status cropTo(Document& e, const QRectF& rect);

// The rectangle auto trim keeps: the reference is the top-left pixel, and a pixel matches when each
// of its four channels differs from it by less than 8. Whole matching rows go from the top, then
// from the bottom; then whole matching columns of the remaining rows from the left and the right.
// Empty when every pixel matches.
QRect trimRect(const Raster& img);
// Crops the document to trimRect (see cropTo). Refused when there is no border to trim or less
// than 2 × 2 pixels would remain.
Status autoTrim(Document& e);

// Cuts the strip [from, to) out of the image (whole pixels, either order, limited to the image) and
// joins the rest: columns when `vertical`, else rows. The seam runs at s(i) = a + 5 × e(i) along
// the other axis, e the Wave or Sawtooth pattern (0 when Straight); a wavy or sawtooth seam leaves
// a transparent gap of the pixels within 1.2 of s(i). Objects whose bounds' centre lies at or past
// the strip's end move back by its length, those centred inside it move back to its start, those
// before it stay. The image selection and a pending crop are cleared. Refused when the strip is
// empty or covers the whole image, or `edge` is unknown.
Status cutOut(Document& e, int from, int to, bool vertical, int edge);

// The size the "Resize image" prompt asks for, from the current size and the two entries: with
// `keepProportions` a changed width sets height = round(H × width / W), else a changed height
// sets width = round(W × height / H), else nothing changes; without it the entries as they are.
// Fails (the prompt then does nothing) when the outcome equals the current size or a side lies
// outside 1 … kMaxImageSide.
Result<QSize> resizeOutcome(QSize current, QSize entered, bool keepProportions);
// Resamples the image to newWidth × newHeight (ResizeRaster, high quality) and scales every object
// with it: points by (sx, sy) = (new W / W, new H / H), line widths and font sizes by
// g = √(sx × sy), blur caches dropped. The image selection and a pending crop are cleared; fitting
// the view is the caller's. Refused for sides outside 1 … kMaxImageSide, more than
// maxDocumentPixels(), or the current size.
Status scaleImage(Document& e, int newWidth, int newHeight);

// Where the old W × H image's top-left lands in a new canvas of newSize for `anchor`: Center
// ((new W − W) div 2, (new H − H) div 2), TopLeft (0, 0), Top (as Center, 0), Left (0, as
// Center). Negative offsets crop. Unknown anchors count as Center.
QPoint canvasOffset(QSize oldSize, QSize newSize, int anchor);
// Changes the canvas to newWidth × newHeight with the image placed by `anchor` (new space
// transparent, parts outside cut off); objects move with the image. Refused for sides outside
// 1 … kMaxImageSide, more than maxDocumentPixels(), an unknown anchor, or the current size.
Status resizeCanvas(Document& e, int newWidth, int newHeight, int anchor);

// The image rectangle grown to the paint bounds of every object except Blur and Spotlight, left
// and top rounded down, right and bottom up (no limit: see grownBounds for the clamped one).
// Objects with empty or non-finite paint bounds are left out.
QRect canvasToFit(const Document& e);
// Grows the canvas to canvasToFit (new area transparent) and moves the objects with the image.
// Refused when everything already fits, or the canvas would exceed kMaxImageSide or
// maxDocumentPixels().
Status expandCanvasToFit(Document& e);

// Makes every pixel opaque over the colour `argb` (its alpha ignored): each colour channel
// c × a div 255 + bg × (255 − a) div 255. Records undo even when the image was opaque already.
Status canvasColour(Document& e, uint32_t argb);

// Erasing with the Erase tool. beginErase is called once at the press: it records the state for
// undo and gives the document a private image, which the segments of the drag then change (the
// press itself erases a dot: eraseSegment(press, press, ...)).
Status beginErase(Document& e);
// Erases along the segment from `from` to `to` (image coordinates) with an eraser of diameter
// `eraserWidth`: with r = max(eraserWidth / 2, 1), the segment is walked in
// n = max(1, floor(length / step)) steps (step r / 3, or 1/3 for erasers of up to 2 pixels), and at
// each of the n + 1 points every pixel whose centre lies within r becomes transparent
// (0x00000000), or opaque white when `toWhite`. Installs the result with a new image version so
// caches keyed by it follow. Records no undo (beginErase did); an image still shared with an undo
// record or another holder is copied first, never changed in place. A segment whose eraser never
// reaches the image changes nothing. Refused for coordinates or a width that are not finite, and
// for coordinates beyond ±kMaxEraseCoordinate.
Status eraseSegment(Document& e, QPointF from, QPointF to, float eraserWidth, bool toWhite);
constexpr double kMaxEraseCoordinate = 1.0e7;

// Colour filter 0–8 on the image selection (computed on the whole image, so Sharpen sees
// unselected neighbours, and copied back only where selected), or on the whole image without one.
Status colourFilter(Document& e, int filter);

// Similar-colour selection (the magic wand) on the document image; see similarMask.
std::vector<uint8_t> selectSimilar(const Document& e, int x, int y, int tolerance, bool contiguous);

// Sets the contiguous similar-colour region of (x, y) to `colour` exactly (no blending); when
// (x, y) is inside the image selection, every selected pixel instead. Refused outside the image.
Status floodFill(Document& e, int x, int y, uint32_t colour, int tolerance);
