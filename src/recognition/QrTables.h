#pragma once
// The fixed parts of a QR symbol (model 2, versions 1–40): error-correction block layout, the
// function-module layout, format words and the Reed–Solomon code. Shared by the reader and its
// tests; plain C++ with no Qt so the fuzzing build can use it on its own.
#include <cstddef>
#include <cstdint>
#include <vector>

// Error-correction levels in the order of their two format bits: 00 M, 01 L, 10 H, 11 Q.
enum class QrLevel : int { M = 0, L = 1, H = 2, Q = 3 };

constexpr int kQrMinVersion = 1;
constexpr int kQrMaxVersion = 40;

constexpr int QrSizeOf(int version) { return 4 * version + 17; }

// Error-correction codewords in each block, and the number of blocks, for (level, version).
int QrEccCodewordsPerBlock(QrLevel level, int version);
int QrNumBlocks(QrLevel level, int version);
// Modules that carry codeword bits (everything but function modules), remainder bits included.
int QrRawDataModules(int version);
// Whole codewords in the symbol, data and error correction together.
inline int QrRawCodewords(int version) { return QrRawDataModules(version) / 8; }
int QrDataCodewords(QrLevel level, int version);

// Centre coordinates of the alignment patterns along one axis (empty for version 1).
std::vector<int> QrAlignmentPositions(int version);

// Which modules of a symbol of this version are function modules (finders with separators,
// timing, alignment, format and version areas, the dark module). Built on first use of a version
// and kept for the process; safe to call from any thread.
class QrFunctionMap {
public:
    int size() const { return size_; }
    bool isFunction(int x, int y) const
    {
        const int i = y * size_ + x;
        return (bits_[size_t(i) >> 6] >> (i & 63)) & 1;
    }

private:
    friend const QrFunctionMap& QrFunctionMapFor(int version);
    int size_ = 0;
    std::vector<uint64_t> bits_;
};
const QrFunctionMap& QrFunctionMapFor(int version);

// The 15-bit format word (BCH(15,5) with generator 0x537, masked with 0x5412) for a level and a
// data mask 0–7.
int QrFormatWord(QrLevel level, int mask);

// Whether the data mask `mask` inverts the module at column x, row y.
inline bool QrMaskBit(int mask, int x, int y)
{
    switch (mask) {
    case 0: return (x + y) % 2 == 0;
    case 1: return y % 2 == 0;
    case 2: return x % 3 == 0;
    case 3: return (x + y) % 3 == 0;
    case 4: return (y / 2 + x / 3) % 2 == 0;
    case 5: return x * y % 2 + x * y % 3 == 0;
    case 6: return (x * y % 2 + x * y % 3) % 2 == 0;
    default: return ((x + y) % 2 + x * y % 3) % 2 == 0;
    }
}

// Reed–Solomon over GF(256) with polynomial 0x11D and the generator whose roots are α^0 … α^(n−1):
// writes the n error-correction codewords of `data` to `ecc`.
void QrReedSolomonRemainder(const uint8_t* data, int dataLen, int n, uint8_t* ecc);
