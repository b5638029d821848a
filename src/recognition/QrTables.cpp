#include "recognition/QrTables.h"

#include <array>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Per ISO/IEC 18004 table 9, indexed [level in L, M, Q, H order][version]; column 0 is unused.
constexpr int8_t kEccPerBlock[4][41] = {
    {-1, 7, 10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {-1, 13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
};
constexpr int8_t kNumBlocks[4][41] = {
    {-1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 6, 7, 8,
     8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {-1, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {-1, 1, 1, 2, 2, 4, 4, 6, 6, 8, 8, 8, 10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {-1, 1, 1, 2, 4, 4, 4, 5, 6, 8, 8, 11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
};

// Row of the tables above for a level given in format-bit order.
int TableRow(QrLevel level)
{
    switch (level) {
    case QrLevel::L: return 0;
    case QrLevel::M: return 1;
    case QrLevel::Q: return 2;
    default: return 3;
    }
}

bool ValidVersion(int version) { return version >= kQrMinVersion && version <= kQrMaxVersion; }

struct Gf256 {
    uint8_t exp[512];
    uint8_t log[256];
    Gf256()
    {
        int x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = uint8_t(x);
            log[x] = uint8_t(i);
            x <<= 1;
            if (x & 0x100)
                x ^= 0x11D;
        }
        for (int i = 255; i < 512; ++i)
            exp[i] = exp[i - 255];
        log[0] = 0;
    }
    uint8_t mul(uint8_t a, uint8_t b) const { return a && b ? exp[log[a] + log[b]] : 0; }
};

const Gf256& Field()
{
    static const Gf256 field;
    return field;
}

// Generator polynomials by degree, highest coefficient (always 1) left out, most significant
// first: the product of (x − α^i) for i = 0 … degree − 1.
const std::vector<uint8_t>& Generator(int degree)
{
    static const auto table = [] {
        std::array<std::vector<uint8_t>, 31> t;
        const Gf256& f = Field();
        for (int d = 1; d <= 30; ++d) {
            std::vector<uint8_t> g(size_t(d), 0);
            g[size_t(d - 1)] = 1;
            uint8_t root = 1;
            for (int i = 0; i < d; ++i) {
                for (int j = 0; j < d; ++j) {
                    g[size_t(j)] = f.mul(g[size_t(j)], root);
                    if (j + 1 < d)
                        g[size_t(j)] ^= g[size_t(j + 1)];
                }
                root = f.mul(root, 2);
            }
            t[size_t(d)] = std::move(g);
        }
        return t;
    }();
    return table[size_t(degree)];
}

void SetRect(std::vector<uint64_t>& bits, int size, int x0, int y0, int w, int h)
{
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            if (x >= 0 && y >= 0 && x < size && y < size) {
                const int i = y * size + x;
                bits[size_t(i) >> 6] |= uint64_t(1) << (i & 63);
            }
}

}  // namespace

int QrEccCodewordsPerBlock(QrLevel level, int version)
{
    return ValidVersion(version) ? kEccPerBlock[TableRow(level)][version] : 0;
}

int QrNumBlocks(QrLevel level, int version)
{
    return ValidVersion(version) ? kNumBlocks[TableRow(level)][version] : 0;
}

int QrRawDataModules(int version)
{
    if (!ValidVersion(version))
        return 0;
    int n = (16 * version + 128) * version + 64;
    if (version >= 2) {
        const int align = version / 7 + 2;
        n -= (25 * align - 10) * align - 55;
        if (version >= 7)
            n -= 36;
    }
    return n;
}

int QrDataCodewords(QrLevel level, int version)
{
    if (!ValidVersion(version))
        return 0;
    return QrRawCodewords(version) - QrEccCodewordsPerBlock(level, version) * QrNumBlocks(level, version);
}

std::vector<int> QrAlignmentPositions(int version)
{
    if (!ValidVersion(version) || version == 1)
        return {};
    const int count = version / 7 + 2;
    const int step = (version * 8 + count * 3 + 5) / (count * 4 - 4) * 2;
    std::vector<int> pos(static_cast<size_t>(count));
    pos[0] = 6;
    for (int i = count - 1, p = QrSizeOf(version) - 7; i >= 1; --i, p -= step)
        pos[size_t(i)] = p;
    return pos;
}

const QrFunctionMap& QrFunctionMapFor(int version)
{
    static std::array<std::once_flag, 41> once;
    static std::array<std::unique_ptr<QrFunctionMap>, 41> maps;
    if (!ValidVersion(version))
        version = 1;
    std::call_once(once[size_t(version)], [version] {
        auto map = std::make_unique<QrFunctionMap>();
        const int n = QrSizeOf(version);
        map->size_ = n;
        auto& bits = map->bits_;
        bits.assign((size_t(n) * size_t(n) + 63) / 64, 0);
        // Finder patterns with their separators and the format areas beside them.
        SetRect(bits, n, 0, 0, 9, 9);
        SetRect(bits, n, n - 8, 0, 8, 9);
        SetRect(bits, n, 0, n - 8, 9, 8);
        // Timing patterns.
        SetRect(bits, n, 6, 0, 1, n);
        SetRect(bits, n, 0, 6, n, 1);
        // Alignment patterns, except the three that would overlap the finders.
        const std::vector<int> align = QrAlignmentPositions(version);
        const size_t k = align.size();
        for (size_t i = 0; i < k; ++i)
            for (size_t j = 0; j < k; ++j) {
                if ((i == 0 && j == 0) || (i == 0 && j == k - 1) || (i == k - 1 && j == 0))
                    continue;
                SetRect(bits, n, align[i] - 2, align[j] - 2, 5, 5);
            }
        // Version information.
        if (version >= 7) {
            SetRect(bits, n, n - 11, 0, 3, 6);
            SetRect(bits, n, 0, n - 11, 6, 3);
        }
        maps[size_t(version)] = std::move(map);
    });
    return *maps[size_t(version)];
}

int QrFormatWord(QrLevel level, int mask)
{
    const int data = (int(level) << 3) | (mask & 7);
    int rem = data;
    for (int i = 0; i < 10; ++i)
        rem = (rem << 1) ^ ((rem >> 9) * 0x537);
    return ((data << 10) | rem) ^ 0x5412;
}

void QrReedSolomonRemainder(const uint8_t* data, int dataLen, int n, uint8_t* ecc)
{
    if (n <= 0 || n > 30)
        return;
    const std::vector<uint8_t>& g = Generator(n);
    const Gf256& f = Field();
    std::memset(ecc, 0, size_t(n));
    for (int i = 0; i < dataLen; ++i) {
        const uint8_t factor = data[i] ^ ecc[0];
        std::memmove(ecc, ecc + 1, size_t(n - 1));
        ecc[n - 1] = 0;
        if (factor) {
            const int lf = f.log[factor];
            for (int j = 0; j < n; ++j)
                if (g[size_t(j)])
                    ecc[j] ^= f.exp[f.log[g[size_t(j)]] + lf];
        }
    }
}
