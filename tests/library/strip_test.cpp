// The library strip as a widget on the offscreen platform: tiles, the count line, thumbnails that
// arrive later, clicks, the drag threshold, the wheel and the drag data.
#include "library/strip/OVStrip.h"

#include "common/ImageFiles.h"
#include "library/Tags.h"

#include "PrivateHomeMain.h"

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Pumps the event loop until `done` holds or 20 seconds pass, so results queued by a worker reach
// the widgets. `done` runs on every round and may have side effects, such as painting. It runs
// once more after the loop, so the return value reflects the final state, and false means the time
// ran out.
bool waitFor(const std::function<bool()>& done)
{
    QDeadlineTimer limit(20000);
    while (!done() && !limit.hasExpired()) {
        QApplication::processEvents();
        QThread::msleep(2);
    }
    return done();
}

// Writes a 64 × 40 picture of one colour and then sets its modification time; saving afterwards
// would overwrite that time. The time decides tile order, newest first, so tests give each file
// its own. A failed ASSERT here leaves only this helper, not the calling test.
void writePng(const QString& path, QRgb colour, int64_t mtimeSec)
{
    QImage image(64, 40, QImage::Format_ARGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path, "png"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(mtimeSec), QFileDevice::FileModificationTime));
}

// Sends a press, a move with the left button held and a release. sendEvent delivers at once, so
// any signal the strip emits directly has fired before this returns. When `releaseAt` equals `at`,
// the move covers no distance.
void click(QWidget* w, QPoint at, QPoint releaseAt)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent move(QEvent::MouseMove, releaseAt, w->mapToGlobal(releaseAt), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, releaseAt, w->mapToGlobal(releaseAt), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Each test gets its own temporary folder, library and document. The strip works on `lib` and
// `doc` in place, and tests read and change them behind it, so a strip must not outlive the
// fixture.
class StripTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lib.folder = dir.filePath(QStringLiteral("shots"));
        lib.tagsPath = dir.filePath(QStringLiteral("tags.ini"));
        QDir().mkpath(lib.folder);
        doc = newDocument(Raster(10, 10, 0xFFFFFFFF));
    }
    QString shot(const char* name) const { return lib.folder + QLatin1Char('/') + QString::fromUtf8(name); }
    // Refreshes once, which lists the files already in the folder. Write the pictures before
    // calling this, or call refresh() again afterwards.
    std::unique_ptr<OVStrip> makeStrip(int width = 700)
    {
        auto strip = std::make_unique<OVStrip>(lib, *doc);
        strip->resize(width, 104);
        strip->show();
        strip->refresh();
        return strip;
    }

    QTemporaryDir dir;
    Library lib;
    std::unique_ptr<Document> doc;
};

TEST_F(StripTest, TilesShowAndThumbnailsArriveLater)
{
    writePng(shot("red one.png"), 0xFFFF0000, 3000);
    writePng(shot("blue.png"), 0xFF0000FF, 2000);
    ASSERT_TRUE(writeTags(lib.tagsPath, shot("blue.png"), QStringLiteral("ui")));
    auto strip = makeStrip();
    ASSERT_EQ(lib.entries.size(), 2u);
    EXPECT_EQ(strip->countText(), QStringLiteral("2 captures"));
    // Tiles start at x = 196 and repeat every 120 pixels, 112 of tile and 8 of gap. Tile 1
    // therefore starts at 316 and is 104 - 6 - 8 = 90 high.
    EXPECT_EQ(strip->tileRect(1), QRect(196 + 120, 8, 112, 104 - 6 - 8));

    // The first paint asks for the pictures; they come from the worker and are painted then.
    const QPoint centre = strip->tileRect(0).center() - QPoint(0, 10);
    const QImage before = strip->grab().toImage();
    // No events are processed between the first grab and this check, so the picture must still be
    // absent.
    EXPECT_NE(before.pixel(centre), 0xFFFF0000u);
    // Waits on the done flag, not the picture, so that a request that ends without a picture fails
    // at the next assertion instead of running into the time limit.
    ASSERT_TRUE(waitFor([&] { return lib.entries[0].thumbnailDone && lib.entries[1].thumbnailDone; }));
    ASSERT_TRUE(lib.entries[0].thumbnail);
    const QImage after = strip->grab().toImage();
    EXPECT_EQ(after.pixel(centre), 0xFFFF0000u);
    EXPECT_EQ(after.pixel(strip->tileRect(1).center() - QPoint(0, 10)), 0xFF0000FFu);

    // Search: nothing, blanks only, a tag.
    strip->searchBox()->setText(QStringLiteral("zzz"));
    EXPECT_EQ(strip->countText(), QStringLiteral("0 matches"));
    strip->searchBox()->setText(QStringLiteral("   "));
    // Blanks filter nothing out but still count as a search: both files remain, yet the noun is
    // "matches".
    EXPECT_EQ(strip->countText(), QStringLiteral("2 matches"));
    // Neither file name contains "ui", so the hit can only come from the tag on blue.png, matched
    // regardless of case.
    strip->searchBox()->setText(QStringLiteral("UI"));
    ASSERT_EQ(lib.entries.size(), 1u);
    EXPECT_EQ(FileNameOf(lib.entries[0].path), QStringLiteral("blue.png"));
}

TEST_F(StripTest, ClicksOpenAndTheDragThresholdHolds)
{
    writePng(shot("a.png"), 0xFF00FF00, 1000);
    writePng(shot("b.png"), 0xFF00FF00, 2000);
    doc->filePath = shot("b.png");
    auto strip = makeStrip();
    std::vector<LibraryEntry> open;
    std::vector<int> openAside;
    QObject::connect(strip.get(), &OVStrip::openFileRequested, [&](const LibraryEntry& e) { open.push_back(e); });
    QObject::connect(strip.get(), &OVStrip::openSetAsideRequested, [&](int i) { openAside.push_back(i); });

    const QPoint a = strip->tileRect(1).center();
    // a.png is the older file, hence tile 1. The move is about 8.5 pixels in a straight line but
    // 12 as a Manhattan length, so the way the strip measures distance matters here.
    click(strip.get(), a, a + QPoint(6, 6)); // 6 pixels each way is still a click
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].path, shot("a.png"));
    click(strip.get(), strip->tileRect(0).center(), strip->tileRect(0).center()); // already open: nothing
    EXPECT_EQ(open.size(), 1u);

    // An unsaved capture set aside: its tile comes first and brings it back.
    doc->filePath.clear();
    doc->objects.push_back(Obj{});
    setAsideCurrent(lib, *doc, nullptr);
    doc->objects.clear();
    // The set-aside capture appears in the entries only after a refresh. The count of 3 is the two
    // files plus this one, which is also reported as unsaved.
    strip->refresh();
    ASSERT_EQ(lib.entries[0].entryKind, EntryKind::SetAsideCapture);
    EXPECT_EQ(strip->countText(), QStringLiteral("3 captures • 1 unsaved"));
    click(strip.get(), strip->tileRect(0).center(), strip->tileRect(0).center());
    ASSERT_EQ(openAside, std::vector<int>{0});
}

TEST_F(StripTest, WheelScrollsWithinTheList)
{
    for (int i = 0; i < 10; ++i)
        writePng(shot(QByteArray("s" + QByteArray::number(i) + ".png").constData()), 0xFF808080, 1000 + i);
    auto strip = makeStrip(700);
    // The left area, ten tiles of 120 and 16 at the end, less the width: 196 + 1200 + 16 - 700 =
    // 712.
    ASSERT_EQ(strip->maxScroll(), 196 + 1200 + 16 - 700);
    // Sends one event per notch, negative towards the end of the list, and returns the resulting
    // offset.
    const auto turn = [&](int notches) {
        for (int i = 0; i < std::abs(notches); ++i) {
            QWheelEvent wheel(QPointF(400, 50), strip->mapToGlobal(QPointF(400, 50)), {}, QPoint(0, notches < 0 ? -120 : 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(strip.get(), &wheel);
        }
        return lib.stripScroll;
    };
    EXPECT_EQ(turn(-3), 360);
    // Twenty notches from 360 would reach 2760; the offset stops at the maximum of 712. The 30
    // back stop at 0 in the same way.
    EXPECT_EQ(turn(-20), 712);
    EXPECT_EQ(turn(30), 0);
    EXPECT_EQ(strip->tileRect(0).left(), 196);
}

TEST_F(StripTest, PicturesAreHeldOnlyNearTheView)
{
    // A hundred files scrolled through a screen at a time: every screen gets its pictures, but
    // the strip holds a bounded number (64, a few screens), those far behind given back and
    // asked for again when their tiles return.
    for (int i = 0; i < 100; ++i)
        writePng(shot(QByteArray("p" + QByteArray::number(i) + ".png").constData()), 0xFF000000u | uint32_t(i), 1000 + i);
    auto strip = makeStrip(700);
    // True once every tile in view has its picture. Tiles starting left of 188 are skipped, being
    // partly or wholly under the left area. At the last offset, 11512, tile 95 starts at 84 and is
    // not waited for, while tile 96 starts at 204 and is.
    const auto screenDone = [&] {
        (void)strip->grab(); // paints, which asks for the pictures in view
        for (int i = 0; i < int(lib.entries.size()); ++i)
            if (strip->tileRect(i).intersects(strip->rect()) && strip->tileRect(i).left() >= 196 - 8
                && !lib.entries[size_t(i)].thumbnail)
                return false;
        return true;
    };
    const auto held = [&] {
        return std::count_if(lib.entries.begin(), lib.entries.end(), [](const LibraryEntry& e) { return bool(e.thumbnail); });
    };
    for (;;) {
        ASSERT_TRUE(waitFor(screenDone)) << "scrolled to " << lib.stripScroll;
        EXPECT_LE(held(), 64);
        if (lib.stripScroll >= strip->maxScroll())
            break;
        // Moves four tiles at a time while five at least partly show, so neighbouring screens
        // overlap. The clamp makes the last step land exactly on maxScroll(), which ends the loop
        // after that screen is checked too.
        lib.stripScroll = std::min(strip->maxScroll(), lib.stripScroll + 4 * 120);
    }
    EXPECT_TRUE(lib.entries.back().thumbnail);
    EXPECT_FALSE(lib.entries.front().thumbnail);
    lib.stripScroll = 0;
    ASSERT_TRUE(waitFor(screenDone));
    // p99.png is the newest file and so comes first; its blue value of 99 shows that the picture
    // fetched again belongs to the right file.
    EXPECT_EQ(lib.entries.front().thumbnail->pixel(0, 0), 0xFF000000u | 99u);
}

TEST_F(StripTest, EmptyListSaysWhereCapturesGo)
{
    auto strip = makeStrip();
    EXPECT_EQ(strip->countText(), QStringLiteral("0 captures"));
    EXPECT_TRUE(lib.entries.empty());
    (void)strip->grab(); // paints the empty text without touching any tile
}

// `searching` picks the noun, and the unsaved part is left out at zero. The table text is UTF-8
// because of the bullet.
TEST(StripCount, OneIsSingularEveryOtherCountPlural)
{
    struct Case {
        qsizetype shown;
        bool searching;
        qsizetype unsaved;
        const char* text;
    };
    const Case cases[] = {
        {0, false, 0, "0 captures"},
        {1, false, 0, "1 capture"},
        {2, false, 0, "2 captures"},
        {1, false, 1, "1 capture • 1 unsaved"},
        {11, false, 2, "11 captures • 2 unsaved"},
        {0, true, 0, "0 matches"},
        {1, true, 0, "1 match"},
        {3, true, 1, "3 matches • 1 unsaved"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stripCountText(c.shown, c.searching, c.unsaved), QString::fromUtf8(c.text)) << c.text;
}

// The URI must be built from the native bytes: `\xff` is not valid UTF-8 and can be lost in the
// decoded `path`. Escaping matters too, since a bare # would start a fragment and a raw newline
// would split the list, whose lines end in CRLF.
TEST(StripDrag, UriListKeepsOddNames)
{
    struct Case {
        QByteArray nativePath;
        QByteArray uri;
    } cases[] = {
        {"/tmp/Orvel 2024-05-01 at 09.05.07.png", "file:///tmp/Orvel%202024-05-01%20at%2009.05.07.png"},
        {"/tmp/-rf #1.png", "file:///tmp/-rf%20%231.png"},
        {"/tmp/a\xff\n.png", "file:///tmp/a%FF%0A.png"},
    };
    for (const Case& c : cases) {
        LibraryEntry e;
        e.nativePath = c.nativePath;
        e.path = QFile::decodeName(c.nativePath);
        // The caller owns the returned object.
        std::unique_ptr<QMimeData> data(OVStrip::mimeDataFor(e));
        ASSERT_TRUE(data);
        EXPECT_EQ(data->formats(), QStringList({QStringLiteral("text/uri-list")}));
        EXPECT_EQ(data->data(QStringLiteral("text/uri-list")), c.uri + "\r\n");
        // Only names that survive decoding and encoding unchanged can be compared as a QString
        // path.
        if (QFile::encodeName(e.path) == c.nativePath) {
            ASSERT_EQ(data->urls().size(), 1);
            EXPECT_EQ(data->urls()[0].toLocalFile(), e.path);
        }
    }
    LibraryEntry unsaved;
    unsaved.entryKind = EntryKind::SetAsideCapture;
    // A set-aside capture has no file to offer, so there is no drag data at all.
    EXPECT_EQ(OVStrip::mimeDataFor(unsaved), nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    return RunTestsWithPrivateHome(argc, argv);
}
