#pragma once
// PNG encoder for captures. Every capture is saved as PNG, so this is on the capture path.
#include "common/Raster.h"
#include "common/Status.h"

#include <QByteArray>

// Encodes the raster as a standard PNG (8-bit RGBA, or RGB when every pixel is opaque).
Result<QByteArray> WritePngBytes(const Raster& raster);
