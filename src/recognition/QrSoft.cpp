#include "recognition/QrSoft.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace qrread {

namespace {

// Timing-pattern checks one search for soft symbols' corners may make.
constexpr int kMaxCornerChecks = 4096;

// Colour changes met along the straight line from (x0, y0) to (x1, y1), one step per pixel.
int ChangesAlong(QrGrey image, const uint8_t* dark, double x0, double y0, double x1, double y1)
{
    const int steps = int(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)));
    int changes = 0, last = -1;
    for (int i = 0; i <= steps; ++i) {
        const double t = steps ? double(i) / steps : 0;
        const int x = int(x0 + t * (x1 - x0)), y = int(y0 + t * (y1 - y0));
        if (x < 0 || y < 0 || x >= image.width || y >= image.height)
            return 0;
        const int v = dark[image.at(x, y)];
        changes += last >= 0 && v != last;
        last = v;
    }
    return changes;
}

}  // namespace

void SoftScratch::trim()
{
    if (fine.capacity() > (size_t(1) << 25))
        std::vector<uint8_t>().swap(fine);
    if (local.capacity() > (size_t(1) << 25))
        std::vector<uint8_t>().swap(local);
    if (mean.capacity() > (size_t(1) << 25))
        std::vector<uint8_t>().swap(mean);
}

void EnlargeTwice(QrGrey grey, std::vector<uint8_t>& fine)
{
    const int width = grey.width, height = grey.height;
    const int fw = 2 * width;
    fine.resize(size_t(fw) * size_t(2 * height));
    std::vector<uint16_t> above(size_t(fw), 0), below(size_t(fw), 0), here(size_t(fw), 0);
    // One source row enlarged horizontally, in quarters of a grey level.
    auto widen = [&](int y, std::vector<uint16_t>& to) {
        const uint8_t* r = grey.row(std::clamp(y, 0, height - 1));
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

void CompareWithSurroundings(QrGrey grey, int r, std::vector<uint8_t>& out, std::vector<uint8_t>* means)
{
    const int width = grey.width, height = grey.height;
    out.resize(size_t(width) * size_t(height));
    if (means)
        means->resize(out.size());
    const int area = (2 * r + 1) * (2 * r + 1);
    std::vector<uint32_t> column(size_t(width), 0);
    auto row = [&](int y) { return grey.row(std::clamp(y, 0, height - 1)); };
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

void MarkCornerBands(const std::vector<Candidate>& c, QrGrey image, const uint8_t* dark, std::vector<uint8_t>& band)
{
    const int height = image.height;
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
        const int changes
            = ChangesAlong(image, dark, from.x + ex + ox, from.y + ey + oy, to.x - ex + ox, to.y - ey + oy);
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

}  // namespace qrread
