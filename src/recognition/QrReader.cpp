#include "recognition/QrReader.h"

#include "recognition/QrTables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kMaxCandidates = 14;
// Module samples one polarity pass may spend trying candidate triples as symbol corners: about
// 70 version-40 grids. Every symbol of the test corpus reads within a seventh of it; pictures full
// of finder-like shapes in right angles would otherwise try a thousand triples in seven sizes.
constexpr int64_t kSamplesPerPass = int64_t(1) << 21;
// Pictures up to this many pixels are retried enlarged when nothing was read (a 2560 × 1600
// screen; its enlargement takes 16 MB).
constexpr size_t kMaxEnlargedPixels = size_t(2560) * 1600;
// Cross-check steps per pixel of the picture that the search on its enlargement may bring the
// total to. A code's finder patterns cost a few hundred steps; a screen of text a fraction of a
// step per pixel.
constexpr int64_t kEnlargedStepsPerPixel = 16;
// Candidates (those with the most hits) the picture's own-size search keeps when looking for
// where to scan its enlargement; a screen of text makes a few hundred.
constexpr int kMaxSoftCandidates = 512;
// Timing-pattern checks one search for soft symbols' corners may make.
constexpr int kMaxCornerChecks = 4096;
// Undecided modules of a soft code's grid tried both ways: 2^8 readings of the grid at most.
constexpr int kMaxUndecided = 8;

struct Candidate {
    double x, y;       // centre in pixel coordinates (pixel i covers [i, i + 1))
    double moduleSize;
    int hits;
    // Where CandidateIndex files the candidate: octave, cell there, next candidate in the cell.
    int octave, cell, next;
};

// A hit at (x, y) with module size `size` belongs to candidate `c` when both centres and sizes
// agree; the first candidate found, in the order they were made, takes it.
bool Matches(const Candidate& c, double x, double y, double size)
{
    return std::fabs(c.x - x) <= 2 * c.moduleSize && std::fabs(c.y - y) <= 2 * c.moduleSize
           && std::fabs(c.moduleSize - size) < 0.5 * c.moduleSize;
}

// Finder candidates filed by position, so that merging a hit looks at the few candidates near it
// instead of every one made so far (repeating patterns make one per repeat: a screen-sized
// checkerboard makes a hundred thousand). Candidates are filed by the octave of their module size
// m (2^o <= m < 2^(o + 1)) on a grid of cells 2^(o + 2) pixels wide. A candidate that takes a hit
// lies within 2 m < 2^(o + 2) of it, so in one of the 3 × 3 cells around the hit, and its module
// size is between 0.67 and 2 times the hit's, which spans at most three octaves. Each cell is a
// chain of candidate indices linked through Candidate::next; a candidate moves to another cell
// when merging moves its centre or size far enough.
class CandidateIndex {
public:
    // Empties the index for a picture of this size; the cell arrays are kept for the next picture.
    void reset(int width, int height)
    {
        width_ = width;
        height_ = height;
        for (Level& l : levels_)
            l.live = false;
    }

    // The first-made candidate that the hit belongs to, or -1; counts the candidates compared.
    int find(const std::vector<Candidate>& list, double x, double y, double size, int64_t* probes) const
    {
        int found = -1;
        for (int o = OctaveOf(0.6 * size), last = OctaveOf(2.01 * size); o <= last; ++o) {
            const Level& l = levels_[size_t(o)];
            if (!l.live)
                continue;
            const int cx = int(x / l.side), cy = int(y / l.side);
            for (int gy = std::max(0, cy - 1); gy <= std::min(l.rows - 1, cy + 1); ++gy)
                for (int gx = std::max(0, cx - 1); gx <= std::min(l.cols - 1, cx + 1); ++gx)
                    for (int i = l.head[size_t(gy) * size_t(l.cols) + size_t(gx)]; i >= 0; i = list[size_t(i)].next) {
                        ++*probes;
                        if ((found < 0 || i < found) && Matches(list[size_t(i)], x, y, size))
                            found = i;
                    }
        }
        return found;
    }

    void insert(std::vector<Candidate>& list, int i)
    {
        Candidate& c = list[size_t(i)];
        c.octave = OctaveOf(c.moduleSize);
        Level& l = level(c.octave);
        c.cell = cellOf(l, c.x, c.y);
        c.next = l.head[size_t(c.cell)];
        l.head[size_t(c.cell)] = i;
    }

    // Refiles candidate i after its centre or module size changed.
    void update(std::vector<Candidate>& list, int i)
    {
        Candidate& c = list[size_t(i)];
        const int octave = OctaveOf(c.moduleSize);
        if (octave == c.octave && cellOf(levels_[size_t(octave)], c.x, c.y) == c.cell)
            return;
        int* link = &levels_[size_t(c.octave)].head[size_t(c.cell)];
        while (*link != i)
            link = &list[size_t(*link)].next;
        *link = c.next;
        insert(list, i);
    }

    // Lets go of the cell arrays an unusually large picture took.
    void trim()
    {
        for (Level& l : levels_)
            if (l.head.capacity() > (size_t(1) << 20))
                std::vector<int>().swap(l.head);
    }

private:
    static constexpr int kOctaves = 32;
    struct Level {
        bool live = false;
        double side = 0;
        int cols = 0, rows = 0;
        std::vector<int> head;  // first candidate of each cell, -1 when empty
    };

    static int OctaveOf(double m) { return m < 2 ? 0 : std::min(kOctaves - 1, std::ilogb(m)); }

    Level& level(int octave)
    {
        Level& l = levels_[size_t(octave)];
        if (!l.live) {
            l.live = true;
            l.side = std::ldexp(1.0, octave + 2);
            l.cols = int(width_ / l.side) + 1;
            l.rows = int(height_ / l.side) + 1;
            l.head.assign(size_t(l.cols) * size_t(l.rows), -1);
        }
        return l;
    }

    static int cellOf(const Level& l, double x, double y)
    {
        const int cx = std::clamp(int(x / l.side), 0, l.cols - 1);
        const int cy = std::clamp(int(y / l.side), 0, l.rows - 1);
        return cy * l.cols + cx;
    }

    int width_ = 0, height_ = 0;
    std::array<Level, kOctaves> levels_;
};

struct Point {
    double x, y;
};

struct Triple {
    Point topLeft, topRight, bottomLeft;
    double moduleSize;
    double score;
};

// Buffers reused across calls on the same thread: a screenshot-sized grey image is the largest,
// and touching fresh memory for it on every call costs more than the scan itself.
struct Scratch {
    std::vector<uint8_t> grey;
    std::vector<uint8_t> fine;   // the grey image enlarged twice, for the retry on soft codes
    std::vector<uint8_t> local;  // an image compared with its surroundings
    std::vector<uint8_t> mean;   // the mean of the enlargement's surroundings, per pixel
    std::array<std::vector<uint8_t>, 2> bands;  // rows of the enlargement worth scanning, per pass
    std::vector<int> runStart;
    std::vector<uint8_t> row;
    std::vector<Candidate> candidates;
    CandidateIndex index;
    std::vector<Triple> triples;
    std::vector<uint8_t> grid;
    std::vector<uint8_t> levels;  // grey levels at module centres
    std::vector<uint8_t> rowLo, rowHi;  // their extremes along rows
    std::vector<std::pair<int, int>> undecided;
    std::vector<uint8_t> codewords;
    std::vector<uint8_t> blocks;
    std::vector<uint8_t> data;

    // Keeps what a typical screen needs; lets go of the memory an unusually large image took.
    void trim()
    {
        if (grey.capacity() > (size_t(1) << 25))
            std::vector<uint8_t>().swap(grey);
        if (fine.capacity() > (size_t(1) << 25))
            std::vector<uint8_t>().swap(fine);
        if (local.capacity() > (size_t(1) << 25))
            std::vector<uint8_t>().swap(local);
        if (mean.capacity() > (size_t(1) << 25))
            std::vector<uint8_t>().swap(mean);
        if (runStart.capacity() > (size_t(1) << 16))
            std::vector<int>().swap(runStart);
        if (candidates.capacity() > 4096)
            std::vector<Candidate>().swap(candidates);
        index.trim();
    }
};

Scratch& ThreadScratch()
{
    thread_local Scratch scratch;
    return scratch;
}

// Grey = (299 R + 587 G + 114 B) / 1000; pixels with alpha 1–127 count as white. The division is
// done as (v / 8) / 125 with a multiply and shift that is exact for every sum up to
// 255 000, so the loop vectorises; an AVX2 copy is picked at run time where the processor has it.
__attribute__((target_clones("avx2", "default"))) void GreyLevels(const uint32_t* pixels, size_t count, uint8_t* grey)
{
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = pixels[i];
        const uint32_t a = p >> 24;
        const uint32_t sum = 299 * ((p >> 16) & 0xFF) + 587 * ((p >> 8) & 0xFF) + 114 * (p & 0xFF);
        const uint32_t g = ((sum >> 3) * 33555) >> 22;
        grey[i] = uint8_t((a - 1) < 127 ? 255 : g);
    }
}

// The 1:1:3:1:1 test on five run lengths; `module` receives total / 7.
bool RatioOk(const int* runs, double* module)
{
    const int total = runs[0] + runs[1] + runs[2] + runs[3] + runs[4];
    if (total < 7)
        return false;
    const double m = total / 7.0;
    const double tol = std::max(0.75, 0.55 * m);
    if (!(std::fabs(runs[0] - m) < tol) || !(std::fabs(runs[1] - m) < tol) || !(std::fabs(runs[3] - m) < tol)
        || !(std::fabs(runs[4] - m) < tol))
        return false;
    if (!(std::fabs(runs[2] - 3 * m) < 3 * tol))
        return false;
    *module = m;
    return true;
}

// Cross-check along one line of the image through position `pos` (which must be dark): the dark
// run through it, the light runs on both sides and the outer dark runs must form a finder
// pattern. `line` points at the line's first pixel and `step` is the distance between pixels.
// A line whose counts exceed `maxTotal` cannot agree with the row's module size and is dropped as
// soon as that is certain, which keeps every check proportional to the pattern's size.
bool CrossCheck(const uint8_t* line, std::ptrdiff_t step, int len, int pos, const uint8_t* dark, int maxTotal,
                double* centre, double* module, int64_t* visited)
{
    auto at = [&](int i) { return dark[line[std::ptrdiff_t(i) * step]] != 0; };
    if (!at(pos))
        return false;
    int c[5] = {0, 0, 0, 0, 0};
    int total = 0;
    struct Count {
        const int& total;
        int64_t* visited;
        ~Count() { *visited += total; }
    } count{total, visited};
    int i = pos;
    while (i >= 0 && at(i)) {
        ++c[2];
        --i;
        if (++total > maxTotal)
            return false;
    }
    const int top = i + 1;
    while (i >= 0 && !at(i)) {
        ++c[1];
        --i;
        if (++total > maxTotal)
            return false;
    }
    while (i >= 0 && at(i) && c[0] <= 3 * c[1] + 2) {
        ++c[0];
        --i;
        if (++total > maxTotal)
            return false;
    }
    i = pos + 1;
    while (i < len && at(i)) {
        ++c[2];
        ++i;
        if (++total > maxTotal)
            return false;
    }
    const int bottom = i;
    while (i < len && !at(i)) {
        ++c[3];
        ++i;
        if (++total > maxTotal)
            return false;
    }
    while (i < len && at(i) && c[4] <= 3 * c[3] + 2) {
        ++c[4];
        ++i;
        if (++total > maxTotal)
            return false;
    }
    for (int k = 0; k < 5; ++k)
        if (c[k] == 0)
            return false;
    if (!RatioOk(c, module))
        return false;
    *centre = (top + bottom) / 2.0;
    return true;
}

// Merges a hit into the candidate it belongs to (its centre and size become the mean of its
// hits), or starts a new candidate.
void AddCandidate(std::vector<Candidate>& list, CandidateIndex& index, double x, double y, double size,
                  QrReadWork& work)
{
    ++work.hits;
    const int i = index.find(list, x, y, size, &work.mergeProbes);
    if (i >= 0) {
        Candidate& c = list[size_t(i)];
        const double h = c.hits;
        c.x = (c.x * h + x) / (h + 1);
        c.y = (c.y * h + y) / (h + 1);
        c.moduleSize = (c.moduleSize * h + size) / (h + 1);
        ++c.hits;
        index.update(list, i);
        return;
    }
    list.push_back({x, y, size, 1, 0, 0, -1});
    index.insert(list, int(list.size()) - 1);
}

// Scans every row for 1:1:3:1:1 runs and confirms each across both axes.
// `dark` maps grey levels to 1 for the dark side: grey <= threshold when darkIsLow, else above it.
// Only rows whose `rowMask` entry is non-zero are scanned when a mask is given; the scan ends
// early, keeping the candidates found so far, once work.crossCheckSteps passes `stepLimit`. The
// `keep` candidates with the most hits are kept.
void FindCandidates(const uint8_t* grey, int width, int height, const uint8_t* dark, int threshold, bool darkIsLow,
                    const uint8_t* rowMask, int64_t stepLimit, int keep, Scratch& s, QrReadWork& work)
{
    auto& list = s.candidates;
    list.clear();
    s.index.reset(width, height);
    auto& starts = s.runStart;
    starts.resize(size_t(width) + 1);
    auto& bin = s.row;
    bin.resize(size_t(width) + 8);
    for (int y = 0; y < height && work.crossCheckSteps <= stepLimit; ++y) {
        if (rowMask && !rowMask[y])
            continue;
        const uint8_t* row = grey + size_t(y) * size_t(width);
        uint8_t* b = bin.data();
        if (darkIsLow)
            for (int x = 0; x < width; ++x)
                b[x] = row[x] <= threshold;
        else
            for (int x = 0; x < width; ++x)
                b[x] = row[x] > threshold;
        // Run starts; the entry after the last run is `width`. Eight pixels are compared at a
        // time, as screens are mostly long runs.
        const bool firstDark = b[0] != 0;
        starts[0] = 0;
        int runs = 1;
        int x = 1;
        for (; x + 8 <= width; x += 8) {
            uint64_t cur, prev;
            std::memcpy(&cur, b + x, 8);
            std::memcpy(&prev, b + x - 1, 8);
            for (uint64_t d = cur ^ prev; d; d &= d - 1)
                starts[size_t(runs++)] = x + (__builtin_ctzll(d) >> 3);
        }
        for (; x < width; ++x)
            if (b[x] != b[x - 1])
                starts[size_t(runs++)] = x;
        starts[size_t(runs)] = width;
        if (runs < 5)
            continue;
        // Runs alternate in colour, so the dark ones are every other run.
        for (int i = firstDark ? 0 : 1; i + 4 < runs; i += 2) {
            int len[5];
            for (int k = 0; k < 5; ++k)
                len[k] = starts[size_t(i + k + 1)] - starts[size_t(i + k)];
            double rowModule = 0;
            if (!RatioOk(len, &rowModule))
                continue;
            const int rowTotal = len[0] + len[1] + len[2] + len[3] + len[4];
            // A cross-check total above 1.5 × the row's total fails the size agreement below.
            const int maxTotal = rowTotal + rowTotal / 2;
            const int cx = starts[size_t(i + 2)] + len[2] / 2;
            double vCentre = 0, vModule = 0;
            if (!CrossCheck(grey + cx, width, height, y, dark, maxTotal, &vCentre, &vModule, &work.crossCheckSteps))
                continue;
            const int cy = int(vCentre);
            if (cy < 0 || cy >= height)
                continue;
            double hCentre = 0, hModule = 0;
            if (!CrossCheck(grey + size_t(cy) * size_t(width), 1, width, cx, dark, maxTotal, &hCentre, &hModule,
                            &work.crossCheckSteps))
                continue;
            if (!(std::fabs(vModule - rowModule) <= 0.5 * rowModule)
                || !(std::fabs(hModule - rowModule) <= 0.5 * rowModule))
                continue;
            AddCandidate(list, s.index, hCentre, vCentre, (rowModule + vModule + hModule) / 3, work);
        }
    }
    work.candidates += int64_t(list.size());
    std::stable_sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) { return a.hits > b.hits; });
    if (list.size() > size_t(keep))
        list.resize(size_t(keep));
}

void FindTriples(const std::vector<Candidate>& c, std::vector<Triple>& out)
{
    out.clear();
    const int n = int(c.size());
    if (n < 3)
        return;
    for (int b = 0; b < n; ++b)
        for (int a = 0; a < n; ++a) {
            if (a == b)
                continue;
            for (int k = a + 1; k < n; ++k) {
                if (k == b)
                    continue;
                const Candidate* A = &c[size_t(a)];
                const Candidate& B = c[size_t(b)];
                const Candidate* C = &c[size_t(k)];
                double ax = A->x - B.x, ay = A->y - B.y;
                double kx = C->x - B.x, ky = C->y - B.y;
                const double la = std::hypot(ax, ay), lc = std::hypot(kx, ky);
                if (!(la >= 1) || !(lc >= 1))
                    continue;
                if (std::fabs(la - lc) > 0.15 * std::max(la, lc))
                    continue;
                const double cosine = std::fabs((ax * kx + ay * ky) / (la * lc));
                if (!(cosine <= 0.15))
                    continue;
                const double smallest = std::min({A->moduleSize, B.moduleSize, C->moduleSize});
                const double largest = std::max({A->moduleSize, B.moduleSize, C->moduleSize});
                if (!(largest <= 1.5 * smallest))
                    continue;
                if (ax * ky - ay * kx > 0)
                    std::swap(A, C);
                Triple t;
                t.topLeft = {B.x, B.y};
                t.topRight = {C->x, C->y};
                t.bottomLeft = {A->x, A->y};
                t.moduleSize = (A->moduleSize + B.moduleSize + C->moduleSize) / 3;
                t.score = A->hits + B.hits + C->hits - 50 * cosine;
                out.push_back(t);
            }
        }
    std::stable_sort(out.begin(), out.end(), [](const Triple& x, const Triple& y) { return x.score > y.score; });
}

// Both copies of the format bits, read through `dark(x, y)`.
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

// The (level, mask) whose format word is nearest to either copy; false beyond 3 bits apart.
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
    return best <= 3;
}

// Unmasks, de-interleaves and checks the codewords of a sampled symbol; appends the data
// codewords of all blocks to `data`.
bool ExtractCodewords(const uint8_t* grid, int version, QrLevel level, int mask, Scratch& s, std::vector<uint8_t>* data)
{
    const int n = QrSizeOf(version);
    const QrFunctionMap& map = QrFunctionMapFor(version);
    const int raw = QrRawCodewords(version);
    auto& cw = s.codewords;
    cw.assign(size_t(raw), 0);
    const int totalBits = raw * 8;
    int bit = 0;
    for (int right = n - 1; right >= 1; right -= 2) {
        if (right == 6)
            right = 5;
        const bool upward = ((right + 1) & 2) == 0;
        for (int vert = 0; vert < n; ++vert) {
            const int y = upward ? n - 1 - vert : vert;
            for (int j = 0; j < 2; ++j) {
                const int x = right - j;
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
    for (int b = 0; b < numBlocks; ++b) {
        const uint8_t* block = blocks.data() + size_t(b) * size_t(stride);
        data->insert(data->end(), block, block + shortData + (b >= numShort ? 1 : 0));
    }
    return true;
}

class BitReader {
public:
    BitReader(const uint8_t* data, int len) : data_(data), bits_(int64_t(len) * 8) {}
    int64_t remaining() const { return bits_ - pos_; }
    // Caller checks remaining() first.
    int read(int n)
    {
        int v = 0;
        for (int i = 0; i < n; ++i, ++pos_)
            v = (v << 1) | ((data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1);
        return v;
    }

private:
    const uint8_t* data_;
    int64_t bits_;
    int64_t pos_ = 0;
};

}  // namespace

bool DecodeQrSegments(const uint8_t* data, int len, int version, std::string* out)
{
    if (!data || len <= 0 || version < kQrMinVersion || version > kQrMaxVersion || !out)
        return false;
    static const char kAlnum[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    const int group = version <= 9 ? 0 : version <= 26 ? 1 : 2;
    static const int kNumeric[3] = {10, 12, 14}, kAlpha[3] = {9, 11, 13}, kByte[3] = {8, 16, 16},
                     kKanji[3] = {8, 10, 12};
    std::string text;
    BitReader in(data, len);
    char buf[8];
    while (in.remaining() >= 4) {
        const int mode = in.read(4);
        if (mode == 0)
            break;
        if (mode == 1) {
            if (in.remaining() < kNumeric[group])
                return false;
            int count = in.read(kNumeric[group]);
            for (; count >= 3; count -= 3) {
                if (in.remaining() < 10)
                    return false;
                std::snprintf(buf, sizeof buf, "%03d", in.read(10) % 1000);
                text += buf;
            }
            if (count == 2) {
                if (in.remaining() < 7)
                    return false;
                std::snprintf(buf, sizeof buf, "%02d", in.read(7) % 100);
                text += buf;
            } else if (count == 1) {
                if (in.remaining() < 4)
                    return false;
                text += char('0' + in.read(4) % 10);
            }
        } else if (mode == 2) {
            if (in.remaining() < kAlpha[group])
                return false;
            int count = in.read(kAlpha[group]);
            for (; count >= 2; count -= 2) {
                if (in.remaining() < 11)
                    return false;
                const int v = in.read(11);
                text += kAlnum[v / 45 % 45];
                text += kAlnum[v % 45];
            }
            if (count == 1) {
                if (in.remaining() < 6)
                    return false;
                text += kAlnum[in.read(6) % 45];
            }
        } else if (mode == 4) {
            if (in.remaining() < kByte[group])
                return false;
            const int count = in.read(kByte[group]);
            if (in.remaining() < int64_t(count) * 8)
                return false;
            for (int i = 0; i < count; ++i)
                text += char(in.read(8));
        } else if (mode == 8) {
            if (in.remaining() < kKanji[group])
                return false;
            const int count = in.read(kKanji[group]);
            if (in.remaining() < int64_t(count) * 13)
                return false;
            for (int i = 0; i < count; ++i) {
                in.read(13);
                text += '?';
            }
        } else if (mode == 7) {
            if (in.remaining() < 8)
                return false;
            const int first = in.read(8);
            const int more = (first & 0xC0) == 0xC0 ? 16 : (first & 0x80) ? 8 : 0;
            if (in.remaining() < more)
                return false;
            in.read(more);
        } else {
            if (text.empty())
                return false;
            break;
        }
    }
    if (text.empty())
        return false;
    *out = std::move(text);
    return true;
}

bool ReadQrCodewords(const uint8_t* modules, int size, std::vector<uint8_t>* data)
{
    if (!modules || !data || size < QrSizeOf(kQrMinVersion) || size > QrSizeOf(kQrMaxVersion) || (size - 17) % 4)
        return false;
    const int version = (size - 17) / 4;
    auto dark = [&](int x, int y) { return modules[size_t(y) * size_t(size) + size_t(x)] != 0; };
    int first = 0, second = 0;
    ReadFormatCopies(dark, size, &first, &second);
    QrLevel level;
    int mask = 0;
    if (!MatchFormat(first, second, &level, &mask))
        return false;
    data->clear();
    return ExtractCodewords(modules, version, level, mask, ThreadScratch(), data);
}

namespace {

// A grey image and the mean of each pixel's surroundings: modules of soft codes are sampled as
// darker or lighter than what is around them, however little.
struct SoftImage {
    const uint8_t* grey;
    const uint8_t* mean;
};

// The two polarity passes over one grey image: finder candidates, triples, version guesses. The
// first pass takes grey <= thresholds[0] as dark, the second grey > thresholds[1]. Candidate
// search stops once work.crossCheckSteps passes `stepLimit`; `rowMasks`, when given, holds for
// each pass the rows worth scanning.
bool ReadPasses(const uint8_t* grey, int width, int height, const int* thresholds, const uint8_t* const* rowMasks,
                int64_t stepLimit, const SoftImage* soft, Scratch& s, QrReadWork& work, std::string* out)
{
    bool found = false;
    for (int pass = 0; pass < 2 && !found; ++pass) {
        const int threshold = thresholds[pass];
        uint8_t dark[256];
        for (int g = 0; g < 256; ++g)
            dark[g] = pass == 0 ? g <= threshold : g > threshold;
        FindCandidates(grey, width, height, dark, threshold, pass == 0, rowMasks ? rowMasks[pass] : nullptr, stepLimit,
                       kMaxCandidates, s, work);
        FindTriples(s.candidates, s.triples);
        // Each pass gets its own budget, and all passes together at most two passes' worth.
        const int64_t budgetEnd = std::min(work.samples + kSamplesPerPass, 2 * kSamplesPerPass);
        bool spent = false;
        for (const Triple& t : s.triples) {
            ++work.triples;
            const double side = (std::hypot(t.topRight.x - t.topLeft.x, t.topRight.y - t.topLeft.y)
                                 + std::hypot(t.bottomLeft.x - t.topLeft.x, t.bottomLeft.y - t.topLeft.y))
                                / 2;
            const double guess = (side / t.moduleSize + 7 - 17) / 4;
            if (!(guess > -4 && guess < 45))
                continue;
            const int g = int(std::lround(guess));
            static const int kOffsets[7] = {0, 1, -1, 2, -2, 3, -3};
            for (int off : kOffsets) {
                const int version = g + off;
                if (version < kQrMinVersion || version > kQrMaxVersion)
                    continue;
                const int n = QrSizeOf(version);
                if (work.samples + 30 + int64_t(n) * n > budgetEnd) {
                    spent = true;
                    break;
                }
                // The grid through the finder centres; for soft codes also with the two outer
                // corners moved by a third of a module each way, as their centres are only
                // known to a fraction of a module and a few hundred pixels of code magnify it.
                Point topRight = t.topRight, bottomLeft = t.bottomLeft;
                double ux = 0, uy = 0, wx = 0, wy = 0;
                bool byMean = false;
                auto model = [&] {
                    ux = (topRight.x - t.topLeft.x) / (n - 7), uy = (topRight.y - t.topLeft.y) / (n - 7);
                    wx = (bottomLeft.x - t.topLeft.x) / (n - 7), wy = (bottomLeft.y - t.topLeft.y) / (n - 7);
                };
                model();
                auto sample = [&](int x, int y) -> bool {
                    ++work.samples;
                    const double px = std::floor(t.topLeft.x + (x - 3) * ux + (y - 3) * wx);
                    const double py = std::floor(t.topLeft.y + (x - 3) * uy + (y - 3) * wy);
                    if (!(px >= 0 && px < width && py >= 0 && py < height))
                        return false;
                    const size_t i = size_t(py) * size_t(width) + size_t(px);
                    if (soft && byMean)
                        return pass == 0 ? soft->grey[i] < soft->mean[i] : soft->grey[i] > soft->mean[i];
                    return dark[grey[i]] != 0;
                };
                // The enlargement's grey level at a module's centre (soft codes only).
                auto greyAt = [&](int x, int y) -> uint8_t {
                    ++work.samples;
                    const double px = std::floor(t.topLeft.x + (x - 3) * ux + (y - 3) * wx);
                    const double py = std::floor(t.topLeft.y + (x - 3) * uy + (y - 3) * wy);
                    if (!(px >= 0 && px < width && py >= 0 && py < height))
                        return pass == 0 ? 255 : 0;
                    return soft->grey[size_t(py) * size_t(width) + size_t(px)];
                };
                int first = 0, second = 0;
                ReadFormatCopies(sample, n, &first, &second);
                QrLevel level;
                int mask = 0;
                if (!MatchFormat(first, second, &level, &mask))
                    continue;
                // Soft codes: first place the outer corners along their sides so that the timing
                // patterns (row and column 6, alternating from dark at 8) read best, in quarter
                // modules up to two modules either way; the finder centres leave the symbol's
                // width uncertain by that much once modules are under two pixels.
                Point right = t.topRight, left = t.bottomLeft;
                if (soft) {
                    auto place = [&](const Point& corner, bool row) {
                        const double dx = corner.x - t.topLeft.x, dy = corner.y - t.topLeft.y;
                        const double len = std::hypot(dx, dy);
                        Point best = corner;
                        int bestScore = -1;
                        for (int e = 0; e <= 16; ++e) {
                            const double shift = (e % 2 ? 1 : -1) * ((e + 1) / 2) * 0.25 * t.moduleSize;
                            const Point moved = {corner.x + dx / len * shift, corner.y + dy / len * shift};
                            (row ? topRight : bottomLeft) = moved;
                            model();
                            int score = 0;
                            for (int i = 8; i <= n - 9; ++i)
                                score += (row ? sample(i, 6) : sample(6, i)) == (i % 2 == 0);
                            if (score > bestScore) {
                                bestScore = score;
                                best = moved;
                            }
                        }
                        (row ? topRight : bottomLeft) = corner;
                        return best;
                    };
                    right = place(t.topRight, true);
                    left = place(t.bottomLeft, false);
                }
                // Each grid is read twice for soft codes: modules as the candidate search saw
                // them (beyond a noise margin from their surroundings), then every module as
                // darker or lighter than its surroundings, which keeps lone modules that blur
                // took into the margin but reads a few others wrongly.
                const int grids = soft ? 3 * 81 : 1;
                const QrFunctionMap& map = QrFunctionMapFor(version);
                std::vector<std::pair<int, int>>& undecided = s.undecided;  // (certainty, module)
                undecided.clear();
                for (int j = 0; j < grids && !found; ++j) {
                    static const int kStep[3] = {0, -1, 1};
                    const double h = t.moduleSize / 3;
                    const int k = j / 3, mode = j % 3;
                    byMean = mode == 1;
                    topRight = {right.x + h * kStep[k % 3], right.y + h * kStep[k / 3 % 3]};
                    bottomLeft = {left.x + h * kStep[k / 9 % 3], left.y + h * kStep[k / 27]};
                    model();
                    if (j > 0 && work.samples + int64_t(n) * n > budgetEnd) {
                        spent = true;
                        break;
                    }
                    s.grid.resize(size_t(n) * size_t(n));
                    if (mode < 2) {
                        for (int y = 0; y < n; ++y)
                            for (int x = 0; x < n; ++x)
                                s.grid[size_t(y) * size_t(n) + size_t(x)] = sample(x, y);
                    } else {
                        // Each module against the middle of the darkest and lightest module
                        // within two of it: blur takes contrast from lone modules unevenly, more
                        // at some phases of the pixel grid than at others.
                        auto& level = s.levels;
                        level.resize(size_t(n) * size_t(n));
                        for (int y = 0; y < n; ++y)
                            for (int x = 0; x < n; ++x)
                                level[size_t(y) * size_t(n) + size_t(x)] = greyAt(x, y);
                        // Extremes over five modules along rows, then along columns of those.
                        auto& rowLo = s.rowLo;
                        auto& rowHi = s.rowHi;
                        rowLo.resize(level.size());
                        rowHi.resize(level.size());
                        for (int y = 0; y < n; ++y)
                            for (int x = 0; x < n; ++x) {
                                uint8_t lo = 255, hi = 0;
                                for (int a = std::max(0, x - 2); a <= std::min(n - 1, x + 2); ++a) {
                                    lo = std::min(lo, level[size_t(y) * size_t(n) + size_t(a)]);
                                    hi = std::max(hi, level[size_t(y) * size_t(n) + size_t(a)]);
                                }
                                rowLo[size_t(y) * size_t(n) + size_t(x)] = lo;
                                rowHi[size_t(y) * size_t(n) + size_t(x)] = hi;
                            }
                        work.samples += int64_t(n) * n;  // the extremes cost about another sampling
                        for (int y = 0; y < n; ++y)
                            for (int x = 0; x < n; ++x) {
                                int lo = 255, hi = 0;
                                for (int b = std::max(0, y - 2); b <= std::min(n - 1, y + 2); ++b) {
                                    lo = std::min<int>(lo, rowLo[size_t(b) * size_t(n) + size_t(x)]);
                                    hi = std::max<int>(hi, rowHi[size_t(b) * size_t(n) + size_t(x)]);
                                }
                                const int v = level[size_t(y) * size_t(n) + size_t(x)];
                                s.grid[size_t(y) * size_t(n) + size_t(x)] = pass == 0 ? 2 * v < lo + hi : 2 * v > lo + hi;
                                // Data modules the picture leaves undecided: within a tenth of the
                                // nearby contrast of the middle.
                                if (k == 0 && 10 * std::abs(2 * v - lo - hi) < 2 * (hi - lo) && !map.isFunction(x, y))
                                    undecided.push_back({std::abs(2 * v - lo - hi) * 256 / std::max(1, hi - lo),
                                                         y * n + x});
                            }
                    }
                    // With the grid read as is first, then (unflipped grid only) with every
                    // combination of the least certain few of those undecided modules the other
                    // way. Every block must still check out exactly, so sharp symbols, which have
                    // none undecided, read exactly as before, and a picture must hold the data
                    // either way.
                    std::sort(undecided.begin(), undecided.end());
                    const int unsure = std::min<int>(int(undecided.size()), kMaxUndecided);
                    for (int flips = 0; flips < (1 << unsure) && !found; ++flips) {
                        if (flips > 0 && work.samples + int64_t(n) * n > budgetEnd) {
                            spent = true;
                            break;
                        }
                        if (flips > 0)
                            work.samples += int64_t(n) * n;
                        for (int b = 0; b < unsure; ++b)
                            if (((flips ^ (flips - 1)) >> b) & 1 && flips > 0)
                                s.grid[size_t(undecided[size_t(b)].second)] ^= 1;
                        s.data.clear();
                        if (ExtractCodewords(s.grid.data(), version, level, mask, s, &s.data)
                            && DecodeQrSegments(s.data.data(), int(s.data.size()), version, out))
                            found = true;
                    }
                    undecided.clear();
                }
                if (found || spent)
                    break;
            }
            if (found || spent)
                break;
        }
    }
    return found;
}

// Bilinear enlargement by two: output pixel X lies at X / 2 - 1 / 4 in the source, so its
// value is 3/4 of the nearer source pixel and 1/4 of the next one on each axis (edges repeat).
void EnlargeTwice(const uint8_t* grey, int width, int height, std::vector<uint8_t>& fine)
{
    const int fw = 2 * width;
    fine.resize(size_t(fw) * size_t(2 * height));
    std::vector<uint16_t> above(size_t(fw), 0), below(size_t(fw), 0), here(size_t(fw), 0);
    // One source row enlarged horizontally, in quarters of a grey level.
    auto widen = [&](int y, std::vector<uint16_t>& to) {
        const uint8_t* r = grey + size_t(std::clamp(y, 0, height - 1)) * size_t(width);
        for (int x = 0; x < width; ++x) {
            const int left = r[std::max(0, x - 1)], mid = r[x], right = r[std::min(width - 1, x + 1)];
            to[size_t(2 * x)] = uint16_t(3 * mid + left);
            to[size_t(2 * x + 1)] = uint16_t(3 * mid + right);
        }
    };
    widen(-1, above);
    widen(0, here);
    for (int y = 0; y < height; ++y) {
        widen(y + 1, below);
        uint8_t* top = fine.data() + size_t(2 * y) * size_t(fw);
        uint8_t* bottom = top + fw;
        for (int x = 0; x < fw; ++x) {
            top[x] = uint8_t((3 * here[size_t(x)] + above[size_t(x)] + 8) >> 4);
            bottom[x] = uint8_t((3 * here[size_t(x)] + below[size_t(x)] + 8) >> 4);
        }
        std::swap(above, here);
        std::swap(here, below);
    }
}

// Levels 0 / 128 / 255 for pixels darker than / near / lighter than the mean of the
// (2 r + 1)² pixels around them (edges repeated), with a margin of kLocalMargin grey levels.
// Running column and row sums: memory of one row. The enlargement's window, 25 half pixels, spans
// a finder pattern's core and rings for modules up to 2.5 pixels, the sizes this is for.
constexpr int kLocalRadius = 12;
constexpr int kLocalMargin = 6;

void CompareWithSurroundings(const std::vector<uint8_t>& grey, int width, int height, int r, std::vector<uint8_t>& out,
                             std::vector<uint8_t>* means = nullptr)
{
    out.resize(size_t(width) * size_t(height));
    if (means)
        means->resize(out.size());
    const int area = (2 * r + 1) * (2 * r + 1);
    std::vector<uint32_t> column(size_t(width), 0);
    auto row = [&](int y) { return grey.data() + size_t(std::clamp(y, 0, height - 1)) * size_t(width); };
    for (int y = -r; y <= r; ++y) {
        const uint8_t* g = row(y);
        for (int x = 0; x < width; ++x)
            column[size_t(x)] += g[x];
    }
    for (int y = 0; y < height; ++y) {
        if (y > 0) {
            const uint8_t* add = row(y + r);
            const uint8_t* drop = row(y - r - 1);
            for (int x = 0; x < width; ++x)
                column[size_t(x)] += uint32_t(add[x]) - drop[x];
        }
        const uint8_t* g = row(y);
        uint8_t* o = out.data() + size_t(y) * size_t(width);
        uint32_t sum = 0;
        for (int x = -r; x <= r; ++x)
            sum += column[size_t(std::clamp(x, 0, width - 1))];
        for (int x = 0; x < width; ++x) {
            if (x > 0)
                sum += column[size_t(std::min(x + r, width - 1))] - column[size_t(std::max(x - r - 1, 0))];
            const int v = g[x] * area;
            const int m = int(sum);
            o[x] = v < m - kLocalMargin * area ? 0 : v > m + kLocalMargin * area ? 255 : 128;
            if (means)
                (*means)[size_t(y) * size_t(width) + size_t(x)] = uint8_t((m + area / 2) / area);
        }
    }
}

// Colour changes met along the straight line from (x0, y0) to (x1, y1), one step per pixel.
int ChangesAlong(const uint8_t* image, int width, int height, const uint8_t* dark, double x0, double y0, double x1,
                 double y1)
{
    const int steps = int(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)));
    int changes = 0, last = -1;
    for (int i = 0; i <= steps; ++i) {
        const double t = steps ? double(i) / steps : 0;
        const int x = int(x0 + t * (x1 - x0)), y = int(y0 + t * (y1 - y0));
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        const int v = dark[image[size_t(y) * size_t(width) + size_t(x)]];
        changes += last >= 0 && v != last;
        last = v;
    }
    return changes;
}

// Marks the rows (of the image enlarged twice) around every candidate that could be a corner of
// an upright symbol with two others: one beside it on its row and one on its column, as far
// apart, all of module sizes alike and at most 4 pixels (larger modules read without
// enlarging), with the two timing patterns between them: lines one module short of the
// finders' inner edges that change colour about once per module. Screens of text make a few
// hundred candidates, and lines of text line them up in rows and columns, but not with those
// lines between them.
void MarkCornerBands(const std::vector<Candidate>& c, const uint8_t* image, int width, int height,
                     const uint8_t* dark, std::vector<uint8_t>& band)
{
    const size_t n = c.size();
    auto alike = [](const Candidate& a, const Candidate& b) {
        return std::max(a.moduleSize, b.moduleSize) <= 1.5 * std::min(a.moduleSize, b.moduleSize);
    };
    auto mark = [&](const Candidate& k) {
        const double reach = 5 * k.moduleSize + 3;
        const int from = std::max(0, int(2 * (k.y - reach))), to = std::min(2 * height - 1, int(2 * (k.y + reach)));
        if (from <= to)
            std::fill(band.begin() + from, band.begin() + to + 1, uint8_t(1));
    };
    // Along the row of B's and C's centres, 3 modules towards A, between the finders' edges; and
    // the same between B and A. About one change per module there (the pattern alternates).
    auto timing = [&](const Candidate& from, const Candidate& to, double ox, double oy) {
        const double m = (from.moduleSize + to.moduleSize) / 2;
        const double dx = to.x - from.x, dy = to.y - from.y, len = std::hypot(dx, dy);
        const double ex = dx / len * 3.5 * m, ey = dy / len * 3.5 * m;
        const double modules = len / m - 7;
        const int changes = ChangesAlong(image, width, height, dark, from.x + ex + ox, from.y + ey + oy, to.x - ex + ox,
                                         to.y - ey + oy);
        return changes >= 0.6 * modules && changes <= 1.4 * modules + 2;
    };
    // Each check walks up to a few hundred pixels; pictures full of finder-like shapes in rows
    // and columns would ask for millions of them.
    int checks = 0;
    auto Timing = [&](const Candidate& B, const Candidate& C, const Candidate& A) {
        if (++checks > kMaxCornerChecks)
            return false;
        const double m = B.moduleSize;
        const double towardsA = A.y > B.y ? 3 * m : -3 * m, towardsC = C.x > B.x ? 3 * m : -3 * m;
        return timing(B, C, 0, towardsA) && timing(B, A, towardsC, 0);
    };
    std::vector<size_t> column;
    for (size_t b = 0; b < n; ++b) {
        const Candidate& B = c[b];
        if (B.moduleSize > 4)
            continue;
        const double near = 2 * B.moduleSize, shortest = 10 * B.moduleSize, longest = 200 * B.moduleSize;
        column.clear();
        for (size_t a = 0; a < n; ++a) {
            const double d = std::fabs(c[a].y - B.y);
            if (a != b && alike(B, c[a]) && std::fabs(c[a].x - B.x) <= near && d >= shortest && d <= longest)
                column.push_back(a);
        }
        bool corner = false;
        for (size_t k = 0; k < n && !corner && !column.empty(); ++k) {
            const double d = std::fabs(c[k].x - B.x);
            if (k == b || !alike(B, c[k]) || std::fabs(c[k].y - B.y) > near || d < shortest || d > longest)
                continue;
            for (size_t a : column)
                if (std::fabs(std::fabs(c[a].y - B.y) - d) <= 0.15 * d && Timing(B, c[k], c[a])) {
                    mark(B), mark(c[k]), mark(c[a]);
                    corner = true;
                    break;
                }
        }
    }
}

}  // namespace

bool ReadQr(const uint32_t* pixels, int width, int height, std::string* out, QrReadWork* workOut)
{
    QrReadWork work;
    if (workOut)
        *workOut = work;
    if (!pixels || !out || width < 21 || height < 21)
        return false;
    Scratch& s = ThreadScratch();
    const size_t count = size_t(width) * size_t(height);
    s.grey.resize(count);
    uint8_t* grey = s.grey.data();

    GreyLevels(pixels, count, grey);
    uint32_t hist4[4][256] = {};
    {
        size_t i = 0;
        for (; i + 4 <= count; i += 4) {
            ++hist4[0][grey[i]];
            ++hist4[1][grey[i + 1]];
            ++hist4[2][grey[i + 2]];
            ++hist4[3][grey[i + 3]];
        }
        for (; i < count; ++i)
            ++hist4[0][grey[i]];
    }
    double hist[256];
    double sumAll = 0;
    for (int t = 0; t < 256; ++t) {
        hist[t] = double(hist4[0][t]) + hist4[1][t] + hist4[2][t] + hist4[3][t];
        sumAll += t * hist[t];
    }
    // Otsu: the first t with the largest between-class variance, 128 when no split exists.
    int threshold = 128;
    {
        const double total = double(count);
        double w0 = 0, sum0 = 0, best = -1;
        for (int t = 0; t < 256; ++t) {
            w0 += hist[t];
            sum0 += t * hist[t];
            if (w0 == 0)
                continue;
            const double w1 = total - w0;
            if (w1 <= 0)
                break;
            const double d = sum0 / w0 - (sumAll - sum0) / w1;
            const double v = w0 * w1 * d * d;
            if (v > best) {
                best = v;
                threshold = t;
            }
        }
    }

    const int global[2] = {threshold, threshold};
    bool found = ReadPasses(grey, width, height, global, nullptr, INT64_MAX, nullptr, s, work, out);
    // Codes shown by a scaled desktop or a zoomed page are smoothly resampled: modules of one or
    // two pixels with grey edges, where one threshold for the whole screen (set by its background
    // and text) eats thin light or dark modules, and a pixel grid is too coarse to find module
    // centres. Such codes are read again on the grey image enlarged twice by bilinear
    // interpolation, each half pixel compared with the mean of its neighbourhood (levels 0, 128
    // and 255: darker, within the noise margin, lighter), so that the dark-on-light pass takes
    // only the darker pixels and the light-on-dark pass only the lighter ones.
    //
    // The enlargement is four times the picture, so its rows are scanned only around finder
    // patterns that the picture compared with its surroundings at its own size shows (soft ones
    // pass the run test there too, if less evenly), and not at all when there is none. Only for
    // pictures up to a few screens' worth of pixels, and with a cross-check allowance per pixel
    // of the picture, as patterns that repeat everywhere yield hits on nearly every row.
    if (!found && count <= kMaxEnlargedPixels) {
        const int64_t stepLimit = kEnlargedStepsPerPixel * int64_t(count);
        CompareWithSurroundings(s.grey, width, height, kLocalRadius / 2, s.local);
        bool any = false;
        for (int pass = 0; pass < 2; ++pass) {
            uint8_t dark[256];
            for (int g = 0; g < 256; ++g)
                dark[g] = pass == 0 ? g == 0 : g == 255;
            FindCandidates(s.local.data(), width, height, dark, pass == 0 ? 0 : 128, pass == 0, nullptr, stepLimit,
                           kMaxSoftCandidates, s, work);
            std::vector<uint8_t>& band = s.bands[size_t(pass)];
            band.assign(size_t(2 * height), 0);
            const std::vector<Candidate>& c = s.candidates;
            MarkCornerBands(c, s.local.data(), width, height, dark, band);
            any |= std::find(band.begin(), band.end(), 1) != band.end();
        }
        if (any) {
            EnlargeTwice(grey, width, height, s.fine);
            CompareWithSurroundings(s.fine, 2 * width, 2 * height, kLocalRadius, s.local, &s.mean);
            const int local[2] = {0, 128};
            const uint8_t* masks[2] = {s.bands[0].data(), s.bands[1].data()};
            const SoftImage soft{s.fine.data(), s.mean.data()};
            found = ReadPasses(s.local.data(), 2 * width, 2 * height, local, masks, stepLimit, &soft, s, work, out);
        }
    }
    s.trim();
    if (workOut)
        *workOut = work;
    return found;
}
