#pragma once
// The QR reader's grid stage: for three finder patterns taken as a symbol's corners, the versions
// their distance allows, the grid of module centres through them, the modules sampled there, and
// each sampled grid handed on to the format, codeword and segment stages. Internal to the reader.
#include "recognition/QrCodewords.h"
#include "recognition/QrFinder.h"
#include "recognition/QrImage.h"
#include "recognition/QrReader.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qrread {

// Moves `furthest` on to `stage` when that is further along.
inline void Reach(QrStop& furthest, QrStop stage)
{
    if (stage > furthest)
        furthest = stage;
}

// The soft retry's grey image (enlarged twice) and the mean of each pixel's surroundings, the
// same size as the three-level image the grid stage is given: modules of soft codes are sampled
// as darker or lighter than what is around them, however little.
struct SoftImage {
    QrGrey grey;
    QrGrey mean;
};

// Buffers the grid stage reuses from call to call.
struct GridScratch {
    std::vector<uint8_t> grid;          // one sampled symbol, size × size modules
    std::vector<uint8_t> levels;        // grey levels at module centres
    std::vector<uint8_t> rowLo, rowHi;  // their extremes along rows
    std::vector<std::pair<int, int>> undecided;  // (certainty, module) of modules tried both ways
    std::vector<uint8_t> data;          // data codewords of the grid being read
    CodewordScratch codewords;
};

enum class TripleOutcome {
    NotRead,      // no grid through these corners read
    Read,         // `out` holds the payload
    BudgetSpent,  // the polarity pass's sample budget ran out: try no more triples in it
};

// Tries the triple `t` as the corners of every version within 3 of the one its side suggests.
// `image` is what the finder stage scanned, `dark` the map it used, `pass` 0 for dark-on-light
// and 1 for light-on-dark. For soft codes (`soft` given) the corners are also moved around and
// each grid read several ways (QrReader.h tells how). Module samples count in work.samples, which
// may not pass `budgetEnd`. `furthest` moves on to the furthest stage a grid got to.
TripleOutcome ReadTriple(const Triple& t, QrGrey image, const uint8_t* dark, int pass, const SoftImage* soft,
                         int64_t budgetEnd, GridScratch& s, QrReadWork& work, QrStop& furthest, std::string* out);

}  // namespace qrread
