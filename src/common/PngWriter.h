#pragma once
// PNG encoder for captures. Every capture is saved as PNG, so this is on the capture path.
//
// The encoding itself is in common/png/PngEncode.h; this is its form for rasters and byte arrays.
#include "common/Raster.h"
#include "common/png/PngEncode.h"
#include "common/Status.h"

#include <QByteArray>

// Encodes the raster as a standard PNG (8-bit RGBA, or RGB when every pixel is opaque).
Result<QByteArray> WritePngBytes(const Raster& raster);

// Same encoding into a caller-held buffer: `out` is replaced by the PNG file's bytes and keeps its
// allocation, so a caller that writes many images can pass the same buffer each time. On failure
// `out` is left empty. `level` is for measurements; callers keep the default.
Status WritePngInto(const Raster& raster, QByteArray& out, int level = kPngDeflateLevel);
