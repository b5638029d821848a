/*
 * Turns a sampled grid of QR modules into data codewords, accepting only symbols that need no
 * correction. The public entry derives the version from the grid's size, matches the two format
 * copies to get level and mask, then hands over to the extraction. That reads the bits, sorts them
 * into blocks and compares each block's check codewords before any data is appended.
 */
#include "recognition/QrCodewords.h"

#include "recognition/QrFormat.h"
#include "recognition/QrReader.h"

#include <cstddef>
#include <cstring>

namespace qrread {

bool ExtractCodewords(const uint8_t* grid, int version, QrLevel level, int mask, CodewordScratch& s,
                      std::vector<uint8_t>* data)
{
    const int n = QrSizeOf(version);
    const QrFunctionMap& map = QrFunctionMapFor(version);
    const int raw = QrRawCodewords(version);
    auto& cw = s.codewords;
    cw.assign(size_t(raw), 0);
    const int totalBits = raw * 8;
    int bit = 0;
    for (int right = n - 1; right >= 1; right -= 2) {
        // Column 6 is the vertical timing pattern, so the column pairs shift left by one from here
        // on: 8 and 7, then 5 and 4.
        if (right == 6)
            right = 5;
        // Directions alternate from upward: with n = 21, right = 20 gives 21 & 2 = 0, upward, and
        // right = 18 gives 19 & 2 = 2, downward.
        const bool upward = ((right + 1) & 2) == 0;
        for (int vert = 0; vert < n; ++vert) {
            const int y = upward ? n - 1 - vert : vert;
            for (int j = 0; j < 2; ++j) {
                const int x = right - j;
                // Modules left over after the last whole codeword are ignored.
                if (map.isFunction(x, y) || bit >= totalBits)
                    continue;
                const int v = (grid[size_t(y) * size_t(n) + size_t(x)] != 0) ^ int(QrMaskBit(mask, x, y));
                cw[size_t(bit >> 3)] |= uint8_t(v << (7 - (bit & 7)));
                ++bit;
            }
        }
    }
    const int numBlocks = QrNumBlocks(level, version);
    const int ecc = QrEccCodewordsPerBlock(level, version);
    // For 134 codewords in 4 blocks with 18 for checking, 4 - 134 % 4 = 2 blocks are short, with
    // 33 - 18 = 15 data codewords; the other two have 16.
    const int numShort = numBlocks - raw % numBlocks;
    const int shortLen = raw / numBlocks;  // codewords in a short block, data and ECC
    const int shortData = shortLen - ecc;
    if (shortData < 1)
        return false;
    // Blocks laid out with room for one more data codeword than a short block holds.
    const int stride = shortLen + 1;
    auto& blocks = s.blocks;
    blocks.assign(size_t(numBlocks) * size_t(stride), 0);
    int k = 0;
    // Short blocks skip index shortData, so check codewords start at shortData + 1 in every block.
    for (int i = 0; i < stride; ++i)
        for (int b = 0; b < numBlocks; ++b)
            if (i != shortData || b >= numShort)
                blocks[size_t(b) * size_t(stride) + size_t(i)] = cw[size_t(k++)];
    uint8_t check[30];
    for (int b = 0; b < numBlocks; ++b) {
        const uint8_t* block = blocks.data() + size_t(b) * size_t(stride);
        const int len = shortData + (b >= numShort ? 1 : 0);
        QrReedSolomonRemainder(block, len, ecc, check);
        if (std::memcmp(check, block + shortData + 1, size_t(ecc)) != 0)
            return false;
    }
    // Runs only once every block has passed, so a failure leaves `data` untouched.
    for (int b = 0; b < numBlocks; ++b) {
        const uint8_t* block = blocks.data() + size_t(b) * size_t(stride);
        data->insert(data->end(), block, block + shortData + (b >= numShort ? 1 : 0));
    }
    return true;
}

}  // namespace qrread

bool ReadQrCodewords(const uint8_t* modules, int size, std::vector<uint8_t>* data)
{
    // Valid sizes are 17 + 4 × version: 21 is version 1, while 22 is refused.
    if (!modules || !data || size < QrSizeOf(kQrMinVersion) || size > QrSizeOf(kQrMaxVersion) || (size - 17) % 4)
        return false;
    const int version = (size - 17) / 4;
    auto dark = [&](int x, int y) { return modules[size_t(y) * size_t(size) + size_t(x)] != 0; };
    int first = 0, second = 0;
    qrread::ReadFormatCopies(dark, size, &first, &second);
    QrLevel level;
    int mask = 0;
    if (!qrread::MatchFormat(first, second, &level, &mask))
        return false;
    data->clear();
    thread_local qrread::CodewordScratch scratch;
    return qrread::ExtractCodewords(modules, version, level, mask, scratch, data);
}
