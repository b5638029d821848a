/*
 * Makes a finished DEFLATE stream continuable and combines the checksums of the joined parts.
 * MakeNonFinal relies on FindFinalBlock, which walks the stream with a single bit position,
 * rebuilding each compressed block's Huffman tables and decoding symbols only to learn how many
 * bits they take. The position may run past the end for a moment, where bits read as zero, but it
 * is checked before a block is accepted. Both results are written only on success, so a refused
 * stream is left unmodified.
 */
#include "common/png/DeflateJoin.h"

#include <cstring>
#include <memory>

namespace png_detail {

namespace {

// A canonical Huffman code: an 11-bit direct table plus the counts for longer codes.
struct HuffCode {
    static constexpr int kFastBits = 11;
    uint16_t fast[1 << kFastBits]; // symbol << 4 | length, 0 when the code is longer or unused
    uint16_t count[16];
    uint16_t sorted[320];

    // Takes up to 320 code lengths of 0 to 15, where 0 means unused. An incomplete code is
    // accepted, and its gaps make decode return -1. left counts the codes still free at each
    // length: lengths 1, 2, 2 give 1 and then 0, while 1, 1, 1 gives -1 and is refused.
    bool build(const uint8_t* lens, int n)
    {
        std::memset(count, 0, sizeof count);
        for (int i = 0; i < n; ++i)
            ++count[lens[i]];
        count[0] = 0;
        int left = 1;
        for (int len = 1; len < 16; ++len) {
            left = left * 2 - count[len];
            if (left < 0)
                return false; // over-subscribed
        }
        // offs is where each length starts in sorted, next the first code of that length. Lengths
        // 2, 1, 2 for symbols 0, 1, 2 give sorted = 1, 0, 2 and the codes 10, 0 and 11.
        uint16_t offs[16];
        uint32_t next[16];
        offs[1] = 0;
        next[1] = 0;
        for (int len = 1; len < 15; ++len) {
            offs[len + 1] = uint16_t(offs[len] + count[len]);
            next[len + 1] = (next[len] + count[len]) << 1;
        }
        std::memset(fast, 0, sizeof fast);
        for (int sym = 0; sym < n; ++sym) {
            const int len = lens[sym];
            if (!len)
                continue;
            sorted[offs[len]++] = uint16_t(sym);
            const uint32_t code = next[len]++;
            if (len > kFastBits)
                continue;
            uint32_t rev = 0; // codes are sent most significant bit first
            for (int b = 0; b < len; ++b)
                rev |= ((code >> b) & 1u) << (len - 1 - b);
            // The bits above the code belong to whatever follows, so every value of them gets the
            // same entry. Code 10 reversed is 1, which fills 1, 5, 9 and so on, 512 entries in
            // all.
            for (uint32_t k = rev; k < (1u << kFastBits); k += 1u << len)
                fast[k] = uint16_t(sym << 4 | len);
        }
        return true;
    }

    // Decodes one symbol from the bits in v (lowest bit first); -1 for an unused code.
    int decode(uint64_t v, int& used) const
    {
        if (const uint16_t e = fast[v & ((1u << kFastBits) - 1)]) {
            used = e & 15;
            return e >> 4;
        }
        // Grows the code bit by bit; first is the lowest code of the current length and index the
        // number of symbols with shorter codes. With the lengths 2, 1, 2, code 11 fails at length
        // 1, then gives 3 - 2 = 1 at length 2 and so sorted[1 + 1], symbol 2.
        int code = 0, first = 0, index = 0;
        for (int len = 1; len < 16; ++len) {
            code |= int((v >> (len - 1)) & 1u);
            const int c = count[len];
            if (code - first < c) {
                used = len;
                return sorted[index + code - first];
            }
            index += c;
            first = (first + c) << 1;
            code <<= 1;
        }
        return -1;
    }
};

} // namespace

bool FindFinalBlock(const uint8_t* data, size_t n, size_t& finalHeaderBit, size_t& endBit)
{
    const size_t limit = n * 8;
    size_t pos = 0;
    auto peek = [&]() -> uint64_t {
        const size_t at = pos >> 3;
        uint64_t v = 0;
        if (at + 8 <= n) {
            std::memcpy(&v, data + at, 8);
        } else {
            // The last bytes: bits past the end read as zero. Every step checks its position
            // against the limit before its result counts, so those bits are never relied on.
            for (size_t i = 0; at + i < n; ++i)
                v |= uint64_t(data[at + i]) << (8 * i);
        }
        return v >> (pos & 7); // at least 57 valid bits
    };
    auto take = [&](int bits) -> uint32_t {
        const uint32_t v = uint32_t(peek() & ((uint64_t(1) << bits) - 1));
        pos += size_t(bits);
        return v;
    };
    auto codes = std::make_unique<HuffCode[]>(3); // lit/len, distance, code-length codes
    HuffCode& lit = codes[0];
    HuffCode& dist = codes[1];
    HuffCode& clc = codes[2];
    for (;;) {
        if (pos + 3 > limit)
            return false;
        const size_t header = pos;
        const bool last = take(1);
        const uint32_t type = take(2);
        if (type == 0) {
            pos = (pos + 7) & ~size_t(7);
            if (pos + 32 > limit)
                return false;
            const uint32_t len = take(16), nlen = take(16);
            if ((len ^ 0xFFFFu) != nlen)
                return false;
            pos += size_t(len) * 8;
        } else if (type == 1 || type == 2) {
            // Both block types end up with the same layout: literal/length code lengths in 0 to
            // 287, distance code lengths in 288 to 319.
            uint8_t lens[320];
            int nlit = 288, ndist = 32;
            if (type == 1) {
                std::memset(lens, 8, 144);
                std::memset(lens + 144, 9, 112);
                std::memset(lens + 256, 7, 24);
                std::memset(lens + 280, 8, 8);
                std::memset(lens + 288, 5, 32);
            } else {
                nlit = int(take(5)) + 257;
                ndist = int(take(5)) + 1;
                const int ncode = int(take(4)) + 4;
                static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
                uint8_t cl[19] = {};
                for (int i = 0; i < ncode; ++i)
                    cl[order[i]] = uint8_t(take(3));
                if (nlit > 286 || ndist > 30 || !clc.build(cl, 19))
                    return false;
                // Literal/length and distance lengths form one sequence, since a repeat may run
                // across the boundary between them. The sum is at most 316, so the check on rep
                // also keeps the writes inside lens.
                for (int i = 0; i < nlit + ndist;) {
                    if (pos > limit)
                        return false;
                    int used = 0;
                    const int sym = clc.decode(peek(), used);
                    if (sym < 0)
                        return false;
                    pos += size_t(used);
                    if (sym < 16) {
                        lens[i++] = uint8_t(sym);
                        continue;
                    }
                    int rep;
                    uint8_t val = 0;
                    if (sym == 16) {
                        if (i == 0)
                            return false;
                        val = lens[i - 1];
                        rep = 3 + int(take(2));
                    } else if (sym == 17) {
                        rep = 3 + int(take(3));
                    } else {
                        rep = 11 + int(take(7));
                    }
                    if (i + rep > nlit + ndist)
                        return false;
                    std::memset(lens + i, val, size_t(rep));
                    i += rep;
                }
                // The distance lengths must move before the gap is cleared, or they would be
                // wiped, and the ranges can overlap. With nlit 257 and ndist 2, entries 257 and
                // 258 go to 288 and 289, then 257 to 287 and 290 to 319 become 0.
                std::memmove(lens + 288, lens + nlit, size_t(ndist));
                std::memset(lens + nlit, 0, size_t(288 - nlit));
                std::memset(lens + 288 + ndist, 0, size_t(32 - ndist));
            }
            // An empty distance code passes, as a block of literals needs none; a match in such a
            // block then fails in decode.
            if (lens[256] == 0 || !lit.build(lens, 288) || !dist.build(lens + 288, 32))
                return false;
            // Symbols are decoded from a register of bits that is refilled only when fewer bits
            // are left than the next step may need: 15 for a code, 33 for the rest of a match.
            uint64_t v = peek();
            int avail = 64 - int(pos & 7);
            auto refill = [&] {
                v = peek();
                avail = 64 - int(pos & 7);
            };
            for (;;) {
                if (pos > limit)
                    return false;
                int used = 0;
                const int sym = lit.decode(v, used);
                if (sym < 0 || sym > 285)
                    return false;
                pos += size_t(used);
                v >>= used;
                avail -= used;
                if (sym == 256)
                    break;
                if (sym > 256) {
                    // At most 5 extra length bits, 15 for the distance code and 13 extra distance
                    // bits: 33. A refill gives at least 57, so 24 or more remain.
                    if (avail < 33)
                        refill();
                    // Symbol 265 has (265 - 261) / 4 = 1 extra bit and 284 has 5; 285 is the
                    // exception with none.
                    const int lenExtra = sym < 265 || sym == 285 ? 0 : (sym - 261) / 4;
                    pos += size_t(lenExtra);
                    v >>= lenExtra;
                    avail -= lenExtra;
                    const int d = dist.decode(v, used);
                    if (d < 0 || d > 29)
                        return false;
                    const int bits = used + (d < 4 ? 0 : (d - 2) / 2);
                    pos += size_t(bits);
                    v >>= bits;
                    avail -= bits;
                }
                if (avail < 15)
                    refill();
            }
        } else {
            return false;
        }
        if (pos > limit)
            return false;
        if (last) {
            finalHeaderBit = header;
            endBit = pos;
            return true;
        }
    }
}

size_t MakeNonFinal(uint8_t* data, size_t len)
{
    size_t finalBit = 0, endBit = 0;
    if (!FindFinalBlock(data, len, finalBit, endBit))
        return 0;
    data[finalBit >> 3] &= uint8_t(~(1u << (finalBit & 7)));
    // Empty stored block: three zero header bits after the last block, zero padding to the next
    // byte, then LEN = 0 and NLEN = 0xFFFF.
    size_t at = endBit >> 3;
    // Keeps only the bits before endBit. For endBit 45 the three header bits fill byte 5, and LEN
    // starts at byte 6. For 46 the header spills into byte 6, which the loop clears, and LEN
    // starts at byte 7. The length returned counts from endBit, so bytes after the final block are
    // dropped.
    data[at] &= uint8_t((1u << (endBit & 7)) - 1);
    const size_t alignedEnd = (endBit + 3 + 7) >> 3;
    for (size_t i = at + 1; i < alignedEnd; ++i)
        data[i] = 0;
    at = alignedEnd;
    data[at++] = 0x00;
    data[at++] = 0x00;
    data[at++] = 0xFF;
    data[at++] = 0xFF;
    return at;
}

uint32_t Adler32Combine(uint32_t a, uint32_t b, size_t lenB)
{
    constexpr uint64_t kBase = 65521;
    const uint64_t rem = lenB % kBase;
    // B's sums started from 1 instead of A's low sum, so the low sum loses 1 and the high sum
    // gains lenB * (low sum of A - 1). Adding kBase before subtracting keeps the unsigned values
    // from wrapping. For "a" and "b", the low sum is 98 + 99 - 1 = 196 and the high sum 98 + 98 +
    // 99 - 1 = 294, as for "ab".
    uint64_t sum1 = a & 0xFFFF;
    uint64_t sum2 = (rem * sum1) % kBase;
    sum1 += (b & 0xFFFF) + kBase - 1;
    sum2 += ((a >> 16) & 0xFFFF) + ((b >> 16) & 0xFFFF) + kBase - rem;
    sum1 %= kBase;
    sum2 %= kBase;
    return uint32_t(sum1 | (sum2 << 16));
}

} // namespace png_detail
