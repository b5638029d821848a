// The GIF viewer window on a display of its own: a three-frame GIF plays, pauses, steps with the
// buttons and keys, and "Edit this frame" opens an editor on that frame put on white; the
// editor's open command sends animated GIFs to the viewer; files it cannot show are refused with
// the file's name.
#include "common/dialogs/DialogOverrides.h"
#include "editor/model/Document.h"
#include "editor/render/Render.h"
#include "editor/window/EditorHooks.h"
#include "editor/window/EditorWindows.h"
#include "editor/window/OVEditor.h"
#include "gif/GifEncoder.h"
#include "gif/viewer/OVGifView.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "../HandMadeGif.h"
#include "PrivateHomeMain.h"
#include "WaitFor.h"

namespace {

// Three 40 × 30 frames, red, green and blue, each with a transparent top-left pixel.
constexpr uint32_t kColours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};

QString WriteThreeFrames(const QTemporaryDir& dir, const QString& name)
{
    std::vector<GifFrame> frames;
    for (uint32_t c : kColours) {
        Raster r(40, 30, c);
        r.mutablePixels()[0] = 0x00000000u;
        frames.push_back({r});
    }
    const QString path = dir.filePath(name);
    EXPECT_TRUE(WriteGif(path, frames, {10, 20, 30}));
    return path;
}

template <class W>
std::vector<W*> TopLevels()
{
    std::vector<W*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<W*>(w); t && t->isVisible())
            found.push_back(t);
    return found;
}

void Key(QWidget* w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

class GifViewerWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        installRenderer();
        DialogOverrides d;
        d.messageBox = [this](BoxIcon, const QString&, const QString& text) { boxes_ << text; };
        SetDialogOverrides(std::move(d));
    }
    void TearDown() override
    {
        SetDialogOverrides({});
        editorHooks() = EditorHooks();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            w->hide();
            w->deleteLater();
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QTemporaryDir dir_;
    QStringList boxes_;
};

TEST_F(GifViewerWindow, PlaysPausesStepsAndEditsTheShownFrameOnWhite)
{
    const QString path = WriteThreeFrames(dir_, QStringLiteral("three.gif"));
    QPointer<OVGifView> view = OpenGifViewer(path);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->windowTitle(), QStringLiteral("three.gif \u2014 Orvello GIF"));
    EXPECT_EQ(view->frameCount(), 3);
    EXPECT_EQ(view->delaysMs(), (std::vector<int>{100, 200, 300}));
    // A small picture: the window is as wide as the bar needs, the picture at its own size.
    EXPECT_GE(view->width(), std::max(620, view->barWidthNeeded()));
    EXPECT_EQ(view->height(), 24 + 30 + 48);
    auto* play = view->findChild<QPushButton*>(QStringLiteral("play"));
    auto* back = view->findChild<QPushButton*>(QStringLiteral("back"));
    auto* forward = view->findChild<QPushButton*>(QStringLiteral("forward"));
    ASSERT_TRUE(play && back && forward);

    // Playing: the frames come by themselves and the step buttons wait.
    EXPECT_TRUE(view->playing());
    EXPECT_EQ(play->text(), QStringLiteral("Pause"));
    EXPECT_FALSE(forward->isEnabled());
    ASSERT_TRUE(waitFor([&] { return view->frameIndex() == 1; }));
    ASSERT_TRUE(waitFor([&] { return view->frameIndex() == 0; }));  // wraps

    // Paused with space; the timer stops and the buttons step, wrapping both ways.
    Key(view, Qt::Key_Space);
    EXPECT_FALSE(view->playing());
    EXPECT_EQ(view->armedIntervalMs(), 0);
    EXPECT_EQ(play->text(), QStringLiteral("Play"));
    ASSERT_TRUE(forward->isEnabled() && back->isEnabled());
    const int paused = view->frameIndex();
    back->click();
    EXPECT_EQ(view->frameIndex(), (paused + 2) % 3);
    view->showFrame(0);
    forward->click();
    forward->click();
    EXPECT_EQ(view->frameIndex(), 2);
    EXPECT_EQ(view->shownFrame().pixel(10, 10), kColours[2]);
    EXPECT_EQ(view->barText(), QStringLiteral("Frame 3 of 3  \u2022  0.3 / 0.6 s"));
    Key(view, Qt::Key_Right);
    EXPECT_EQ(view->frameIndex(), 0);
    Key(view, Qt::Key_Left);
    EXPECT_EQ(view->frameIndex(), 2);

    // The shown frame goes to a new editor window on white: the transparent pixel arrives white.
    view->findChild<QPushButton*>(QStringLiteral("editFrame"))->click();
    std::vector<OVEditor*> editors;
    ASSERT_TRUE(waitFor([&] { return (editors = TopLevels<OVEditor>()).size() == 1; }));
    const Document& doc = editors[0]->document();
    EXPECT_EQ(doc.captureTitle, QStringLiteral("three.gif frame 3"));
    EXPECT_TRUE(doc.filePath.isEmpty());
    ASSERT_EQ(doc.image->width(), 40);
    ASSERT_EQ(doc.image->height(), 30);
    EXPECT_EQ(doc.image->pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(doc.image->pixel(20, 15), kColours[2]);
    EXPECT_FALSE(view->playing());

    // Playing again from the keyboard, then Esc closes the window.
    Key(view, Qt::Key_Space);
    EXPECT_TRUE(view->playing());
    EXPECT_GE(view->armedIntervalMs(), 20);
    Key(view, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return view.isNull(); }));
    EXPECT_TRUE(boxes_.isEmpty());
}

TEST_F(GifViewerWindow, EditorOpenCommandSendsAnimatedGifsToTheViewer)
{
    editorHooks().openAnimatedGif = OpenAnimatedGif;
    const QString animated = WriteThreeFrames(dir_, QStringLiteral("moving.GIF"));
    const QString still = dir_.filePath(QStringLiteral("still.gif"));
    ASSERT_TRUE(WriteGif(still, {GifFrame{Raster(5, 5, 0xFF0000FFu)}}, {0}));

    EXPECT_EQ(openFile(animated), nullptr);
    ASSERT_EQ(TopLevels<OVGifView>().size(), 1u);
    EXPECT_TRUE(TopLevels<OVEditor>().empty());
    // Each request opens a window of its own.
    openFile(animated);
    EXPECT_EQ(TopLevels<OVGifView>().size(), 2u);

    OVEditor* editor = openFile(still);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->document().image->pixel(2, 2), 0xFF0000FFu);
    EXPECT_EQ(TopLevels<OVGifView>().size(), 2u);
    EXPECT_TRUE(boxes_.isEmpty());
}

TEST_F(GifViewerWindow, OpenWithListsTheProgramsForGifsWithoutAPortal)
{
    // A portal that offers no chooser (its name taken here, with nothing behind it): the installed
    // programs that declare GIF files are offered, and the chosen one gets the path as one
    // argument, with no shell in between.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    QTemporaryDir apps;
    const QString out = dir_.filePath(QStringLiteral("copied.gif"));
    QDir().mkpath(apps.filePath(QStringLiteral("applications")));
    QFile entry(apps.filePath(QStringLiteral("applications/copier.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Copier\nMimeType=image/gif;\nExec=/bin/cp %f \""
                + out.toUtf8() + "\"\n");
    entry.close();
    qputenv("XDG_DATA_HOME", apps.path().toUtf8());
    qputenv("XDG_DATA_DIRS", apps.filePath(QStringLiteral("none")).toUtf8());

    QString asked;
    QStringList offered;
    DialogOverrides d = CurrentDialogOverrides();
    d.prompt = [&](const QString& title, std::vector<PromptField>& fields, const QString&) {
        asked = title;
        offered = fields.at(0).choices;
        fields[0].value = QStringLiteral("0");
        return true;
    };
    SetDialogOverrides(std::move(d));

    const QString path = WriteThreeFrames(dir_, QStringLiteral("three frames $(x).gif"));
    QPointer<OVGifView> view = OpenGifViewer(path);
    ASSERT_TRUE(view);
    view->findChild<QPushButton*>(QStringLiteral("openWith"))->click();
    ASSERT_TRUE(waitFor([&] { return QFileInfo(out).size() == QFileInfo(path).size(); }));
    EXPECT_EQ(asked, QStringLiteral("Open three frames $(x).gif with"));
    EXPECT_EQ(offered, QStringList{QStringLiteral("Copier")});
    EXPECT_TRUE(boxes_.isEmpty());
    bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

TEST_F(GifViewerWindow, FilesThatCannotBeShownAreRefusedByName)
{
    using giftest::HandMadeGif;
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"huge-screen.gif", HandMadeGif({65535, 65535}, {{0}, {0}})},
        {"not-a-gif.gif", QByteArray("plain text, not a picture")},
        {"first-frame-damaged.gif", HandMadeGif({1, 1}, {{0, true}, {0}})},
    };
    for (const auto& c : cases) {
        const QString path = dir_.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        boxes_.clear();
        EXPECT_EQ(OpenGifViewer(path), nullptr) << c.name;
        EXPECT_EQ(boxes_, QStringList{QStringLiteral("Couldn't open ") + QString::fromLatin1(c.name)}) << c.name;
    }
    EXPECT_TRUE(TopLevels<OVGifView>().empty());
}

} // namespace

int main(int argc, char** argv)
{
    return RunTestsWithPrivateHome(argc, argv);
}
