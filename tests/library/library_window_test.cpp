// The library strip inside real editor windows: new captures set the unsaved document aside and
// the strip brings it back whole; files open from the strip in place; closing counts what is
// kept aside; delete goes to the trash in every window; the "Show library strip" toggle; and a
// long run of random captures, edits, saves, clicks and refused closes in which no annotation may
// ever disappear.
#include "common/ImageFiles.h"
#include "common/dialogs/DialogOverrides.h"
#include "editor/canvas/Canvas.h"
#include "editor/canvas/tools/Commands.h"
#include "editor/model/Document.h"
#include "editor/project/Project.h"
#include "editor/render/Render.h"
#include "editor/undo/History.h"
#include "editor/window/EditorHooks.h"
#include "editor/window/EditorWindows.h"
#include "editor/window/OVEditor.h"
#include "editor/window/OVStatus.h"
#include "library/LibraryIndex.h"
#include "library/SetAside.h"
#include "library/Tags.h"
#include "library/strip/OVStrip.h"
#include "library/strip/StripPane.h"
#include "settings/Settings.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <set>

#include "PrivateHomeMain.h"
#include "QueuedAnswers.h"
#include "WaitFor.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// A picture that is not one flat colour, so a fresh capture of it is worth keeping.
Raster Noisy(int w, int h, uint32_t seed)
{
    Raster r(w, h, 0xFF000000);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            r.setPixel(x, y, 0xFF000000 | ((uint32_t(x * 7 + y * 13) * 2654435761u + seed) & 0xFFFFFF));
    return r;
}

// An arrow whose start x marks it, so a test can tell which annotation it is.
Obj Marker(int id)
{
    Obj o;
    o.kind = Kind::Arrow;
    o.x1 = float(id), o.y1 = 2, o.x2 = float(id) + 10, o.y2 = 12;
    return o;
}

// An edit as the tools make it: an undo record first, then the change, then the dirty flag.
void Annotate(OVEditor& w, int id)
{
    Document& doc = w.document();
    pushUndo(doc);
    doc.objects.push_back(Marker(id));
    doc.dirty = true;
    notifyChanged(doc, DocChange::Objects | DocChange::History);
}

std::set<int> MarkersOf(const std::vector<Obj>& objects)
{
    std::set<int> ids;
    for (const Obj& o : objects)
        if (o.kind == Kind::Arrow)
            ids.insert(int(o.x1));
    return ids;
}

Library& LibraryOf(OVEditor* w) { return *stripPaneLibrary(*w->libraryPane()); }
OVStrip& StripOf(OVEditor* w) { return *static_cast<OVStrip*>(w->strip()); }

void Click(QWidget* w, QPoint at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Scrolls tile `index` into view and clicks it, as a person would.
void ClickTile(OVEditor* w, int index)
{
    OVStrip& strip = StripOf(w);
    LibraryOf(w).stripScroll = index * 120;
    Click(&strip, strip.tileRect(index).center());
}

// Opens the tile's context menu and chooses the item `text` in it.
bool ChooseFromMenu(OVEditor* w, int index, const QString& text)
{
    OVStrip& strip = StripOf(w);
    LibraryOf(w).stripScroll = index * 120;
    bool chosen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        for (QAction* a : menu->actions())
            if (a->text() == text) {
                chosen = true;
                menu->close();
                a->trigger();
                return;
            }
        menu->close();
    });
    poll.start(5);
    const QPoint at = strip.tileRect(index).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, strip.mapToGlobal(at));
    QApplication::sendEvent(&strip, &event);
    return chosen;
}

int IndexOf(const Library& lib, const std::function<bool(const LibraryEntry&)>& match)
{
    for (size_t i = 0; i < lib.entries.size(); ++i)
        if (match(lib.entries[i]))
            return int(i);
    return -1;
}

class LibraryWindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder;
    std::deque<BoxAnswer> answers;   // the next questions' answers (Cancel when none left)
    QStringList questions, messages;
    QString nextSavePath;
    QStringList notAvailable;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        if (!objectDrawer())
            installRenderer();
        TheSettings() = Settings();
        folder = dir.filePath(QStringLiteral("shots"));
        QDir().mkpath(folder);
        TheSettings().Folder = folder;
        DialogOverrides d;
        d.messageBox = [this](BoxIcon, const QString&, const QString& text) { messages << text; };
        d.question = AnswerFromQueue(answers, questions);
        d.savePath = [this](const FileFilters&, const QString&, int*) { return nextSavePath; };
        d.openPath = [](const FileFilters&) { return QString(); };
        d.prompt = [](const QString&, std::vector<PromptField>&, const QString&) { return false; };
        SetDialogOverrides(std::move(d));
        editorHooks() = EditorHooks();
        editorHooks().notAvailable = [this](const QString& f) { notAvailable << f; };
        editorHooks().makeLibraryPane = makeStripPane;
    }

    void TearDown() override
    {
        while (!editorWindows().empty())
            delete editorWindows().front();
        SetDialogOverrides({});
        editorHooks() = EditorHooks();
    }

    QString shot(const QString& name) const { return folder + QLatin1Char('/') + name; }

    // A capture saved into the folder, as the after-capture step does before showCapture.
    QString saveCapture(const QString& name, const Raster& image)
    {
        const QString path = shot(name);
        EXPECT_TRUE(SaveImageFile(path, image, 90).ok());
        return path;
    }

    OVEditor* activate(OVEditor* w)
    {
        w->activateWindow();
        EXPECT_TRUE(waitFor([&] { return lastActivatedEditor() == w; }, 5000));
        return w;
    }
};

// ---- Set aside and brought back ----

TEST_F(LibraryWindowTest, NewCaptureSetsTheDirtyDocumentAsideAndTheStripBringsItBackWhole)
{
    OVEditor* w = createEditorWindow(Noisy(300, 200, 1), QString(), QStringLiteral("Terminal"));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->strip() && w->strip()->isVisible());
    Annotate(*w, 11);
    Annotate(*w, 22);
    ASSERT_TRUE(undo(w->document()));       // a redo record too
    w->runCommand(Cmd::ZoomIn);
    w->runCommand(Cmd::ZoomIn);
    const View view = w->canvas().view();
    const RasterPtr image = w->document().image;
    const QDateTime captured = w->document().captureTime;

    const QString second = saveCapture(QStringLiteral("second.png"), Noisy(120, 90, 2));
    EXPECT_EQ(showCapture(Noisy(120, 90, 2), second, QString()), w) << "the same window, not a new one";
    EXPECT_EQ(editorWindows().size(), 1u);
    const Document& doc = w->document();
    EXPECT_EQ(doc.image->width(), 120);
    EXPECT_TRUE(doc.objects.empty());
    EXPECT_TRUE(doc.undoStack.empty());
    EXPECT_FALSE(doc.dirty);
    EXPECT_EQ(doc.filePath, second);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("second.png — Orvello Editor"));
    EXPECT_EQ(w->canvas().view().imageSize(), QSize(120, 90));

    // The strip lists the set-aside capture first, then the file that is now shown.
    Library& lib = LibraryOf(w);
    ASSERT_EQ(lib.entries.size(), 2u);
    EXPECT_EQ(lib.entries[0].entryKind, EntryKind::SetAsideCapture);
    EXPECT_TRUE(lib.entries[0].name.startsWith(QStringLiteral("Terminal ")));
    EXPECT_EQ(lib.entries[1].path, second);
    EXPECT_EQ(StripOf(w).countText(), QStringLiteral("2 captures • 1 unsaved"));

    // A click on its tile: image, objects, both histories, the dirty mark, the time and the view.
    ClickTile(w, 0);
    EXPECT_EQ(doc.image, image);
    EXPECT_EQ(MarkersOf(doc.objects), std::set<int>{11});
    EXPECT_EQ(doc.undoStack.size(), 1u);
    EXPECT_EQ(doc.redoStack.size(), 1u);
    EXPECT_TRUE(doc.dirty);
    EXPECT_TRUE(doc.filePath.isEmpty());
    EXPECT_EQ(doc.captureTitle, QStringLiteral("Terminal"));
    EXPECT_EQ(doc.captureTime, captured);
    EXPECT_EQ(w->canvas().view().zoom, view.zoom);
    EXPECT_EQ(w->canvas().view().offsetX, view.offsetX);
    EXPECT_EQ(w->canvas().view().offsetY, view.offsetY);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("• Untitled — Orvello Editor"));
    // The clean capture with its file was not worth keeping: nothing else is aside.
    EXPECT_TRUE(lib.setAside.empty());
    EXPECT_EQ(lib.entries[0].entryKind, EntryKind::CurrentCapture);

    // The history is the document's own: redo and undo walk it.
    w->runCommand(Cmd::Redo);
    EXPECT_EQ(MarkersOf(doc.objects), (std::set<int>{11, 22}));
    w->runCommand(Cmd::Undo);
    w->runCommand(Cmd::Undo);
    EXPECT_TRUE(doc.objects.empty());

    // Text being typed in place goes aside with its document.
    Obj text;
    text.kind = Kind::Text;
    text.x1 = 10, text.y1 = 10, text.x2 = 120, text.y2 = 40;
    text.text = QStringLiteral("before");
    w->document().objects.push_back(text);
    ASSERT_TRUE(w->canvas().tools().beginTextEdit(int(doc.objects.size()) - 1));
    ASSERT_NE(w->canvas().textEdit(), nullptr);
    w->canvas().textEdit()->setPlainText(QStringLiteral("typed"));
    showCapture(Noisy(20, 20, 3), QString(), QString());
    EXPECT_EQ(w->canvas().textEdit(), nullptr);
    ASSERT_EQ(lib.setAside.size(), 1u);
    EXPECT_EQ(lib.setAside[0].objects.back().text, QStringLiteral("typed"));
    ClickTile(w, IndexOf(lib, [](const LibraryEntry& e) { return e.entryKind == EntryKind::SetAsideCapture; }));
    EXPECT_EQ(doc.objects.back().text, QStringLiteral("typed"));
}

// The window's own document is listed as it changes: a blank page gets its tile with the first
// edit, and a saved file's tile is marked EDITED while it has unsaved changes.
TEST_F(LibraryWindowTest, EditsReachTheStrip)
{
    OVEditor* w = createEditorWindow(Raster(80, 60, 0xFFFFFFFF), QString(), QString());
    Library& lib = LibraryOf(w);
    EXPECT_TRUE(lib.entries.empty());
    Annotate(*w, 1);
    ASSERT_EQ(lib.entries.size(), 1u);
    EXPECT_EQ(lib.entries[0].entryKind, EntryKind::CurrentCapture);
    EXPECT_EQ(StripOf(w).countText(), QStringLiteral("1 capture • 1 unsaved"));
    (void)StripOf(w).grab();
    ASSERT_TRUE(lib.entries[0].thumbnail);
    EXPECT_GE(lib.entries[0].thumbnail->width(), 80);

    nextSavePath = shot(QStringLiteral("page.png"));
    w->runCommand(Cmd::SaveAs);
    ASSERT_EQ(lib.entries.size(), 1u);
    EXPECT_EQ(lib.entries[0].path, nextSavePath);
    EXPECT_FALSE(lib.entries[0].edited);
    Annotate(*w, 2);
    EXPECT_TRUE(lib.entries[0].edited);
}

TEST_F(LibraryWindowTest, CaptureGoesToTheLastActivatedWindow)
{
    OVEditor* a = createEditorWindow(Raster(200, 120, 0xFF336699), shot(QStringLiteral("a.png")), QString());
    OVEditor* b = createEditorWindow(Raster(200, 120, 0xFF336699), shot(QStringLiteral("b.png")), QString());
    activate(a);
    int reshown = 0;
    editorHooks().reshowCaptureWindow = [&] { ++reshown; };
    EXPECT_EQ(showCapture(Raster(0, 10), QString(), QString()), nullptr) << "empty images are refused";
    EXPECT_EQ(showCapture(Noisy(31, 17, 3), QString(), QStringLiteral("Terminal")), a);
    EXPECT_EQ(a->document().image->width(), 31);
    EXPECT_EQ(b->document().image->width(), 200);
    EXPECT_EQ(reshown, 1);

    // A capture taken from a window's own "New capture" goes to that window, even when the
    // desktop activated another one while it was out of the way.
    editorHooks().newCapture = [&] {
        b->activateWindow();
        waitFor([&] { return lastActivatedEditor() == b; }, 2000);
        return showCapture(Raster(44, 33, 0xFF00FF00), QString(), QString()) != nullptr;
    };
    a->runCommand(Cmd::NewCapture);
    EXPECT_EQ(a->document().image->width(), 44);
    EXPECT_EQ(b->document().image->width(), 200);

    // The last activated window gone, a capture goes to another one.
    delete a;
    EXPECT_EQ(showCapture(Raster(5, 6, 0xFF000000), QString(), QString()), b);
    EXPECT_EQ(b->document().image->width(), 5);
    EXPECT_EQ(editorWindows().size(), 1u);

    // A window made without a library keeps its unsaved work: the capture gets a new window.
    editorHooks().makeLibraryPane = nullptr;
    OVEditor* plain = activate(createEditorWindow(Raster(50, 50, 0xFFFFFFFF), QString(), QString()));
    EXPECT_EQ(plain->strip(), nullptr);
    Annotate(*plain, 5);
    OVEditor* c = showCapture(Raster(9, 9, 0xFF000000), QString(), QString());
    EXPECT_NE(c, plain);
    EXPECT_EQ(MarkersOf(plain->document().objects), std::set<int>{5});
}

// ---- Opening files from the strip ----

TEST_F(LibraryWindowTest, FilesOpenInPlaceAndAnUnreadableOneChangesNothing)
{
    const QString png = saveCapture(QStringLiteral("plain.png"), Noisy(60, 40, 4));
    const QString project = shot(QStringLiteral("drawn.orvp"));
    {
        auto doc = newDocument(Noisy(70, 50, 5), QString(), QStringLiteral("Browser"));
        doc->objects = {Marker(7), Marker(8)};
        ASSERT_TRUE(writeProject(*doc, project).ok());
    }
    QFile broken(shot(QStringLiteral("broken.png")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("\x89PNG\r\n\x1a\n not really");
    broken.close();

    OVEditor* w = createEditorWindow(Raster(30, 30, 0xFFFFFFFF), QString(), QString());
    Annotate(*w, 1);
    Library& lib = LibraryOf(w);
    const auto fileTile = [&](const QString& path) {
        return IndexOf(lib, [&](const LibraryEntry& e) { return e.path == path; });
    };

    // Unreadable: a clear message, and the window keeps its document as it was.
    ClickTile(w, fileTile(shot(QStringLiteral("broken.png"))));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Couldn't open ") + shot(QStringLiteral("broken.png"))});
    EXPECT_EQ(MarkersOf(w->document().objects), std::set<int>{1});
    EXPECT_TRUE(lib.setAside.empty());

    // A project opens with its objects and title; the edited capture is set aside.
    ClickTile(w, fileTile(project));
    EXPECT_EQ(w->document().filePath, project);
    EXPECT_EQ(MarkersOf(w->document().objects), (std::set<int>{7, 8}));
    EXPECT_EQ(w->document().captureTitle, QStringLiteral("Browser"));
    EXPECT_FALSE(w->document().dirty);
    ASSERT_EQ(lib.setAside.size(), 1u);
    EXPECT_EQ(MarkersOf(lib.setAside[0].objects), std::set<int>{1});

    // An edited file set aside marks its tile; clicking it brings the edits back, not the disk copy.
    Annotate(*w, 9);
    ClickTile(w, fileTile(png));
    EXPECT_EQ(w->document().filePath, png);
    EXPECT_EQ(w->document().image->width(), 60);
    const int projectTile = fileTile(project);
    ASSERT_GE(projectTile, 0);
    EXPECT_TRUE(lib.entries[size_t(projectTile)].edited);
    ClickTile(w, projectTile);
    EXPECT_EQ(MarkersOf(w->document().objects), (std::set<int>{7, 8, 9}));
    EXPECT_TRUE(w->document().dirty);

    // Animated pictures and videos are not this window's business yet.
    EXPECT_TRUE(notAvailable.isEmpty());
    ASSERT_TRUE(ChooseFromMenu(w, fileTile(png), QStringLiteral("Pin to screen")));
    EXPECT_EQ(notAvailable, QStringList{QStringLiteral("Pin to screen")});
}

// Saving a document over a file that has a set-aside version leaves that version as a capture of
// its own: it can still be opened, and setting the file aside again does not drop it.
TEST_F(LibraryWindowTest, SavingOverAFileKeepsItsSetAsideVersion)
{
    const QString f = saveCapture(QStringLiteral("f.png"), Noisy(40, 40, 6));
    OVEditor* w = createEditorWindow(Noisy(40, 40, 6), f, QString());
    Annotate(*w, 3);
    showCapture(Noisy(50, 30, 7), QString(), QString());   // f's edits set aside
    Library& lib = LibraryOf(w);
    ASSERT_EQ(lib.setAside.size(), 1u);
    EXPECT_EQ(lib.setAside[0].filePath, f);

    nextSavePath = f;
    w->runCommand(Cmd::SaveAs);
    ASSERT_EQ(w->document().filePath, f);
    ASSERT_EQ(lib.setAside.size(), 1u);
    EXPECT_TRUE(lib.setAside[0].filePath.isEmpty());
    const int kept = IndexOf(lib, [](const LibraryEntry& e) { return e.entryKind == EntryKind::SetAsideCapture; });
    ASSERT_GE(kept, 0);

    Annotate(*w, 4);
    showCapture(Noisy(20, 20, 8), QString(), QString());
    EXPECT_EQ(lib.setAside.size(), 2u);
    std::set<int> aside;
    for (const SetAsideDoc& s : lib.setAside)
        for (int id : MarkersOf(s.objects))
            aside.insert(id);
    EXPECT_EQ(aside, (std::set<int>{3, 4}));
}

// A document from another folder set aside has no file tile to mark: it gets a tile of its own.
TEST_F(LibraryWindowTest, SetAsideFileFromElsewhereStaysReachable)
{
    const QString elsewhere = dir.filePath(QStringLiteral("downloads.png"));
    ASSERT_TRUE(SaveImageFile(elsewhere, Noisy(40, 40, 9), 90).ok());
    OVEditor* w = createEditorWindow(Noisy(40, 40, 9), elsewhere, QString());
    Annotate(*w, 12);
    showCapture(Noisy(50, 30, 10), QString(), QString());
    Library& lib = LibraryOf(w);
    const int tile = IndexOf(lib, [](const LibraryEntry& e) { return e.entryKind == EntryKind::SetAsideCapture; });
    ASSERT_GE(tile, 0);
    EXPECT_EQ(lib.entries[size_t(tile)].name, QStringLiteral("downloads.png"));
    ClickTile(w, tile);
    EXPECT_EQ(w->document().filePath, elsewhere);
    EXPECT_EQ(MarkersOf(w->document().objects), std::set<int>{12});
}

// ---- Closing ----

TEST_F(LibraryWindowTest, ClosingCountsSetAsideDocuments)
{
    struct Case {
        const char* what;
        bool currentDirty;      // the shown document has unsaved edits as well
        BoxAnswer answer;
        const char* question;
        bool closes;
    };
    const Case cases[] = {
        {"one aside, cancel", false, BoxAnswer::Cancel, "1 capture in this window hasn't", false},
        {"one aside, ok", false, BoxAnswer::Ok, "1 capture in this window hasn't", true},
        {"two, cancel", true, BoxAnswer::Cancel, "2 captures in this window haven't", false},
        {"two, ok", true, BoxAnswer::Ok, "2 captures in this window haven't", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<OVEditor> w = createEditorWindow(Noisy(40, 30, 11), QString(), QString());
        Annotate(*w, 1);
        showCapture(Noisy(40, 30, 12), saveCapture(QStringLiteral("c.png"), Noisy(40, 30, 12)), QString());
        if (c.currentDirty)
            Annotate(*w, 2);
        questions.clear();
        answers = {c.answer};
        w->runCommand(Cmd::Close);
        ASSERT_EQ(questions.size(), 1);
        EXPECT_EQ(questions[0], QString::fromUtf8(c.question)
                                    + QStringLiteral(" been saved. They're marked UNSAVED or EDITED in the library strip "
                                                     "at the bottom.\n\nClose the window and discard them?\n\n(Cancel to "
                                                     "go back, then click each one and use Save.)"));
        EXPECT_EQ(waitFor([&] { return w.isNull(); }, c.closes ? 5000 : 200), c.closes);
        if (w) {
            EXPECT_EQ(LibraryOf(w).setAside.size(), 1u);
            EXPECT_EQ(MarkersOf(LibraryOf(w).setAside[0].objects), std::set<int>{1});
            EXPECT_EQ(w->document().dirty, c.currentDirty);
        }
        delete w;
    }

    // Leaving the program asks the same; Cancel keeps every window and everything in them.
    QPointer<OVEditor> kept = createEditorWindow(Noisy(40, 30, 13), QString(), QString());
    Annotate(*kept, 1);
    showCapture(Noisy(40, 30, 14), QString(), QString());
    questions.clear();
    answers = {BoxAnswer::Cancel};
    EXPECT_FALSE(closeAllEditorWindows());
    ASSERT_FALSE(kept.isNull());
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(LibraryOf(kept).setAside.size(), 1u);
    answers = {BoxAnswer::Ok};
    EXPECT_TRUE(closeAllEditorWindows());
    EXPECT_TRUE(waitFor([&] { return kept.isNull(); }));
}

// A capture that arrives while the close question is up goes to a window of its own: the answer
// must discard only what the question counted.
TEST_F(LibraryWindowTest, CaptureDuringTheCloseQuestionGoesElsewhere)
{
    QPointer<OVEditor> w = activate(createEditorWindow(Noisy(40, 30, 17), QString(), QString()));
    Annotate(*w, 1);
    showCapture(Noisy(40, 30, 18), QString(), QString());
    OVEditor* arrived = nullptr;
    DialogOverrides d;
    d.question = [&](BoxIcon, const QString&, bool) {
        arrived = showCapture(Noisy(40, 30, 19), QString(), QStringLiteral("Late"));
        return BoxAnswer::Ok;
    };
    SetDialogOverrides(std::move(d));
    w->runCommand(Cmd::Close);
    ASSERT_NE(arrived, nullptr);
    EXPECT_TRUE(waitFor([&] { return w.isNull(); }, 5000));
    ASSERT_EQ(editorWindows().size(), 1u);
    EXPECT_EQ(editorWindows()[0], arrived);
    EXPECT_EQ(arrived->document().captureTitle, QStringLiteral("Late"));
}

// ---- The strip's commands ----

TEST_F(LibraryWindowTest, DeleteGoesToTheTrashAndEveryWindowForgetsTheFile)
{
    const QString gone = saveCapture(QStringLiteral("gone shot.png"), Noisy(30, 30, 15));
    saveCapture(QStringLiteral("stays.png"), Noisy(30, 30, 16));
    const QString tagsPath = defaultTagsPath();
    ASSERT_TRUE(writeTags(tagsPath, gone, QStringLiteral("work")).ok());
    OVEditor* a = createEditorWindow(Raster(30, 30, 0xFFFFFFFF), QString(), QString());
    OVEditor* b = createEditorWindow(Raster(30, 30, 0xFFFFFFFF), QString(), QString());
    ASSERT_EQ(LibraryOf(b).entries.size(), 2u);

    const int tile = IndexOf(LibraryOf(a), [&](const LibraryEntry& e) { return e.path == gone; });
    ASSERT_TRUE(ChooseFromMenu(a, tile, QStringLiteral("Delete (to Trash)")));
    EXPECT_FALSE(QFile::exists(gone));
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
    EXPECT_TRUE(QFile::exists(trash + QStringLiteral("/files/gone shot.png")));
    EXPECT_TRUE(QFile::exists(trash + QStringLiteral("/info/gone shot.png.trashinfo")));
    EXPECT_TRUE(readTags(tagsPath, gone).isEmpty());
    for (OVEditor* w : {a, b}) {
        EXPECT_TRUE(waitFor([&] { return LibraryOf(w).entries.size() == 1; }, 5000));
        EXPECT_EQ(FileNameOf(LibraryOf(w).entries[0].path), QStringLiteral("stays.png"));
    }
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(LibraryWindowTest, ShowLibraryStripToggles)
{
    OVEditor* w = createEditorWindow(Raster(200, 120, 0xFF336699), QString(), QString());
    ASSERT_TRUE(w->strip()->isVisible());
    EXPECT_EQ(w->strip()->height(), 104);
    EXPECT_EQ(w->strip()->geometry().bottom() + 1, w->statusBarPane()->geometry().top());
    const int canvasHeight = w->canvas().height();

    w->runCommand(Cmd::ShowStrip);
    EXPECT_FALSE(TheSettings().ShowStrip);
    EXPECT_FALSE(w->strip()->isVisible());
    EXPECT_EQ(w->canvas().height(), canvasHeight + 104);
    EXPECT_FALSE(w->action(Cmd::ShowStrip)->isChecked());
    OVEditor* later = createEditorWindow(Raster(20, 20, 0xFF336699), QString(), QString());
    EXPECT_FALSE(later->strip()->isVisible()) << "new windows follow the setting";

    w->runCommand(Cmd::ShowStrip);
    EXPECT_TRUE(TheSettings().ShowStrip);
    EXPECT_TRUE(w->strip()->isVisible());
    EXPECT_TRUE(w->action(Cmd::ShowStrip)->isChecked());
    EXPECT_EQ(w->canvas().height(), canvasHeight);

    // Dark mode reaches the strip with the rest of the window.
    w->runCommand(Cmd::DarkMode);
    EXPECT_TRUE(waitFor([&] { return StripOf(w).isDark(); }, 5000));
}

// ---- Nothing is ever lost ----

// Random captures (with and without a file), edits, saves as new projects and over pictures, strip
// clicks on any tile, new windows, activations and closes answered Cancel, in several windows.
// After every step each annotation ever made is in a window's document, in a set-aside document a
// tile leads to, in a saved project, or burnt into a saved picture.
TEST_F(LibraryWindowTest, NoSequenceLosesAnAnnotation)
{
    std::mt19937 random(20261215);
    const auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    std::set<int> made;
    int nextMarker = 100, nextFile = 0, broughtBack = 0;
    std::set<int> burnt;   // saved into a picture, flattened
    createEditorWindow(Noisy(40, 30, 1), QString(), QString());

    const auto everythingKept = [&]() -> std::set<int> {
        std::set<int> kept = burnt;
        for (OVEditor* w : editorWindows()) {
            for (int id : MarkersOf(w->document().objects))
                kept.insert(id);
            // A set-aside document counts only when a tile of the strip leads back to it.
            const Library& lib = LibraryOf(w);
            for (const SetAsideDoc& s : lib.setAside) {
                const bool reachable = IndexOf(lib, [&](const LibraryEntry& e) {
                    return e.setAsideId == s.id || (e.edited && samePath(e.path, s.filePath));
                }) >= 0;
                if (reachable)
                    for (int id : MarkersOf(s.objects))
                        kept.insert(id);
            }
        }
        for (const QString& name : QDir(folder).entryList({QStringLiteral("*.orvp")}, QDir::Files))
            if (auto project = readProject(shot(name)); project.ok())
                for (int id : MarkersOf(project.value.objects))
                    kept.insert(id);
        return kept;
    };

    for (int step = 0; step < 400; ++step) {
        const std::vector<OVEditor*> windows = editorWindows();
        OVEditor* w = windows[size_t(pick(int(windows.size())))];
        const int op = pick(10);
        SCOPED_TRACE(QStringLiteral("step %1, operation %2").arg(step).arg(op).toStdString());
        switch (op) {
        case 0:
        case 1: {   // a capture, saved to the folder or not
            const Raster image = Noisy(30 + pick(40), 20 + pick(30), uint32_t(step));
            const QString path = pick(2) ? saveCapture(QStringLiteral("cap%1.png").arg(nextFile++), image) : QString();
            ASSERT_NE(showCapture(image, path, QString()), nullptr);
            break;
        }
        case 2:
        case 3:
            Annotate(*w, nextMarker);
            made.insert(nextMarker++);
            break;
        case 4: {   // saved as a new project
            nextSavePath = shot(QStringLiteral("doc%1.orvp").arg(nextFile++));
            w->runCommand(Cmd::SaveAs);
            break;
        }
        case 5:
        case 6: {   // a click on any tile of the strip
            const Library& lib = LibraryOf(w);
            if (lib.entries.empty())
                break;
            const int tile = pick(int(lib.entries.size()));
            const LibraryEntry& e = lib.entries[size_t(tile)];
            if (e.entryKind == EntryKind::SetAsideCapture || e.edited)
                ++broughtBack;
            ClickTile(w, tile);
            break;
        }
        case 7:
            if (windows.size() < 4)
                createEditorWindow(Noisy(30, 30, uint32_t(step)), QString(), QString());
            else
                activate(w);
            break;
        case 9: {   // saved over a picture of the folder: the annotations are burnt into it
            const QStringList pictures = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files);
            if (pictures.isEmpty())
                break;
            nextSavePath = shot(pictures[pick(int(pictures.size()))]);
            w->runCommand(Cmd::SaveAs);
            if (w->document().filePath == nextSavePath && !w->document().dirty)
                for (int id : MarkersOf(w->document().objects))
                    burnt.insert(id);
            break;
        }
        case 8: {   // closing, answered Cancel (a window with nothing unsaved may go)
            answers.clear();
            QPointer<OVEditor> closing = w;
            const bool holdsWork = LibraryOf(w).setAside.size() > 0 || w->document().dirty;
            w->runCommand(Cmd::Close);
            if (!holdsWork)
                waitFor([&] { return closing.isNull(); }, 5000);
            if (editorWindows().empty())
                createEditorWindow(Noisy(40, 30, uint32_t(step)), QString(), QString());
            break;
        }
        }
        QCoreApplication::processEvents();
        const std::set<int> kept = everythingKept();
        std::vector<int> lost;
        std::set_difference(made.begin(), made.end(), kept.begin(), kept.end(), std::back_inserter(lost));
        ASSERT_TRUE(lost.empty()) << "lost marker " << lost.front();
    }
    EXPECT_GT(made.size(), 30u);
    EXPECT_GT(broughtBack, 10);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    return RunTestsWithPrivateHome(argc, argv);
}
