// The capture library without windows: the folder rebuild and search, tags.ini, set-aside
// documents, the thumbnail cache, the trash and the library-changed broadcast.
#include "common/LibraryChanged.h"
#include "library/LibraryIndex.h"
#include "library/SetAside.h"
#include "library/Tags.h"
#include "library/Thumbnails.h"
#include "library/Trash.h"

#include "PngFixtures.h"
#include "PrivateHomeMain.h"
#include "editor/canvas/view/View.h"
#include "editor/project/Project.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QThread>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dirent.h>
#include <functional>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes bytes at a native path and sets its modification time (seconds since the epoch).
void writeFile(const QByteArray& path, const QByteArray& bytes, int64_t mtimeSec = 0)
{
    // O_TRUNC lets a test write the same path again with new contents. A failed ASSERT in here
    // returns from this helper alone; the calling test goes on.
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    close(fd);
    // Zero keeps the time the write itself gave. Any other value fixes the time to a whole second,
    // so the order of a listing does not depend on how fast the files were made.
    if (mtimeSec) {
        const timespec times[2] = {{mtimeSec, 0}, {mtimeSec, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    }
}

QByteArray pngBytes(int w, int h, QRgb colour)
{
    // The PNG is encoded in memory so that writeFile can put it on disk under a raw byte name and
    // with a chosen time.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

// Turns the listing into something a test can compare at once: files by name, unsaved entries as a
// star and the number of their kind, such as "*1" for the current document and "*2" for a
// set-aside one.
QStringList names(const Library& lib)
{
    QStringList out;
    for (const LibraryEntry& e : lib.entries)
        out << (e.isUnsaved() ? QStringLiteral("*") + QString::number(int(e.entryKind)) : FileNameOf(e.path));
    return out;
}

// One flat colour, no objects and no history: the state that isWorthKeeping counts as not worth
// keeping, so tests start with nothing unsaved.
std::unique_ptr<Document> blankDoc(uint32_t fill = 0xFFFFFFFF, int w = 4, int h = 3)
{
    return newDocument(Raster(w, h, fill));
}

// The x position doubles as a mark: tests tell arrows apart by their x1 after documents were
// swapped.
Obj arrowAt(double x)
{
    Obj o;
    o.kind = Kind::Arrow;
    o.x1 = x;
    o.y1 = 1;
    o.x2 = x + 2;
    o.y2 = 2;
    return o;
}

// Gives each test a capture folder and a tags path of its own below one temporary folder. The
// document stands for the one open in the editor: refreshLibrary takes it into account and
// replaceDocument exchanges its contents.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lib.folder = dir.filePath(QStringLiteral("captures"));
        lib.tagsPath = dir.filePath(QStringLiteral("tags.ini"));
        // The folder is created but tags.ini is not, so tests begin without a tags file.
        QDir().mkpath(lib.folder);
    }
    // Joined as bytes, not as a QString, so that names that are not valid UTF-8 reach the disk
    // unchanged.
    QByteArray at(const QByteArray& name) const { return QFile::encodeName(lib.folder) + '/' + name; }

    QTemporaryDir dir;
    Library lib;
    std::unique_ptr<Document> doc = blankDoc();
};

TEST_F(LibraryTest, ListsOnlyCaptureTypesNewestFirst)
{
    // The times do not follow the order of creation, and the upper-case ending shows that types
    // are matched without regard to case.
    writeFile(at("a.PNG"), "x", 1000);
    writeFile(at("old.jpg"), "x", 500);
    writeFile(at("new.orvp"), "x", 3000);
    writeFile(at("clip.mp4"), "x", 2000);
    // These get the newest time of all, so any that slipped past the type filter would head the
    // list.
    for (const char* skipped : {"b.tiff", "c.webp", "notes.txt", "noext", "d.mkv"})
        writeFile(at(skipped), "x", 4000);
    // A folder whose name looks like a picture must not be listed either.
    QDir(lib.folder).mkdir(QStringLiteral("sub.png"));
    refreshLibrary(lib, *doc);
    EXPECT_EQ(names(lib), QStringList({"new.orvp", "clip.mp4", "a.PNG", "old.jpg"}));
    // Entry times are nanoseconds, while writeFile takes seconds: 3000 becomes 3000 ×
    // 1,000,000,000.
    EXPECT_EQ(lib.entries[0].time, int64_t(3000) * 1000000000);
    EXPECT_FALSE(lib.entries[0].thumbnailDone);

    // A folder that is missing or not a folder lists nothing and says nothing.
    lib.folder = dir.filePath(QStringLiteral("missing"));
    refreshLibrary(lib, *doc);
    // The four entries of the earlier refresh must be gone, not left standing.
    EXPECT_TRUE(lib.entries.empty());
}

TEST_F(LibraryTest, HostileFilesAreListedAndNamesSurvive)
{
    // Odd names: non-UTF-8 bytes, a newline, a leading dash, blanks; a dangling link; an
    // unreadable file; a huge header; a file that is not an image at all.
    const QByteArray odd[] = {"a\xff\xfe b.png", "line\nbreak.png", "-rf.png", " blank .png"};
    for (const QByteArray& n : odd)
        writeFile(at(n), pngBytes(3, 2, 0xFF00FF00), 100);
    ASSERT_EQ(symlink("/nonexistent/target.png", at("dangling.png").constData()), 0);
    writeFile(at("private.png"), pngBytes(2, 2, 0xFF0000FF), 100);
    // Only the listing is checked for this file. Whether it can be loaded depends on the rights of
    // the user running the tests, so it is in neither loop below.
    chmod(at("private.png").constData(), 0);
    // The header claims 900 million pixels with no picture data behind it.
    writeFile(at("huge.png"), PngHeaderOnly(30000, 30000), 100);
    writeFile(at("corrupt.png"), "not a png", 100);
    // A pipe without a writer: opening it for reading in the ordinary way would wait forever, so a
    // loader that does so hangs the test.
    ASSERT_EQ(mkfifo(at("pipe.png").constData(), 0644), 0);
    refreshLibrary(lib, *doc);
    // Four odd names plus the dangling link, the private, huge and corrupt files and the pipe.
    // Listing goes by name and type, so being unreadable does not drop a file.
    EXPECT_EQ(lib.entries.size(), 9u);

    for (const QByteArray& n : odd) {
        // Looked up by native bytes, because a name with invalid UTF-8 may not survive decoding to
        // a QString and back.
        const auto it = std::find_if(lib.entries.begin(), lib.entries.end(),
                                     [&](const LibraryEntry& e) { return e.nativePath == at(n); });
        ASSERT_NE(it, lib.entries.end()) << n.toHex().constData();
        Result<LoadedDocument> loaded = loadLibraryFile(*it);
        ASSERT_TRUE(loaded) << loaded.error.toStdString();
        EXPECT_EQ(loaded.value.image->width(), 3);
    }
    for (const char* bad : {"huge.png", "corrupt.png", "dangling.png", "pipe.png"}) {
        // Built by hand with both forms of the path, so the refusals are tested without relying on
        // the listing.
        LibraryEntry e;
        e.nativePath = at(bad);
        e.path = QFile::decodeName(e.nativePath);
        EXPECT_FALSE(loadLibraryFile(e)) << bad;
        EXPECT_FALSE(loadThumbnail(e.nativePath, 100 * int64_t(1000000000), kThumbNormal)) << bad;
    }
}

TEST_F(LibraryTest, SearchMatchesNamesAndTagsAndCapsAfterTheFilter)
{
    // 350 files, the 50 oldest named old-N; ten of those tagged.
    for (int i = 0; i < 350; ++i) {
        // Numbers and times rise together, so within a group the highest number is the newest
        // file: new-349 overall, old-49 among the old ones.
        const QByteArray name = (i < 50 ? "old-" : "new-") + QByteArray::number(i) + ".png";
        writeFile(at(name), "x", 10000 + i);
        // Tags go to old-0 to old-9, which lie beyond the 300 newest files. A search can find them
        // only if the filter runs before the cap.
        if (i < 10) {
            ASSERT_TRUE(writeTags(lib.tagsPath, QFile::decodeName(name), QStringLiteral("Login-Work")));
        }
    }
    // The oldest file of all 351. Its tags are written under another folder and in other letter
    // case, which shows that tags belong to the bare file name, compared without case.
    writeFile(at("Orvel 1.png"), "x", 5);
    ASSERT_TRUE(writeTags(lib.tagsPath, QStringLiteral("/elsewhere/ORVEL 1.PNG"), QStringLiteral("login-work")));

    // The tag search gives 11: the ten tagged old files and "Orvel 1.png", with old-9 first as the
    // newest of them. The cap gives 300, exactly the files named new-50 to new-349.
    struct Case {
        QString search;
        size_t count;
        QString first;
    } cases[] = {
        {QString(), 300, "new-349.png"},                       // the cap: the 300 newest
        {QStringLiteral("  Work \t LOGIN  "), 11, "old-9.png"}, // words in any order, in the tags
        {QStringLiteral("work login x"), 0, {}},                // every word must occur
        {QStringLiteral("OLD-4"), 11, "old-49.png"},            // old-4, old-40…49 by name
        {QStringLiteral("orvel"), 1, "Orvel 1.png"},
        {QStringLiteral("   "), 300, "new-349.png"},             // blanks only: no filter
    };
    for (const Case& c : cases) {
        lib.searchText = c.search;
        // Set to something other than zero so that the reset by refreshLibrary can be seen.
        lib.stripScroll = 77;
        refreshLibrary(lib, *doc);
        EXPECT_EQ(lib.entries.size(), c.count) << c.search.toStdString();
        // An empty result has no first entry to look at.
        if (c.count) {
            EXPECT_EQ(FileNameOf(lib.entries[0].path), c.first) << c.search.toStdString();
        }
        EXPECT_EQ(lib.stripScroll, 0);
    }
}

TEST_F(LibraryTest, UnsavedEntriesComeFirstAndMarkEditedFiles)
{
    // The times put shot.png ahead of other.png, which fixes their order at the end of the lists
    // below.
    writeFile(at("shot.png"), pngBytes(2, 2, 0xFF112233), 100);
    writeFile(at("other.png"), "x", 50);
    const QString shot = QFile::decodeName(at("shot.png"));

    // A capture looked at only (not one flat colour), then a new capture: the first is set aside.
    doc = blankDoc();
    // One differing pixel is enough for the image to count as a real capture rather than a flat
    // blank.
    Raster noisy(4, 3, 0xFF000000);
    noisy.setPixel(1, 1, 0xFFFF0000);
    // The blank document is dropped here. The capture titled "Invoice" becomes current, and the
    // next call sets that one aside.
    replaceDocument(lib, *doc, nullptr, MakeRasterPtr(noisy), {}, {}, QStringLiteral("Invoice"));
    EXPECT_TRUE(lib.setAside.empty()) << "a blank untouched image is not kept";
    replaceDocument(lib, *doc, nullptr, MakeRasterPtr(noisy), {}, {}, QString());
    ASSERT_EQ(lib.setAside.size(), 1u);
    // The current capture first, then the set-aside one, then the files by time, although the
    // files are the only entries with a place on disk.
    EXPECT_EQ(names(lib), QStringList({"*1", "*2", "shot.png", "other.png"}));
    EXPECT_TRUE(lib.entries[0].name.startsWith(QStringLiteral("Capture ")));
    EXPECT_EQ(lib.entries[0].name, captureDisplayName(QString(), doc->captureTime));
    EXPECT_TRUE(lib.entries[1].name.startsWith(QStringLiteral("Invoice ")));
    // The id ties the list entry to its set-aside document; an index would go stale as the list
    // changes.
    EXPECT_EQ(lib.entries[1].setAsideId, lib.setAside[0].id);
    ASSERT_TRUE(lib.entries[1].thumbnail);
    // The 4 × 3 image stays at its own size instead of growing to thumbnail size.
    EXPECT_EQ(lib.entries[1].thumbnail->width(), 4) << "never enlarged";

    // A file opened and edited, then replaced: its entry is marked edited, not listed twice.
    replaceDocument(lib, *doc, nullptr, MakeRasterPtr(noisy), {}, shot.toUpper(), QString());
    // The path was given in upper case, so marking shot.png as edited also depends on comparing
    // paths without case.
    doc->dirty = true;
    refreshLibrary(lib, *doc);
    // Index 2, because two set-aside captures come before it. The current document is a file, so
    // it has no starred entry of its own.
    EXPECT_TRUE(lib.entries[2].edited);
    replaceDocument(lib, *doc, nullptr, MakeRasterPtr(noisy), {}, {}, QString());
    // Three documents are set aside now, but only two are starred: the third is the edited
    // shot.png, shown by the mark on its file entry.
    EXPECT_EQ(names(lib), QStringList({"*1", "*2", "*2", "shot.png", "other.png"}));
    EXPECT_TRUE(lib.entries[3].edited);
    EXPECT_FALSE(lib.entries[4].edited);
    // Index 0: the document set aside last stands at the front.
    EXPECT_EQ(findSetAside(lib, shot), 0);
    // The current capture and the three set-aside documents, among them the edited file that has
    // no starred entry.
    EXPECT_EQ(unsavedCount(lib, *doc), 4);

    // Unsaved entries are searched by their names only.
    lib.searchText = QStringLiteral("invoice");
    refreshLibrary(lib, *doc);
    // The current capture is filtered like the rest: it is named "Capture" and a time, so it drops
    // out.
    EXPECT_EQ(names(lib), QStringList({"*2"}));
}

TEST(LibraryNames, CaptureDisplayNameDropsSeconds)
{
    // A local time that is handed over as UTC below, so the expected 14:05 also needs the
    // conversion back to local time. The 37 seconds must not show.
    const QDateTime at(QDate(2024, 3, 1), QTime(14, 5, 37));
    struct Case {
        const char* locale;
        QString title;
        QString expect;
    } cases[] = {
        {"C", QString(), QStringLiteral("Capture 14:05")},
        {"en_US", QStringLiteral("Invoice – Notepad"), QStringLiteral("Invoice – Notepad 2:05\u202FPM")},
        {"de_DE", QStringLiteral("Capture"), QStringLiteral("Capture 14:05")},
    };
    for (const Case& c : cases) {
        // The default locale belongs to the whole process, which is why it is set back to C after
        // the loop.
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        // Newer locale data puts a narrow no-break space before AM/PM.
        const QString name = captureDisplayName(c.title, at.toUTC()).replace(QChar(0x202F), QLatin1Char(' '));
        // The expected text is copied first, since replace changes the string it is called on and
        // the table is const.
        EXPECT_EQ(name, QString(c.expect).replace(QChar(0x202F), QLatin1Char(' '))) << c.locale;
    }
    QLocale::setDefault(QLocale::c());
}

TEST(SetAside, WorthKeepingRules)
{
    struct Case {
        const char* what;
        // Applied to a fresh blank document for each row, so no row inherits the state of another.
        std::function<void(Document&)> change;
        bool keep;
    } cases[] = {
        {"blank untouched capture", [](Document&) {}, false},
        {"one pixel", [](Document& e) { setImage(e, MakeRasterPtr(Raster(1, 1, 0xFF123456))); }, false},
        {"two differing pixels", [](Document& e) { setImage(e, MakeRasterPtr([] { Raster r(2, 1, 0); r.setPixel(1, 0, 1); return r; }())); }, true},
        {"an object", [](Document& e) { e.objects.push_back(arrowAt(0)); }, true},
        {"history only", [](Document& e) { e.undoStack.push_back({e.image, {}}); }, true},
        {"saved file, unchanged", [](Document& e) { e.filePath = "/x.png"; e.objects.push_back(arrowAt(0)); }, false},
        {"saved file, dirty", [](Document& e) { e.filePath = "/x.png"; e.dirty = true; }, true},
        {"dirty capture", [](Document& e) { e.dirty = true; }, true},
    };
    // The rule and the action have to agree: isWorthKeeping says yes exactly when setAsideCurrent
    // returns an id other than zero.
    for (const Case& c : cases) {
        auto doc = blankDoc();
        c.change(*doc);
        EXPECT_EQ(isWorthKeeping(*doc), c.keep) << c.what;
        Library lib;
        EXPECT_EQ(setAsideCurrent(lib, *doc, nullptr) != 0, c.keep) << c.what;
        // Setting aside leaves the current document as it was, so a kept one counts twice, once in
        // the list and once as current. One that is not worth keeping counts zero times.
        EXPECT_EQ(unsavedCount(lib, *doc), c.keep ? 2 : 0) << c.what;
    }
}

TEST(SetAside, BringingBackRestoresDocumentHistoryAndView)
{
    Library lib;
    auto doc = blankDoc(0xFF202020, 40, 30);
    doc->captureTitle = QStringLiteral("Editor – notes");
    const QDateTime captured = doc->captureTime;
    // A history built by hand: undo states with no arrow and one arrow, two arrows now, and a redo
    // state with an arrow at 9. The differing counts and positions show a mix-up of the stacks or
    // their order.
    doc->undoStack.push_back({doc->image, {}});
    doc->objects = {arrowAt(1)};
    doc->undoStack.push_back({doc->image, doc->objects});
    doc->objects.push_back(arrowAt(5));
    doc->redoStack.push_back({doc->image, {arrowAt(9)}});
    doc->dirty = true;
    // Kept as a pointer, so the check further down is for the very same raster and not for an
    // equal copy.
    const RasterPtr image = doc->image;
    View view;
    // These values are exact in binary floating point, so they can be compared for equality after
    // the round trip.
    view.zoom = 2.5f;
    view.offsetX = -13;
    view.offsetY = 7.5f;

    int notified = 0;
    // Collects the bits of all notifications, so one notice of everything and several partial ones
    // that add up to it both pass.
    addListener(*doc, [&](DocChanges what) { notified |= int(what.bits()); });
    replaceDocument(lib, *doc, &view, MakeRasterPtr(Raster(8, 8, 0xFFFFFFFF)), {arrowAt(3)}, {}, QString());
    EXPECT_EQ(notified, int(DocChange::All));
    // The new document holds just what was passed in, an arrow and no history, and starts out
    // clean.
    EXPECT_EQ(doc->objects.size(), 1u);
    EXPECT_TRUE(doc->undoStack.empty());
    EXPECT_FALSE(doc->dirty);
    ASSERT_EQ(lib.setAside.size(), 1u);
    // Disturbs the view, so that the old zoom and offsets can only come from the set-aside
    // document.
    view.zoom = 1;
    view.offsetX = view.offsetY = 0;

    const int version = doc->imageVersion;
    // With a single entry, 1 and -1 are just outside the list on either side. Both are refused and
    // must leave the entry in place for the call with 0.
    ASSERT_FALSE(openSetAside(lib, *doc, &view, 1));
    ASSERT_FALSE(openSetAside(lib, *doc, &view, -1));
    ASSERT_TRUE(openSetAside(lib, *doc, &view, 0));
    EXPECT_EQ(doc->image, image);
    // The image is an earlier one, yet the version must differ from that of the image just left,
    // so that anything comparing versions notices the swap.
    EXPECT_NE(doc->imageVersion, version);
    ASSERT_EQ(doc->objects.size(), 2u);
    EXPECT_EQ(doc->objects[1].x1, 5);
    ASSERT_EQ(doc->undoStack.size(), 2u);
    EXPECT_EQ(doc->undoStack[1].objects.size(), 1u);
    ASSERT_EQ(doc->redoStack.size(), 1u);
    EXPECT_EQ(doc->redoStack[0].objects[0].x1, 9);
    EXPECT_TRUE(doc->dirty);
    EXPECT_EQ(doc->captureTitle, QStringLiteral("Editor – notes"));
    EXPECT_EQ(doc->captureTime, captured);
    EXPECT_EQ(view.zoom, 2.5f);
    EXPECT_EQ(view.offsetX, -13);
    EXPECT_EQ(view.offsetY, 7.5f);
    // The document that was left (one object, unsaved) took its place in the list.
    ASSERT_EQ(lib.setAside.size(), 1u);
    // Opening an entry is an exchange: the restored one leaves the list and the 8 × 8 document
    // with its one arrow enters, so the size stays 1.
    EXPECT_EQ(lib.setAside[0].objects.size(), 1u);
    EXPECT_EQ(findSetAsideById(lib, lib.setAside[0].id), 0);
    EXPECT_EQ(findSetAsideById(lib, 99999), -1);
    // The first call empties the list, so index 0 no longer exists for the second.
    EXPECT_TRUE(discardSetAside(lib, 0));
    EXPECT_FALSE(discardSetAside(lib, 0));
}

TEST(SetAside, AFileKeepsOnlyItsNewestVersionAndIdsAreNeverReused)
{
    Library lib;
    auto doc = blankDoc();
    doc->filePath = QStringLiteral("/shots/F.png");
    doc->dirty = true;
    doc->objects = {arrowAt(1)};
    // setAsideCurrent does not clear the document, so it can be changed and set aside again below.
    const int32_t first = setAsideCurrent(lib, *doc, nullptr);
    // The same file in other letter case: it must replace the first version rather than stand
    // beside it.
    doc->filePath = QStringLiteral("/SHOTS/f.png");
    doc->objects = {arrowAt(1), arrowAt(2)};
    const int32_t second = setAsideCurrent(lib, *doc, nullptr);
    // The newer version gets a higher id even though it takes the place of the first, so an id
    // still held for the old version cannot point at the new one.
    EXPECT_GT(second, first);
    ASSERT_EQ(lib.setAside.size(), 1u);
    EXPECT_EQ(lib.setAside[0].id, second);
    EXPECT_EQ(lib.setAside[0].objects.size(), 2u);
    EXPECT_EQ(lib.setAside[0].zoom, 0) << "no view given";
    EXPECT_EQ(findSetAside(lib, QStringLiteral("/shots/f.PNG")), 0);
    // An empty path finds nothing, so captures that were never saved are not taken for one
    // another.
    EXPECT_EQ(findSetAside(lib, QString()), -1);
}

TEST(Tags, RoundTripLimitsAndForeignLines)
{
    QTemporaryDir dir;
    const QString tags = dir.filePath(QStringLiteral("tags.ini"));
    EXPECT_EQ(readTags(tags, QStringLiteral("/a/x.png")), QString()) << "no file reads as no tags";
    // Lines that tag writing must leave alone: a comment, another section and a tag of a file not
    // mentioned below.
    writeFile(QFile::encodeName(tags), "; kept comment\n[Other]\nk=v\n[Tags]\nunknown.png=keep me\n");
    // The key is the bare file name in lower case; the folder and the capitals are gone in the
    // text checked below.
    ASSERT_TRUE(writeTags(tags, QStringLiteral("D:/Shots/Orvel 2024-05-01.png"), QStringLiteral("work, login")));
    const QString long600 = QString(600, QLatin1Char('t'));
    ASSERT_TRUE(writeTags(tags, QStringLiteral("/x/long.png"), long600));
    ASSERT_TRUE(writeTags(tags, QStringLiteral("/x/blanks.png"), QStringLiteral("  spaced [x] = y ")));

    QFile f(tags);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("; kept comment\n[Other]\nk=v\n[Tags]\nunknown.png=keep me\n"));
    EXPECT_TRUE(text.contains("orvel 2024-05-01.png=work, login\n"));
    // The limit applies to reading, not to writing: all 600 characters are in the file, while both
    // readers give back no more than kMaxTagsChars.
    EXPECT_TRUE(text.contains(long600.toUtf8())) << "stored whole";

    EXPECT_EQ(readTags(tags, QStringLiteral("ORVEL 2024-05-01.PNG")), QStringLiteral("work, login"));
    EXPECT_EQ(readTags(tags, QStringLiteral("long.png")).size(), kMaxTagsChars);
    EXPECT_EQ(readAllTags(tags).read(QStringLiteral("long.png")).size(), kMaxTagsChars);
    // Leading and trailing blanks, brackets and a further equals sign are part of the value: the
    // key ends at the first equals sign.
    EXPECT_EQ(readTags(tags, QStringLiteral("blanks.png")), QStringLiteral("  spaced [x] = y "));

    ASSERT_TRUE(writeTags(tags, QStringLiteral("/elsewhere/orvel 2024-05-01.png"), QString()));
    EXPECT_EQ(readTags(tags, QStringLiteral("orvel 2024-05-01.png")), QString());
    f.seek(0);
    f.close();
    // Opened again by name, so the check sees the file as the last write left it, even if that
    // write put a new file in its place.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("orvel 2024")) << "empty tags remove the key";

    // Names that cannot be keys are refused, not written wrongly.
    EXPECT_FALSE(writeTags(tags, QStringLiteral("/x/a=b.png"), QStringLiteral("t")));
    // A line that starts with a bracket would read as a section heading, and an equals sign in the
    // name would end the key too early.
    EXPECT_FALSE(writeTags(tags, QStringLiteral("/x/[a].png"), QStringLiteral("t")));
}

TEST(Tags, HostileFilesLoadSafely)
{
    QTemporaryDir dir;
    const QString tags = dir.filePath(QStringLiteral("tags.ini"));
    // The first match counts, in rows two and four: b.png keeps its first value, and a key after a
    // repeated [Tags] heading is not found. The junk row passes its length explicitly because its
    // bytes begin with a NUL, and its carriage return must not end up in the value. The last row
    // is over 5 MiB and reads as no tags, although its key stands at the very start.
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* name;
        QString expect;
    } cases[] = {
        {"no trailing line break", "[Tags]\na.png=x, y", "a.png", "x, y"},
        {"brackets in values", "[Tags]\nb.png=[Tags]\n[b.png]=a section\nb.png=no\n", "b.png", "[Tags]"},
        {"a very long line", "[Tags]\nc.png=" + QByteArray(100000, 'z') + "\n", "c.png", QString(kMaxTagsChars, 'z')},
        {"a second section of the name", "[Tags]\n[Tags]\nd.png=late\n", "d.png", QString()},
        {"binary junk", QByteArray("\0\xff\xfe[Tags\n=\n", 12) + "\n[Tags]\ne.png=ok\r\n", "e.png", "ok"},
        {"larger than any tags file", "[Tags]\nf.png=x\n" + QByteArray(5 << 20, ';'), "f.png", QString()},
    };
    // Each row overwrites the file of the one before. Both readers, the one for a single name and
    // the one for the whole file, must give the same answer.
    for (const Case& c : cases) {
        writeFile(QFile::encodeName(tags), c.bytes);
        EXPECT_EQ(readTags(tags, QString::fromLatin1(c.name)), c.expect) << c.what;
        EXPECT_EQ(readAllTags(tags).read(QString::fromLatin1(c.name)), c.expect) << c.what;
    }
    // The oversized file is not overwritten by a write it could not read.
    EXPECT_FALSE(writeTags(tags, QStringLiteral("g.png"), QStringLiteral("t")));
    // Index 5 is the oversized row, the last one written by the loop; a row added to the table
    // must go before it and this index must follow.
    EXPECT_EQ(QFileInfo(tags).size(), qint64(cases[5].bytes.size()));
}

TEST(Thumbnails, CacheNamesFollowTheStandard)
{
    // The cache file is named after a hash of the address, so a single character escaped
    // differently would miss thumbnails made by other programs. Escaping works on bytes: ä becomes
    // %C3%A4, and a stray 0xFF becomes %FF without any decoding.
    struct Case {
        QByteArray path;
        QByteArray uri;
    } cases[] = {
        {"/home/jens/photos/me.png", "file:///home/jens/photos/me.png"},
        {"/tmp/a b#%?.png", "file:///tmp/a%20b%23%25%3F.png"},
        {"/tmp/\xc3\xa4-(1)+[x]~!$&',=:@.png", "file:///tmp/%C3%A4-(1)+%5Bx%5D~!$&',=:@.png"},
        {"/tmp/a\xff\nb.png", "file:///tmp/a%FF%0Ab.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thumbnailUri(c.path), c.uri);
    // The standard's own example.
    EXPECT_TRUE(thumbnailCachePath("file:///home/jens/photos/me.png", kThumbNormal)
                    .endsWith(QStringLiteral("/thumbnails/normal/c6ee772d9e49320e97ec29a7eb5b1697.png")));
    EXPECT_TRUE(thumbnailCachePath("file:///x", kThumbLarge).contains(QStringLiteral("/thumbnails/large/")));
}

TEST(Thumbnails, MadeOnceWrittenPrivatelyAndRejectedWhenStale)
{
    QTemporaryDir dir;
    const QByteArray file = QFile::encodeName(dir.filePath(QStringLiteral("wide shot.png")));
    writeFile(file, pngBytes(1000, 250, 0xFF3366CC), 1000);
    const int64_t mtime = int64_t(1000) * 1000000000;

    // Looks in the cache without making anything, so it fails until loadThumbnail has stored a
    // picture.
    EXPECT_FALSE(readCachedThumbnail(file, mtime, kThumbNormal));
    Result<QImage> made = loadThumbnail(file, mtime, kThumbNormal);
    ASSERT_TRUE(made) << made.error.toStdString();
    // The longer side goes to 128, a factor of 0.128, and the height of 250 follows as 32.
    EXPECT_EQ(made.value.size(), QSize(128, 32));

    const QString cache = thumbnailCachePath(thumbnailUri(file), kThumbNormal);
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(cache).constData(), &st), 0);
    // The mask leaves the permission bits: the file is for its owner alone, and so is its folder,
    // checked next.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(QFile::encodeName(QFileInfo(cache).path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    QImage stored(cache);
    // The stored address and time are what a later reader compares with the file. The time is in
    // seconds here, though the calls take nanoseconds.
    EXPECT_EQ(stored.text(QStringLiteral("Thumb::URI")), QString::fromLatin1(thumbnailUri(file)));
    EXPECT_EQ(stored.text(QStringLiteral("Thumb::MTime")), QStringLiteral("1000"));
    // Both are brought to one pixel format first, as images of different formats do not compare
    // equal.
    EXPECT_EQ(stored.convertToFormat(QImage::Format_ARGB32), made.value.convertToFormat(QImage::Format_ARGB32));
    // Nothing but finished thumbnails (earlier runs in this process may have left theirs).
    for (const QString& name : QDir(QFileInfo(cache).path()).entryList(QDir::Hidden | QDir::Files))
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}\\.png$")).match(name).hasMatch())
            << "a temporary left: " << name.toStdString();

    // Fresh: read back from the cache. The file changed: the cached picture is not used, and a
    // new one replaces it.
    EXPECT_TRUE(readCachedThumbnail(file, mtime, kThumbNormal));
    // The same path with another picture and a later time.
    writeFile(file, pngBytes(100, 200, 0xFFCC0000), 2000);
    // The cache still holds the picture stamped 1000, which does not match 2000.
    EXPECT_FALSE(readCachedThumbnail(file, int64_t(2000) * 1000000000, kThumbNormal));
    made = loadThumbnail(file, int64_t(2000) * 1000000000, kThumbNormal);
    ASSERT_TRUE(made);
    EXPECT_EQ(made.value.size(), QSize(64, 128));
    // Read from the same cache path as before: the name depends on the address alone, so the new
    // picture replaced the old one.
    EXPECT_EQ(QImage(cache).text(QStringLiteral("Thumb::MTime")), QStringLiteral("2000"));
}

TEST(Thumbnails, BigPicturesAreAveragedDownKeepingColourAndAlpha)
{
    // Big pictures are reduced by averaging blocks: fine detail becomes its mean (no aliasing),
    // translucent colours keep their colour, edge blocks that hold fewer pixels are not darkened.
    struct Case {
        // Half black and half white gives 127.5 per channel, hence 0x80. Red beside clear pixels
        // must halve the alpha and keep the red at 0xFF, which needs colours weighted by alpha.
        // The third picture is 2999 × 7: its height would shrink to about 0.3, so it is held at 1.
        const char* what;
        QSize size;
        std::function<QRgb(int x, int y)> pixel;
        QSize expectSize;
        QRgb expectLeft, expectRight;
    } cases[] = {
        {"one-pixel checkerboard", {3000, 1500}, [](int x, int y) { return (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u; },
         {128, 64}, 0xFF808080, 0xFF808080},
        {"red columns between transparent ones", {3000, 1500}, [](int x, int) { return x % 2 ? 0xFFFF0000u : 0x00000000u; },
         {128, 64}, 0x80FF0000, 0x80FF0000},
        {"flat colour, odd size", {2999, 7}, [](int, int) { return 0xFF336699u; }, {128, 1}, 0xFF336699, 0xFF336699},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        QImage image(c.size, QImage::Format_ARGB32);
        for (int y = 0; y < c.size.height(); ++y)
            for (int x = 0; x < c.size.width(); ++x)
                image.setPixel(x, y, c.pixel(x, y));
        const QByteArray file = QFile::encodeName(dir.filePath(QString::fromLatin1(c.what) + QStringLiteral(".png")));
        ASSERT_TRUE(image.save(QFile::decodeName(file), "png"));
        Result<QImage> made = makeThumbnail(file, kThumbNormal);
        ASSERT_TRUE(made) << c.what;
        const QImage t = made.value.convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(t.size(), c.expectSize) << c.what;
        // Compares channel by channel, alpha included, and allows a difference of 6 for rounding.
        const auto near = [](QRgb a, QRgb b) {
            for (int shift : {0, 8, 16, 24})
                if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > 6)
                    return false;
            return true;
        };
        // For a width of 128 this looks at columns 0, 32 and 127. The last one is where a block
        // with fewer source pixels would come out dark if it were divided by the full block size.
        for (int x : {0, t.width() / 4, t.width() - 1}) {
            const QRgb expect = x < t.width() / 2 ? c.expectLeft : c.expectRight;
            EXPECT_TRUE(near(t.pixel(x, t.height() / 2), expect))
                << c.what << " x=" << x << std::hex << " got " << t.pixel(x, t.height() / 2) << " want " << expect;
        }
    }
}

TEST(Thumbnails, BigPngsLookLikeTheSmoothlyScaledPicture)
{
    // Big PNGs are reduced while they decode, without their full-size picture. The thumbnail must
    // be what smooth scaling of the whole picture gives, up to rounding: rows in place, colours
    // in place, translucent rows weighted by alpha. The picture: bands of flat colour, fine
    // stripes, a gradient with noise, and a translucent lower part, saved with and without alpha.
    QImage image(1500, 1000, QImage::Format_ARGB32);
    // A fixed start value gives the same noise on every run, so a failure can be repeated. The
    // arithmetic is unsigned and wraps around by design.
    uint32_t seed = 7;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top four bits, so 0 to 15.
            const int noise = int(seed >> 28);
            QRgb p;
            // Three flat columns of 500 pixels at the top show swapped colours or shifted columns,
            // and blocks of 3 × 5 below them show aliasing. In the lower part the colours rise
            // with x and y, and from row 800 the alpha grows from 0 at the left to 254 at the
            // right.
            if (y < 300)
                p = qRgb(x < 500 ? 200 : 20, x / 500 == 1 ? 220 : 30, x >= 1000 ? 240 : 10);
            else if (y < 600)
                p = (x / 3 + y / 5) % 2 ? qRgb(250, 250, 250) : qRgb(0, 40, 90);
            else
                p = qRgba(std::min(255, x * 255 / 1500 + noise), std::min(255, (y - 600) * 255 / 400 + noise),
                          128 + noise, y < 800 ? 255 : (x * 255 / 1500));
            row[x] = p;
        }
    }
    QTemporaryDir dir;
    for (const bool alpha : {false, true}) {
        // RGB32 has no alpha, so the two rounds decode PNGs of different pixel layouts.
        const QImage saved = alpha ? image : image.convertToFormat(QImage::Format_RGB32);
        const QByteArray file = QFile::encodeName(dir.filePath(alpha ? QStringLiteral("alpha.png") : QStringLiteral("opaque.png")));
        ASSERT_TRUE(saved.save(QFile::decodeName(file), "png"));
        for (const int size : {kThumbNormal, kThumbLarge}) {
            SCOPED_TRACE(std::string(alpha ? "with alpha, " : "opaque, ") + std::to_string(size));
            Result<QImage> made = makeThumbnail(file, size);
            ASSERT_TRUE(made);
            const QImage got = made.value.convertToFormat(QImage::Format_ARGB32);
            // Compared as premultiplied: the colour of a nearly clear pixel hardly shows.
            const QImage want = saved.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            // Must hold before going on, because the loops below use the size of one image to read
            // from both.
            ASSERT_EQ(got.size(), want.size());
            const QImage gotPremultiplied = got.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            // The two measures catch different errors: the worst difference finds a single wrong
            // spot, the mean finds a slight shift spread over the whole picture.
            int worst = 0;
            int64_t total = 0;
            for (int y = 0; y < got.height(); ++y) {
                const auto* g = reinterpret_cast<const QRgb*>(gotPremultiplied.constScanLine(y));
                const auto* w = reinterpret_cast<const QRgb*>(want.constScanLine(y));
                for (int x = 0; x < got.width(); ++x)
                    for (int shift : {0, 8, 16, 24}) {
                        const int d = std::abs(int((g[x] >> shift) & 255) - int((w[x] >> shift) & 255));
                        worst = std::max(worst, d);
                        total += d;
                    }
            }
            // Edges of the bands fall a little differently in the two averagings; anything
            // misplaced, unweighted or from the wrong row is off by far more.
            EXPECT_LE(double(total) / (double(got.width()) * got.height() * 4), 1.0);
            // The limit is looser than the mean because a pixel on a band edge may mix the two
            // colours in another proportion.
            EXPECT_LE(worst, 24);
        }
    }
}

TEST(Thumbnails, FilesWithoutPicturesFailQuicklyAndAreRemembered)
{
    QTemporaryDir dir;
    const QByteArray base = QFile::encodeName(dir.path()) + '/';
    // A failing file for each kind of content: pictures, a project, a video and a dangling link.
    // The name "vanished.png" below is never created.
    writeFile(base + "huge.png", PngHeaderOnly(30000, 30000), 10);
    writeFile(base + "corrupt.jpg", "definitely not a jpeg", 10);
    writeFile(base + "broken.orvp", "ORVP", 10);
    writeFile(base + "broken.mp4", "not a video", 10);
    ASSERT_EQ(symlink("/nonexistent.png", (base + "dangling.png").constData()), 0);
    for (const char* name : {"huge.png", "corrupt.jpg", "broken.orvp", "broken.mp4", "dangling.png", "vanished.png"})
        EXPECT_FALSE(loadThumbnail(base + name, int64_t(10) * 1000000000, kThumbNormal)) << name;
    // The failure is remembered as a file of its own beside the cache. A path with nothing behind
    // it leaves no such record.
    EXPECT_TRUE(QFile::exists(thumbnailFailPath(thumbnailUri(base + "huge.png"))));
    EXPECT_FALSE(QFile::exists(thumbnailFailPath(thumbnailUri(base + "vanished.png"))));

    // A project gives its stored image; a file that is fixed later is tried again.
    Result<QByteArray> project = encodeProject(Raster(300, 100, 0xFF00AA00), QString(), {arrowAt(1)});
    ASSERT_TRUE(project);
    // The same path with time 20 instead of 10, so the failure recorded for the earlier contents
    // no longer applies.
    writeFile(base + "broken.orvp", project.value, 20);
    Result<QImage> made = loadThumbnail(base + "broken.orvp", int64_t(20) * 1000000000, kThumbNormal);
    ASSERT_TRUE(made) << made.error.toStdString();
    EXPECT_EQ(made.value.width(), 128);
    // 300 × 100 at a width of 128 gives a height of 42.67, so a pixel of rounding either way is
    // accepted.
    EXPECT_NEAR(made.value.height(), 43, 1);
}

TEST(Thumbnails, LoaderDeliversOnTheUiThread)
{
    QTemporaryDir dir;
    const QByteArray good = QFile::encodeName(dir.filePath(QStringLiteral("a.png")));
    const QByteArray bad = QFile::encodeName(dir.filePath(QStringLiteral("b.png")));
    writeFile(good, pngBytes(10, 10, 0xFF000000), 30);
    writeFile(bad, "junk", 30);
    // Two workers: the answers may come in either order, each exactly once.
    ThumbnailLoader loader(kThumbNormal, nullptr, 2);
    ASSERT_EQ(loader.workerCount(), 2);
    std::map<QByteArray, int> got;
    // Connected without a receiver object, the function runs on the thread that emits the signal,
    // so the check inside really tests where the loader delivers. It is also why the map needs no
    // lock.
    QObject::connect(&loader, &ThumbnailLoader::thumbnailReady, [&](const QByteArray& path, qint64, const QImage& image) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        EXPECT_EQ(image.isNull(), path == bad);
        ++got[path];
    });
    // The good file is asked for twice, but its count must stay at 1.
    loader.request(good, int64_t(30) * 1000000000);
    loader.request(bad, int64_t(30) * 1000000000);
    loader.request(good, int64_t(30) * 1000000000);
    QDeadlineTimer limit(20000);
    // Delivery goes through the event loop, which has to be run by hand here. The time limit turns
    // a missing answer into a failed comparison instead of a hang.
    while (got.size() < 2 && !limit.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    EXPECT_EQ(got, (std::map<QByteArray, int>{{good, 1}, {bad, 1}}));
}

// A pipe named like a video is refused at once, like one named like a picture: the worker never
// waits on it, the files behind it get their pictures, and the loader goes away without waiting.
TEST(Thumbnails, PipesNamedLikeVideosNeverHoldUpTheOthers)
{
    QTemporaryDir dir;
    const QByteArray base = QFile::encodeName(dir.path()) + '/';
    // One name for each way of loading: video, picture and project.
    const QByteArray pipes[] = {base + "pipe.mp4", base + "pipe.png", base + "pipe.orvp"};
    for (const QByteArray& p : pipes)
        ASSERT_EQ(mkfifo(p.constData(), 0644), 0);
    const QByteArray good = base + "good.png";
    writeFile(good, pngBytes(12, 8, 0xFF0000FF), 40);
    std::map<QByteArray, bool> got; // path → whether it gave a picture
    {
        // One worker: a pipe that held it would hold up everything behind it.
        ThumbnailLoader loader(kThumbNormal, nullptr, 1);
        QObject::connect(&loader, &ThumbnailLoader::thumbnailReady,
                         [&](const QByteArray& path, qint64, const QImage& image) { got[path] = !image.isNull(); });
        // The pipes go in ahead of the real picture, so with a single worker its answer shows that
        // the worker got past all three.
        for (const QByteArray& p : pipes)
            loader.request(p, int64_t(40) * 1000000000);
        loader.request(good, int64_t(40) * 1000000000);
        QDeadlineTimer limit(30000);
        // Failures are delivered too, as null images, which is why four answers are awaited and
        // not one.
        while (got.size() < 4 && !limit.hasExpired()) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        EXPECT_EQ(got, (std::map<QByteArray, bool>{{pipes[0], false}, {pipes[1], false}, {pipes[2], false}, {good, true}}));
        // Has to run while the loader is still in scope, so that a stuck worker is freed before
        // the loader is destroyed. Opening a pipe for reading and writing does not wait on Linux,
        // and it supplies the writer that a blocked reader lacks.
        if (got.size() < 4) {
            // Let a worker stuck on a pipe go, so the test ends: a writer that opens and closes.
            for (const QByteArray& p : pipes)
                if (const int fd = open(p.constData(), O_RDWR | O_NONBLOCK); fd >= 0)
                    close(fd);
        }
    }
}

TEST(Thumbnails, TilesInViewGoFirstAndNoFileIsMadeTwiceAtOnce)
{
    // All requests share the prefix "/f/", which drain cuts off again so that an order reads as a
    // short word.
    const auto file = [](const char* name) { return ThumbnailRequest{QByteArray("/f/") + name, 1}; };
    // Takes without calling done, so whatever was drained counts as in progress from then on.
    const auto drain = [](ThumbnailQueue& q) {
        QByteArray order;
        while (q.hasWaiting())
            order += q.take().nativePath.mid(3);
        return order;
    };
    ThumbnailQueue q;
    for (const char* n : {"a", "b", "c", "d"})
        EXPECT_TRUE(q.push(file(n)));
    // A refused push returns false and leaves the waiting order as it was.
    EXPECT_FALSE(q.push(file("b"))) << "already waiting";
    EXPECT_EQ(q.take().nativePath, "/f/a"); // a is in progress now

    // The view moved to c, a and e: c and e go ahead of b and d, a is not made twice.
    q.pushFirst({file("c"), file("a"), file("e")});
    EXPECT_FALSE(q.push(file("a")));
    // c and e come first in the order of the view, then b and d in their old order; c appears once
    // although it was already waiting.
    EXPECT_EQ(drain(q), "cebd");

    // Once done, a file can be asked for again; forgetting the waiting ones keeps those in progress.
    q.done("/f/a");
    EXPECT_TRUE(q.push(file("a")));
    // Taking a leaves f as the one waiting file for clearWaiting to drop.
    EXPECT_TRUE(q.push(file("f")));
    EXPECT_EQ(q.take().nativePath, "/f/a");
    q.clearWaiting();
    EXPECT_FALSE(q.hasWaiting());
    // Accepted again because f was merely waiting when it was forgotten, whereas a has been taken
    // and not yet reported done.
    EXPECT_TRUE(q.push(file("f")));
    EXPECT_FALSE(q.push(file("a"))) << "still in progress";
}

TEST(Trash, DeletedFilesCanBeRestored)
{
    QTemporaryDir dir;
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    // Stops the test before it moves anything if the data folder is not the one set in the
    // environment.
    ASSERT_TRUE(trash.startsWith(qEnvironmentVariable("XDG_DATA_HOME"))) << "the test's own trash";
    // A name with a space, one with bytes that are not UTF-8 and one that looks like an option.
    for (const QByteArray& name : {QByteArray("plain name.png"), QByteArray("raw\xff\xfe.png"), QByteArray("-x.png")}) {
        const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
        writeFile(path, "content", 10);
        const Status moved = moveFileToTrash(path);
        ASSERT_TRUE(moved) << moved.error.toStdString();
        // The original path must be gone, not merely copied.
        EXPECT_NE(access(path.constData(), F_OK), 0);

        // Find it through its info record, as a file manager would, and put it back.
        QByteArray trashed;
        const QByteArray infoDir = QFile::encodeName(trash) + "/info/";
        DIR* d = opendir(infoDir.constData());
        ASSERT_TRUE(d);
        // The trash may pick another name for the file, so the record is found by the path it
        // stores and not by its own name.
        while (dirent* entry = readdir(d)) {
            const QByteArray info = entry->d_name;
            Result<QByteArray> text = readNativeFile(infoDir + info, 4096);
            // The path is stored percent-encoded with its slashes kept, and the line break in the
            // search text rules out longer paths that start the same way. Removing the 10
            // characters of ".trashinfo" gives the name under files/.
            if (text && text.value.contains("Path=" + path.toPercentEncoding("/") + "\n"))
                trashed = QFile::encodeName(trash) + "/files/" + info.chopped(10);
        }
        closedir(d);
        ASSERT_FALSE(trashed.isEmpty()) << name.toHex().constData();
        ASSERT_EQ(rename(trashed.constData(), path.constData()), 0) << trashed.constData();
    }
    EXPECT_FALSE(moveFileToTrash(QFile::encodeName(dir.filePath(QStringLiteral("missing.png")))));
}

TEST(LibraryChanged, CallsEveryListenerOnceEvenWhenOneLeaves)
{
    std::vector<int> calls;
    // Declared before the first listener, which captures it by reference and reads it only when
    // called, once the real id is in place.
    int second = 0;
    // The function captures its own id in the same way: by the time a broadcast runs it, the id
    // has been assigned.
    const int first = AddLibraryListener([&] {
        calls.push_back(1);
        RemoveLibraryListener(second);
        RemoveLibraryListener(first);
    });
    second = AddLibraryListener([&] { calls.push_back(2); });
    const int third = AddLibraryListener([&] { calls.push_back(3); });
    // In this round the first listener removes the second and itself. The second is skipped
    // although it was registered when the broadcast began, and the third is still reached; the
    // next round reaches only the third, which gives 1, 3, 3.
    BroadcastLibraryChanged();
    BroadcastLibraryChanged();
    EXPECT_EQ(calls, std::vector<int>({1, 3, 3}));
    // The listener refers to a local vector, so it must not stay registered after the test
    // returns.
    RemoveLibraryListener(third);
}

} // namespace

// The tests write to the thumbnail cache and the trash, so they have to be started through the
// helper that gives them a home folder of their own.
int main(int argc, char** argv)
{
    return RunTestsWithPrivateHome(argc, argv);
}
