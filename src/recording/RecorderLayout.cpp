/*
 * Computes where the recorder's bar and its buttons sit, keeping nothing between calls. Hit
 * testing and the bar's width both derive from BarButtonRect, so a changed gap or button size
 * carries over to them. BarX gives the horizontal position for both the first placement and the
 * repair.
 */
#include "recording/RecorderLayout.h"

#include <algorithm>
#include <cmath>

namespace {
// Qt's right()/bottom() are inclusive; the placement rules use exclusive edges.
int Right(const QRect& r) { return r.x() + r.width(); }
int Bottom(const QRect& r) { return r.y() + r.height(); }
} // namespace

QRect RecordableArea(const QRect& picked)
{
    // Clearing the lowest bit rounds down to even, and the limit applies after that: 17 passes as
    // 16, while 15 becomes 14 and is refused.
    const int w = picked.width() & ~1, h = picked.height() & ~1;
    if (w <= 15 || h <= 15)
        return {};
    return QRect(picked.topLeft(), QSize(w, h));
}

int Scaled(int n, double ui)
{
    return int(std::lround(n * ui));
}

QRect BarButtonRect(int i, double ui)
{
    const int side = Scaled(40, ui);
    int left = Scaled(10, ui) + i * (side + Scaled(6, ui));
    if (i >= BarMic)
        left += Scaled(14, ui);
    return QRect(left, Scaled(8, ui), side, side);
}

int BarButtonAt(QPoint p, double ui)
{
    for (int i = 0; i < kBarButtons; ++i)
        if (BarButtonRect(i, ui).contains(p))
            return i;
    return -1;
}

QSize BarSize(double ui)
{
    const QRect last = BarButtonRect(BarCamera, ui);
    return {Scaled(118, ui) + last.x() + last.width(), Scaled(56, ui)};
}

double VisibleFraction(const QRect& r, const QList<QRect>& monitors)
{
    if (r.isEmpty())
        return 0;
    double shown = 0;
    for (const QRect& m : monitors) {
        const QRect i = r.intersected(m);
        shown += double(i.width()) * i.height();
    }
    return shown / (double(r.width()) * r.height());
}

int BarX(const QRect& area, const QRect& work, int barWidth, double ui)
{
    const int m = Scaled(8, ui);
    const int centre = std::max(work.x(), area.x()) / 2 + std::min(Right(area), Right(work)) / 2 - barWidth / 2;
    // The left margin is applied last, so it wins when the bar is too wide for the work area.
    return std::max(work.x() + m, std::min(Right(work) - barWidth - m, centre));
}

QPoint PlanBarPosition(const QRect& area, const QRect& work, QSize bar, double ui)
{
    const int m = Scaled(8, ui);
    const int x = BarX(area, work, bar.width(), ui);
    int y = Bottom(area) + Scaled(10, ui);
    // With ui 1, a work area ending at 1080 and a bar 56 high, an area ending at 1000 gives y 1010
    // and fits (1066 against 1072); one ending at 1010 would reach 1076, so the bar goes above.
    if (y + bar.height() > Bottom(work) - m)
        y = area.y() - bar.height() - Scaled(10, ui);
    if (y < work.y() + m)
        y = std::min(Bottom(work), Bottom(area)) - bar.height() - Scaled(28, ui);
    y = std::max(work.y() + m, std::min(y, Bottom(work) - bar.height() - m));
    return {x, y};
}

QPoint RepairedBarPosition(const QRect& area, const QRect& work, QSize bar, double ui)
{
    return {BarX(area, work, bar.width(), ui), Bottom(work) - bar.height() - Scaled(28, ui)};
}
