#include "recognition/QrFinder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace qrread {

namespace {

// A hit at (x, y) with module size `size` belongs to candidate `c` when both centres and sizes
// agree; the first candidate found, in the order they were made, takes it.
bool Matches(const Candidate& c, double x, double y, double size)
{
    return std::fabs(c.x - x) <= 2 * c.moduleSize && std::fabs(c.y - y) <= 2 * c.moduleSize
           && std::fabs(c.moduleSize - size) < 0.5 * c.moduleSize;
}

}  // namespace

// The index's methods run once per hit and are used only in this file: inline, so that they merge
// into the scan loop.
inline void CandidateIndex::reset(int width, int height)
{
    width_ = width;
    height_ = height;
    for (Level& l : levels_)
        l.live = false;
}

inline int CandidateIndex::find(const std::vector<Candidate>& list, double x, double y, double size, int64_t* probes) const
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

inline void CandidateIndex::insert(std::vector<Candidate>& list, int i)
{
    Candidate& c = list[size_t(i)];
    c.octave = OctaveOf(c.moduleSize);
    Level& l = level(c.octave);
    c.cell = cellOf(l, c.x, c.y);
    c.next = l.head[size_t(c.cell)];
    l.head[size_t(c.cell)] = i;
}

inline void CandidateIndex::update(std::vector<Candidate>& list, int i)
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

inline void CandidateIndex::trim()
{
    for (Level& l : levels_)
        if (l.head.capacity() > (size_t(1) << 20))
            std::vector<int>().swap(l.head);
}

inline int CandidateIndex::OctaveOf(double m) { return m < 2 ? 0 : std::min(kOctaves - 1, std::ilogb(m)); }

inline CandidateIndex::Level& CandidateIndex::level(int octave)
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

inline int CandidateIndex::cellOf(const Level& l, double x, double y)
{
    const int cx = std::clamp(int(x / l.side), 0, l.cols - 1);
    const int cy = std::clamp(int(y / l.side), 0, l.rows - 1);
    return cy * l.cols + cx;
}

void FinderScratch::trim()
{
    if (runStart.capacity() > (size_t(1) << 16))
        std::vector<int>().swap(runStart);
    if (candidates.capacity() > 4096)
        std::vector<Candidate>().swap(candidates);
    index.trim();
}

namespace {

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

}  // namespace

void FindCandidates(QrGrey image, const uint8_t* dark, int threshold, bool darkIsLow, const uint8_t* rowMask,
                    int64_t stepLimit, int keep, FinderScratch& s, QrReadWork& work)
{
    const int width = image.width, height = image.height;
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
        const uint8_t* row = image.row(y);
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
            if (!CrossCheck(image.pixels + cx, image.stride, height, y, dark, maxTotal, &vCentre, &vModule,
                            &work.crossCheckSteps))
                continue;
            const int cy = int(vCentre);
            if (cy < 0 || cy >= height)
                continue;
            double hCentre = 0, hModule = 0;
            if (!CrossCheck(image.row(cy), 1, width, cx, dark, maxTotal, &hCentre, &hModule, &work.crossCheckSteps))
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

}  // namespace qrread
