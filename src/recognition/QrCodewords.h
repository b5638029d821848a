#pragma once
// The QR reader's codeword stage: a sampled symbol's modules unmasked and read in the zigzag order
// into codewords, the codewords de-interleaved into their blocks, and every block checked against
// its Reed–Solomon codewords. Internal to the reader.
#include "recognition/QrTables.h"

#include <cstdint>
#include <vector>

namespace qrread {

// Buffers the codeword stage reuses from call to call.
struct CodewordScratch {
    std::vector<uint8_t> codewords;
    std::vector<uint8_t> blocks;
};

// Unmasks, de-interleaves and checks the codewords of a sampled symbol (`grid`: size × size
// modules of `version`, non-zero = dark). True when every block's error-correction codewords are
// exactly those of its data: nothing is corrected. Then appends the data codewords of all blocks,
// in block order, to `data`.
bool ExtractCodewords(const uint8_t* grid, int version, QrLevel level, int mask, CodewordScratch& s,
                      std::vector<uint8_t>* data);

}  // namespace qrread
