#pragma once
// Which of several rectangles (monitors, screens) a point belongs to: the one containing it, else
// the nearest one. The one place this is decided, so the platform, the region selection and the
// mapping between logical and device pixels always agree on a point between monitors.
#include <QList>
#include <QRect>

// The index of the first rectangle containing p, else of the one nearest to it (by the squared
// distance to its edge; the first of equals); -1 for an empty list. Works for QRect with its
// inclusive right and bottom as well as for QRectF.
template <class Rect, class Point>
int NearestRectIndex(const QList<Rect>& rects, const Point& p)
{
    int best = -1;
    double bestDist = 0;
    for (int i = 0; i < rects.size(); ++i) {
        const Rect& r = rects[i];
        if (r.contains(p))
            return i;
        const double dx = p.x() < r.left() ? r.left() - p.x() : p.x() > r.right() ? p.x() - r.right() : 0;
        const double dy = p.y() < r.top() ? r.top() - p.y() : p.y() > r.bottom() ? p.y() - r.bottom() : 0;
        const double dist = dx * dx + dy * dy;
        if (best < 0 || dist < bestDist) {
            best = i;
            bestDist = dist;
        }
    }
    return best;
}

// The monitor containing p, or the nearest one; an empty list gives an empty rect.
inline QRect MonitorAt(const QList<QRect>& monitors, QPoint p)
{
    const int i = NearestRectIndex(monitors, p);
    return i < 0 ? QRect() : monitors[i];
}
