// The path a user takes with a file: `orvello file.png` started while the program runs opens the
// picture in an editor window of the running instance, an arrow drawn there is saved as a project,
// the window is closed, and `orvello file.orvp` brings the arrow back as an object that can still
// be picked and moved.
#include "app/OrvelloMain.h"
#include "common/ImageFiles.h"
#include "common/dialogs/DialogOverrides.h"
#include "editor/canvas/Canvas.h"
#include "editor/canvas/tools/Commands.h"
#include "editor/model/Document.h"
#include "editor/render/Render.h"
#include "editor/window/EditorHooks.h"
#include "editor/window/EditorWindows.h"
#include "editor/window/OVEditor.h"
#include "gif/GifEncoder.h"
#include "gif/viewer/OVGifView.h"
#include "platform/SingleInstance.h"
#include "platform/XTestClient.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "PrivateHomeMain.h"

namespace {

OVEditor* EditorShowing(const QString& path)
{
    for (OVEditor* w : editorWindows())
        if (w->document().filePath == path && w->isVisible())
            return w;
    return nullptr;
}

// A private runtime folder for the single-instance socket, the renderer, and every box made a
// failure (a box would wait for a person).
bool PrepareRun(const QString& runtime)
{
    if (!QDir().mkpath(runtime))
        return false;
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!objectDrawer())
        installRenderer();
    DialogOverrides boxes;
    boxes.messageBox = [](BoxIcon, const QString&, const QString& text) {
        ADD_FAILURE() << "box: " << text.toStdString();
    };
    boxes.question = [](BoxIcon, const QString& text, bool) {
        ADD_FAILURE() << "question: " << text.toStdString();
        return BoxAnswer::Cancel;
    };
    SetDialogOverrides(std::move(boxes));
    return true;
}

// Starts the launcher a second time with `path` and waits until it has handed the request over
// and ended; this process's event loop answers it meanwhile. Returns its exit code.
int StartSecond(const QString& runtime, const QString& path)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral(ORV_ORVELLO_BIN), {path});
    EXPECT_TRUE(WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 60000)) << path.toStdString();
    return p.exitCode();
}

TEST(EditorEndToEnd, OpenDrawSaveAsProjectCloseAndReopen)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString runtime = tmp.filePath(QStringLiteral("run"));
    ASSERT_TRUE(PrepareRun(runtime));

    SingleInstance primary(runtime);
    ASSERT_TRUE(primary.tryLock());
    ASSERT_TRUE(primary.listen().ok());
    OrvelloMain main;
    main.acceptHandOvers(primary);

    const auto start = [&](const QString& path) { EXPECT_EQ(StartSecond(runtime, path), 0); };

    const QString png = tmp.filePath(QStringLiteral("shot.png"));
    ASSERT_TRUE(SaveImageFile(png, Raster(400, 300, 0xFFEEEEEE), 90).ok());
    start(png);
    ASSERT_TRUE(WaitUntil([&] { return EditorShowing(png) != nullptr; }, 30000)) << "the picture did not open";
    QPointer<OVEditor> w = EditorShowing(png);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("shot.png — Orvello Editor"));

    // An arrow drawn with the Arrow tool, from image point (100, 100) to (250, 180).
    OVCanvas& canvas = w->canvas();
    canvas.setTool(Tool::Arrow);
    CanvasTools& tools = canvas.tools();
    const View& view = canvas.view();
    const auto screen = [&](QPointF image) { return view.toScreen(image); };
    tools.press(screen({100, 100}), Qt::NoModifier, false);
    tools.move(screen({180, 140}), Qt::NoModifier);
    tools.move(screen({250, 180}), Qt::NoModifier);
    tools.release(screen({250, 180}), Qt::NoModifier);
    ASSERT_EQ(w->document().objects.size(), 1u);
    EXPECT_TRUE(WaitUntil([&] { return w->windowTitle() == QStringLiteral("• shot.png — Orvello Editor"); }));

    const QString project = tmp.filePath(QStringLiteral("shot.orvp"));
    ASSERT_TRUE(saveTo(*w, project));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("shot.orvp — Orvello Editor"));
    w->runCommand(Cmd::Close);
    ASSERT_TRUE(WaitUntil([&] { return w.isNull(); })) << "a saved document closes without asking";

    start(project);
    ASSERT_TRUE(WaitUntil([&] { return EditorShowing(project) != nullptr; }, 30000)) << "the project did not open";
    OVEditor* reopened = EditorShowing(project);
    const Document& doc = reopened->document();
    ASSERT_EQ(doc.objects.size(), 1u);
    EXPECT_EQ(doc.objects[0].kind, Kind::Arrow);
    EXPECT_NEAR(doc.objects[0].x1, 100, 1);
    EXPECT_NEAR(doc.objects[0].y2, 180, 1);
    EXPECT_FALSE(doc.dirty);
    // Still an object: the Move tool picks it where it lies.
    EXPECT_EQ(reopened->canvas().tools().hitObject(QPointF(175, 140)), 0);

    while (!editorWindows().empty())
        delete editorWindows().front();
}

// `orvello moving.gif` opens the GIF viewer in the running instance (no editor window), and
// `orvello still.gif` (a single frame) the editor.
TEST(EditorEndToEnd, AnimatedGifOpensTheViewerAStillGifTheEditor)
{
    QTemporaryDir tmp;
    const QString runtime = tmp.filePath(QStringLiteral("run"));
    ASSERT_TRUE(PrepareRun(runtime));
    SingleInstance primary(runtime);
    ASSERT_TRUE(primary.tryLock());
    ASSERT_TRUE(primary.listen().ok());
    OrvelloMain main;
    main.acceptHandOvers(primary);
    const auto start = [&](const QString& path) { StartSecond(runtime, path); };
    const auto viewers = [] {
        std::vector<OVGifView*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* v = qobject_cast<OVGifView*>(w); v && v->isVisible())
                found.push_back(v);
        return found;
    };

    const QString moving = tmp.filePath(QStringLiteral("moving.gif"));
    const QString still = tmp.filePath(QStringLiteral("still.gif"));
    ASSERT_TRUE(WriteGif(moving, {GifFrame{Raster(30, 20, 0xFFFF0000u)}, GifFrame{Raster(30, 20, 0xFF0000FFu)}}, {5, 5}));
    ASSERT_TRUE(WriteGif(still, {GifFrame{Raster(30, 20, 0xFF00FF00u)}}, {0}));

    start(moving);
    ASSERT_TRUE(WaitUntil([&] { return viewers().size() == 1; }, 30000)) << "the viewer did not open";
    EXPECT_EQ(viewers()[0]->path(), moving);
    EXPECT_EQ(viewers()[0]->frameCount(), 2);
    EXPECT_EQ(EditorShowing(moving), nullptr);

    start(still);
    ASSERT_TRUE(WaitUntil([&] { return EditorShowing(still) != nullptr; }, 30000)) << "the still GIF did not open";
    EXPECT_EQ(viewers().size(), 1u);

    for (OVGifView* v : viewers())
        delete v;
    while (!editorWindows().empty())
        delete editorWindows().front();
    SetDialogOverrides({});
}

} // namespace

int main(int argc, char** argv)
{
    return RunTestsWithPrivateHome(argc, argv);
}
