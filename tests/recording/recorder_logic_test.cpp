// The recorder's plain rules: the recordable area, the bar's buttons and placement, and what
// happens after a recording ends (announce only a real file, then the chosen action).
#include "recording/AfterRecording.h"
#include "recording/RecorderLayout.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Compares layout functions and the finishing step with hand-worked tables. The layout tests pass
// rectangles and a scale straight in, so no window or monitor is needed. The finishing test swaps
// each outward action for a hook that appends to a list, which makes the order of the calls
// checkable as well as their presence. Most checks stream the case's name or size, so a failing
// row can be told apart.
TEST(RecorderLayout, RecordableArea)
{
    // Each side is rounded down to an even number, and a side under 16 gives the null rectangle:
    // 17 becomes 16 and is kept, 15 is refused.
    struct Case {
        QRect picked, recorded;
    } cases[] = {
        {{10, 20, 101, 51}, {10, 20, 100, 50}},
        {{0, 0, 17, 17}, {0, 0, 16, 16}},
        {{0, 0, 15, 100}, {}},
        {{0, 0, 100, 17}, {0, 0, 100, 16}},
        {{0, 0, 100, 16}, {0, 0, 100, 16}},
        {{5, 5, 100, 15}, {}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordableArea(c.picked), c.recorded) << c.picked.width() << "x" << c.picked.height();
}

TEST(RecorderLayout, ButtonsAndBarSize)
{
    // Neighbours are 46 apart, a 40-pixel button and a 6-pixel gap, except for 60 between 148 and
    // 208. The loop indexes this by button, so it needs an entry for each of kBarButtons.
    const int lefts[] = {10, 56, 102, 148, 208, 254, 300};
    for (int i = 0; i < kBarButtons; ++i) {
        EXPECT_EQ(BarButtonRect(i, 1.0), QRect(lefts[i], 8, 40, 40)) << i;
        EXPECT_EQ(BarButtonAt(QPoint(lefts[i] + 20, 28), 1.0), i);
    }
    EXPECT_EQ(BarButtonAt(QPoint(52, 28), 1.0), -1); // the gap between two buttons
    EXPECT_EQ(BarSize(1.0), QSize(458, 56));
    EXPECT_EQ(BarSize(1.5), QSize(687, 84));
    // Every measure scales: 208, 8 and 40 times 1.5.
    EXPECT_EQ(BarButtonRect(4, 1.5), QRect(312, 12, 60, 60));
}

TEST(RecorderLayout, BarGoesBelowAboveOrInsideTheArea)
{
    const QRect work(0, 0, 1920, 1040); // a panel takes the bottom 40 pixels
    const QSize bar(458, 56);
    // First case: the area's centre is x 800, less half the bar (229) gives 571; its bottom edge
    // 700 plus a gap of 10 gives 710. In the second, 1020 + 10 + 56 passes 1040, so the bar goes
    // above at 600 - 10 - 56 = 534.
    struct Case {
        const char* what;
        QRect area;
        QPoint at;
    } cases[] = {
        {"below, centred", {400, 300, 800, 400}, {571, 710}},
        {"above when there is no room below", {400, 600, 800, 420}, {571, 534}},
        {"inside near the bottom when the area fills the monitor", {0, 0, 1920, 1080}, {731, 956}},
        {"kept within the work area's margins", {0, 100, 200, 200}, {8, 310}},
        {"right edge", {1800, 100, 120, 200}, {1454, 310}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlanBarPosition(c.area, work, bar, 1.0), c.at) << c.what;
    // Room below is ignored here: y is the inside position, 28 pixels above the work area's
    // bottom, while x stays centred on the area.
    EXPECT_EQ(RepairedBarPosition({400, 300, 800, 400}, work, bar, 1.0), QPoint(571, 956));
}

TEST(RecorderLayout, VisibleFraction)
{
    const QList<QRect> monitors = {{0, 0, 1000, 800}, {1000, 0, 1000, 600}};
    EXPECT_DOUBLE_EQ(VisibleFraction({100, 100, 200, 100}, monitors), 1.0);
    EXPECT_DOUBLE_EQ(VisibleFraction({900, 100, 200, 100}, monitors), 1.0);  // across both
    // Only rows 550 to 599 lie on the second monitor, half of the 100.
    EXPECT_DOUBLE_EQ(VisibleFraction({1500, 550, 100, 100}, monitors), 0.5); // below the short one
    EXPECT_DOUBLE_EQ(VisibleFraction({-500, -500, 100, 100}, monitors), 0.0);
    // An empty rectangle must give 0, not the NaN of dividing by a zero area.
    EXPECT_DOUBLE_EQ(VisibleFraction({}, monitors), 0.0);
}

TEST(AfterRecording, AnnouncesOnlyARealFileThenRunsTheChosenStep)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("Orvel clip.mp4"));
    const QString empty = dir.filePath(QStringLiteral("empty.mp4"));
    {
        // The block closes both files, which flushes the buffered text; until then the good file
        // could still measure zero bytes.
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not really a video, but a file");
        QFile e(empty);
        ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    }
    struct Case {
        const char* what;
        QString path;
        bool ok, discarded;
        // Added under the file name on success, shown as the error on failure.
        QString message;
        int afterRecord;
        QString expect; // the calls made, in order
    } cases[] = {
        {"saved, own viewer", good, true, false, {}, 0,
         "library;notify Recording saved|Orvel clip.mp4;viewer " + good},
        {"saved, default player", good, true, false, {}, 1, "library;notify Recording saved|Orvel clip.mp4;open " + good},
        {"saved, folder, with a warning", good, true, false, QStringLiteral("No microphone was found."), 2,
         "library;notify Recording saved|Orvel clip.mp4\nNo microphone was found.;folder " + good},
        {"saved, nothing more", good, true, false, {}, 3, "library;notify Recording saved|Orvel clip.mp4"},
        {"failed with a reason", good, false, false, QStringLiteral("Couldn't write the GIF file."), 0,
         "error Couldn't write the GIF file."},
        {"failed without one", dir.filePath("gone.mp4"), false, false, {}, 0, "error The recording couldn't be saved."},
        {"a zero-byte file is never announced", empty, true, false, {}, 0, "error The recording couldn't be saved."},
        {"a missing file is never announced", dir.filePath("gone.mp4"), true, false, {}, 0,
         "error The recording couldn't be saved."},
        {"discarded: nothing at all", good, false, true, {}, 0, ""},
    };
    for (const Case& c : cases) {
        QStringList calls;
        RecorderHooks hooks;
        hooks.libraryChanged = [&] { calls << "library"; };
        hooks.notify = [&](const QString& t, const QString& text, const QString& folder) {
            calls << "notify " + t + "|" + text;
            // Checked here because the folder isn't part of the recorded call.
            EXPECT_EQ(folder, dir.path());
        };
        hooks.openFile = [&](const QString& p) { calls << "open " + p; };
        hooks.openInViewer = [&](const QString& p) { calls << "viewer " + p; };
        hooks.showInFolder = [&](const QString& p) { calls << "folder " + p; };
        hooks.showError = [&](const QString& text) { calls << "error " + text; };
        Settings s;
        s.AfterRecord = c.afterRecord;
        RecordingOutcome out;
        out.ok = c.ok;
        out.path = c.path;
        out.message = c.message;
        FinishRecording(out, c.discarded, s, hooks);
        EXPECT_EQ(calls.join(';'), c.expect) << c.what;
    }
}
