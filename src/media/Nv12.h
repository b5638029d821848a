#pragma once
// Conversions between 32-bit BGRA pictures and NV12 (a full-size luma plane followed by one
// plane of interleaved U, V pairs for every 2×2 block), integer arithmetic only.
//
// Writing (what the video encoder is fed every frame) is BT.709 limited range:
//   Y = (47·R + 157·G + 16·B + 4224) >> 8
//   U = 128 + (112·ΣB − 26·ΣR − 87·ΣG + 512) / 1024   (Σ over the 2×2 block,
//   V = 128 + (112·ΣR − 102·ΣG − 10·ΣB + 512) / 1024    divisions truncating toward zero)
// The vectorised forms give exactly the scalar form's bytes.
#include <cstdint>

// Destination of a conversion: `luma` holds height rows of `lumaPitch` bytes, `chroma` height / 2
// rows of `chromaPitch` bytes (for a packed NV12 buffer of width w: luma = buffer, chroma =
// buffer + w·h, both pitches w).
struct Nv12Planes {
    uint8_t* luma = nullptr;
    int lumaPitch = 0;
    uint8_t* chroma = nullptr;
    int chromaPitch = 0;
};

enum class SimdLevel { Scalar, Sse2, Avx2 };

// The best level this processor runs.
SimdLevel BestSimdLevel();

// `bgra`: width × height pixels, rows `strideBytes` apart, bytes B, G, R, A (alpha ignored);
// width and height even and positive. `level` above what the processor runs is lowered.
void BgraToNv12(const uint8_t* bgra, int strideBytes, int width, int height, const Nv12Planes& out,
                SimdLevel level);
inline void BgraToNv12(const uint8_t* bgra, int strideBytes, int width, int height, const Nv12Planes& out)
{
    BgraToNv12(bgra, strideBytes, width, height, out, BestSimdLevel());
}

// Reading: the YUV → RGB matrix of a decoded picture.
struct YuvMatrix {
    int a, b, c, d; // R = Y' + a·v, G = Y' − b·u − c·v, B = Y' + d·u (u, v centred on 128)
    bool fullRange;
};
YuvMatrix YuvMatrixFor(bool bt709, bool fullRange);

// One row of an NV12 picture into opaque BGRA words (0xFFRRGGBB), columns x0 .. x0 + count − 1:
// Y' = (Y − 16)·1192 (limited) or Y·1024 (full), each channel (value + 512) >> 10 clamped to
// 0–255. `chromaRow` is the U, V row that covers this luma row.
void Nv12RowToBgra(const uint8_t* lumaRow, const uint8_t* chromaRow, int x0, int count,
                   const YuvMatrix& m, uint32_t* out);
