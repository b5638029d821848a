#pragma once
// Row filtering. Residuals are computed on the raster's own memory order (B, G, R, A per pixel,
// 4 bytes), where every PNG filter is a plain byte-lane operation with a left neighbour 4 bytes
// back; the result is then reordered into R, G, B[, A] for the file. Reordering commutes with
// the filters because they act on each channel separately.
#include "common/png/PngEncode.h"

#include <atomic>
#include <cstdint>

namespace png_detail {

// Filters rows [y0, y1) into `dst` (each row: filter byte + width × bpp bytes). `scratch` holds
// 8 × width bytes: a zero row (the row above the image) and one residual row. With `rgb` set,
// stops and returns false at the first row that is not fully opaque, and then also sets
// `notOpaque`; a set `notOpaque` (the other half of the image found transparency) stops it too.
bool FilterRows(const PixelRows& raster, int y0, int y1, bool rgb, uint8_t* dst, uint8_t* scratch,
                std::atomic<bool>* notOpaque = nullptr);

} // namespace png_detail
