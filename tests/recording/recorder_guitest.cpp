// The recorder on a real X server: its windows stay out of the area, the state machine runs
// idle → recording ⇄ paused → saving → gone through the bar, the hotkeys and the tray's calls, and
// each ending leaves what it should (a finished, announced file; nothing when discarded or
// closed), with recorder.log telling the story.
#include "PrivateHomeMain.h"
#include "media/MediaTestSupport.h"
#include "platform/Hotkeys.h"
#include "platform/ScreenPlatform.h"
#include "media/Camera.h"
#include "media/FfmpegApi.h"
#include "media/VideoDecoder.h"
#include "media/WebcamOverlay.h"
#include "platform/XTestClient.h"
#include "platform/Paths.h"
#include "recording/AudioFeed.h"
#include "recording/windows/OVCamPreview.h"
#include "recording/windows/Recorder.h"
#include "recording/RecorderLayout.h"
#include "recording/RecorderLog.h"
#include "recording/windows/RecorderWindows.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mediatest;

namespace {

// X keysyms, the form in which the tests below hand keys to XTestClient::chord.
constexpr uint32_t kShiftL = 0xFFE1, kF9 = 0xFFC6, kF10 = 0xFFC7;
// Both sides are even, so the recorder keeps the size as it is: 320x240 is also what the log,
// ffprobe and the GIF must report. An odd side would be cut, as 17 becomes 16 in
// TooSmallAreaOpensNothing.
const QRect kArea(200, 150, 320, 240);

// A wallpaper of flat 80-pixel tiles, each of its own colour (none near the border's orange,
// red or blue), set as the root window's background as a desktop without a compositor shows it;
// the server's default comes back when it goes.
constexpr int kTile = 80;
// Gives 0x00RRGGBB with red and green in 40–199 and blue in 60–209. Tile (1, 0) is red 40+47=87,
// green 40+13=53, blue 60+29=89, so 0x573559. As 47 and 71 share no factor with 160, red tells the
// column and then green the row for up to 160 of each, and a shifted picture cannot pass for the
// right one.
uint32_t TileColour(int tx, int ty)
{
    // The % binds tighter than the +, so the offsets 40 and 60 are added after the wrap and are
    // the lowest values a channel can have.
    return uint32_t(40 + tx * 47 % 160) << 16 | uint32_t(40 + (ty * 71 + tx * 13) % 160) << 8 |
           uint32_t(60 + (tx + ty) * 29 % 150);
}

// Paints in the constructor and undoes it in the destructor. It keeps only a reference to the
// client, so declare it after the XTestClient it uses: the wallpaper then goes first, while the
// connection is still open.
class Wallpaper {
public:
    Wallpaper(XTestClient& x, QSize size) : x_(x)
    {
        // A background pixmap must have the depth of its window, hence root_depth rather than a
        // fixed number.
        const xcb_pixmap_t pix = xcb_generate_id(x.c);
        xcb_create_pixmap(x.c, x.screen->root_depth, pix, x.root, uint16_t(size.width()), uint16_t(size.height()));
        const xcb_gcontext_t gc = xcb_generate_id(x.c);
        xcb_create_gc(x.c, gc, pix, 0, nullptr);
        // The bounds test a tile's near edge, so a tile cut off by the right or bottom edge is
        // painted too and the server clips it. WallpaperDiff looks at whole tiles only.
        for (int ty = 0; ty * kTile < size.height(); ++ty)
            for (int tx = 0; tx * kTile < size.width(); ++tx) {
                // The colour goes to the server as a raw pixel value, which needs a root visual
                // with red, green and blue in the same bytes as TileColour puts them.
                const uint32_t colour = TileColour(tx, ty);
                xcb_change_gc(x.c, gc, XCB_GC_FOREGROUND, &colour);
                const xcb_rectangle_t r{int16_t(tx * kTile), int16_t(ty * kTile), kTile, kTile};
                xcb_poly_fill_rectangle(x.c, pix, gc, 1, &r);
            }
        xcb_free_gc(x.c, gc);
        xcb_change_window_attributes(x.c, x.root, XCB_CW_BACK_PIXMAP, &pix);
        // Changing the background does not repaint what is on screen; clearing does. Zero width
        // and height mean up to the window's far edges.
        xcb_clear_area(x.c, 0, x.root, 0, 0, 0, 0);
        // Only the id is given up here: the server keeps the pixmap for as long as the root window
        // has it as background.
        xcb_free_pixmap(x.c, pix);
        x.sync();
    }
    ~Wallpaper()
    {
        // On the root window None stands for the server's default background; on other windows it
        // would mean no background at all.
        const uint32_t none = XCB_BACK_PIXMAP_NONE;
        xcb_change_window_attributes(x_.c, x_.root, XCB_CW_BACK_PIXMAP, &none);
        xcb_clear_area(x_.c, 0, x_.root, 0, 0, 0, 0);
        x_.sync();
    }

private:
    XTestClient& x_;
};

// Compares a picture of the whole screen (pixel(x, y) as 0xAARRGGBB) with the wallpaper: the mean
// of each tile's middle within `tolerance` per channel, tiles touching `skip` left out. Empty when
// alike, else the first tile that differs.
QString WallpaperDiff(const std::function<uint32_t(int, int)>& pixel, QSize size, const QRect& skip, int tolerance)
{
    // Tests the far edge, so only whole tiles count: on a screen 768 pixels high the rows 0 to 8
    // are compared and the last 48 pixel lines are not.
    for (int ty = 0; (ty + 1) * kTile <= size.height(); ++ty)
        for (int tx = 0; (tx + 1) * kTile <= size.width(); ++tx) {
            const QRect tile(tx * kTile, ty * kTile, kTile, kTile);
            if (tile.intersects(skip))
                continue;
            // The middle is 32x32 pixels. Staying 24 pixels off the tile's edges keeps out the
            // colours of its neighbours, which lossy video mixes in there.
            const QRect middle = tile.adjusted(24, 24, -24, -24);
            // Sums for red, green and blue in this order: c = 0, 1, 2 shifts by 16, 8 and 0 bits.
            // The mask drops the alpha byte, so pictures with and without alpha compare alike.
            int64_t sum[3] = {0, 0, 0};
            for (int y = middle.top(); y <= middle.bottom(); ++y)
                for (int x = middle.left(); x <= middle.right(); ++x)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += pixel(x, y) >> (16 - 8 * c) & 0xFF;
            const uint32_t want = TileColour(tx, ty);
            for (int c = 0; c < 3; ++c) {
                // The division is exact for a flat tile, which is what makes a tolerance of 0
                // usable on screenshots.
                const int got = int(sum[c] / (middle.width() * middle.height()));
                // One channel out of range is enough to report the tile. The text gives the three
                // means in decimal and the wanted colour as six hex digits.
                if (std::abs(got - int(want >> (16 - 8 * c) & 0xFF)) > tolerance)
                    return QString("tile %1,%2: got %3 %4 %5, want %6").arg(tx).arg(ty)
                        .arg(sum[0] / (middle.width() * middle.height()))
                        .arg(sum[1] / (middle.width() * middle.height()))
                        .arg(sum[2] / (middle.width() * middle.height()))
                        .arg(want, 6, 16, QLatin1Char('0'));
            }
        }
    // Also the answer when `skip` touches every whole tile, so a caller must leave enough of the
    // screen to compare.
    return {};
}

// A sound feed whose server goes away during the recording: silence up to the clock, and the
// capture's message for it afterwards.
class ServerLostFeed : public AudioFeed {
public:
    static QString message() { return QStringLiteral("The sound server stopped; the rest of the recording has no sound."); }
    AudioFeedStart start(const AudioFeedOptions& o) override
    {
        // Reports system sound as running exactly when it was asked for, so the recording takes
        // this feed for a working one until its end.
        AudioFeedStart s;
        s.systemAudio = o.systemAudio;
        return s;
    }
    void pull(int64_t clockFrames, const Deliver& deliver) override
    {
        static const int16_t silence[960 * 2] = {};
        // Hands out whole blocks of 960 stereo frames only. With the clock at 2000 the first pull
        // delivers the blocks at 0 and 960, next_ becomes 1920, and the remaining 80 frames wait
        // for a later pull.
        for (; next_ + 960 <= clockFrames; next_ += 960)
            deliver(silence, 960, next_);
    }
    void setPaused(bool) override {}
    void setMuted(AudioSource, bool) override {}
    void stop() override { stopped_ = true; }
    // The message exists only after stop(), so it reaches the saved notice only if the recording
    // asks for problems once it has stopped the feed.
    QStringList problems() const override { return stopped_ ? QStringList{message()} : QStringList(); }

private:
    // Position of the first frame not delivered yet; it moves in steps of 960, so blocks join
    // without gap or overlap.
    int64_t next_ = 0;
    bool stopped_ = false;
};

// Runs a real Recorder with its surroundings replaced through `env`: the area comes from `area`,
// and what the user would be told or shown is written to `calls` as text. A test changes settings
// or `area`, calls open(), drives the recorder and then waits with waitForEnd() before it looks at
// `outcome`, `calls` and files().
class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        Settings& s = TheSettings();
        s.Folder = folder.path();
        // The tests expect the Recording state directly after the start, which a countdown would
        // delay.
        s.RecCountdown = false;
        // With this value the tests expect the saved file to be opened after the notice, seen as
        // "open <path>" in `calls`.
        s.AfterRecord = 0;
        s.Fps = 30;
        s.GifFps = 10;
        // Sound and camera are off unless a test turns them on, which it has to do before open().
        s.Mic = false;
        s.SysAudio = false;
        s.Webcam = false;
        s.CamSize = 30;
        s.CamPos = 0;
        // `env` only borrows the platform and the registrar; the fixture owns both and has to
        // outlive the recorder.
        env.platform = platform.get();
        env.hotkeys = hotkeys.get();
        // Reads `area` at the time of the call, so a test can assign another one up to the moment
        // it calls open().
        env.pickArea = [this](bool) { return area; };
        // Title and text are joined by "|" and the third argument is dropped, so tests can compare
        // the entry as one string.
        env.hooks.notify = [this](const QString& t, const QString& text, const QString&) {
            calls << "notify " + t + "|" + text;
        };
        env.hooks.openFile = [this](const QString& p) { calls << "open " + p; };
        env.hooks.showInFolder = [this](const QString& p) { calls << "folder " + p; };
        env.hooks.showError = [this](const QString& text) { calls << "error " + text; };
        env.warn = [this](const QString& text) { calls << "warn " + text; };
    }
    void TearDown() override
    {
        // Takes down a recorder that a test left open or that a failed assertion left behind; with
        // none there the pointer is null and delete does nothing.
        delete Recorder::current();
        // Recorders that ended go from the event loop: before this test's registrar does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Opens a recorder and keeps its outcome when it ends.
    Recorder* open(bool gif)
    {
        // Open also returns false while another recorder exists, so a test that opens a second one
        // must have waited for the end of the first.
        if (!Recorder::Open(gif, env))
            return nullptr;
        Recorder* r = Recorder::current();
        // The connection has no context object and lasts as long as the recorder. The lambda
        // writes to the fixture, so the recorder must be gone before the fixture is, which
        // TearDown sees to.
        QObject::connect(r, &Recorder::finished, [this](const RecordingOutcome& o) {
            outcome = o;
            ended = true;
        });
        return r;
    }
    // `n` is the total since the recording began, not a number of further frames. To wait for
    // more, callers read framesWritten first and add to it.
    bool waitForFrames(Recorder* r, int n)
    {
        return WaitUntil([&] { return r->control().framesWritten.load() >= n; }, 30000);
    }
    // The signal alone is not enough: the next open() works only once Recorder::current() is null
    // again.
    bool waitForEnd() { return WaitUntil([&] { return ended && !Recorder::current(); }, 60000); }
    // Hidden files are listed as well, so a leftover with a leading dot shows up too. Subfolders
    // are not listed.
    QStringList files() const { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden); }
    QString log() const
    {
        // A log that cannot be opened reads as empty, so the checks for its content fail instead
        // of passing unnoticed.
        QFile f(RecorderLogPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Declared first and so destroyed last: the folder and what is in it are removed after the
    // other members are gone.
    QTemporaryDir folder;
    std::unique_ptr<ScreenPlatform> platform = CreateScreenPlatform();
    std::unique_ptr<HotkeyRegistrar> hotkeys = CreateHotkeyRegistrar();
    RecorderEnv env;
    QRect area = kArea;
    QStringList calls;
    RecordingOutcome outcome;
    // open() does not reset this. A test that opens a second recorder must set it to false itself,
    // or `ended` would still speak of the first one.
    bool ended = false;
};

TEST_F(RecorderTest, RecordsPausesAndSavesAnMp4AndAnnouncesIt)
{
    Recorder* r = open(false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->state(), RecorderState::Idle);
    // One recorder at a time: a second request only brings its bar forward.
    EXPECT_FALSE(Recorder::Open(true, env));
    EXPECT_EQ(Recorder::current(), r);

    // The windows: the border just outside the area, the bar below it, neither covering it.
    ASSERT_TRUE(WaitUntil([&] { return r->bar()->isVisible() && r->frame()->isVisible(); }));
    // Three pixels of border on each side: the window is at 197,147 and 326x246 in size.
    EXPECT_EQ(r->frame()->geometry(), kArea.adjusted(-3, -3, 3, 3));
    // The window's rectangle does contain the area; its mask must leave it free. The mask is in
    // window coordinates, so the area is moved by the window's position and starts at 3,3.
    EXPECT_FALSE(r->frame()->mask().intersects(kArea.translated(-r->frame()->pos())));
    EXPECT_FALSE(r->bar()->geometry().intersects(kArea));
    EXPECT_EQ(r->bar()->hintText(), "Shift+F9 to start");
    EXPECT_FALSE(r->bar()->buttonEnabled(BarPause));
    EXPECT_TRUE(r->bar()->buttonEnabled(BarRecord));

    r->bar()->press(BarRecord);
    // The state is checked without running the event loop, so press() has to change it before it
    // returns.
    EXPECT_EQ(r->state(), RecorderState::Recording);
    EXPECT_EQ(r->frame()->paintedState(), RecorderState::Recording);
    EXPECT_FALSE(r->bar()->buttonEnabled(BarRecord));
    ASSERT_TRUE(waitForFrames(r, 10));

    r->bar()->press(BarPause);
    EXPECT_EQ(r->state(), RecorderState::Paused);
    EXPECT_EQ(r->bar()->hintText(), "Paused (Shift+F9)");
    // While paused the clock stands still (once the worker has seen the pause).
    ASSERT_TRUE(WaitUntil([&] {
        // Comparing doubles with == is right here: a clock that stands still gives the very same
        // value twice.
        const double a = r->elapsedSeconds();
        QThread::msleep(100);
        return r->elapsedSeconds() == a;
    }));
    // Read only after the clock was seen standing still, so the ten further frames awaited below
    // must come from after the resume.
    const int64_t framesPaused = r->control().framesWritten.load();
    r->bar()->press(BarPause);
    EXPECT_EQ(r->state(), RecorderState::Recording);
    ASSERT_TRUE(waitForFrames(r, framesPaused + 10));

    r->bar()->press(BarStop);
    EXPECT_EQ(r->state(), RecorderState::Saving);
    // The file is still being finished, so the bar must not offer to close the recorder.
    EXPECT_FALSE(r->bar()->buttonEnabled(BarClose));
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(outcome.ok) << outcome.message.toStdString();

    const QString path = outcome.path;
    EXPECT_TRUE(path.startsWith(folder.path())) << path.toStdString();
    EXPECT_TRUE(path.endsWith(".mp4"));
    // Compares the whole list: the notice comes before the opening, and a warning or an error in
    // between would fail the test too.
    EXPECT_EQ(calls, (QStringList{"notify Recording saved|" + QFileInfo(path).fileName(), "open " + path}));
    const Probe probe = RunFfprobe(path, true);
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(probe.video.value("width").toInt(), 320);
    EXPECT_EQ(probe.video.value("height").toInt(), 240);
    // ffprobe gets this number by reading the stream through, so it checks that the file really
    // holds as many frames as the outcome claims.
    EXPECT_EQ(probe.video.value("nb_read_frames").toString().toLongLong(), outcome.frames);
    EXPECT_EQ(files(), QStringList{QFileInfo(path).fileName()}); // nothing else left behind

    const QString text = log();
    // The first line carries the program's version, so this text has to change along with it.
    EXPECT_TRUE(text.startsWith("Orvello 1.4.9 recorder log\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("area 200,150 320x240  ui scale 1.00")) << text.toStdString();
    EXPECT_TRUE(text.contains("bar planned ")) << text.toStdString();
    EXPECT_TRUE(text.contains("finished: saved, " + QString::number(outcome.frames) + " frames")) << text.toStdString();
}

TEST_F(RecorderTest, HotkeysBeginPauseAndStop)
{
    // A connection of its own sends the keys through the X server, so they reach the registrar as
    // a user's key presses would.
    XTestClient keys;
    ASSERT_TRUE(keys.ok());
    // Shift+F10 before recording closes the recorder without a file.
    ASSERT_TRUE(open(false));
    keys.chord({kShiftL, kF10});
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(calls.isEmpty());

    // Left over as true from the first recorder; without this the second wait would no longer
    // depend on the signal.
    ended = false;
    Recorder* r = open(true);
    ASSERT_TRUE(r);
    keys.chord({kShiftL, kF9});
    // Unlike a press on the bar, the key comes back as an X event, so the state changes only once
    // the event loop has run.
    ASSERT_TRUE(WaitUntil([&] { return r->state() == RecorderState::Recording; }));
    ASSERT_TRUE(waitForFrames(r, 3));
    keys.chord({kShiftL, kF9});
    ASSERT_TRUE(WaitUntil([&] { return r->state() == RecorderState::Paused; }));
    // Stops straight from the paused state: the file must be finished without a resume first.
    keys.chord({kShiftL, kF10});
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(outcome.ok) << outcome.message.toStdString();
    EXPECT_TRUE(outcome.path.endsWith(".gif"));
    QImageReader gif(outcome.path);
    EXPECT_EQ(gif.size(), kArea.size());
    EXPECT_EQ(gif.imageCount(), outcome.frames);
    EXPECT_EQ(calls.size(), 2);
    // The keys are released with the recorder.
    EXPECT_FALSE(hotkeys->registeredIds().contains(kRecorderPauseHotkeyId));
    EXPECT_FALSE(hotkeys->registeredIds().contains(kRecorderStopHotkeyId));
}

TEST_F(RecorderTest, DiscardAskedAndAnsweredLeavesNothing)
{
    // The refusal comes first: the recording must go on and still save a file. The second round
    // then agrees and must leave nothing.
    for (bool answer : {false, true}) {
        Recorder* r = open(false);
        ASSERT_TRUE(r);
        int asked = 0;
        // Stands in for the question to the user. It refers to locals of this round, so the
        // recorder has to end before the round does.
        r->confirmDiscard = [&] {
            ++asked;
            return answer;
        };
        r->begin();
        ASSERT_TRUE(waitForFrames(r, 5));
        r->bar()->press(BarClose);
        EXPECT_EQ(asked, 1);
        if (!answer) {
            EXPECT_EQ(r->state(), RecorderState::Recording);
            r->stopOrCancel(); // the tray's "Stop recording"
            ASSERT_TRUE(waitForEnd());
            EXPECT_TRUE(outcome.ok);
            ASSERT_EQ(files().size(), 1);
            // Clears the traces of the saved recording, since the second round expects an empty
            // folder and no calls.
            QFile::remove(outcome.path);
            calls.clear();
            ended = false;
            continue;
        }
        ASSERT_TRUE(waitForEnd());
        // A discarded recording is not ok, yet it is no error either: `calls` must stay empty.
        EXPECT_FALSE(outcome.ok);
        EXPECT_TRUE(files().isEmpty()) << files().join(", ").toStdString();
        EXPECT_TRUE(calls.isEmpty()) << calls.join("; ").toStdString();
        EXPECT_TRUE(log().contains("finished: discarded"));
    }
}

TEST_F(RecorderTest, BarDraggedOffTheScreenComesBack)
{
    Recorder* r = open(false);
    ASSERT_TRUE(r);
    r->bar()->move(-3000, -3000);
    // Nothing here asks the recorder to look after its bar; its own check has to notice the move
    // while the event loop runs.
    ASSERT_TRUE(WaitUntil([&] { return VisibleFraction(r->bar()->geometry(), platform->monitorRects()) > 0.98; }));
    EXPECT_TRUE(log().contains("bar fixed (check): was -3000,-3000")) << log().toStdString();
    // The same call ends a running recording with a file in the discard test; before the start it
    // closes the recorder without one.
    r->stopOrCancel(); // "Cancel recording"
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(RecorderTest, AreaFillingTheScreenPutsTheBarInsideNearItsBottom)
{
    area = platform->virtualScreenRect();
    Recorder* r = open(false);
    ASSERT_TRUE(r);
    const QRect bar = r->bar()->geometry();
    // Adds y and height because QRect::bottom() is one less. On a screen 768 pixels high the bar
    // ends at 740.
    EXPECT_EQ(bar.y() + bar.height(), area.y() + area.height() - 28);
    r->requestStop(false);
    ASSERT_TRUE(waitForEnd());
}

TEST_F(RecorderTest, AreaFillingTheScreenIsRecordedAsTheScreenShowsIt)
{
    // On an X server without a compositor (as Xvfb is) nothing of the recorder may cover the
    // area: the user sees the screen before and while recording, a screenshot taken meanwhile
    // shows it, and so does every frame of the file, but for the bar inside the area.
    XTestClient x;
    ASSERT_TRUE(x.ok());
    area = platform->virtualScreenRect();
    const QSize size = area.size();
    Wallpaper wallpaper(x, size);
    // Returns the first difference, or the grab's error text, so a failed screenshot counts as a
    // difference and not as a match.
    const auto onScreen = [&](const QRect& skip, int tolerance) {
        const Result<Raster> shot = platform->grabScreen(area, false);
        return shot.ok() ? WallpaperDiff([&](int px, int py) { return shot.value.pixel(px, py); }, size, skip, tolerance)
                         : shot.error;
    };
    // Makes sure the wallpaper is there to the exact colour before the recorder opens; later
    // differences then come from the recorder.
    ASSERT_TRUE(WaitUntil([&] { return onScreen({}, 0).isEmpty(); })) << onScreen({}, 0).toStdString();
    Settings& s = TheSettings();
    // Pointer, click marks and halo would be drawn into the frames and change tiles that are
    // compared below.
    s.RecCursor = false;
    s.Clicks = false;
    s.CursorHalo = false;

    Recorder* r = open(false);
    ASSERT_TRUE(r);
    // The bar on screen, painted: its corner shows its background.
    const QRect bar = r->bar()->geometry();
    ASSERT_TRUE(WaitUntil([&] {
        const Result<Raster> corner = platform->grabScreen(QRect(bar.topLeft() + QPoint(2, 2), QSize(1, 1)), false);
        return corner.ok() && corner.value.pixel(0, 0) == 0xFF202125u;
    }));
    // No border is left to show, so the frame window is not there at all.
    EXPECT_TRUE(r->frame()->shape().isEmpty());
    EXPECT_FALSE(r->frame()->isVisible());
    // WallpaperDiff leaves out whole tiles, so each tile that the bar or the 16 pixels around it
    // touch goes unchecked.
    const QRect skip = bar.adjusted(-16, -16, 16, 16);
    EXPECT_EQ(onScreen(skip, 0).toStdString(), "") << "before the start";

    r->begin();
    ASSERT_TRUE(waitForFrames(r, 10));
    EXPECT_FALSE(r->frame()->isVisible());
    EXPECT_EQ(onScreen(skip, 0).toStdString(), "") << "while recording";
    r->requestStop(false);
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(outcome.ok) << outcome.message.toStdString();

    auto decoder = VideoDecoder::Open(outcome.path);
    ASSERT_TRUE(decoder.ok()) << decoder.error.toStdString();
    DecodedPicture p;
    std::vector<uint32_t> px(size_t(size.width()) * size.height());
    int n = 0;
    // The loop ends when read() yields no picture, at the end or on a failure; comparing n with
    // outcome.frames afterwards tells a file that breaks off early.
    for (; decoder.value->read(p).value; ++n) {
        // Must come before the conversion: `px` has room for exactly this size.
        ASSERT_EQ(QSize(p.width, p.height), size);
        PictureToBgra(p, px.data());
        const QString diff =
            WallpaperDiff([&](int fx, int fy) { return px[size_t(fy) * size.width() + size_t(fx)]; }, size, skip, 8);
        ASSERT_EQ(diff.toStdString(), "") << "frame " << n;
    }
    EXPECT_EQ(n, outcome.frames);
}

TEST_F(RecorderTest, CaptureFolderRemovedWhileRecordingStillGetsTheFileAndSaysWhere)
{
    // The folder made again; or, with a file in its place, the data folder.
    for (bool blocked : {false, true}) {
        // A folder inside the temporary one, so it can be removed and replaced while its parent
        // stays.
        const QString captures = folder.filePath(QStringLiteral("captures"));
        TheSettings().Folder = captures;
        ended = false;
        calls.clear();
        Recorder* r = open(false);
        ASSERT_TRUE(r);
        r->begin();
        ASSERT_TRUE(waitForFrames(r, 5));
        const QString name = QFileInfo(r->outputPath()).fileName();
        ASSERT_EQ(QFileInfo(r->outputPath()).absolutePath(), captures);
        ASSERT_TRUE(QDir(captures).removeRecursively());
        if (blocked) {
            // A plain file under the folder's name keeps the folder from being made again, which
            // forces the way out to the data folder.
            QFile blocker(captures);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        // Counted after the removal, so the five further frames show that recording goes on
        // without the folder.
        const int64_t before = r->control().framesWritten.load();
        ASSERT_TRUE(waitForFrames(r, before + 5));
        r->requestStop(false);
        ASSERT_TRUE(waitForEnd());

        const QString expected = (blocked ? DataFolder() : captures) + "/" + name;
        ASSERT_TRUE(outcome.ok) << outcome.message.toStdString();
        EXPECT_EQ(outcome.path, expected);
        EXPECT_TRUE(QFileInfo(expected).isFile());
        // At least this many frames must be in the file, so those from before the removal are not
        // lost.
        EXPECT_GE(RunFfprobe(expected, true).video.value("nb_read_frames").toString().toLongLong(), before + 5);
        EXPECT_TRUE(outcome.message.contains(captures) && outcome.message.contains(expected))
            << outcome.message.toStdString();
        ASSERT_FALSE(calls.isEmpty());
        EXPECT_EQ(calls.front(), "notify Recording saved|" + name + "\n" + outcome.message);
        EXPECT_TRUE(log().contains("finished: saved, ")) << log().toStdString();
        EXPECT_TRUE(log().contains("file: " + expected + "\n")) << log().toStdString();
        // In the blocked round the file is in the data folder, outside the temporary one, and
        // would stay behind. The next call then removes the blocker; on a folder it fails and
        // changes nothing.
        QFile::remove(expected);
        QFile::remove(captures);
    }
}

TEST_F(RecorderTest, SoundLostWhileRecordingIsToldInTheSavedNotice)
{
    // The factory is shared by later recorders too: it is set before open() and reset to empty
    // after the end.
    SetAudioFeedFactory([] { return std::make_unique<ServerLostFeed>(); });
    TheSettings().SysAudio = true;
    Recorder* r = open(false);
    ASSERT_TRUE(r);
    r->begin();
    ASSERT_TRUE(waitForFrames(r, 5));
    r->requestStop(false);
    ASSERT_TRUE(waitForEnd());
    SetAudioFeedFactory({});
    ASSERT_TRUE(outcome.ok) << outcome.message.toStdString();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.front(), "notify Recording saved|" + QFileInfo(outcome.path).fileName() + "\n" +
                                 ServerLostFeed::message());
}

TEST_F(RecorderTest, TooSmallAreaOpensNothing)
{
    // One short side is enough to refuse the area: 15 is too narrow whatever the height.
    area = QRect(10, 10, 15, 300);
    EXPECT_FALSE(Recorder::Open(false, env));
    EXPECT_EQ(Recorder::current(), nullptr);
    area = QRect(10, 10, 17, 17);
    Recorder* r = open(false);
    ASSERT_TRUE(r);
    // The odd size is cut to 16x16 with the top left corner kept. The recorder stays open here and
    // TearDown removes it.
    EXPECT_EQ(r->area(), QRect(10, 10, 16, 16));
}

TEST_F(RecorderTest, CameraButtonOpensTheWebcamAndShowsOrHidesItsCircle)
{
    if (!Ffmpeg().available || !Ffmpeg().devicesAvailable)
        GTEST_SKIP() << "needs the FFmpeg libraries with libavdevice";
    Settings& s = TheSettings();
    // A camera that cannot be opened: its reason in a warning, the setting back to off.
    s.Webcam = true;
    s.CamId = QStringLiteral("lavfi:no_such_source");
    Recorder* r = open(false);
    ASSERT_TRUE(r);
    // The failure is reported while the recorder opens, so the warning is there without a wait,
    // and it does not stop the recorder itself from opening.
    EXPECT_EQ(calls, QStringList{"warn The webcam couldn't be read."});
    EXPECT_FALSE(s.Webcam);
    EXPECT_FALSE(r->webcamRunning());
    EXPECT_FALSE(r->bar()->buttonOn(BarCamera));
    EXPECT_TRUE(r->bar()->buttonEnabled(BarCamera));
    EXPECT_EQ(r->preview(), nullptr);
    calls.clear();

    // FFmpeg's picture of one colour as the camera: on, off and on again before recording, each
    // time remembered; the preview sits over the circle's place.
    const uint32_t colour = 0xFF2060E0u;
    s.CamId = QStringLiteral("lavfi:color=c=0x2060E0");
    // Ends on true, so the recording below starts with the camera running.
    for (bool on : {true, false, true}) {
        r->bar()->press(BarCamera);
        EXPECT_EQ(r->webcamRunning(), on);
        EXPECT_EQ(s.Webcam, on);
        EXPECT_EQ(r->bar()->buttonOn(BarCamera), on);
        // The preview may not exist while the camera is off; null and hidden both count as not
        // shown.
        ASSERT_TRUE(WaitUntil([&] { return (r->preview() && r->preview()->isVisible()) == on; }));
    }
    EXPECT_TRUE(calls.isEmpty()) << calls.join("; ").toStdString();
    // 30 and 0 are the CamSize and CamPos from SetUp.
    EXPECT_EQ(r->preview()->geometry(), WebcamPreviewRect(kArea, 1.0, 30, 0));

    r->begin();
    ASSERT_TRUE(waitForFrames(r, 5));
    // While recording the button hides and shows the circle; the camera keeps running.
    r->bar()->press(BarCamera);
    EXPECT_FALSE(r->bar()->buttonOn(BarCamera));
    EXPECT_FALSE(r->preview()->overlayVisible());
    EXPECT_TRUE(r->webcamRunning());
    r->bar()->press(BarCamera);
    EXPECT_TRUE(r->bar()->buttonOn(BarCamera));
    EXPECT_TRUE(s.Webcam);
    // Counted after the circle is back, so the last frames of the file are certain to have it.
    const int64_t shown = r->control().framesWritten.load();
    ASSERT_TRUE(waitForFrames(r, shown + 5));
    r->requestStop(false);
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(outcome.ok) << outcome.message.toStdString();
    EXPECT_TRUE(s.Webcam);

    // The last frame has the camera's colour in the middle of the circle.
    auto decoder = VideoDecoder::Open(outcome.path);
    ASSERT_TRUE(decoder.ok());
    DecodedPicture p;
    std::vector<uint32_t> last(size_t(kArea.width()) * kArea.height());
    // Each picture overwrites the one before, so `last` ends up holding the final frame.
    while (decoder.value->read(p).value)
        PictureToBgra(p, last.data());
    // Here the circle is placed within the frame, from 0,0, not on the screen as for the preview
    // above.
    const QPoint c = WebcamRect(kArea.width(), kArea.height(), 30, 0).center();
    const uint32_t got = last[size_t(c.y()) * kArea.width() + size_t(c.x())];
    // Blue, green and red in turn, with room for what encoding changes: blue is 0xE0 = 224, so 210
    // to 238 passes.
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(int(got >> shift & 0xFF), int(colour >> shift & 0xFF), 14) << std::hex << got;
}

TEST_F(RecorderTest, CameraThatStopsMidRecordingKeepsItsLastPictureAndTheRecordingGoesOn)
{
    if (!Ffmpeg().available || !Ffmpeg().devicesAvailable)
        GTEST_SKIP() << "needs the FFmpeg libraries with libavdevice";
    Settings& s = TheSettings();
    s.Webcam = true;
    s.CamId = QStringLiteral("lavfi:color=c=0x2060E0:duration=0.5"); // unplugged after half a second
    Recorder* r = open(false);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->webcamRunning());
    r->begin();
    ASSERT_TRUE(WaitUntil([&] { return r->camera()->ended(); }));
    // Counted after the camera has ended, so the ten further frames must be made without new
    // pictures from it.
    const int64_t after = r->control().framesWritten.load();
    ASSERT_TRUE(waitForFrames(r, after + 10));
    EXPECT_EQ(r->state(), RecorderState::Recording);
    EXPECT_TRUE(r->bar()->buttonEnabled(BarCamera));
    r->requestStop(false);
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(outcome.ok) << outcome.message.toStdString();
    const QString note = QStringLiteral("The webcam stopped during the recording; its last picture stayed in the circle.");
    // A message does not mean failure: the outcome is ok and the note only goes along with the
    // saved notice.
    EXPECT_EQ(outcome.message, note);
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.front(), "notify Recording saved|" + QFileInfo(outcome.path).fileName() + "\n" + note);
    EXPECT_TRUE(log().contains("webcam: The webcam stopped delivering pictures.")) << log().toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    return RunTestsWithPrivateHome(argc, argv);
}
