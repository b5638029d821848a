/*
 * Turns pointer moves, clicks and keys into one picked rectangle, and computes where the overlay's
 * helpers go, without painting. RegionSession keeps the input state; candidate() derives the
 * current rectangle from it on demand, and a pick passes through finish() and FinishRect before it
 * is stored. Once an outcome is set, further presses, releases and keys change nothing. The free
 * functions hold no state; the last group converts between logical and device pixels screen by
 * screen.
 */
#include "capture/RegionGeometry.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kDragThreshold = 3;   // a move of more than this many pixels starts a drag

int Scaled(int n, double ui) { return qRound(n * ui); }

} // namespace

QRect DragRect(QPoint a, QPoint b)
{
    // Both corners are included, so (10, 10) to (12, 14) gives 3 × 5 and two equal points give 1 ×
    // 1. Sorting the coordinates lets a drag go in any direction.
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

QRect FixedSizeRect(QPoint cursor, QSize size, const QRect& screen)
{
    int left = cursor.x() - size.width() / 2;
    int top = cursor.y() - size.height() / 2;
    const int screenRight = screen.x() + screen.width();
    const int screenBottom = screen.y() + screen.height();
    // The right and bottom limits are applied first and the left and top last, so the latter win
    // when the size does not fit: 2000 wide on a 1920 screen at 0 first gives -80, then 0.
    left = std::max(std::min(left, screenRight - size.width()), screen.x());
    top = std::max(std::min(top, screenBottom - size.height()), screen.y());
    return QRect(left, top, size.width(), size.height());
}

QPoint NudgePoint(QPoint p, int dx, int dy, const QRect& screen)
{
    // std::clamp needs its lower bound not above the upper one, which an empty rectangle breaks,
    // so the point then moves freely.
    if (screen.isEmpty()) return p + QPoint(dx, dy);
    return QPoint(std::clamp(p.x() + dx, screen.left(), screen.right()),
                  std::clamp(p.y() + dy, screen.top(), screen.bottom()));
}

QRect FinishRect(const QRect& r, const QRect& screen, int flags)
{
    QRect out = r.intersected(screen);
    // Tested before the rounding below, so a side of 2 or 3 becomes 2 and never 0. Rounding keeps
    // the top-left and drops at most one column or row: 101 becomes 100.
    if (out.width() < 2 || out.height() < 2) return {};
    if (flags & RegionRecording) {
        out.setWidth(out.width() & ~1);
        out.setHeight(out.height() & ~1);
    }
    return out;
}

RegionSession::RegionSession() : RegionSession(Config()) {}

RegionSession::RegionSession(Config config) : c_(std::move(config))
{
    if (c_.fixedSize.width() < 1 || c_.fixedSize.height() < 1) c_.fixedSize = QSize(8, 8);
}

void RegionSession::moveTo(QPoint p)
{
    cursor_ = p;
    // A move of 3 pixels is still a click, 4 on either axis is a drag. Once set, the drag lasts
    // even if the pointer returns to its start. A fixed-size frame never drags.
    if (down_ && !dragging_ && !(c_.flags & RegionFixedSize) &&
        (std::abs(p.x() - downAt_.x()) > kDragThreshold || std::abs(p.y() - downAt_.y()) > kDragThreshold))
        dragging_ = true;
}

void RegionSession::press(QPoint p)
{
    if (done()) return;
    cursor_ = p;
    downAt_ = p;
    down_ = true;
    dragging_ = false;
}

RegionSession::Outcome RegionSession::release(QPoint p)
{
    if (done() || !down_) return outcome_;
    // The release point counts as a last move, so it can still start or extend a drag. The
    // candidate must be read before the drag state is cleared, or it would be looked up as a
    // window.
    moveTo(p);
    const RegionCandidate cand = candidate();
    const bool wasDragging = dragging_;
    down_ = false;
    dragging_ = false;
    // A candidate of 3 pixels or less on a side is not picked. With window picking the monitor
    // under the cursor is taken instead, as for a click where no window lies; without it the
    // session simply goes on. A dragged rectangle carries no title.
    if (cand.valid && cand.rect.width() > kDragThreshold && cand.rect.height() > kDragThreshold)
        return finish(cand.rect, wasDragging ? QString() : cand.title);
    if (c_.flags & RegionPickWindows) return finish(MonitorAt(c_.monitors, cursor_), QString());
    return outcome_;
}

RegionSession::Outcome RegionSession::cancel()
{
    // A pick already made is not turned into a cancel.
    if (!done()) outcome_ = Outcome::Cancelled;
    down_ = dragging_ = false;
    return outcome_;
}

RegionSession::Outcome RegionSession::key(int qtKey, bool shiftHeld, QPoint* movePointer)
{
    if (done()) return outcome_;
    // Stored before the switch, so Enter with Shift held picks the panel rather than the window.
    shift_ = shiftHeld;
    const int step = shiftHeld ? 10 : 1;
    QPoint delta;
    switch (qtKey) {
    case Qt::Key_Escape: return cancel();
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const RegionCandidate cand = candidate();
        // Enter also accepts a drag in progress. The size test in release() does not apply here,
        // only FinishRect's 2 × 2 minimum.
        if (cand.valid) return finish(cand.rect, dragging_ ? QString() : cand.title);
        return finish(MonitorAt(c_.monitors, cursor_), QString());
    }
    case Qt::Key_F: return finish(MonitorAt(c_.monitors, cursor_), QString());
    case Qt::Key_A: return finish(c_.screen, QString());
    case Qt::Key_Left: delta = QPoint(-step, 0); break;
    case Qt::Key_Right: delta = QPoint(step, 0); break;
    case Qt::Key_Up: delta = QPoint(0, -step); break;
    case Qt::Key_Down: delta = QPoint(0, step); break;
    default: return outcome_;
    }
    // Going through moveTo lets arrow keys start or stretch a drag while the button is down: one
    // step of 10 is enough, single steps need four.
    moveTo(NudgePoint(cursor_, delta.x(), delta.y(), c_.screen));
    if (movePointer) *movePointer = cursor_;
    return outcome_;
}

RegionSession::Outcome RegionSession::finish(const QRect& r, const QString& title)
{
    const QRect out = FinishRect(r, c_.screen, c_.flags);
    // A rejected rectangle leaves the session open with its button and drag state untouched, so
    // the user can carry on.
    if (out.isNull()) return outcome_;
    picked_ = out;
    pickedTitle_ = title;
    outcome_ = Outcome::Picked;
    down_ = dragging_ = false;
    return outcome_;
}

const QList<QRect>& RegionSession::childRectsCached(quint64 id) const
{
    // Each window's panels are asked for once per session, and an empty answer is remembered too.
    // The returned reference points into the hash, so don't hold it across another call, which may
    // insert.
    auto it = childCache_.find(id);
    if (it == childCache_.end())
        it = childCache_.insert(id, c_.childRects ? c_.childRects(id) : QList<QRect>());
    return *it;
}

RegionCandidate RegionSession::candidate() const
{
    RegionCandidate out;
    // The order decides: a fixed frame comes before a drag, and a drag before the window under the
    // cursor.
    if (c_.flags & RegionFixedSize) {
        out.valid = true;
        out.rect = FixedSizeRect(cursor_, c_.fixedSize, c_.screen);
        return out;
    }
    if (dragging_) {
        out.valid = true;
        out.rect = DragRect(downAt_, cursor_);
        return out;
    }
    if (c_.flags & RegionPickWindows) {
        for (const WindowInfo& w : c_.windows) {
            if (!w.frame.contains(cursor_)) continue;
            QRect r = w.frame;
            if (shift_) {
                // Panels come innermost and top-most first: the first one under the cursor wins.
                for (const QRect& child : childRectsCached(w.nativeId)) {
                    if (child.contains(cursor_)) {
                        r = child;
                        break;
                    }
                }
            }
            r = r.intersected(c_.screen);
            // The first window containing the cursor settles the search; if nothing of it lies on
            // the screen there is no candidate, not the window behind it.
            if (r.isEmpty()) return out;
            out.valid = true;
            out.rect = r;
            out.title = w.title;
            out.isWindow = true;
            return out;
        }
    }
    return out;
}

MagnifierLayout PlaceMagnifier(QPoint cursor, const QRect& monitor, double ui)
{
    const int size = Scaled(128, ui);
    const int gap = Scaled(24, ui);
    const int readoutH = Scaled(40, ui);
    const int monRight = monitor.x() + monitor.width();
    const int monBottom = monitor.y() + monitor.height();
    int left = cursor.x() + gap;
    int top = cursor.y() + gap;
    // Each axis flips on its own. At scale 1 on a 1920 wide monitor, a cursor at x 1800 would put
    // the lens at 1824 to 1952, so it moves to 1648.
    if (monRight - (left + size) < Scaled(4, ui)) left = cursor.x() - gap - size;
    // The 44 is the readout's 40 plus a margin of 4. Flipping also subtracts the readout's height,
    // as it hangs under the lens and would otherwise cover the cursor.
    if (monBottom - (top + size) < Scaled(44, ui)) top = cursor.y() - gap - size - readoutH;
    MagnifierLayout l;
    l.lens = QRect(left, top, size, size);
    l.readout = QRect(left, top + size, size, readoutH);
    return l;
}

uint32_t PictureColorAt(const Raster& picture, const QRect& screen, QPoint p)
{
    // The picture's first pixel lies at the virtual screen's top-left, which can have negative
    // coordinates.
    const QPoint q = p - screen.topLeft();
    if (q.x() < 0 || q.y() < 0 || q.x() >= picture.width() || q.y() >= picture.height()) return 0xFF000000u;
    return picture.pixel(q.x(), q.y()) | 0xFF000000u;
}

QImage MagnifierSample(const Raster& picture, const QRect& screen, QPoint cursor)
{
    QImage out(kMagnifierPixels, kMagnifierPixels, QImage::Format_RGB32);
    // With 15 pixels the half is 7, so column 7 of row 7 is the cursor's own pixel.
    const int half = kMagnifierPixels / 2;
    for (int y = 0; y < kMagnifierPixels; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = 0; x < kMagnifierPixels; ++x)
            row[x] = PictureColorAt(picture, screen, cursor + QPoint(x - half, y - half));
    }
    return out;
}

QPair<QString, QString> MagnifierReadout(QPoint cursor, uint32_t argb)
{
    const QString full = QString::asprintf("%d, %d   #%02X%02X%02X", cursor.x(), cursor.y(),
                                           (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
    const int split = full.indexOf(QStringLiteral("   "));
    return {full.left(split), full.mid(split + 3)};
}

QRect SizeLabelBox(const QRect& candidate, QSize text, const QRect& screen, double ui)
{
    const int w = text.width() + Scaled(8, ui);
    const int h = text.height() + Scaled(4, ui);
    int x = candidate.left();
    // At scale 1 with text 16 high and a candidate top of 100, the box runs from 76 to 96 and
    // leaves a gap of 4. With a top of 10 it would start at -14, so it goes inside at 16.
    int y = candidate.top() - text.height() - Scaled(8, ui);
    if (y < screen.top()) {
        y = candidate.top() + Scaled(6, ui);
        x += Scaled(6, ui);
    }
    return QRect(x, y, w, h);
}

QRect HintBarBox(const QRect& monitor, QSize text, double ui)
{
    const int w = text.width() + 2 * Scaled(14, ui);
    const int h = text.height() + 2 * Scaled(8, ui);
    return QRect(monitor.x() + (monitor.width() - w) / 2, monitor.y() + Scaled(18, ui), w, h);
}

QString RegionHintText(int flags)
{
    // Flags can be combined, so the first match wins: recording is tested before window picking
    // because its hint already mentions windows.
    if (flags & RegionFixedSize)
        return QStringLiteral("Click to capture the fixed-size area  •  Esc to cancel");
    if (flags & RegionRecording)
        return QStringLiteral("Drag to choose the recording area, click a window, or press F for the full screen  •  Esc to cancel");
    if (flags & RegionPickWindows)
        return QStringLiteral("Click a window or drag a region  •  Hold Shift for panels inside a window  •  F = full screen  •  Esc to cancel");
    return QStringLiteral("Drag to select a region  •  F = full screen  •  Esc to cancel");
}

QRect DeviceRectOf(const ScreenScale& s)
{
    return QRect(s.logical.topLeft(), QSize(qRound(s.logical.width() * s.dpr), qRound(s.logical.height() * s.dpr)));
}

namespace {

// The screen containing p (in the coordinates rectOf gives), else the nearest one.
template <typename RectOf>
int ScreenIndexAt(const QList<ScreenScale>& screens, QPointF p, RectOf rectOf)
{
    // Rectangles are added in screen order, so the index found is valid for the screens too.
    QList<QRectF> rects;
    for (const ScreenScale& s : screens) rects.append(rectOf(s));
    return NearestRectIndex(rects, p);
}

} // namespace

QPoint DeviceFromLogical(const QList<ScreenScale>& screens, QPointF logical)
{
    const int i = ScreenIndexAt(screens, logical, [](const ScreenScale& s) { return QRectF(s.logical); });
    if (i < 0) return logical.toPoint();
    const ScreenScale& s = screens[i];
    const QPointF o = s.logical.topLeft();
    const QPointF d = o + (logical - o) * s.dpr;
    // Floor gives the device pixel holding the point, also left of zero where a plain cast would
    // round the wrong way. At ratio 1.5 from origin 0, logical 11 gives 16.5 and so pixel 16.
    QPoint out(int(std::floor(d.x())), int(std::floor(d.y())));
    // The toolkit rounds positions to whole logical pixels, so a point on the screen's far edge
    // can map one device pixel past it: keep such points on the screen.
    if (QRectF(s.logical).contains(logical)) {
        // QRectF counts its far edge as inside: logical 1280 on a 1280 wide screen at 1.5 gives
        // 1920, pulled back to 1919. The inner max keeps the bounds ordered for an empty screen.
        const QRect dev = DeviceRectOf(s);
        out = QPoint(std::clamp(out.x(), dev.left(), std::max(dev.left(), dev.right())),
                     std::clamp(out.y(), dev.top(), std::max(dev.top(), dev.bottom())));
    }
    return out;
}

QPointF LogicalFromDevice(const QList<ScreenScale>& screens, QPoint device)
{
    const int i = ScreenIndexAt(screens, QPointF(device) + QPointF(0.5, 0.5),
                                [](const ScreenScale& s) { return QRectF(DeviceRectOf(s)); });
    if (i < 0) return device;
    const ScreenScale& s = screens[i];
    const QPointF o = s.logical.topLeft();
    // Uses the pixel's centre so that the way back through floor lands on the same pixel: 16 gives
    // 16.5 / 1.5 = 11, which maps to 16 again.
    return o + (QPointF(device) + QPointF(0.5, 0.5) - o) / s.dpr;
}

bool DeviceMatchesLogical(const QList<ScreenScale>& screens, QPoint device, QPointF logical)
{
    for (const ScreenScale& s : screens) {
        if (!DeviceRectOf(s).contains(device)) continue;
        const QPointF o = s.logical.topLeft();
        const QPointF l = o + (QPointF(device) - o) / s.dpr;
        // Half a logical pixel is the most that rounding can shift a position; the small extra
        // absorbs floating-point error. At ratio 2, device 21 lies at 10.5 and matches both 10 and
        // 11. A pixel on no screen matches nothing.
        constexpr double kHalf = 0.5 + 1e-6;
        return std::abs(l.x() - logical.x()) <= kHalf && std::abs(l.y() - logical.y()) <= kHalf;
    }
    return false;
}
