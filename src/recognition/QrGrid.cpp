#include "recognition/QrGrid.h"

#include "recognition/QrFormat.h"
#include "recognition/QrTables.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace qrread {

namespace {

// Undecided modules of a soft code's grid tried both ways: 2^8 readings of the grid at most.
constexpr int kMaxUndecided = 8;

}  // namespace

TripleOutcome ReadTriple(const Triple& t, QrGrey image, const uint8_t* dark, int pass, const SoftImage* soft,
                         int64_t budgetEnd, GridScratch& s, QrReadWork& work, QrStop& furthest, std::string* out)
{
    ++work.triples;
    const int width = image.width, height = image.height;
    bool found = false, spent = false;
    const double side = (std::hypot(t.topRight.x - t.topLeft.x, t.topRight.y - t.topLeft.y)
                         + std::hypot(t.bottomLeft.x - t.topLeft.x, t.bottomLeft.y - t.topLeft.y))
                        / 2;
    const double guess = (side / t.moduleSize + 7 - 17) / 4;
    if (!(guess > -4 && guess < 45))
        return TripleOutcome::NotRead;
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
            const int ix = int(px), iy = int(py);
            if (soft && byMean)
                return pass == 0 ? soft->grey.at(ix, iy) < soft->mean.at(ix, iy)
                                 : soft->grey.at(ix, iy) > soft->mean.at(ix, iy);
            return dark[image.at(ix, iy)] != 0;
        };
        // The enlargement's grey level at a module's centre (soft codes only).
        auto greyAt = [&](int x, int y) -> uint8_t {
            ++work.samples;
            const double px = std::floor(t.topLeft.x + (x - 3) * ux + (y - 3) * wx);
            const double py = std::floor(t.topLeft.y + (x - 3) * uy + (y - 3) * wy);
            if (!(px >= 0 && px < width && py >= 0 && py < height))
                return pass == 0 ? 255 : 0;
            return soft->grey.at(int(px), int(py));
        };
        int first = 0, second = 0;
        ReadFormatCopies(sample, n, &first, &second);
        Reach(furthest, QrStop::Format);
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
        // Each grid is read three ways for soft codes: modules as the candidate search saw
        // them (beyond a noise margin from their surroundings); every module as darker or
        // lighter than its surroundings, which keeps lone modules that blur took into the
        // margin but reads a few others wrongly; and every module against the modules
        // around it (mode 2 below).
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
            // With the grid read as is first, then (first grid read against the modules
            // around, corners unmoved, only) with every combination of the least certain
            // few of those undecided modules the other way, counting up in binary. Every
            // block must still check out exactly; grids with none undecided, as sharp
            // symbols give, are read once.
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
                Reach(furthest, QrStop::Codewords);
                if (ExtractCodewords(s.grid.data(), version, level, mask, s.codewords, &s.data)) {
                    Reach(furthest, QrStop::Segments);
                    found = DecodeQrSegments(s.data.data(), int(s.data.size()), version, out);
                }
            }
            undecided.clear();
        }
        if (found || spent)
            break;
    }
    return found ? TripleOutcome::Read : spent ? TripleOutcome::BudgetSpent : TripleOutcome::NotRead;
}

}  // namespace qrread
