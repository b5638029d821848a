// The after-capture steps with every hook recorded: what is saved, what the clipboard holds and
// what follows, for the combinations of saving, clipboard form and follow-up that differ.
#include "capture/AfterCapture.h"
#include "capture/CaptureNaming.h"
#include "common/Clipboard.h"
#include "common/ImageFiles.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Runs the after-capture steps with hooks that write into a Recorded, then compares that record,
// the CaptureState, the folder and the system clipboard with what the settings ask for. Record()
// binds a set of hooks to one Recorded by reference, and the fixture gives each test a fresh
// temporary folder and its own Settings. The process-wide settings point at a decoy folder that
// must still be missing when a test ends. Further tests save from several threads at once, open
// the latest capture and open the capture folder.
struct Recorded {
    QStringList notes;            // "title|text" of each notification
    QStringList notifyFolders;
    int editor = 0, quick = 0, library = 0;
    Raster shownImage;
    QString shownPath, shownTitle;
    // When set: what the capture folder held each time the capture was announced (library
    // broadcast, notification): "complete" when every entry is a finished file of `expected`.
    QString folder;
    // Read by announced() only, and only while `folder` is set.
    Raster expected;
    // One entry per announcement, in the order the hooks ran.
    QStringList folderAtAnnounce;

    // Called from inside the hooks, so it sees the folder at the moment of the announcement and
    // not after HandleCapture has returned.
    void announced()
    {
        if (folder.isEmpty())
            return;
        // QDir::Hidden matters here: a half-written file under a dot name would otherwise go
        // unnoticed.
        const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        QString what = entries.isEmpty() ? "empty" : "complete";
        // One bad entry is enough, since nothing sets the result back to "complete"; with several,
        // the last one is named.
        for (const QFileInfo& e : entries) {
            auto loaded = LoadImageFile(e.absoluteFilePath());
            if (e.fileName().startsWith('.') || !loaded.ok() || !(loaded.value == expected))
                what = "unfinished " + e.fileName();
        }
        folderAtAnnounce << what;
    }
};

// The hooks keep references to r, so r must outlive them. Assigning a fresh Recorded to r leaves
// them usable. notifyToPreferences stays unset, which sends a failed save through notify.
AfterCaptureHooks Record(Recorded& r, bool withQuick = true)
{
    AfterCaptureHooks h;
    h.notify = [&r](const QString& t, const QString& text, const QString& folder) {
        r.notes << t + "|" + text;
        r.notifyFolders << folder;
        r.announced();
    };
    // The counter is a member of r, so the returned hook may go on using it after this helper is
    // gone. Editor and quick actions share the shown* fields; the two counters tell which of them
    // ran.
    auto show = [&r](int& counter) {
        return [&r, &counter](const Raster& img, const QString& path, const QString& title) {
            ++counter;
            r.shownImage = img;
            r.shownPath = path;
            r.shownTitle = title;
        };
    };
    h.openEditor = show(r.editor);
    // Without this the hook stays empty, which is how a test plays a program that has no quick
    // actions.
    if (withQuick)
        h.showQuickActions = show(r.quick);
    h.libraryChanged = [&r] {
        ++r.library;
        r.announced();
    };
    return h;
}

// Gives each pixel its own colour, so a shifted, mirrored or cropped copy compares unequal. Red is
// x * 30 (at most 180) and green y * 50 (at most 200), so neither spills into the next channel:
// pixel (6, 4) is 0xFFB4C840.
Raster TestImage()
{
    Raster r(7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            r.setPixel(x, y, 0xFF000000u | uint32_t(x * 30) << 16 | uint32_t(y * 50) << 8 | 0x40);
    return r;
}

class AfterCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QGuiApplication keeps a reference to argc and the argv pointers for its whole life, so
        // they must not be locals that go away.
        static int argc = 1;
        static char arg0[] = "after_capture_test";
        static char* argv[] = {arg0, nullptr};
        // Qt allows one application object per process; it is created once and kept until the
        // process ends.
        if (!QGuiApplication::instance())
            new QGuiApplication(argc, argv);
    }
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        settings.Folder = tmp.path() + "/captures";
        settings.Pattern = "shot";
        settings.Format = 0;
        // The steps take their settings as a parameter: the process-wide ones point elsewhere.
        saved = TheSettings();
        // Only the folder differs from the test's own settings, so a step that reads the global
        // ones would create "global", and TearDown looks for exactly that.
        TheSettings() = settings;
        TheSettings().Folder = tmp.path() + "/global";
        QGuiApplication::clipboard()->clear();
    }
    // GoogleTest runs this after a failed assertion in the test body too, so the process-wide
    // settings are put back either way.
    void TearDown() override
    {
        TheSettings() = saved;
        EXPECT_FALSE(QFileInfo::exists(tmp.path() + "/global")) << "the process-wide settings were used";
    }

    // Looks in "captures" whatever settings.Folder says, lists no hidden files, and returns an
    // empty list when the folder does not exist.
    QStringList Files() const { return QDir(tmp.path() + "/captures").entryList(QDir::Files); }

    QTemporaryDir tmp;
    Settings settings;
    Settings saved;
};

} // namespace

// Each row is one run of HandleCapture with its own state and record; the expected columns are
// then checked against the folder, the clipboard and the hooks.
TEST_F(AfterCapture, CombinationsOfSavingClipboardAndFollowUp)
{
    enum Follow { Editor, Quick, Note };
    struct Case {
        const char* name;
        bool autoSave, clipboard;
        int clipMode, after;
        bool wantFile, wantImage, wantFileOnClipboard, wantPathText;
        Follow follow;
        QString note;  // "title|text" for Note
    };
    // clipMode 0 is the image, 1 the path with the file, 2 the image with the file; after 0 is the
    // editor, 1 quick actions, 2 a notification. The rows with 7 and 9 use values outside those
    // ranges.
    const Case cases[] = {
        {"save, image, editor", true, true, 0, 0, true, true, false, false, Editor, {}},
        {"save, path+file, note", true, true, 1, 2, true, false, true, true, Note, "Capture taken|shot.png • copied to clipboard"},
        {"save, image+file, quick actions", true, true, 2, 1, true, true, true, false, Quick, {}},
        {"save only, note without copy", true, false, 2, 2, true, false, false, false, Note, "Capture taken|shot.png"},
        {"no save: mode 1 falls back to the image", false, true, 1, 2, false, true, false, false, Note, "Capture taken|Copied to the clipboard"},
        {"no save: mode 2 falls back to the image", false, true, 2, 0, false, true, false, false, Editor, {}},
        {"neither saved nor copied opens the editor", false, false, 0, 2, false, false, false, false, Editor, {}},
        {"unknown follow-up opens the editor", true, false, 0, 7, true, false, false, false, Editor, {}},
        {"unknown clipboard form copies the image", true, true, 9, 2, true, true, false, false, Note, "Capture taken|shot.png • copied to clipboard"},
    };
    const Raster image = TestImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With the fixed pattern "shot", a file left by the previous row would push this one to
        // another name. It also makes each saving row start without a folder.
        QDir(tmp.path() + "/captures").removeRecursively();
        QGuiApplication::clipboard()->clear();
        Settings& s = settings;
        s.AutoSave = c.autoSave;
        s.Clipboard = c.clipboard;
        s.ClipMode = c.clipMode;
        s.AfterCapture = c.after;
        Recorded r;
        r.folder = tmp.path() + "/captures";
        r.expected = image;
        CaptureState state;
        HandleCapture(s, image, "Title", state, Record(r));

        EXPECT_EQ(state.counter, 1);
        EXPECT_TRUE(state.lastCapture == image);
        EXPECT_EQ(state.lastTitle, "Title");
        const QString file = tmp.path() + "/captures/shot.png";
        EXPECT_EQ(Files(), c.wantFile ? QStringList{"shot.png"} : QStringList{});
        EXPECT_EQ(state.lastSavedPath, c.wantFile ? file : QString());
        // The library hears of a capture only when a file was written.
        EXPECT_EQ(r.library, c.wantFile ? 1 : 0);
        if (c.wantFile) {
            auto back = LoadImageFile(file);
            ASSERT_TRUE(back.ok()) << qPrintable(back.error);
            EXPECT_TRUE(back.value == image);
            // Announced only once the file is whole under its name; never before it is there.
            EXPECT_EQ(r.folderAtAnnounce.join(", ").toStdString(),
                      QStringList(r.library + r.notes.size(), "complete").join(", ").toStdString());
        }

        const QMimeData* m = QGuiApplication::clipboard()->mimeData();
        const bool hasImage = m && m->hasFormat("image/png");
        // value(0) yields an invalid URL for an empty list, so a clipboard without files simply
        // compares unequal.
        const bool hasFile = m && m->hasUrls() && m->urls().value(0) == QUrl::fromLocalFile(file);
        EXPECT_EQ(hasImage, c.wantImage);
        EXPECT_EQ(hasFile, c.wantFileOnClipboard);
        // hasText() alone would not do, because Qt also reports text for a list of URLs; the text
        // has to be the bare path.
        EXPECT_EQ(m && m->hasText() && m->text() == file, c.wantPathText);
        if (hasImage) {
            // Before anyone asks: the PNG is the one just written for the file, no bitmap yet.
            const auto* lazy = dynamic_cast<const ImageMimeData*>(m);
            // Has to stop the test, as the next lines use the pointer.
            ASSERT_NE(lazy, nullptr);
            EXPECT_EQ(lazy->holds("image/png"), c.wantFile);
            EXPECT_FALSE(lazy->holds("image/bmp"));
            // This is the first request for the data, so the holds() checks must stay above it. In
            // a row without saving, holds() was false and the PNG is made only now.
            auto clip = DecodeImage(m->data("image/png"));
            EXPECT_TRUE(clip.ok() && clip.value == image);
            if (c.wantFile) {
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                EXPECT_EQ(m->data("image/png"), f.readAll()) << "the clipboard serves the saved file's bytes";
            }
        }

        // Exactly one follow-up may happen: the two counters and the note list are each checked
        // for the rows where they must stay untouched as well.
        EXPECT_EQ(r.editor, c.follow == Editor ? 1 : 0);
        EXPECT_EQ(r.quick, c.follow == Quick ? 1 : 0);
        EXPECT_EQ(r.notes, c.follow == Note ? QStringList{c.note} : QStringList{});
        if (c.follow != Note) {
            EXPECT_TRUE(r.shownImage == image);
            EXPECT_EQ(r.shownPath, c.wantFile ? file : QString());
            EXPECT_EQ(r.shownTitle, "Title");
        }
    }
}

// A capture saved as JPEG or bitmap still goes to the clipboard as a PNG of the picture itself,
// never as the file's bytes under the PNG name.
TEST_F(AfterCapture, OtherFileFormatsStillPutAPngOnTheClipboard)
{
    for (const int format : {1, 2}) {
        SCOPED_TRACE(format);
        settings.Format = format;
        settings.AutoSave = true;
        settings.Clipboard = true;
        settings.ClipMode = 0;
        settings.AfterCapture = 2;
        Recorded r;
        CaptureState state;
        HandleCapture(settings, TestImage(), "", state, Record(r));
        // Shows that the file was really written, so the clipboard checks below cover a capture
        // that has a file in another format.
        ASSERT_FALSE(state.lastSavedPath.isEmpty());
        const QByteArray png = QGuiApplication::clipboard()->mimeData()->data("image/png");
        // The eight-byte PNG signature, which tells a real PNG from another format's bytes offered
        // under the PNG name.
        EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
        auto clip = DecodeImage(png);
        // Exact equality also rules out a picture read back from the saved JPEG, which would carry
        // its compression losses.
        EXPECT_TRUE(clip.ok() && clip.value == TestImage());
    }
}

TEST_F(AfterCapture, FolderThatCannotBeMadeKeepsTheCaptureOnTheClipboardAndInMemory)
{
    // A plain file in the place of a parent folder makes creating the folder fail for any user,
    // even one that ignores permissions.
    QFile blocker(tmp.path() + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Settings& s = settings;
    s.Folder = tmp.path() + "/not-a-folder/captures";
    s.AutoSave = true;
    s.Clipboard = true;
    s.ClipMode = 1;  // would want the file; gets the image since nothing was saved
    s.AfterCapture = 2;
    Recorded r;
    CaptureState state;
    const Raster image = TestImage();
    HandleCapture(s, image, "", state, Record(r));

    // The failure comes first and the ordinary note second; the size is asserted because both are
    // indexed below.
    ASSERT_EQ(r.notes.size(), 2);
    EXPECT_TRUE(r.notes[0].startsWith("Couldn't save capture|Check the capture folder in Preferences.\n"));
    EXPECT_TRUE(r.notes[0].contains(s.Folder)) << "the message says which folder failed";
    EXPECT_EQ(r.notifyFolders[0], s.Folder);
    EXPECT_EQ(r.notes[1], "Capture taken|Copied to the clipboard");
    EXPECT_EQ(r.library, 0);
    EXPECT_TRUE(state.lastSavedPath.isEmpty());
    EXPECT_TRUE(state.lastCapture == image);
    auto clip = DecodeImage(QGuiApplication::clipboard()->mimeData()->data("image/png"));
    EXPECT_TRUE(clip.ok() && clip.value == image);

    // Where the program can open its preferences, the failure's notification leads there instead.
    {
        Recorded p;
        AfterCaptureHooks hooks = Record(p);
        QStringList toPreferences;
        // With this hook set, the failure must arrive here and no longer through notify, so
        // p.notes below holds just the ordinary note.
        hooks.notifyToPreferences = [&](const QString& t, const QString& text) { toPreferences << t + "|" + text; };
        CaptureState again;
        HandleCapture(s, image, "", again, hooks);
        ASSERT_EQ(toPreferences.size(), 1);
        EXPECT_TRUE(toPreferences[0].startsWith("Couldn't save capture|Check the capture folder in Preferences.\n"));
        EXPECT_EQ(p.notes, QStringList{"Capture taken|Copied to the clipboard"});
    }

    // With the clipboard off as well, the editor gets the capture.
    s.Clipboard = false;
    Recorded r2;
    HandleCapture(s, image, "", state, Record(r2));
    // The one note is the failure. AfterCapture is still 2, but a capture that is neither saved
    // nor copied opens the editor instead of announcing itself.
    EXPECT_EQ(r2.notes.size(), 1);
    EXPECT_EQ(r2.editor, 1);
    // The same state served the first call, so this is its second capture; the run with `again`
    // counted separately.
    EXPECT_EQ(state.counter, 2);
}

TEST_F(AfterCapture, EmptyImageIsIgnoredAndCapturesInOneSecondGetNumbers)
{
    Settings& s = settings;
    s.AutoSave = true;
    s.Clipboard = false;
    s.AfterCapture = 2;
    s.Pattern = "";
    Recorded r;
    CaptureState state;
    HandleCapture(s, Raster(), "x", state, Record(r));
    // One zero dimension is enough to make an image empty. Neither call may touch the counter, the
    // folder or the hooks.
    HandleCapture(s, Raster(0, 10), "x", state, Record(r));
    EXPECT_EQ(state.counter, 0);
    EXPECT_TRUE(Files().isEmpty());
    EXPECT_TRUE(r.notes.isEmpty() && r.editor == 0);

    // The check holds whether or not all three fall within one second, because it counts the files
    // and leaves their names open.
    for (int i = 0; i < 3; ++i)
        HandleCapture(s, TestImage(), "", state, Record(r));
    EXPECT_EQ(state.counter, 3);
    EXPECT_EQ(Files().size(), 3) << "no capture overwrote another";
}

// Captures saved at the same moment by separate savers (other processes, other threads) choose
// the same name; each must still end up in its own complete file.
TEST_F(AfterCapture, SimultaneousSavesNeverShareAName)
{
    const Settings s = settings;
    // The shared time, title and counter give each saver the same wanted name, so each save
    // competes for it.
    const QDateTime now = QDateTime::currentDateTime();
    constexpr int kSavers = 6, kEach = 4;
    // Holds the threads back until all six are running, so that their first saves overlap.
    std::atomic<int> ready{0};
    // Each thread writes only to its own list and the vector never changes size while they run, so
    // no lock is needed.
    std::vector<QStringList> paths(kSavers);
    std::vector<std::thread> savers;
    for (int t = 0; t < kSavers; ++t)
        savers.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kSavers) std::this_thread::yield();
            for (int i = 0; i < kEach; ++i) {
                auto saved = SaveCaptureToFolder(s, TestImage(), "", now, 1);
                // An error goes in as text: repeated errors collapse in removeDuplicates() below,
                // and the file count falls short in any case.
                paths[size_t(t)] << (saved.ok() ? saved.value : "error: " + saved.error);
            }
        });
    // The lists may be read only after all threads have ended.
    for (std::thread& t : savers) t.join();
    QStringList all;
    for (const QStringList& p : paths) all << p;
    all.removeDuplicates();
    // 6 savers with 4 saves each make 24 paths. Two saves that reported the same path would leave
    // 23 after removing duplicates.
    EXPECT_EQ(all.size(), kSavers * kEach) << qPrintable(all.join('\n'));
    EXPECT_EQ(Files().size(), kSavers * kEach);
    for (const QString& p : all) {
        auto back = LoadImageFile(p);
        ASSERT_TRUE(back.ok()) << qPrintable(p) << ": " << qPrintable(back.error);
        // The bottom right pixel, the last one of the 7×5 picture.
        EXPECT_EQ(back.value.pixel(6, 4), TestImage().pixel(6, 4));
    }
}

TEST_F(AfterCapture, QuickActionsFallBackToTheEditorWithoutAHook)
{
    settings.AfterCapture = 1;
    Recorded r;
    CaptureState state;
    // Passing false leaves showQuickActions empty, so AfterCapture 1 has nowhere to go but the
    // editor.
    HandleCapture(settings, TestImage(), "", state, Record(r, false));
    EXPECT_EQ(r.editor, 1);
}

TEST_F(AfterCapture, OpenLatestCaptureTakesTheNewestPngElseABlankPage)
{
    const QString folder = tmp.path() + "/captures";
    QDir().mkpath(folder);
    Recorded r;
    // Ends by resetting r, so the editor count of 1 always refers to the call just before it. The
    // hooks stay valid since they refer to r itself.
    auto expectBlank = [&](const char* why) {
        SCOPED_TRACE(why);
        EXPECT_EQ(r.editor, 1);
        EXPECT_EQ(r.shownImage.width(), 1280);
        EXPECT_EQ(r.shownImage.height(), 720);
        EXPECT_EQ(r.shownImage.pixel(0, 0), 0xFFFFFFFFu);
        EXPECT_EQ(r.shownImage.pixel(1279, 719), 0xFFFFFFFFu);
        EXPECT_TRUE(r.shownPath.isEmpty());
        r = Recorded();
    };
    OpenLatestCapture(settings, Record(r));
    expectBlank("empty folder");

    ASSERT_TRUE(SaveImageFile(folder + "/only.jpg", TestImage(), 90).ok());
    OpenLatestCapture(settings, Record(r));
    expectBlank("only JPEG files");

    // Times are set by hand, because files written this quickly one after another could get the
    // same one.
    const QDateTime base(QDate(2024, 3, 1), QTime(9, 0, 0));
    auto put = [&](const QString& name, const Raster& img, int secs) {
        const QString p = folder + "/" + name;
        ASSERT_TRUE(SaveImageFile(p, img, 90).ok());
        // setFileTime() needs an open file, and it comes after saving because writing would move
        // the time again.
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(base.addSecs(secs), QFileDevice::FileModificationTime));
    };
    put("old.png", Raster(3, 3, 0xFF112233u), 0);
    put("new.png", Raster(4, 4, 0xFF445566u), 60);
    // Written last but with the oldest time, so choosing by order of writing would pick the wrong
    // file.
    put("older.png", Raster(5, 5, 0xFF778899u), -60);
    OpenLatestCapture(settings, Record(r));
    EXPECT_EQ(r.shownPath, folder + "/new.png");
    EXPECT_EQ(r.shownImage.pixel(0, 0), 0xFF445566u);

    // The newest file is broken: a blank page, not an error and not an older file.
    QFile broken(folder + "/newest.png");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a png");
    broken.close();
    // Opened again after the close so that no pending write can change the time set here;
    // ReadWrite keeps the content.
    ASSERT_TRUE(broken.open(QIODevice::ReadWrite));
    ASSERT_TRUE(broken.setFileTime(base.addSecs(120), QFileDevice::FileModificationTime));
    broken.close();
    // The successful open above already counted one editor call, and expectBlank wants exactly
    // one.
    r = Recorded();
    OpenLatestCapture(settings, Record(r));
    expectBlank("newest file unreadable");
}

// QDesktopServices calls its handler by name through the meta-object, so open() has to be a slot
// and the class needs Q_OBJECT. Being declared in a .cpp file, it also needs the .moc include at
// the end.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

TEST_F(AfterCapture, OpenCaptureFolderCreatesItFirst)
{
    UrlCatcher catcher;
    // Takes over file URLs for the process, so no file manager starts and the requested URL can be
    // checked.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    // Two levels are missing, so creating only the last one would fail.
    settings.Folder = tmp.path() + "/new/deeper";
    OpenCaptureFolder(settings);
    // Removed before the assertions, which may leave the test early, and before catcher is
    // destroyed.
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_TRUE(QFileInfo(tmp.path() + "/new/deeper").isDir());
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(tmp.path() + "/new/deeper"));
}

#include "after_capture_test.moc"
