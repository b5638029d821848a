#pragma once
// The QR reader's format stage: the two copies of the 15 format bits beside the finder patterns,
// matched against the 32 format words. Internal to the reader.
#include "recognition/QrTables.h"

namespace qrread {

// Both copies of the format bits of a symbol of n × n modules, read through `dark(x, y)`.
template <class Dark>
void ReadFormatCopies(const Dark& dark, int n, int* first, int* second)
{
    int a = 0, b = 0;
    for (int i = 0; i <= 5; ++i)
        a |= int(dark(8, i)) << i;
    a |= int(dark(8, 7)) << 6;
    a |= int(dark(8, 8)) << 7;
    a |= int(dark(7, 8)) << 8;
    for (int i = 9; i < 15; ++i)
        a |= int(dark(14 - i, 8)) << i;
    for (int i = 0; i < 8; ++i)
        b |= int(dark(n - 1 - i, 8)) << i;
    for (int i = 8; i < 15; ++i)
        b |= int(dark(8, n - 15 + i)) << i;
    *first = a;
    *second = b;
}

// The (level, mask) whose format word is nearest to either copy (the first such word in level
// then mask order); false when the nearest is more than 3 bits away.
bool MatchFormat(int first, int second, QrLevel* level, int* mask);

}  // namespace qrread
