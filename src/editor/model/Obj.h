#pragma once
// One annotation object of an editor document, the stamp pictures and the per-object cache of a
// pixelated or blurred copy of the image. The kinds and their facts are in Kinds.h.
//
// Everything is in image pixels (origin at the top-left of the document image, floats; objects
// may lie outside the image). Colours are 0xAARRGGBB; a colour whose alpha byte is 0 means "none".
#include "common/Raster.h"
#include "editor/model/Kinds.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

// Values of Obj::stamp, in this order.
constexpr int kStampCount = 16;
// "Check", "Cross", "Warning", "Info", "Question", "Star", "Heart", "Plus", "Minus", "Pointer",
// "Click", "Flag", "Pin", "NEW badge", "Thumbs up", "Idea".
extern const char* const kStampNames[kStampCount];

// The last pixelated/blurred rendering of one Blur object. Valid only while all seven keys equal
// the current values; the renderer recomputes it otherwise.
struct BlurCache {
    RasterPtr result;                  // processed pixels of the covered area
    int32_t x = 0, y = 0, w = 0, h = 0; // integer image area that result covers
    int32_t mode = -1;                 // blurMode used; -1 when new
    int32_t strength = 0;              // strength used
    const Raster* source = nullptr;    // identity of the document image; compared, never dereferenced
    int32_t version = -1;              // image version; -1 when new
};

struct ObjPoint {
    float x = 0;
    float y = 0;
    bool operator==(const ObjPoint&) const = default;
};

// One annotation. Copying copies every field and the points; `image` and `blurCache` are shared,
// not duplicated.
struct Obj {
    Kind kind = Kind::Shape;
    float x1 = 0, y1 = 0;              // first point (arrow/line start; a box corner)
    float x2 = 0, y2 = 0;              // second point (arrow/line end; the opposite corner)
    float cx = 0, cy = 0;              // curve handle of an arrow/line, tail tip of a callout
    bool hasControl = false;           // cx, cy are in use
    std::vector<ObjPoint> points;      // freehand points of a Pen
    uint32_t strokeColor = 0xFFE53935;
    uint32_t fillColor = 0x00000000;
    uint32_t textColor = 0xFF000000;
    float width = 4.0f;                // line width (0 = no outline)
    float opacity = 1.0f;              // 0…1, multiplies every colour's alpha (Spotlight: dimming)
    bool shadow = true;
    int32_t shapeStyle = 1;            // 0 rectangle, 1 rounded rectangle, 2 ellipse
    int32_t startHead = 0;             // 0 none, 1 arrow, 2 dot, 3 square, 4 open
    int32_t endHead = 1;
    bool tapered = false;
    int32_t dash = 0;                  // 0 solid, 1 dashed, 2 dotted
    int32_t highlighter = 0;           // non-zero on Pen objects of the Highlight tool
    QString text;
    QString fontName = QStringLiteral("Segoe UI");
    float fontSize = 22.0f;
    bool bold = true;
    bool italic = false;
    int32_t stepNumber = 1;            // values below 1 show as 1
    int32_t stepStyle = 0;             // 0 "1 2 3", 1 "A B C", 2 "a b c", 3 "I II III"
    int32_t stamp = 0;
    int32_t blurMode = 0;              // 0 pixelate, 1 blur, 2 redact
    int32_t strength = 12;             // drawn as clamp(strength, 2, kMaxBlurStrength) (Limits.h)
    float zoom = 2.0f;                 // magnification of a Magnify lens
    RasterPtr image;                   // picture of an Image object
    // Created on the first draw of a Blur object, hence mutable: drawing a const object may fill it.
    mutable std::shared_ptr<BlurCache> blurCache;
};
