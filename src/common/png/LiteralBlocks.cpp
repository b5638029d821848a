#include "common/png/LiteralBlocks.h"

#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace png_detail {

namespace {

constexpr int kLitSyms = 257; // 256 byte values and end-of-block
constexpr int kEndOfBlock = 256;
constexpr size_t kStoredMax = 65535;

// Bits written least significant first into a 64-bit register, spilled 8 bytes at a time; the
// output needs 8 bytes of slack past the last whole byte.
struct BitWriter {
    uint8_t* p;
    uint64_t buf = 0;
    int n = 0;

    // Moves the whole bytes out; fewer than 8 bits stay. Holds while n < 64.
    void spill()
    {
        std::memcpy(p, &buf, 8);
        p += n >> 3;
        buf >>= n & 56;
        n &= 7;
    }
    void put(uint32_t v, int len)
    {
        buf |= uint64_t(v) << n;
        n += len;
        if (n >= 32)
            spill();
    }
    // Pads with zero bits to the next byte boundary and writes out everything.
    void align()
    {
        n = (n + 7) & ~7;
        spill();
    }
};

// Code lengths (at most maxLen) of a Huffman code for symbols [0, nsym) with these frequencies;
// unused symbols get 0. The caller sees to it that at least two symbols are used.
void BuildLengths(const uint32_t* freq, int nsym, int maxLen, uint8_t* lens)
{
    struct Leaf {
        uint32_t freq;
        uint16_t sym;
    };
    Leaf leaves[kLitSyms];
    int n = 0;
    for (int s = 0; s < nsym; ++s) {
        lens[s] = 0;
        if (freq[s])
            leaves[n++] = {freq[s], uint16_t(s)};
    }
    std::sort(leaves, leaves + n, [](const Leaf& a, const Leaf& b) { return a.freq < b.freq || (a.freq == b.freq && a.sym < b.sym); });
    // Two-queue Huffman construction: leaves in order, internal nodes in the order they are made
    // (which is also by weight). parent[] indexes internal nodes; leaves are 0..n-1, internal
    // nodes n..2n-2.
    uint64_t weight[2 * kLitSyms];
    int parent[2 * kLitSyms];
    for (int i = 0; i < n; ++i)
        weight[i] = leaves[i].freq;
    int nextLeaf = 0, nextNode = n, made = n;
    auto takeSmallest = [&]() {
        if (nextLeaf < n && (nextNode >= made || weight[nextLeaf] <= weight[nextNode]))
            return nextLeaf++;
        return nextNode++;
    };
    while (made < 2 * n - 1) {
        const int a = takeSmallest(), b = takeSmallest();
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = made;
        ++made;
    }
    int depth[2 * kLitSyms];
    depth[made - 1] = 0;
    for (int k = made - 2; k >= 0; --k)
        depth[k] = depth[parent[k]] + 1;
    // Lengths over maxLen are clamped, and the Kraft sum is restored by lengthening the longest
    // codes that are still short enough (each step frees exactly one slot of maxLen bits).
    int count[64] = {};
    for (int i = 0; i < n; ++i)
        ++count[std::min(depth[i], maxLen)];
    uint64_t kraft = 0;
    for (int len = 1; len <= maxLen; ++len)
        kraft += uint64_t(count[len]) << (maxLen - len);
    while (kraft > (uint64_t(1) << maxLen)) {
        --count[maxLen];
        for (int len = maxLen - 1; len > 0; --len)
            if (count[len]) {
                --count[len];
                count[len + 1] += 2;
                break;
            }
        --kraft;
    }
    // The rarest symbols get the longest codes.
    int at = 0;
    for (int len = maxLen; len >= 1; --len)
        for (int k = 0; k < count[len]; ++k)
            lens[leaves[at++].sym] = uint8_t(len);
}

// Canonical codes for the lengths, bit-reversed for the least-significant-first writer.
void BuildCodes(const uint8_t* lens, int nsym, uint16_t* codes)
{
    int count[16] = {};
    for (int s = 0; s < nsym; ++s)
        ++count[lens[s]];
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (int len = 1; len < 16; ++len) {
        code = (code + uint32_t(count[len - 1])) << 1;
        next[len] = code;
    }
    for (int s = 0; s < nsym; ++s) {
        const int len = lens[s];
        codes[s] = 0;
        if (!len)
            continue;
        const uint32_t c = next[len]++;
        uint32_t rev = 0;
        for (int b = 0; b < len; ++b)
            rev |= ((c >> b) & 1u) << (len - 1 - b);
        codes[s] = uint16_t(rev);
    }
}

// The header of a dynamic block: literal/length lengths for 257 symbols and two distance codes of
// one bit (unused, but a complete code every inflater accepts), run-length coded.
struct Header {
    uint8_t sym[kLitSyms + 2];
    uint8_t extra[kLitSyms + 2];
    int nsym = 0;
    uint8_t clLens[19];
    uint16_t clCodes[19];
    int nclen = 4;
    size_t bits = 0;

    static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

    void make(const uint8_t* litLens)
    {
        uint8_t all[kLitSyms + 2];
        std::memcpy(all, litLens, kLitSyms);
        all[kLitSyms] = all[kLitSyms + 1] = 1;
        const int total = kLitSyms + 2;
        nsym = 0;
        for (int i = 0; i < total;) {
            const uint8_t v = all[i];
            int run = 1;
            while (i + run < total && all[i + run] == v)
                ++run;
            i += run;
            if (v == 0) {
                while (run >= 11) {
                    const int r = std::min(run, 138);
                    sym[nsym] = 18, extra[nsym++] = uint8_t(r - 11);
                    run -= r;
                }
                if (run >= 3) {
                    sym[nsym] = 17, extra[nsym++] = uint8_t(run - 3);
                    run = 0;
                }
            } else {
                sym[nsym] = v, extra[nsym++] = 0;
                --run;
                while (run >= 3) {
                    const int r = std::min(run, 6);
                    sym[nsym] = 16, extra[nsym++] = uint8_t(r - 3);
                    run -= r;
                }
            }
            while (run-- > 0)
                sym[nsym] = v, extra[nsym++] = 0;
        }
        uint32_t freq[19] = {};
        for (int i = 0; i < nsym; ++i)
            ++freq[sym[i]];
        int used = 0;
        for (uint32_t f : freq)
            used += f != 0;
        for (int s = 0; used < 2; ++s) // a code needs two symbols to be complete
            if (!freq[s])
                freq[s] = 1, ++used;
        BuildLengths(freq, 19, 7, clLens);
        BuildCodes(clLens, 19, clCodes);
        nclen = 19;
        while (nclen > 4 && clLens[kOrder[nclen - 1]] == 0)
            --nclen;
        bits = 3 + 5 + 5 + 4 + size_t(3 * nclen);
        for (int i = 0; i < nsym; ++i)
            bits += clLens[sym[i]] + (sym[i] == 16 ? 2 : sym[i] == 17 ? 3 : sym[i] == 18 ? 7 : 0);
    }

    void write(BitWriter& w, bool final) const
    {
        w.put(final ? 1 : 0, 1);
        w.put(2, 2); // dynamic Huffman
        w.put(kLitSyms - 257, 5);
        w.put(2 - 1, 5);
        w.put(uint32_t(nclen - 4), 4);
        for (int i = 0; i < nclen; ++i)
            w.put(clLens[kOrder[i]], 3);
        for (int i = 0; i < nsym; ++i) {
            w.put(clCodes[sym[i]], clLens[sym[i]]);
            if (sym[i] == 16)
                w.put(extra[i], 2);
            else if (sym[i] == 17)
                w.put(extra[i], 3);
            else if (sym[i] == 18)
                w.put(extra[i], 7);
        }
    }
};

// The hot loop: codes for data[0, len) three at a time; returns how many bytes it coded (all but
// the last one or two). Variable shifts are single instructions with BMI2.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("bmi2", "default")))
#endif
size_t PutLiterals(const uint8_t* data, size_t len, const uint32_t* table, BitWriter& w)
{
    // Three codes of at most 15 bits fit beside the at most 7 bits a spill leaves.
    uint64_t buf = w.buf;
    int n = w.n;
    uint8_t* p = w.p;
    size_t i = 0;
    for (; i + 3 <= len; i += 3) {
        const uint32_t e0 = table[data[i]], e1 = table[data[i + 1]], e2 = table[data[i + 2]];
        buf |= uint64_t(e0 & 0xFFFF) << n;
        n += int(e0 >> 16);
        buf |= uint64_t(e1 & 0xFFFF) << n;
        n += int(e1 >> 16);
        buf |= uint64_t(e2 & 0xFFFF) << n;
        n += int(e2 >> 16);
        std::memcpy(p, &buf, 8);
        p += n >> 3;
        buf >>= n & 56;
        n &= 7;
    }
    w.buf = buf;
    w.n = n;
    w.p = p;
    return i;
}

void WriteStored(BitWriter& w, const uint8_t* data, size_t len, bool final)
{
    do {
        const size_t n = std::min(len, kStoredMax);
        w.put(final && n == len ? 1 : 0, 1);
        w.put(0, 2);
        w.align();
        const uint8_t hdr[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)};
        std::memcpy(w.p, hdr, 4);
        std::memcpy(w.p + 4, data, n);
        w.p += 4 + n;
        data += n;
        len -= n;
    } while (len > 0);
}

size_t StoredBytes(size_t len) { return len + 5 * std::max<size_t>(1, (len + kStoredMax - 1) / kStoredMax); }

void WriteBlock(BitWriter& w, const uint8_t* data, size_t len, bool final)
{
    uint32_t freq[kLitSyms];
    CountBytes(data, len, freq);
    freq[kEndOfBlock] = 1;
    if (len == 0)
        freq[0] = 1; // a code needs two symbols to be complete
    uint8_t lens[kLitSyms];
    BuildLengths(freq, kLitSyms, 15, lens);
    Header header;
    header.make(lens);
    size_t bits = header.bits + lens[kEndOfBlock];
    for (int s = 0; s < 256; ++s)
        bits += size_t(freq[s]) * lens[s];
    if (bits / 8 + 1 >= StoredBytes(len)) {
        WriteStored(w, data, len, final);
        return;
    }
    uint16_t codes[kLitSyms];
    BuildCodes(lens, kLitSyms, codes);
    // One table entry per byte value: the code in the low bits, its length above.
    uint32_t table[256];
    for (int s = 0; s < 256; ++s)
        table[s] = uint32_t(codes[s]) | uint32_t(lens[s]) << 16;
    header.write(w, final);
    w.spill();
    const size_t i = PutLiterals(data, len, table, w);
    for (size_t k = i; k < len; ++k)
        w.put(table[data[k]] & 0xFFFF, int(table[data[k]] >> 16));
    w.put(codes[kEndOfBlock], lens[kEndOfBlock]);
}

} // namespace

void CountBytes(const uint8_t* data, size_t len, uint32_t hist[256])
{
    // Four tables, so that runs of one value do not wait on the same counter.
    uint32_t t[4][256] = {};
    size_t i = 0;
    for (; i + 4 <= len; i += 4) {
        ++t[0][data[i]];
        ++t[1][data[i + 1]];
        ++t[2][data[i + 2]];
        ++t[3][data[i + 3]];
    }
    for (; i < len; ++i)
        ++t[0][data[i]];
    for (int s = 0; s < 256; ++s)
        hist[s] = t[0][s] + t[1][s] + t[2][s] + t[3][s];
}

double EntropyBytes(const uint32_t hist[256], size_t total)
{
    if (!total)
        return 0;
    double bits = 0;
    const double lt = std::log2(double(total));
    for (int s = 0; s < 256; ++s)
        if (hist[s])
            bits += double(hist[s]) * (lt - std::log2(double(hist[s])));
    return bits / 8;
}

bool PrefersLiterals(const uint8_t* band, size_t len, size_t rowBytes, libdeflate_compressor* sampler, uint8_t* out,
                     size_t cap)
{
    // Below this entropy (bits a byte) matches are presumed worth their cost and nothing is tried.
    constexpr double kMinLiteralBits = 2.5;
    // Literal-only coding is chosen only when the sample shows it at least this much smaller.
    constexpr double kLiteralMargin = 0.97;
    const size_t start = len > kSampleBytes ? (len - kSampleBytes) / 2 / rowBytes * rowBytes : 0;
    const size_t n = std::min(kSampleBytes, len - start);
    uint32_t hist[256];
    CountBytes(band + start, n, hist);
    double literal = EntropyBytes(hist, n);
    if (literal < double(n) * kMinLiteralBits / 8)
        return false;
    // The code table, about half a byte per value used, shared by a whole block.
    const int used = int(std::count_if(hist, hist + 256, [](uint32_t c) { return c != 0; }));
    literal += used / 2.0 * double(n) / double(std::min(len, kLiteralBlockBytes));
    const size_t lz = libdeflate_deflate_compress(sampler, band + start, n, out, cap);
    return lz != 0 && literal <= kLiteralMargin * double(lz);
}

size_t LiteralBlocksBound(size_t len)
{
    // Each block is at worst its stored form (a block of literals is written only when smaller),
    // plus a closing empty stored block, the bits of a pending header and the writer's slack.
    const size_t blocks = std::max<size_t>(1, (len + kLiteralBlockBytes - 1) / kLiteralBlockBytes);
    return StoredBytes(len) + 5 * blocks + 5 + 2 + 8;
}

size_t WriteLiteralBlocks(const uint8_t* data, size_t len, bool final, uint8_t* out)
{
    BitWriter w{out};
    size_t at = 0;
    do {
        const size_t n = std::min(len - at, kLiteralBlockBytes);
        WriteBlock(w, data + at, n, final && at + n == len);
        at += n;
    } while (at < len);
    if (!final) {
        // Empty stored block: ends the piece on a byte boundary, as a sync flush does.
        w.put(0, 3);
        w.align();
        const uint8_t empty[4] = {0, 0, 0xFF, 0xFF};
        std::memcpy(w.p, empty, 4);
        w.p += 4;
    } else {
        w.align();
    }
    return size_t(w.p - out);
}

} // namespace png_detail
