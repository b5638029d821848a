#pragma once
// PNG decoder for the common cases, without any toolkit: non-interlaced pictures of 8 or 16 bits
// per channel (grey, grey+alpha, RGB, RGBA) and palette or grey pictures of 1, 2, 4 or 8 bits,
// with tRNS transparency. That covers what screen-capture programs, browsers and image editors
// write. The zlib stream is inflated in one piece by libdeflate and the rows are unfiltered and
// converted straight into the caller's pixels, which is several times faster than a general
// streaming reader on a 4K screenshot.
//
// Anything else (interlaced pictures, damaged or truncated data, a stream that does not match
// its header, a bad chunk checksum) is reported as NotHandled without a pixel written to any
// memory but the caller's: the caller then hands the file to a general reader, so pictures this
// decoder does not take behave exactly as they did before it existed.
#include "common/png/BigBuffer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct PngHeader {
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    int colorType = 0;
    bool interlaced = false;
};

// Reads the signature and the IHDR chunk. False when the bytes are not a PNG with a sound header.
bool ReadPngHeader(const uint8_t* data, size_t size, PngHeader& header);

enum class PngDecodeStatus { Ok, NotHandled, NoMemory };

// Where decoded pixels go: rows of 32-bit 0xAARRGGBB (straight alpha, native byte order).
struct PngTarget {
    uint8_t* bits = nullptr;
    size_t stride = 0;
};

// Decodes `data`. `target(width, height)` is called once, after the header and every chunk were
// checked, and returns the memory for the pixels (bits null when it cannot: NoMemory). The
// caller checks the size against its own limits there. On NotHandled the target may hold part
// of the picture.
PngDecodeStatus DecodePng(const uint8_t* data, size_t size, const std::function<PngTarget(int, int)>& target);

// Working memory for one thread that decodes picture after picture (a thumbnail worker): the
// inflated rows of one picture stay for the next, so a 4K screenshot's 25 MB are touched fresh
// once, not for every file. Belongs to one thread at a time; release() gives it all back.
struct PngScratch {
    BigBuffer inflated;
    BigBuffer joined; // the IDAT chunks' data in one piece, when there are several
    std::vector<uint32_t> row;
    void release();
};

// Decodes `data` without a picture of its full size: each row, as soon as it is unfiltered, is
// handed to `sink(y, pixels)` as `width` pixels 0xAARRGGBB (straight alpha), valid during the
// call, from the top row down. `begin(width, height)` is called once, after the header and every
// chunk were checked, before the first row; false from it ends the decode as NoMemory. On
// NotHandled the sink may have had some of the rows.
PngDecodeStatus DecodePngRows(const uint8_t* data, size_t size, PngScratch& scratch,
                              const std::function<bool(int, int)>& begin,
                              const std::function<void(int, const uint32_t*)>& sink);
