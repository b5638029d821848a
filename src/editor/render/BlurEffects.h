#pragma once
// Pixelate, blur and redact boxes. The effects are computed from the document image alone and
// cached per object (BlurCache), so redraws during drags reuse the last result.
#include "common/Raster.h"
#include "editor/model/Obj.h"

#include <QRect>
#include <cstdint>

// Blurs a w × h plane of 8-bit samples in place, `channels` (1 or 4) interleaved per pixel: three
// times a horizontal then a vertical box pass of radius r (window 2r + 1, positions clamped to the
// plane's edge), each channel averaged on its own with integer division. ARGB32 pixels are four
// channels; a layer of black with varying alpha can be blurred as its alpha plane alone. Nothing
// happens for r < 1 or another channel count. False, with the plane unchanged, when there is not
// enough memory for the scratch copy.
bool boxBlurThreePasses(uint8_t* samples, int w, int h, int channels, int r);

// The integer image area a Blur object acts on: left = max(0, floor(x)), right = min(W, int(x + w)),
// the same vertically. Empty when the box lies outside the image.
QRect blurAreaOf(const Obj& o, int imageWidth, int imageHeight);

// The area cut into block × block tiles from its top-left corner (the last row and column may be
// smaller), each tile the integer mean of its pixels, channel by channel. The block is limited to
// 1 … min(kMaxBlurStrength, the area's longer side).
Raster pixelateArea(const Raster& image, const QRect& area, int block);
// The area grown by 2m on every side (edge pixels extended beyond the image, transparent pixels
// replaced by the nearest image pixel), box-blurred three times horizontally then vertically with
// radius 1 when m < 4, else m / 2, and cut back to the area. m is limited to kMinBlurStrength …
// kMaxBlurStrength (editor/model/Limits.h).
Raster blurImageArea(const Raster& image, const QRect& area, int m);

// The pixelated or blurred pixels for a Blur object with blurMode 0 or 1 (anything but 2), from
// its cache when all keys match, else computed and stored in the cache (created on first use).
// `area` receives where to draw them. Null when there is nothing to draw.
RasterPtr blurResultFor(const Obj& o, const Raster& image, int32_t imageVersion, QRect* area);
