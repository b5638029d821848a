#pragma once
// PNG encoder for captures. Every capture is saved as PNG, so this is on the capture path.
//
// The output is a plain, standard PNG: signature, IHDR, one IDAT holding one zlib stream, IEND;
// 8 bits per channel, no interlacing. Pixels are written as RGB (colour type 2) when every
// pixel is opaque and as RGBA (colour type 6) otherwise. Each row gets the PNG filter that
// minimises the sum of absolute residuals (the usual per-row heuristic, estimated on a sample of
// each row). Large images are filtered on two threads, and their top and bottom strips are
// compressed at once with libdeflate and joined into the one zlib stream PNG requires.
//
// Large working buffers (the filtered image, the compressor's tables) are kept between calls and
// reused by the next encode, since first-touching fresh memory costs more than the encoding of a
// screenful. Concurrent calls are safe; a call that finds the kept buffers busy uses its own.
#include "common/Raster.h"
#include "common/Status.h"

#include <QByteArray>

// Encodes the raster as a standard PNG (8-bit RGBA, or RGB when every pixel is opaque).
Result<QByteArray> WritePngBytes(const Raster& raster);

// Compression effort used by default (libdeflate's scale, 1..12).
constexpr int kPngDeflateLevel = 4;

// Same encoding into a caller-held buffer: `out` is replaced by the PNG file's bytes and keeps its
// allocation, so a caller that writes many images can pass the same buffer each time. On failure
// `out` is left empty. `level` is for measurements; callers keep the default.
Status WritePngInto(const Raster& raster, QByteArray& out, int level = kPngDeflateLevel);
