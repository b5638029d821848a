/*
 * Counts differing bits against all 32 format words, setting level and mask even on failure.
 */
#include "recognition/QrFormat.h"

#include <algorithm>

namespace qrread {

bool MatchFormat(int first, int second, QrLevel* level, int* mask)
{
    int best = 99;
    for (int l = 0; l < 4; ++l)
        for (int m = 0; m < 8; ++m) {
            const int word = QrFormatWord(QrLevel(l), m);
            const int d = std::min(__builtin_popcount(unsigned(word ^ first)), __builtin_popcount(unsigned(word ^ second)));
            if (d < best) {
                best = d;
                *level = QrLevel(l);
                *mask = m;
            }
        }
    // Format words differ pairwise in at least 7 bits, so only one can lie within 3 of a given
    // copy.
    return best <= 3;
}

}  // namespace qrread
