#pragma once
// Reduced copies of an opaque picture for painting it below 100 %: scaling a 4K picture down to a
// window takes the toolkit's smooth scaler tens of milliseconds, most of it reading the full
// picture. A copy halved (each pixel the rounded mean of a 2 × 2 block) as often as the fitted
// size allows is made once, off the UI thread, and the scaler starts from it instead.
#include "common/Raster.h"

#include <QImage>
#include <QSize>

// `image` (32 bits a pixel) halved, rows and columns of an odd size dropping their last pixel; the
// copy is Format_ARGB32_Premultiplied, which it is only for an opaque image (then the straight and
// the premultiplied forms are the same bytes): `opaque`, when given, tells whether every pixel of
// `image` is. Null when either side is below 2 or memory runs out.
QImage halvedCopy(const QImage& image, bool* opaque = nullptr);

// The smallest halving (by 2, 4, 8, ...) of an opaque `image` that still covers the picture fitted
// into `area` (device pixels; no more than 100 %): null when even one halving is smaller, or when
// the image is not opaque. Safe on any thread.
QImage reducedCopyFor(const Raster& image, QSize area);

// The size `image` has scaled to `zoom`, as the canvas scales it.
QSize scaledSize(QSize image, float zoom);
