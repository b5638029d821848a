// Editor windows driven through their commands, with the question boxes and file dialogs
// answered by the test: saving and opening by extension, failures that must lose nothing,
// closing with unsaved changes, settings that reach every window, the clipboard, dropped files
// and a window made with objects.
#include "common/ImageFiles.h"
#include "common/base/AtomicFile.h"
#include "common/LargeBuffer.h"
#include "common/dialogs/DialogOverrides.h"
#include "editor/canvas/Canvas.h"
#include "editor/canvas/tools/Commands.h"
#include "editor/model/Document.h"
#include "editor/project/Project.h"
#include "editor/props/bar/OVProps.h"
#include "editor/render/Render.h"
#include "editor/window/EditorHooks.h"
#include "editor/window/EditorWindows.h"
#include "editor/window/OVEditor.h"
#include "editor/window/OVStatus.h"
#include "editor/window/EditorTheme.h"
#include "gif/GifEncoder.h"
#include "settings/Settings.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>
#include <QDropEvent>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "PrivateHomeMain.h"
#include "QueuedAnswers.h"

// Google Test finds PrintTo by argument-dependent lookup, so the overload has to sit in the same
// namespace as QString. These macros open that namespace when Qt was built with one and expand to
// nothing otherwise. Without the overload a failed comparison would not print the string as
// readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Polls the condition while running the event loop, because window closing, palette changes and
// background loading finish through events. The condition is tested before any event is processed,
// so one that already holds returns at once. The result is false once more than ms milliseconds
// have passed.
bool WaitFor(const std::function<bool()>& condition, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() leaves objects passed to deleteLater() alive, so their deferred deletes
        // are sent by hand. Without this line a wait for a QPointer to a closed window to become
        // null could run into its timeout.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Returns at most n bytes, fewer for a shorter file and an empty array when the file can't be
// opened. A missing file therefore fails a startsWith() check against a non-empty magic. Callers
// pass 1 << 20 to get a small file whole.
QByteArray Head(const QString& path, int n = 8)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

// Sets just the kind and the two end points; the other properties keep the defaults of Obj.
Obj ArrowFrom(float x1, float y1, float x2, float y2)
{
    Obj o;
    o.kind = Kind::Arrow;
    o.x1 = x1, o.y1 = y1, o.x2 = x2, o.y2 = y2;
    return o;
}

// Adds an arrow as an edit would: the document becomes dirty and the title follows.
void Draw(OVEditor& w, Obj o)
{
    // The object goes straight into the list without pushUndo(), so a test gets an unsaved change
    // but should not count on an undo record for it.
    w.document().objects.push_back(std::move(o));
    w.document().dirty = true;
    // The notification comes last, so that listeners which read the document, such as the one
    // behind the title, already find the new object and the dirty flag.
    notifyChanged(w.document(), DocChange::Objects | DocChange::History);
}

// Replaces the dialogs with functions that take their answers from the members below and record
// what was asked and told. A test sets the answers first, runs a command, then compares the
// records. Settings, hooks, dialog overrides and the window list are shared by the whole process,
// so SetUp and TearDown put them back around each test.
class EditorWindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Tests assign a whole new queue between steps. The override installed in SetUp works on this
    // very object, so the new answers take effect without installing anything again.
    std::deque<BoxAnswer> answers;     // the next questions' answers (Cancel when none left)
    QStringList questions, messages;   // what was asked and told, in order
    // An empty string stands for a cancelled dialog.
    QString nextSavePath;              // what the save dialog returns
    // The value stays in force for later saves of the same test until it is assigned again.
    int nextFilterIndex = 0;           // the filter chosen there, 0 = leave it
    int savePrompts = 0;
    // Edits the fields in place and returns true for OK or false for Cancel. Left unset, a prompt
    // counts as cancelled.
    std::function<bool(std::vector<PromptField>&)> promptAnswer;
    QStringList notAvailable;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The drawer outlives a single test, so it is installed when the first one runs and kept
        // for the rest.
        if (!objectDrawer())
            installRenderer();
        InstallGifFileWriter();
        // Settings changed by one test, such as dark mode or hidden tools, would otherwise carry
        // over into the next.
        TheSettings() = Settings();
        DialogOverrides d;
        // Caption and text are joined as "caption: text", which is the form the tests compare, for
        // example "Orvello: Couldn't open " followed by the path.
        d.messageBox = [this](BoxIcon, const QString& caption, const QString& text) {
            messages << caption + QStringLiteral(": ") + text;
        };
        d.question = AnswerFromQueue(answers, questions);
        d.savePath = [this](const FileFilters&, const QString&, int* index) {
            ++savePrompts;
            // The index may be null, and a nextFilterIndex of 0 leaves the caller's preselected
            // filter as it was.
            if (index && nextFilterIndex)
                *index = nextFilterIndex;
            return nextSavePath;
        };
        d.openPath = [](const FileFilters&) { return QString(); };
        d.prompt = [this](const QString&, std::vector<PromptField>& fields, const QString&) {
            // Calling an empty std::function would throw, so it is tested first; the prompt then
            // returns false, as if cancelled.
            return promptAnswer && promptAnswer(fields);
        };
        SetDialogOverrides(std::move(d));
        // The hooks start from their defaults, so a capture function set by an earlier test is
        // gone before notAvailable is filled in.
        editorHooks() = EditorHooks();
        editorHooks().notAvailable = [this](const QString& f) { notAvailable << f; };
    }

    void TearDown() override
    {
        // Deleting skips the question about unsaved changes that closing would ask. The loop ends
        // because a window leaves editorWindows() when it is destroyed. It runs before the
        // overrides are removed, so no window outlives the dialogs of its test and falls back to
        // real ones.
        while (!editorWindows().empty())
            delete editorWindows().front();
        // The overrides capture this fixture, so they have to be gone before it is destroyed.
        SetDialogOverrides({});
        editorHooks() = EditorHooks();
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // The default picture is 200 × 120 and opaque; the tests choose their arrow coordinates
    // against that size. The null check is an EXPECT because the ASSERT macros return without a
    // value and so can't be used in a function that returns a pointer.
    OVEditor* newWindow(const QString& filePath = {}, Raster image = Raster(200, 120, 0xFF336699))
    {
        OVEditor* w = createEditorWindow(image, filePath, QString());
        EXPECT_NE(w, nullptr);
        return w;
    }
};

// ---- Saving ----

TEST_F(EditorWindowTest, SaveAsWritesTheChosenFormatAndSaveThenWritesInPlace)
{
    // A typed extension wins over the chosen filter: "b.jpg" with filter 1 (PNG) must still start
    // with the JPEG bytes. The filter decides only when no extension was typed, so "h" with filter
    // 6 becomes h.orvp.
    struct Case {
        const char* typed;     // the name typed in the dialog
        int filter;            // the filter chosen (1 PNG … 6 project)
        const char* written;   // the file that must appear
        QByteArray magic;
    };
    // The TIFF magic ends in a zero byte, so its length is passed explicitly; built from the plain
    // string, the array would stop before that byte.
    const Case cases[] = {
        {"a.png", 1, "a.png", QByteArray("\x89PNG", 4)},
        {"b.jpg", 1, "b.jpg", QByteArray("\xFF\xD8\xFF", 3)},
        {"c.jpeg", 2, "c.jpeg", QByteArray("\xFF\xD8\xFF", 3)},
        {"d.bmp", 1, "d.bmp", QByteArray("BM")},
        {"e.gif", 1, "e.gif", QByteArray("GIF8")},
        {"f.tif", 1, "f.tif", QByteArray("II*\0", 4)},
        {"g.orvp", 1, "g.orvp", QByteArray("ORVP")},
        // No extension typed: the chosen filter's is appended.
        {"h", 6, "h.orvp", QByteArray("ORVP")},
        {"i", 2, "i.jpg", QByteArray("\xFF\xD8\xFF", 3)},
        {"j", 5, "j.tif", QByteArray("II*\0", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        OVEditor* w = newWindow();
        // The arrow stays well inside the 200 × 120 picture, so the document does not grow and no
        // question about the format comes up in the JPEG rows.
        Draw(*w, ArrowFrom(50, 40, 150, 80));
        // The save dialog's override reads both members while the command runs, so they have to be
        // set before it.
        nextSavePath = path(QString::fromLatin1(c.typed));
        nextFilterIndex = c.filter;
        w->runCommand(Cmd::SaveAs);
        EXPECT_TRUE(questions.isEmpty()) << questions.join(QLatin1Char('\n')).toStdString();
        const QString written = path(QString::fromLatin1(c.written));
        // The leading bytes show which encoder wrote the file, which the file name alone would
        // not.
        EXPECT_TRUE(Head(written).startsWith(c.magic)) << Head(written).toHex().constData();
        EXPECT_FALSE(w->document().dirty);
        EXPECT_EQ(w->document().filePath, written);
        EXPECT_EQ(w->windowTitle(), QString::fromLatin1(c.written) + QStringLiteral(" — Orvello Editor"));

        // Save writes to the same file without asking again.
        const int asked = savePrompts;
        Draw(*w, ArrowFrom(40, 90, 150, 40));
        EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("• ")));
        const qint64 before = QFileInfo(written).size();
        // The file is emptied first, so a size above zero afterwards can only come from Save
        // having written it again.
        QFile::resize(written, 0);
        w->runCommand(Cmd::Save);
        EXPECT_EQ(savePrompts, asked);
        EXPECT_GT(QFileInfo(written).size(), 0) << "rewritten in place (was " << before << " bytes)";
        EXPECT_FALSE(w->document().dirty);
        delete w;
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();

    // The project keeps the objects editable.
    auto project = readProject(path(QStringLiteral("h.orvp")));
    ASSERT_TRUE(project.ok()) << project.error.toStdString();
    // One arrow was drawn before Save as and one before Save, so finding two shows that the second
    // write reached the project too.
    EXPECT_EQ(project.value.objects.size(), 2u);
}

TEST_F(EditorWindowTest, SaveWithoutAKnownTypeAsksForAName)
{
    // A document whose path has an extension the editor can't write is treated like one without a
    // path: Save has to open the dialog and must not create the .webp file.
    const QString odd = path(QStringLiteral("picture.webp"));
    for (const QString& filePath : {QString(), odd}) {
        OVEditor* w = newWindow(filePath);
        Draw(*w, ArrowFrom(5, 5, 50, 50));
        nextSavePath.clear();   // cancelled
        const int asked = savePrompts;
        w->runCommand(Cmd::Save);
        EXPECT_EQ(savePrompts, asked + 1);
        EXPECT_TRUE(w->document().dirty) << "a cancelled save changes nothing";
        EXPECT_FALSE(QFile::exists(odd));
        delete w;
    }
}

// The answer to the question picks the file: Yes writes grown.png in place of the typed grown.jpg,
// No writes the JPEG anyway, and Cancel writes nothing and leaves the document untitled and
// unsaved.
TEST_F(EditorWindowTest, GrownDocumentSavedAsJpegAsksAboutPng)
{
    struct Case {
        BoxAnswer answer;
        const char* written;   // empty: nothing written
        const char* title;
    };
    const Case cases[] = {
        {BoxAnswer::Yes, "grown.png", "grown.png — Orvello Editor"},
        {BoxAnswer::No, "grown.jpg", "grown.jpg — Orvello Editor"},
        {BoxAnswer::Cancel, "", "• Untitled — Orvello Editor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // All rows share one folder, so files left by the row before would spoil the checks for
        // which of the two exists.
        QFile::remove(path(QStringLiteral("grown.png")));
        QFile::remove(path(QStringLiteral("grown.jpg")));
        OVEditor* w = newWindow();
        // x = 320 lies 120 pixels beyond the 200 pixel wide picture, which is what makes the
        // document grow.
        Draw(*w, ArrowFrom(50, 50, 320, 60));   // reaches past the right edge
        questions.clear();
        answers = {c.answer};
        nextSavePath = path(QStringLiteral("grown.jpg"));
        w->runCommand(Cmd::SaveAs);
        ASSERT_EQ(questions.size(), 1);
        // The question has to name both the problem and the full path Yes would write to, as that
        // differs from the name the user typed.
        EXPECT_TRUE(questions[0].contains(QStringLiteral("which jpg files can't store")));
        EXPECT_TRUE(questions[0].contains(path(QStringLiteral("grown.png"))));
        EXPECT_EQ(QFile::exists(path(QStringLiteral("grown.png"))), c.answer == BoxAnswer::Yes);
        EXPECT_EQ(QFile::exists(path(QStringLiteral("grown.jpg"))), c.answer == BoxAnswer::No);
        EXPECT_EQ(w->windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(w->document().dirty, c.answer == BoxAnswer::Cancel);
        delete w;
    }
}

// The box names the file and the system's reason together.
TEST_F(EditorWindowTest, FailedSaveKeepsTheDocumentDirtyAndLeavesNoFile)
{
    // A regular file used as a folder in a path makes the system report "Not a directory", which
    // differs from the error for a folder that does not exist.
    QFile blocker(path(QStringLiteral("not a folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    struct Case {
        QString target;
        FileWriteCall write;   // how the bytes reach the disk (null: the system's write)
        const char* reason;
    };
    // The first three rows fail because the target's folder can't be used, the last two while
    // bytes are being written. A write that returns 0 sets no error of its own, yet the user must
    // still be told that the disk is full.
    const Case cases[] = {
        {path(QStringLiteral("vanished/out.png")), nullptr, "No such file or directory"},
        {path(QStringLiteral("not a folder/out.orvp")), nullptr, "Not a directory"},
        {path(QStringLiteral("not a folder/out.jpg")), nullptr, "Not a directory"},
        // A disk that takes nothing more, as /dev/full does.
        {path(QStringLiteral("full.orvp")), [](int, const void*, size_t) -> ssize_t { return 0; },
         "No space left on device"},
        {path(QStringLiteral("full.png")), [](int, const void*, size_t) -> ssize_t {
             // The other way a full disk shows itself: the call fails with -1 and leaves the
             // reason in errno.
             errno = ENOSPC;
             return -1;
         },
         "No space left on device"},
    };
    // This file is never created. It only gives the document a path, so the test can see that a
    // failed Save as does not move the document to the new target.
    const QString original = path(QStringLiteral("orig.png"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        OVEditor* w = newWindow(original);
        Draw(*w, ArrowFrom(40, 40, 90, 80));
        messages.clear();
        nextSavePath = c.target;
        // The replacement applies to the whole process, so it is set just around the command and
        // taken back before the checks.
        SetFileWriteCallForTesting(c.write);
        w->runCommand(Cmd::SaveAs);
        SetFileWriteCallForTesting(nullptr);
        // Comparing the whole list also proves that exactly one box was shown.
        EXPECT_EQ(messages, QStringList{QStringLiteral("Orvello: Couldn't save to\n%1\n\n%2")
                                            .arg(c.target, QLatin1String(c.reason))});
        EXPECT_TRUE(w->document().dirty);
        // Had the path changed to the failed target, the next plain Save would go there instead of
        // to the original file.
        EXPECT_EQ(w->document().filePath, original);
        EXPECT_EQ(w->document().objects.size(), 1u);
        EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("• orig.png")));
        // Matters most for the two full.* rows, where writing had begun: no empty or partial file
        // may stay under the target name.
        EXPECT_FALSE(QFileInfo::exists(c.target));
        delete w;
    }
}

// ---- Opening ----

TEST_F(EditorWindowTest, OpensEverySupportedTypeAndRefusesDamagedFiles)
{
    const Raster pic(64, 40, 0xFF20A040);
    // The objects count is 0 for pictures and 1 for the project, which is written below with a
    // single arrow.
    struct Good {
        const char* name;
        int objects;
    };
    const Good good[] = {{"p.png", 0}, {"p.jpg", 0}, {"p.JPEG", 0}, {"p.bmp", 0}, {"p.gif", 0},
                         {"anim.gif", 0}, {"p.tif", 0}, {"p.tiff", 0}, {"p.orvp", 1}};
    // GIF is missing from this loop because those files are written through the GIF encoder below.
    // The upper-case "p.JPEG" checks that the case of an extension does not matter.
    for (const char* name : {"p.png", "p.jpg", "p.JPEG", "p.bmp", "p.tif", "p.tiff"})
        ASSERT_TRUE(SaveImageFile(path(QString::fromLatin1(name)), pic, 90).ok()) << name;
    ASSERT_TRUE(WriteGifFile(path(QStringLiteral("p.gif")), pic).ok());
    ASSERT_TRUE(WriteGif(path(QStringLiteral("anim.gif")), {GifFrame{pic}, GifFrame{Raster(64, 40, 0xFFFF0000)}},
                         {10, 10}));
    {
        auto doc = newDocument(pic);
        doc->objects.push_back(ArrowFrom(1, 1, 30, 30));
        ASSERT_TRUE(writeProject(*doc, path(QStringLiteral("p.orvp"))).ok());
    }

    // A window that must stay exactly as it is through every failure.
    OVEditor* bystander = newWindow(path(QStringLiteral("bystander.png")));
    // Makes the bystander dirty with one object; both facts are checked again after the failures
    // below.
    Draw(*bystander, ArrowFrom(1, 2, 3, 4));

    for (const Good& g : good) {
        SCOPED_TRACE(g.name);
        const QString p = path(QString::fromLatin1(g.name));
        OVEditor* w = openFile(p);
        ASSERT_NE(w, nullptr);
        EXPECT_NE(w, bystander);
        EXPECT_EQ(w->document().filePath, p);
        EXPECT_EQ(w->document().image->width(), 64);
        EXPECT_EQ(w->document().image->height(), 40);
        EXPECT_EQ(int(w->document().objects.size()), g.objects);
        EXPECT_FALSE(w->document().dirty);
        EXPECT_EQ(w->windowTitle(), QString::fromLatin1(g.name) + QStringLiteral(" — Orvello Editor"));
        // Opened again: the same window comes forward.
        const size_t count = editorWindows().size();
        // Opening the same path twice must not give two documents that could overwrite each
        // other's file.
        EXPECT_EQ(openFile(p), w);
        EXPECT_EQ(editorWindows().size(), count);
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();

    // Damaged and hostile files.
    QByteArray png = Head(path(QStringLiteral("p.png")), 1 << 20);
    QByteArray project = Head(path(QStringLiteral("p.orvp")), 1 << 20);
    const std::pair<const char*, QByteArray> bad[] = {
        {"cut.png", png.left(png.size() / 2)},
        {"garbage.jpg", QByteArray("\xFF\xD8\xFF\xE0 this is not a jpeg at all")},
        {"empty.png", QByteArray()},
        {"text.bmp", QByteArray("BM but nothing else")},
        {"noise.gif", QByteArray("GIF89a\x10\x00\x10\x00\xFF\xFF\xFF")},
        {"empty.orvp", QByteArray()},
        {"header.orvp", project.left(10)},
        {"image-cut.orvp", project.left(32)},
        {"wrong.orvp", png},
        {"huge.png", QByteArray::fromHex("89504e470d0a1a0a0000000d49484452" "7fffffff7fffffff0806000000")},
    };
    // Taken after the good files were opened, because their windows stay open until TearDown.
    const size_t before = editorWindows().size();
    for (const auto& [name, bytes] : bad) {
        SCOPED_TRACE(name);
        const QString p = path(QString::fromLatin1(name));
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // Cleared for every file, so the comparison below proves one message for this file and not
        // a leftover.
        messages.clear();
        EXPECT_EQ(openFile(p), nullptr);
        EXPECT_EQ(messages, QStringList{QStringLiteral("Orvello: Couldn't open ") + p});
    }
    EXPECT_EQ(openFile(path(QStringLiteral("missing.png"))), nullptr);
    // Pipes with the names of pictures and projects: refused at once, never waited on.
    for (const char* name : {"pipe.png", "pipe.gif", "pipe.orvp"}) {
        SCOPED_TRACE(name);
        const QString p = path(QString::fromLatin1(name));
        // Opening a pipe for reading normally blocks until someone opens it for writing. Nobody
        // does here, so a plain open would hang the test instead of failing it.
        ASSERT_EQ(mkfifo(QFile::encodeName(p).constData(), 0600), 0);
        messages.clear();
        EXPECT_EQ(openFile(p), nullptr);
        EXPECT_EQ(messages, QStringList{QStringLiteral("Orvello: Couldn't open ") + p});
    }
    EXPECT_EQ(editorWindows().size(), before);

    // Opened in the background (the path of `orvello FILE`), the same pictures fail as well and
    // their waiting windows are gone by the time the failure is told, with nothing shown.
    auto openInBackground = [](const QString& p) {
        // The callback shares ownership of the result. If the wait times out and the answer
        // arrives later, it is still written to living memory and not to a finished stack frame.
        auto outcome = std::make_shared<std::optional<Result<OVEditor*>>>();
        openFileInBackground(p, [outcome](const Result<OVEditor*>& r) { *outcome = r; });
        EXPECT_TRUE(WaitFor([&] { return outcome->has_value(); }, 20000));
        // After a timeout this turns the missing answer into a failed result. The EXPECT above has
        // already recorded the timeout, so it can't pass for the expected failure.
        return outcome->value_or(Result<OVEditor*>::Fail(QStringLiteral("no answer")));
    };
    messages.clear();
    for (const char* name : {"cut.png", "garbage.jpg", "empty.png", "text.bmp", "noise.gif", "huge.png", "missing.png",
                             "pipe.png"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(openInBackground(path(QString::fromLatin1(name))).ok());
        EXPECT_EQ(editorWindows().size(), before);
    }
    // In the background the failure goes to the callback alone; a message box as well would tell
    // the user twice.
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(bystander->document().objects.size(), 1u);
    EXPECT_TRUE(bystander->document().dirty);

    // A project cut short after its image: what could be read opens as a new, unsaved document,
    // so a plain Save can never write the shortened document over the damaged file.
    const QString cut = path(QStringLiteral("objects-cut.orvp"));
    {
        // The inner block closes the file, which also flushes it, before it is opened as a
        // project.
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(project.left(project.size() - 5));
    }
    messages.clear();
    OVEditor* salvaged = openFile(cut);
    ASSERT_NE(salvaged, nullptr);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(salvaged->document().filePath.isEmpty());
    EXPECT_TRUE(salvaged->document().dirty);
    EXPECT_EQ(salvaged->document().image->width(), 64);
    EXPECT_TRUE(salvaged->statusBarPane()->part(3).contains(QStringLiteral("could not be read")));
    const QByteArray damaged = Head(cut, 1 << 20);
    // With no path on the document Save has to ask for a name, and the empty answer cancels it.
    // The damaged file must then still have the same bytes.
    nextSavePath.clear();
    salvaged->runCommand(Cmd::Save);
    EXPECT_EQ(Head(cut, 1 << 20), damaged);
}

// `orvello FILE`: the window is up and waiting before the picture is read, takes no commands
// meanwhile, and gets the whole picture as an unchanged document; asked for again it comes
// forward; closed while it waits it is simply gone.
TEST_F(EditorWindowTest, PictureOpenedInTheBackgroundArrivesWholeInItsWaitingWindow)
{
    Raster pic(900, 500);
    // The colour depends on the position, so swapped channels or shifted rows would show up in the
    // comparison. Pixel (3, 2) gets 21, 10 and 1, that is 0xFF150A01. PNG is lossless, so the
    // picture can be compared exactly.
    for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x)
            pic.setPixel(x, y, 0xFF000000u | uint32_t((x * 7) & 0xFF) << 16 | uint32_t((y * 5) & 0xFF) << 8 | uint32_t((x ^ y) & 0xFF));
    const QString p = path(QStringLiteral("big.png"));
    ASSERT_TRUE(SaveImageFile(p, pic, 90).ok());
    const size_t before = editorWindows().size();

    auto outcome = std::make_shared<std::optional<Result<OVEditor*>>>();
    openFileInBackground(p, [outcome](const Result<OVEditor*>& r) { *outcome = r; });
    // The picture is handed over through the event loop, which has not run yet.
    ASSERT_EQ(editorWindows().size(), before + 1);
    // New windows are added at the end of the list, so the last entry is the waiting one.
    OVEditor* w = editorWindows().back();
    EXPECT_TRUE(w->waitingForPicture());
    EXPECT_FALSE(outcome->has_value());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("big.png — Orvello Editor"));
    EXPECT_EQ(w->statusBarPane()->part(0), QString());
    // Neither command may take effect on the waiting window. The checks for the untouched picture,
    // the empty undo stack and the missing selections further down rely on this.
    w->runCommand(Cmd::RotateLeft);
    w->runCommand(Cmd::SelectAll);
    auto again = std::make_shared<std::optional<Result<OVEditor*>>>();
    openFileInBackground(p, [again](const Result<OVEditor*>& r) { *again = r; });
    // No events have run since the second request, so its callback must have been called inside
    // openFileInBackground(), with the window that is already waiting.
    ASSERT_TRUE(again->has_value());
    EXPECT_EQ(again->value().value, w);
    EXPECT_EQ(editorWindows().size(), before + 1);

    ASSERT_TRUE(WaitFor([&] { return outcome->has_value(); }, 20000));
    ASSERT_TRUE(outcome->value().ok());
    EXPECT_EQ(outcome->value().value, w);
    EXPECT_FALSE(w->waitingForPicture());
    const Document& doc = w->document();
    EXPECT_TRUE(*doc.image == pic);
    EXPECT_FALSE(doc.dirty);
    EXPECT_TRUE(doc.undoStack.empty());
    EXPECT_TRUE(doc.selection.empty());
    EXPECT_FALSE(doc.hasImageSelection);
    // Fitted as a window made with the picture from the start is.
    EXPECT_LT(w->canvas().view().zoom, 1.0f);
    {
        // A second window made directly from the same raster gives the expected zoom and offsets,
        // so the test needs no fixed numbers that depend on the screen.
        OVEditor* direct = createEditorWindow(pic, QString(), QString());
        ASSERT_NE(direct, nullptr);
        const View &a = w->canvas().view(), &b = direct->canvas().view();
        EXPECT_EQ(a.clientSize(), b.clientSize());
        EXPECT_FLOAT_EQ(a.zoom, b.zoom);
        EXPECT_FLOAT_EQ(a.offsetX, b.offsetX);
        EXPECT_FLOAT_EQ(a.offsetY, b.offsetY);
        // Deleted at once, because the window counts below include only the window for big.png.
        delete direct;
    }
    EXPECT_FALSE(w->statusBarPane()->part(0).isEmpty());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();

    // Closed before its picture came: no window, no message, Ok without a window.
    const QString q = path(QStringLiteral("closed.png"));
    ASSERT_TRUE(SaveImageFile(q, pic, 90).ok());
    // Empties the optional and keeps the shared object, so the wait below can't succeed on the
    // first file's answer.
    outcome->reset();
    openFileInBackground(q, [outcome](const Result<OVEditor*>& r) { *outcome = r; });
    ASSERT_EQ(editorWindows().size(), before + 2);
    EXPECT_TRUE(editorWindows().back()->close());
    // Waits for the answer and for the window to leave the list, as either may come first.
    ASSERT_TRUE(WaitFor([&] { return outcome->has_value() && editorWindows().size() == before + 1; }, 20000));
    EXPECT_TRUE(outcome->value().ok());
    // Success with a null window means the user closed it. A caller has to test the pointer as
    // well as ok().
    EXPECT_EQ(outcome->value().value, nullptr);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(EditorWindowTest, OnceAnOpenedPictureIsOnTheScreenMemoryForTheNextOneIsMadeReady)
{
    // The next picture of this size starts on memory faulted in while the program was idle.
    DropSpareBuffers();
    const Raster pic(1200, 1000, 0xFF336699u);
    const QString p = path(QStringLiteral("screen sized.png"));
    ASSERT_TRUE(SaveImageFile(p, pic, 90).ok());
    auto outcome = std::make_shared<std::optional<Result<OVEditor*>>>();
    openFileInBackground(p, [outcome](const Result<OVEditor*>& r) { *outcome = r; });
    ASSERT_TRUE(WaitFor([&] { return outcome->has_value(); }, 20000));
    ASSERT_TRUE(outcome->value().ok());
    // Four bytes per pixel: 1200 × 1000 × 4 = 4,800,000 bytes have to be ready.
    const size_t bytes = size_t(pic.width()) * size_t(pic.height()) * 4;
    EXPECT_TRUE(WaitFor([&] { return SpareBufferBytes() >= bytes; }, 20000)) << SpareBufferBytes();
    // Gives the memory back, so later tests do not start with spare buffers left from this one.
    DropSpareBuffers();
    delete outcome->value().value;
}

// ---- Closing ----

TEST_F(EditorWindowTest, ClosingWithUnsavedChanges)
{
    struct Case {
        const char* what;
        BoxAnswer answer;
        const char* file;    // the document's file
        bool closes;
        bool written;
    };
    const Case cases[] = {
        {"yes saves and closes", BoxAnswer::Yes, "keep.png", true, true},
        {"yes with a failing save stays", BoxAnswer::Yes, "gone/keep.png", false, false},
        {"no closes without saving", BoxAnswer::No, "keep.png", true, false},
        {"cancel stays", BoxAnswer::Cancel, "keep.png", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path(QString::fromLatin1(c.file));
        // The first row writes keep.png, so without this the rows that expect no file would find
        // that one.
        QFile::remove(file);
        // A QPointer becomes null when its window is destroyed, which is how the test tells a
        // closed window from one that stayed.
        QPointer<OVEditor> w = newWindow(file);
        Draw(*w, ArrowFrom(3, 3, 40, 40));
        questions.clear();
        answers = {c.answer};
        w->runCommand(Cmd::Close);
        // The question shows the file name without its folder, so "gone/keep.png" gives the same
        // text.
        EXPECT_EQ(questions, QStringList{QStringLiteral("Save changes to \"keep.png\"?")});
        // For a window that has to stay, the wait is expected to time out: 200 ms give a wrong
        // close time to show itself without slowing the test much.
        EXPECT_EQ(WaitFor([&] { return w.isNull(); }, c.closes ? 5000 : 200), c.closes);
        EXPECT_EQ(QFile::exists(file), c.written);
        if (w) {
            EXPECT_TRUE(w->document().dirty);
        }
        // Removes a window that stayed; for one that closed the pointer is null and the delete
        // does nothing.
        delete w;
    }

    // A clean document closes without a question.
    questions.clear();
    QPointer<OVEditor> clean = newWindow();
    clean->runCommand(Cmd::Close);
    EXPECT_TRUE(WaitFor([&] { return clean.isNull(); }));
    EXPECT_TRUE(questions.isEmpty());
}

// Leaving the program closes every editor as its close box would: keeping one open keeps them all.
TEST_F(EditorWindowTest, ClosingEveryWindowAsksAboutUnsavedOnes)
{
    QPointer<OVEditor> clean = newWindow();
    QPointer<OVEditor> dirty = newWindow(path(QStringLiteral("keep.png")));
    Draw(*dirty, ArrowFrom(3, 3, 40, 40));
    answers = {BoxAnswer::Cancel};
    EXPECT_FALSE(closeAllEditorWindows());
    ASSERT_FALSE(dirty.isNull());
    EXPECT_TRUE(dirty->document().dirty);
    // A single entry shows that the clean window was not asked about.
    EXPECT_EQ(questions, QStringList{QStringLiteral("Save changes to \"keep.png\"?")});

    answers = {BoxAnswer::No};
    EXPECT_TRUE(closeAllEditorWindows());
    // The windows are destroyed through the event loop after closing, so both pointers need a
    // wait.
    EXPECT_TRUE(WaitFor([&] { return clean.isNull() && dirty.isNull(); }));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("keep.png"))));
}

// ---- Settings that reach every window ----

// At 1280 × 800 the Text tool's controls take a second row of the properties bar. A picture fitted
// to the canvas is fitted again to the shorter canvas, so its bottom edge stays in view, and again
// when the bar is back to one row; a view the user zoomed is left as it is.
TEST_F(EditorWindowTest, FittedPictureStaysWhollyInViewWhenThePropertiesBarWraps)
{
    const QSize picture(1600, 1000);
    OVEditor* w = newWindow({}, Raster(picture.width(), picture.height(), 0xFF336699));
    ASSERT_NE(w, nullptr);
    w->resize(1280, 800);
    OVCanvas& canvas = w->canvas();
    // Lets the layout settle first: the canvas must have its real width, and the view must have
    // taken over the same size. Fitting earlier would use a stale size.
    ASSERT_TRUE(WaitFor([&] { return canvas.width() > 1000 && canvas.view().clientSize() == canvas.size(); }));
    w->runCommand(Cmd::FitToWindow);
    // Later heights are compared with this one, so the test does not depend on the font or style.
    const int oneRow = w->propsBar()->height();
    // The canvas size is multiplied by the device pixel ratio so that it can be compared with the
    // screen coordinates from toScreen(). On a scaled display the plain widget size would be too
    // small.
    auto wholeInView = [&] {
        const QRectF shown = canvas.view().toScreen(QRectF(QPointF(0, 0), QSizeF(picture)));
        const QRectF viewport(QPointF(0, 0), QSizeF(canvas.size()) * canvas.devicePixelRatioF());
        return viewport.contains(shown);
    };
    ASSERT_TRUE(wholeInView());

    canvas.setTool(Tool::Text);
    ASSERT_TRUE(WaitFor([&] { return w->propsBar()->height() > oneRow; }));
    EXPECT_EQ(canvas.view().clientSize(), canvas.size());
    EXPECT_TRUE(wholeInView()) << "picture bottom " << canvas.view().toScreen(QPointF(0, picture.height())).y()
                               << ", canvas height " << canvas.height();
    EXPECT_TRUE(canvas.view().isFitted());

    canvas.setTool(Tool::Arrow);
    ASSERT_TRUE(WaitFor([&] { return w->propsBar()->height() == oneRow; }));
    EXPECT_TRUE(canvas.view().isFitted());

    // Zoomed by the user: the bar's second row changes the zoom no more than a window resize would.
    w->runCommand(Cmd::ActualSize);
    const float zoom = canvas.view().zoom;
    canvas.setTool(Tool::Text);
    ASSERT_TRUE(WaitFor([&] { return w->propsBar()->height() > oneRow; }));
    // Exact comparison is right here, as the zoom must not be computed again at all.
    EXPECT_EQ(canvas.view().zoom, zoom);
}

TEST_F(EditorWindowTest, DarkModeAndHiddenToolsReachEveryOpenWindow)
{
    OVEditor* a = newWindow();
    OVEditor* b = newWindow();
    // This window uses the tool that is hidden later, so it is the one forced to switch.
    b->canvas().setTool(Tool::Arrow);
    const QColor darkPane = themeColour(ThemeRole::PaneBackground, true);

    a->runCommand(Cmd::DarkMode);
    EXPECT_TRUE(TheSettings().DarkMode);
    for (OVEditor* w : {a, b}) {
        // Checking the palette of both windows shows that a command run in one reaches the other
        // as well; the change may arrive through events, hence the wait.
        EXPECT_TRUE(WaitFor([&] { return w->palette().color(QPalette::Window) == darkPane; }));
        EXPECT_TRUE(w->action(Cmd::DarkMode)->isChecked());
    }
    a->runCommand(Cmd::DarkMode);
    EXPECT_TRUE(WaitFor([&] { return b->palette().color(QPalette::Window) != darkPane; }));
    EXPECT_FALSE(b->action(Cmd::DarkMode)->isChecked());

    // Arrow unticked in one window: the other leaves the hidden tool for the first visible one.
    promptAnswer = [](std::vector<PromptField>& fields) {
        // The prompt has one field per tool, in the order of the Tool values, so a tool serves as
        // the index of its own field.
        EXPECT_EQ(fields.size(), size_t(kToolCount));
        EXPECT_EQ(fields[size_t(Tool::Arrow)].label, QStringLiteral("Arrow   (A)"));
        fields[size_t(Tool::Arrow)].value = QStringLiteral("0");
        return true;
    };
    a->runCommand(Cmd::CustomizeTools);
    // HiddenTools is a bit mask in which a set bit n hides the tool with number n.
    EXPECT_EQ(TheSettings().HiddenTools, 1 << toolNumber(Tool::Arrow));
    EXPECT_TRUE(WaitFor([&] { return b->toolState().tool == Tool::Move; }));

    // Every tool unticked: Move stays visible.
    promptAnswer = [](std::vector<PromptField>& fields) {
        for (PromptField& f : fields)
            f.value = QStringLiteral("0");
        return true;
    };
    b->runCommand(Cmd::CustomizeTools);
    // 0xFFFFE has bits 1 to 19 set and bit 0 clear. Bit 0 belongs to Move, which is kept so that
    // there is a tool left to fall back to.
    EXPECT_EQ(TheSettings().HiddenTools, 0xFFFFE);

    // Cancelled: nothing changes.
    promptAnswer = [](std::vector<PromptField>& fields) {
        fields[0].value = QStringLiteral("0");
        return false;
    };
    b->runCommand(Cmd::CustomizeTools);
    EXPECT_EQ(TheSettings().HiddenTools, 0xFFFFE);
}

// ---- Clipboard ----

TEST_F(EditorWindowTest, PasteAndNewFromAnImageAnotherProgramCopied)
{
    // The width of 90 differs from the 200 of the test window, so the checks below can tell the
    // copied picture from the window's own.
    QImage copied(90, 50, QImage::Format_ARGB32);
    copied.fill(QColor(200, 30, 30));
    QGuiApplication::clipboard()->setImage(copied);

    OVEditor* w = newWindow();
    w->runCommand(Cmd::Paste);
    ASSERT_EQ(w->document().objects.size(), 1u);
    const Obj& pasted = w->document().objects[0];
    EXPECT_EQ(pasted.kind, Kind::Image);
    ASSERT_TRUE(pasted.image);
    EXPECT_EQ(pasted.image->width(), 90);
    EXPECT_TRUE(w->document().dirty);
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("• ")));

    const size_t before = editorWindows().size();
    w->runCommand(Cmd::NewFromClipboard);
    ASSERT_EQ(editorWindows().size(), before + 1);
    OVEditor* fresh = editorWindows().back();
    EXPECT_EQ(fresh->document().image->width(), 90);
    // Unlike the paste, which made its document dirty, the new window starts unchanged and its
    // title has no bullet.
    EXPECT_EQ(fresh->windowTitle(), QStringLiteral("Untitled — Orvello Editor"));

    // Text replaces the image on the clipboard, so the same command now has nothing to open and
    // must say so.
    QGuiApplication::clipboard()->setText(QStringLiteral("just words"));
    messages.clear();
    w->runCommand(Cmd::NewFromClipboard);
    EXPECT_EQ(editorWindows().size(), before + 1);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Orvello: There's no image on the clipboard.")});
}

// ---- Dropped files ----

TEST_F(EditorWindowTest, DroppedPicturesBecomeObjectsAndProjectsOpenTheirOwnWindow)
{
    const QString png = path(QStringLiteral("drop.png"));
    const QString project = path(QStringLiteral("drop.orvp"));
    ASSERT_TRUE(SaveImageFile(png, Raster(30, 20, 0xFF00FF00), 90).ok());
    {
        auto doc = newDocument(Raster(70, 60, 0xFF0000FF));
        ASSERT_TRUE(writeProject(*doc, project).ok());
    }
    OVEditor* w = newWindow();
    QMimeData data;
    // Both files arrive in one drop and have to be handled differently: the picture joins this
    // document, the project gets a window of its own.
    data.setUrls({QUrl::fromLocalFile(png), QUrl::fromLocalFile(project)});
    // As the toolkit delivers a drop: the window takes the drag on entering, then the drop.
    QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers directly, so whether the window accepted the drag can be read from the
    // event straight after the call.
    QCoreApplication::sendEvent(w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // Two windows are this one and the project's. The count can be exact because TearDown removes
    // the windows of earlier tests.
    ASSERT_TRUE(WaitFor([&] { return editorWindows().size() == 2; }));
    // One object and not two: the project must not have been added to this document as well.
    ASSERT_EQ(w->document().objects.size(), 1u);
    EXPECT_EQ(w->document().objects[0].kind, Kind::Image);
    EXPECT_EQ(editorWindows().back()->document().filePath, project);
    EXPECT_EQ(editorWindows().back()->document().image->width(), 70);
}

// ---- New captures ----

// Where captures go and what happens to the document they replace is the library's part
// (tests/library/library_window_test.cpp).

TEST_F(EditorWindowTest, WindowWithObjectsContinuesTheStepsWithTheMoveTool)
{
    // The highest step in the list is 7, so the next one the user places must be 8, as checked
    // below.
    Obj step;
    step.kind = Kind::Step;
    step.stepNumber = 7;
    int reshown = 0;
    editorHooks().reshowCaptureWindow = [&] { ++reshown; };
    OVEditor* w = createEditorWindowWithObjects(Raster(100, 100, 0xFFFFFFFF), {step, ArrowFrom(0, 0, 9, 9)},
                                                QStringLiteral("Guide"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->document().objects.size(), 2u);
    // The objects are in no file yet, so the window counts as unsaved from the start.
    EXPECT_TRUE(w->document().dirty);
    EXPECT_EQ(w->toolState().tool, Tool::Move);
    EXPECT_EQ(w->toolState().style(Tool::Step).stepNumber, 8);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("• Untitled — Orvello Editor"));
    EXPECT_EQ(reshown, 1);
}

// ---- Menu commands of the window ----

TEST_F(EditorWindowTest, FileAndHelpCommands)
{
    OVEditor* w = newWindow();
    EXPECT_GE(w->width(), 560);
    EXPECT_GE(w->height(), 480);
    EXPECT_EQ(w->strip(), nullptr) << "made without a library: no strip";

    // New blank image: sizes 1–20 000, the chosen background.
    struct Blank {
        const char* width;
        const char* height;
        const char* background;
        uint32_t pixel;   // 1: no window
    };
    // The rows cover both sides of the limits: 20000 is accepted, 0 and 20001 are refused, and so
    // is text that is no number. Backgrounds "0", "1" and "2" give white, transparent and black
    // pixels.
    const Blank blanks[] = {{"300", "200", "2", 0xFF000000}, {"64", "48", "1", 0x00000000},
                            {"20000", "1", "0", 0xFFFFFFFF}, {"0", "10", "0", 1}, {"20001", "10", "0", 1},
                            {"abc", "10", "0", 1}};
    for (const Blank& b : blanks) {
        SCOPED_TRACE(b.width);
        promptAnswer = [&](std::vector<PromptField>& fields) {
            EXPECT_EQ(fields.size(), 3u);
            // The defaults are checked in every pass, which also shows that the sizes entered in
            // the pass before are not remembered.
            EXPECT_EQ(fields[0].value, QStringLiteral("1280"));
            EXPECT_EQ(fields[1].value, QStringLiteral("720"));
            fields[0].value = QString::fromLatin1(b.width);
            fields[1].value = QString::fromLatin1(b.height);
            fields[2].value = QString::fromLatin1(b.background);
            return true;
        };
        const size_t before = editorWindows().size();
        w->runCommand(Cmd::NewBlank);
        // None of the backgrounds yields the value 1, so it can mark the rows that must open no
        // window.
        if (b.pixel == 1) {
            EXPECT_EQ(editorWindows().size(), before);
            continue;
        }
        ASSERT_EQ(editorWindows().size(), before + 1);
        const Document& doc = editorWindows().back()->document();
        EXPECT_EQ(doc.image->width(), QByteArray(b.width).toInt());
        EXPECT_EQ(doc.image->pixel(0, 0), b.pixel);
        delete editorWindows().back();
    }

    messages.clear();
    w->runCommand(Cmd::KeyboardShortcuts);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Keyboard shortcuts: Tools:  V Move")));

    // Commands whose features are not in this build say so, and change nothing.
    notAvailable.clear();
    w->runCommand(Cmd::Print);
    EXPECT_EQ(notAvailable, QStringList{QStringLiteral("Printing")});
    EXPECT_EQ(w->statusBarPane()->part(3), QStringLiteral("Printing is not available yet."));
    notAvailable.clear();
    // SetUp reset the hooks, so newCapture is empty here and the command has to report itself as
    // unavailable.
    w->runCommand(Cmd::NewCapture);   // no capture function set
    EXPECT_EQ(notAvailable, QStringList{QStringLiteral("New capture")});

    // New capture with the program's capture: the window makes way, and comes back when nothing
    // was captured.
    bool minimisedDuringCapture = false;
    // Returning false means nothing was captured. The window state is read inside the function,
    // since that is the one moment when the window has to be out of the way.
    editorHooks().newCapture = [&] {
        minimisedDuringCapture = w->isMinimized();
        return false;
    };
    w->runCommand(Cmd::NewCapture);
    EXPECT_TRUE(minimisedDuringCapture);
    EXPECT_FALSE(w->isMinimized());
    // Where the capture then goes: tests/library/library_window_test.cpp.
}

} // namespace

// The tests bring their own main, so they all run through RunTestsWithPrivateHome() and not
// through Google Test's stock one.
int main(int argc, char** argv)
{
    return RunTestsWithPrivateHome(argc, argv);
}
