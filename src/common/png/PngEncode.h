#pragma once
// PNG encoder for captures, without any toolkit: the one-shot capture command uses it before
// (and instead of) loading the GUI libraries.
//
// The output is a plain, standard PNG: signature, IHDR, one IDAT holding one zlib stream, IEND;
// 8 bits per channel, no interlacing. Pixels are written as RGB (colour type 2) when every
// pixel is opaque and as RGBA (colour type 6) otherwise. Each row gets the PNG filter that
// minimises the sum of absolute residuals (the usual per-row heuristic, estimated on a sample of
// each row). The filtered image is compressed in bands of about 256 KiB: photo-like bands (high
// entropy, which matches would not shrink; judged on a sample of each band) are coded as
// literals only, without any match search, and the rest with libdeflate. Large images are
// filtered on two threads, and their top and bottom strips are compressed at once and joined into
// the one zlib stream PNG requires.
//
// Large working buffers (the filtered image, the compressor's tables) are kept between calls and
// reused by the next encode, since first-touching fresh memory costs more than the encoding of a
// screenful. Concurrent calls are safe; a call that finds the kept buffers busy uses its own.
#include <cstddef>
#include <cstdint>
#include <functional>

// Rows of 32-bit pixels 0xAARRGGBB (straight alpha) in native byte order, `stride` bytes apart.
struct PixelRows {
    const uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    size_t stride = 0;
    const uint32_t* row(int y) const { return reinterpret_cast<const uint32_t*>(bits + stride * size_t(y)); }
};

enum class PngFailure { None, Empty, NoMemory, TooLarge };

// Compression effort used by default (libdeflate's scale, 1..12).
constexpr int kPngDeflateLevel = 4;

// Encodes `image`. The file's bytes go into memory handed out by `buffer(n)`, which must return
// at least n writable bytes (or nullptr when it cannot); `length` receives the file's size.
// `level` is for measurements; callers keep the default.
PngFailure EncodePng(const PixelRows& image, const std::function<uint8_t*(size_t)>& buffer, size_t& length,
                     int level = kPngDeflateLevel);
