#pragma once
// QR pictures from text, and reading a QR code out of a captured image.
#include "common/Raster.h"

#include <QString>

// The QR picture of `text` (as UTF-8, automatic segment modes, level medium or better when it fits
// at no extra size, versions 1–40, automatic mask): opaque black modules of moduleSize × moduleSize
// pixels on opaque white, with a quiet zone of 4 modules on every side. An empty raster when the
// text does not fit in any version, or when the module size is not positive or the picture would
// be too large to allocate.
Raster RenderQr(const QString& text, int moduleSize);

// Reads a QR code from a captured image. When the first attempt fails and the image's longer side
// is below 1600 pixels, tries once more on a copy enlarged twofold (every pixel a 2 × 2 block).
// The payload becomes text as UTF-8, or Windows-1252 when it is not valid UTF-8.
bool ReadQrFromRaster(const Raster& raster, QString* text);
