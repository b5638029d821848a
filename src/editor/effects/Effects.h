#pragma once
// Decorations of the whole capture: border, drop shadow, torn / wavy / sawtooth edges, rounded
// corners, the gradient "Beautify" background and the caption bar; plus the watermark, which is an
// ordinary text object.
//
// The pixel functions build a new image from the given one and never change it. Those that grow
// the picture also return where the old image's (0, 0) lies in the new one; the document functions
// install the result with replaceImage, which moves every object by that offset, so annotations
// stay on what they point at and stay editable (they are never burnt in). An output beyond
// kMaxImageSide a side or kMaxImagePixels pixels is refused before any pixel memory is allocated.
#include "common/Raster.h"
#include "common/Status.h"
#include "editor/model/Document.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>

// ---- Compositing --------------------------------------------------------------------------------

// Source pixel s "over" destination t, straight alpha, in integers: s when its alpha a is 255, t
// when a is 0; otherwise with b the alpha of t, A = a + b × (255 − a) / 255, each colour channel
// (s × a + t × b × (255 − a) / 255) / A and the alpha A, all limited to 255.
inline uint32_t compositeOver(uint32_t s, uint32_t t)
{
    const uint32_t a = s >> 24;
    if (a == 255)
        return s;
    if (a == 0)
        return t;
    const uint32_t k = (t >> 24) * (255 - a);
    const uint32_t A = a + k / 255;
    auto channel = [&](int shift) {
        const uint32_t v = (((s >> shift) & 0xFF) * a + ((t >> shift) & 0xFF) * k / 255) / A;
        return v > 255 ? 255u : v;
    };
    return (A > 255 ? 255u : A) << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
}

// ---- Parameters ---------------------------------------------------------------------------------

constexpr int kMinBorderWidth = 1, kMaxBorderWidth = 500;
constexpr uint32_t kDefaultBorderColour = 0xFF333333;
constexpr int kDefaultBorderWidth = 8;
// Shadow sizes beyond this are limited to it (the largest picture asks for about 650).
constexpr int kMaxShadowSize = 1000;
constexpr int kMaxBeautifyPadding = 800;
constexpr int kMaxBeautifyRadius = 200;
constexpr int kDefaultBeautifyRadius = 14;

// Sides of cutEdges, as bits.
struct Side {
    static constexpr int Top = 1;
    static constexpr int Right = 2;
    static constexpr int Bottom = 4;
    static constexpr int Left = 8;
    static constexpr int All = 15;
};
// Patterns of cutEdges.
struct EdgeKind {
    static constexpr int Torn = 0;
    static constexpr int Wave = 1;
    static constexpr int Sawtooth = 2;
};

struct GradientBackground {
    const char* name;
    uint32_t start;   // top-left colour
    uint32_t end;     // bottom-right colour
};
// The Beautify backgrounds, in the order the prompt lists them.
constexpr std::array<GradientBackground, 7> kBeautifyBackgrounds{{
    {"Sunset", 0xFFFF8A65, 0xFFF06292},
    {"Ocean", 0xFF4FC3F7, 0xFF5C6BC0},
    {"Mint", 0xFFA5D6A7, 0xFF26A69A},
    {"Grape", 0xFFCE93D8, 0xFF7E57C2},
    {"Slate", 0xFF90A4AE, 0xFF37474F},
    {"Light", 0xFFF5F7FA, 0xFFE1E5EA},
    {"Dark", 0xFF2B2D31, 0xFF141517},
}};
constexpr int kDefaultBeautifyBackground = 1;   // "Ocean"

struct BeautifyOptions {
    int background = kDefaultBeautifyBackground;
    int padding = 32;              // limited to 0 … kMaxBeautifyPadding
    int radius = kDefaultBeautifyRadius; // limited to 0 … kMaxBeautifyRadius
    bool shadow = true;
};

// The defaults the prompts offer, from the image size.
// Drop shadow size: 8 below 360 pixels on the short side, else a fortieth of it.
int defaultShadowSize(int width, int height);
// Rounded-corner radius: 8 below 270 pixels on the short side, else a thirtieth of it.
int defaultCornerRadius(int width, int height);
// Beautify padding: 32 below 330 pixels on the short side, else a tenth of it.
int defaultBeautifyPadding(int width, int height);
// The shadow size Beautify uses: 12 below 325 pixels on the short side, else a twenty-fifth of it.
int beautifyShadowSize(int width, int height);
// Caption bar height: 30 below 1116 pixels wide, width / 36 below 2160, else 60.
int captionBarHeight(int width);
// The caption text offered: the capture's title and "  •  " (when there is a title), then the
// local time as "YYYY-MM-DD hh:mm".
QString defaultCaptionText(const QString& captureTitle, const QDateTime& localTime);
// The watermark's font size: max(short side × 0.0625, 18).
float watermarkFontSize(int width, int height);
inline QString defaultWatermarkText() { return QStringLiteral("\u00A9 Confidential"); }

// ---- Pixels only --------------------------------------------------------------------------------

struct EffectImage {
    Raster image;
    int dx = 0, dy = 0;   // where the old image's (0, 0) lies in `image`
};

// A frame of `width` pixels (limited to 1 … 500) in `colour` around the image; the image is
// composited over the colour, so its transparent parts show the border colour. Offset (width, width).
Result<EffectImage> addBorder(const Raster& image, int width, uint32_t colour);

// A soft black shadow below and right of the image; `size` is limited to 0 … kMaxShadowSize.
// With h = 2, o = 2 for sizes up to 5, else h = size / 2 and o = 2 below 9, else size / 3: the
// picture grows by size + h + o on each axis, the shadow is the image's alpha × 0.55 moved by
// h + o and box-blurred three times (radius 1 below size 4, else size / 2), and the image lies over
// it at (h, h), which is the offset.
Result<EffectImage> addDropShadow(const Raster& image, int size);

// Cuts the chosen sides (bits of Side) with an edge pattern (EdgeKind): each position along a side
// loses a depth l = e + 0.8 × e × pattern (at least 1, with e = max(0.02 × short side, 6)) of fully
// transparent pixels and one anti-aliased pixel. A torn side's pattern is seeded by the side alone,
// so cutting one side or all four gives that side the same edge. Offset (0, 0).
Result<EffectImage> cutEdges(const Raster& image, int sides, int pattern);

// Rounds the four corners with `radius`, limited to half the short side (below 1: unchanged),
// anti-aliased by the coverage of the pixel centre. Offset (0, 0).
Result<EffectImage> roundCorners(const Raster& image, int radius);

// The image on a diagonal gradient: corners rounded with the radius (limited to 0 … 200), an
// optional drop shadow (size beautifyShadowSize), the padding (limited to 0 … 800) on the top and
// left, and on the right and bottom the padding or, when more, the room the shadow takes plus 4
// pixels. A padding below the shadow's offset cuts off the top and left of the shadow. Offset
// (padding, padding). Refused for an unknown background.
Result<EffectImage> beautify(const Raster& image, const BeautifyOptions& options);

// A dark bar of captionBarHeight(width) under the image with `text` on one line in the interface
// font, cut with an ellipsis when it does not fit. Offset (0, 0).
Result<EffectImage> addCaption(const Raster& image, const QString& text);

// ---- Document operations ------------------------------------------------------------------------
// Each builds its image first and installs it through replaceImage (undo record, objects moved by
// the offset, image selection and pending crop cleared); a refusal leaves the document and the
// undo history untouched. Fitting the view is the caller's.

Status applyBorder(Document& e, int width, uint32_t colour);
// With the size from defaultShadowSize.
Status applyDropShadow(Document& e);
Status applyEdges(Document& e, int sides, int pattern);
// With the radius from defaultCornerRadius.
Status applyRoundCorners(Document& e);
Status applyBeautify(Document& e, const BeautifyOptions& options);
Status applyCaption(Document& e, const QString& text);

// Adds the watermark: a copy of the Text tool's style with `text` in white with a black 1.5-pixel
// outline at 45 % opacity, no shadow, font size watermarkFontSize, its box fitted to the text and
// placed 0.6 × the font size inside the image's bottom-right corner; appended, selected, undoable.
// An empty text does nothing; a text the document's budgets refuse (refusalToAdd) fails with
// the reason and changes nothing.
Status addWatermark(Document& e, const Obj& textStyle, const QString& text);
