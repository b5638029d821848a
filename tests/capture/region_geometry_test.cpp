// The region selection's decisions without a window: what a click, a drag or a key picks, where
// rectangles are clamped, and where the magnifier and labels go.
#include "capture/RegionGeometry.h"

#include <gtest/gtest.h>

namespace {

// Two monitors side by side, the second one lower and taller: 1920×1080 at 0,0 and 1280×1024 at
// 1920,200. The virtual screen is their bounding box.
const QRect kLeft(0, 0, 1920, 1080);
const QRect kRight(1920, 200, 1280, 1024);
const QRect kVirt = kLeft.united(kRight);

RegionSession::Config TwoMonitors(int flags)
{
    RegionSession::Config c;
    c.flags = flags;
    c.screen = kVirt;
    c.monitors = {kLeft, kRight};
    // Top-most first: a small dialog over a big editor, and a window on the right monitor.
    c.windows = {
        WindowInfo{QRect(300, 200, 400, 300), QStringLiteral("Dialog"), 11},
        WindowInfo{QRect(100, 100, 1200, 800), QStringLiteral("Editor"), 22},
        WindowInfo{QRect(2000, 300, 600, 400), QStringLiteral("Right"), 33},
        WindowInfo{QRect(-50, 1000, 400, 300), QStringLiteral("Half off"), 44},
    };
    return c;
}

struct Click {
    const char* name;
    int flags;
    QPoint down, up;
    bool picked;
    QRect rect;
    const char* title;
};

TEST(RegionSession, ClickDragAndRelease)
{
    const Click cases[] = {
        {"click picks the top-most window", RegionPickWindows, {350, 250}, {350, 250}, true, QRect(300, 200, 400, 300), "Dialog"},
        {"3 px is still a click", RegionPickWindows, {150, 150}, {153, 147}, true, QRect(100, 100, 1200, 800), "Editor"},
        {"thin drag falls back to the monitor", RegionPickWindows, {150, 150}, {154, 150}, true, kLeft, ""},
        {"drag up-left is normalised", RegionPickWindows, {500, 400}, {400, 350}, true, QRect(400, 350, 101, 51), ""},
        {"click on the desktop picks the monitor", RegionPickWindows, {2900, 1100}, {2900, 1100}, true, kRight, ""},
        {"window half off screen is cut", RegionPickWindows, {10, 1050}, {10, 1050}, true, QRect(0, 1000, 350, 224), "Half off"},
        {"recording drag made even", RegionPickWindows | RegionRecording, {10, 10}, {110, 60}, true, QRect(10, 10, 100, 50), ""},
        {"quick: click does nothing", RegionQuick, {350, 250}, {350, 250}, false, QRect(), ""},
        {"quick: drag picks", RegionQuick, {350, 250}, {450, 300}, true, QRect(350, 250, 101, 51), ""},
        {"drag ending beyond the screen is cut", RegionPickWindows, {3100, 1100}, {3300, 1300}, true, QRect(3100, 1100, 100, 124), ""},
        {"fixed size click picks the frame", RegionFixedSize, {3190, 1200}, {3190, 1200}, true, QRect(2400, 624, 800, 600), ""},
    };
    for (const Click& c : cases) {
        SCOPED_TRACE(c.name);
        RegionSession s(TwoMonitors(c.flags));
        s.moveTo(c.down);
        s.press(c.down);
        s.moveTo(c.up);
        const auto out = s.release(c.up);
        EXPECT_EQ(out == RegionSession::Outcome::Picked, c.picked);
        if (!c.picked) {
            EXPECT_FALSE(s.done());
            continue;
        }
        EXPECT_EQ(s.pickedRect(), c.rect);
        EXPECT_EQ(s.pickedTitle(), QString::fromUtf8(c.title));
    }
}

TEST(RegionSession, DragOfFourPixelsPicksARectangle)
{
    RegionSession s(TwoMonitors(RegionPickWindows));
    s.press({150, 150});
    s.moveTo({154, 151});
    EXPECT_TRUE(s.dragging());
    s.moveTo({160, 160});   // the drag shows the rectangle, not the window under it
    EXPECT_FALSE(s.candidate().isWindow);
    EXPECT_EQ(s.release({160, 160}), RegionSession::Outcome::Picked);
    EXPECT_EQ(s.pickedRect(), QRect(150, 150, 11, 11));
    EXPECT_TRUE(s.pickedTitle().isEmpty());
}

TEST(RegionSession, ShiftPicksTheInnermostPanelKeepingTheWindowsTitle)
{
    auto cfg = TwoMonitors(RegionPickWindows);
    int calls = 0;
    cfg.childRects = [&](quint64 id) {
        ++calls;
        if (id != 22) return QList<QRect>();
        return QList<QRect>{QRect(120, 600, 200, 100), QRect(110, 500, 600, 390)};
    };
    RegionSession s(cfg);
    s.moveTo({150, 650});
    EXPECT_EQ(s.candidate().rect, QRect(100, 100, 1200, 800)) << "without Shift: the whole window";
    s.setShift(true);
    EXPECT_EQ(s.candidate().rect, QRect(120, 600, 200, 100));
    s.moveTo({600, 700});
    EXPECT_EQ(s.candidate().rect, QRect(110, 500, 600, 390));
    s.moveTo({1250, 150});
    EXPECT_EQ(s.candidate().rect, QRect(100, 100, 1200, 800)) << "no panel there: the window";
    EXPECT_EQ(calls, 1) << "panels are asked for once per window";
    s.moveTo({150, 650});
    s.press({150, 650});
    ASSERT_EQ(s.release({150, 650}), RegionSession::Outcome::Picked);
    EXPECT_EQ(s.pickedRect(), QRect(120, 600, 200, 100));
    EXPECT_EQ(s.pickedTitle(), QStringLiteral("Editor"));
}

TEST(RegionSession, Keys)
{
    struct K {
        const char* name;
        int flags;
        QPoint at;
        int key;
        RegionSession::Outcome out;
        QRect rect;
        const char* title;
    };
    using O = RegionSession::Outcome;
    const K cases[] = {
        {"F on the secondary monitor", RegionPickWindows, {2500, 900}, Qt::Key_F, O::Picked, kRight, ""},
        {"A picks everything", RegionPickWindows, {10, 10}, Qt::Key_A, O::Picked, kVirt, ""},
        {"Enter on a window", RegionPickWindows, {350, 250}, Qt::Key_Return, O::Picked, QRect(300, 200, 400, 300), "Dialog"},
        {"Enter without a candidate", RegionQuick, {350, 250}, Qt::Key_Enter, O::Picked, kLeft, ""},
        {"Esc cancels", RegionPickWindows, {350, 250}, Qt::Key_Escape, O::Cancelled, QRect(), ""},
        {"other keys do nothing", RegionPickWindows, {350, 250}, Qt::Key_X, O::None, QRect(), ""},
    };
    for (const K& k : cases) {
        SCOPED_TRACE(k.name);
        RegionSession s(TwoMonitors(k.flags));
        s.moveTo(k.at);
        EXPECT_EQ(s.key(k.key, false), k.out);
        if (k.out == O::Picked) {
            EXPECT_EQ(s.pickedRect(), k.rect);
            EXPECT_EQ(s.pickedTitle(), QString::fromUtf8(k.title));
        }
    }
    RegionSession s(TwoMonitors(RegionPickWindows));
    s.press({5, 5});
    EXPECT_EQ(s.rightPress(), O::Cancelled);
    EXPECT_EQ(s.key(Qt::Key_A, false), O::Cancelled) << "nothing changes once over";
}

TEST(RegionSession, ArrowKeysNudgeThePointerInsideTheScreen)
{
    struct N {
        QPoint from;
        int key;
        bool shift;
        QPoint to;
    };
    const N cases[] = {
        {{100, 100}, Qt::Key_Left, false, {99, 100}},   {{100, 100}, Qt::Key_Right, true, {110, 100}},
        {{100, 100}, Qt::Key_Up, true, {100, 90}},      {{100, 100}, Qt::Key_Down, false, {100, 101}},
        {{3, 5}, Qt::Key_Left, true, {0, 5}},           {{3199, 1223}, Qt::Key_Down, true, {3199, 1223}},
    };
    for (const N& n : cases) {
        RegionSession s(TwoMonitors(RegionPickWindows));
        s.moveTo(n.from);
        QPoint warp(-1, -1);
        EXPECT_EQ(s.key(n.key, n.shift, &warp), RegionSession::Outcome::None);
        EXPECT_EQ(warp, n.to) << n.from.x() << "," << n.from.y() << " key " << n.key;
        EXPECT_EQ(s.cursor(), n.to);
    }
    // A nudge during a drag drags on.
    RegionSession s(TwoMonitors(RegionPickWindows));
    s.press({100, 100});
    for (int i = 0; i < 2; ++i) s.key(Qt::Key_Right, true);
    EXPECT_TRUE(s.dragging());
    EXPECT_EQ(s.candidate().rect, QRect(100, 100, 21, 1));
}

TEST(RegionGeometry, FixedSizeStaysOnScreen)
{
    struct F {
        QPoint cursor;
        QSize size;
        QRect screen;
        QRect expect;
    };
    const QRect neg(-1280, -200, 3200, 1280);
    const F cases[] = {
        {{960, 540}, {800, 600}, kLeft, QRect(560, 240, 800, 600)},
        {{1915, 540}, {800, 600}, kLeft, QRect(1120, 240, 800, 600)},     // right edge
        {{5, 1075}, {800, 600}, kLeft, QRect(0, 480, 800, 600)},          // bottom-left corner
        {{961, 541}, {801, 601}, kLeft, QRect(561, 241, 801, 601)},       // odd sizes: integer halves
        {{960, 540}, {4000, 3000}, kLeft, QRect(0, 0, 4000, 3000)},       // larger than the screen
        {{-1270, -190}, {800, 600}, neg, QRect(-1280, -200, 800, 600)},   // negative origin
    };
    for (const F& f : cases) EXPECT_EQ(FixedSizeRect(f.cursor, f.size, f.screen), f.expect) << f.cursor.x();
    // A frame larger than the screen is picked as the screen.
    EXPECT_EQ(FinishRect(FixedSizeRect({960, 540}, {4000, 3000}, kLeft), kLeft, RegionFixedSize), kLeft);
}

TEST(RegionGeometry, FinishRect)
{
    EXPECT_EQ(FinishRect(QRect(0, 0, 101, 51), kVirt, RegionRecording), QRect(0, 0, 100, 50));
    EXPECT_EQ(FinishRect(QRect(0, 0, 101, 51), kVirt, RegionPickWindows), QRect(0, 0, 101, 51));
    EXPECT_TRUE(FinishRect(QRect(3199, 10, 50, 50), kVirt, 0).isNull()) << "1 px wide after the cut";
    EXPECT_TRUE(FinishRect(QRect(5000, 10, 50, 50), kVirt, 0).isNull()) << "wholly outside";
    EXPECT_EQ(FinishRect(QRect(10, 10, 3, 3), kVirt, RegionRecording), QRect(10, 10, 2, 2));
    EXPECT_EQ(FinishRect(QRect(-10, 1070, 50, 50), kVirt, 0), QRect(0, 1070, 40, 50));
}

TEST(RegionGeometry, MagnifierFlipsAtTheMonitorsEdges)
{
    struct M {
        QPoint cursor;
        double ui;
        QRect lens, readout;
    };
    const M cases[] = {
        {{100, 100}, 1, QRect(124, 124, 128, 128), QRect(124, 252, 128, 40)},
        {{1768, 100}, 1, QRect(1616, 124, 128, 128), QRect(1616, 252, 128, 40)},   // 1792+128 leaves 0 (< 4)
        {{1764, 100}, 1, QRect(1788, 124, 128, 128), QRect(1788, 252, 128, 40)},   // exactly 4 to spare
        {{100, 1000}, 1, QRect(124, 808, 128, 128), QRect(124, 936, 128, 40)},     // bottom: above
        {{1900, 1070}, 1, QRect(1748, 878, 128, 128), QRect(1748, 1006, 128, 40)}, // corner: both
        {{100, 100}, 2, QRect(148, 148, 256, 256), QRect(148, 404, 256, 80)},
    };
    for (const M& m : cases) {
        const MagnifierLayout l = PlaceMagnifier(m.cursor, kLeft, m.ui);
        EXPECT_EQ(l.lens, m.lens) << m.cursor.x() << "," << m.cursor.y();
        EXPECT_EQ(l.readout, m.readout) << m.cursor.x() << "," << m.cursor.y();
    }
    // On the right monitor the flip follows that monitor's edges, not the left one's.
    EXPECT_EQ(PlaceMagnifier({2000, 1200}, kRight, 1).lens, QRect(2024, 1008, 128, 128));
}

TEST(RegionGeometry, MagnifierReadoutAndSamples)
{
    Raster pic(40, 30, 0xFF000000u);
    pic.setPixel(0, 0, 0x00123456u);   // alpha is ignored
    pic.setPixel(39, 29, 0xFFA0B0C0u);
    const QRect screen(-10, -20, 40, 30);
    EXPECT_EQ(PictureColorAt(pic, screen, {-10, -20}), 0xFF123456u);
    EXPECT_EQ(PictureColorAt(pic, screen, {29, 9}), 0xFFA0B0C0u);
    EXPECT_EQ(PictureColorAt(pic, screen, {30, 9}), 0xFF000000u) << "outside: black";

    const auto r = MagnifierReadout({-10, -20}, 0xFF123456u);
    EXPECT_EQ(r.first, QStringLiteral("-10, -20"));
    EXPECT_EQ(r.second, QStringLiteral("#123456"));
    EXPECT_EQ(MagnifierReadout({3199, 0}, 0xFFA0B0C0u).second, QStringLiteral("#A0B0C0"));

    // The lens around the bottom-right pixel: centre is that pixel, right and below are black.
    const QImage s = MagnifierSample(pic, screen, {29, 9});
    ASSERT_EQ(s.size(), QSize(kMagnifierPixels, kMagnifierPixels));
    EXPECT_EQ(s.pixel(7, 7), 0xFFA0B0C0u);
    EXPECT_EQ(s.pixel(8, 7), 0xFF000000u);
    EXPECT_EQ(s.pixel(6, 6), 0xFF000000u);
}

TEST(RegionGeometry, LabelsAndHints)
{
    // Room above: the label sits above the candidate; none: inside, 6 to the right.
    EXPECT_EQ(SizeLabelBox(QRect(100, 100, 50, 50), QSize(60, 18), kVirt, 1), QRect(100, 74, 68, 22));
    EXPECT_EQ(SizeLabelBox(QRect(100, 10, 50, 50), QSize(60, 18), kVirt, 1), QRect(106, 16, 68, 22));
    EXPECT_EQ(HintBarBox(kRight, QSize(400, 20), 1), QRect(1920 + (1280 - 428) / 2, 218, 428, 36));
    EXPECT_TRUE(RegionHintText(RegionPickWindows | RegionRecording).startsWith(QStringLiteral("Drag to choose the recording")));
    EXPECT_TRUE(RegionHintText(RegionFixedSize).startsWith(QStringLiteral("Click to capture the fixed-size")));
    EXPECT_TRUE(RegionHintText(RegionPickWindows).contains(QStringLiteral("Hold Shift")));
}

TEST(RegionGeometry, LogicalAndDevicePixels)
{
    // Two screens at ratio 2 and 1: the first 1920×1080 device pixels shown as 960×540 logical.
    const QList<ScreenScale> screens{{QRect(0, 0, 960, 540), 2.0}, {QRect(1920, 200, 1280, 1024), 1.0}};
    EXPECT_EQ(DeviceRectOf(screens[0]), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(DeviceFromLogical(screens, QPointF(10, 20)), QPoint(20, 40));
    EXPECT_EQ(DeviceFromLogical(screens, QPointF(10.5, 20.5)), QPoint(21, 41));
    EXPECT_EQ(DeviceFromLogical(screens, QPointF(1925, 210)), QPoint(1925, 210));
    // Device pixels round-trip through the logical centre of the pixel.
    for (QPoint d : {QPoint(21, 41), QPoint(1919, 1079), QPoint(1920, 200), QPoint(3199, 1223)}) {
        const QPointF l = LogicalFromDevice(screens, d);
        EXPECT_EQ(DeviceFromLogical(screens, l), d) << d.x() << "," << d.y();
    }
}

TEST(RegionGeometry, PointsBelongToTheirMonitorOrTheNearest)
{
    // The right monitor's top edge is at y 200, so the strip above it belongs to the left one
    // only up to the point where the right one is nearer.
    struct Case { QPoint p; QRect want; };
    const Case cases[] = {
        {{0, 0}, kLeft},
        {{1919, 1079}, kLeft},       // inclusive right and bottom edge
        {{1920, 200}, kRight},       // the first pixel past the left one
        {{1920, 100}, kLeft},        // above the right monitor: one pixel from the left one
        {{2100, 100}, kRight},       // further right: nearer the right monitor's top
        {{100, 1500}, kLeft},        // below both
        {{3500, -50}, kRight},
        {{1919, 2000}, kRight},      // under the left one's corner, but the taller right one is nearer
    };
    for (const Case& c : cases)
        EXPECT_EQ(MonitorAt({kLeft, kRight}, c.p), c.want) << c.p.x() << "," << c.p.y();
    EXPECT_EQ(MonitorAt({}, QPoint(5, 5)), QRect());
    // Equally near: the first listed wins, so the answer does not depend on anything else.
    EXPECT_EQ(NearestRectIndex(QList<QRect>{QRect(0, 0, 10, 10), QRect(19, 0, 10, 10)}, QPoint(14, 5)), 0);
    EXPECT_EQ(NearestRectIndex(QList<QRect>{QRect(19, 0, 10, 10), QRect(0, 0, 10, 10)}, QPoint(14, 5)), 0);
}

} // namespace
