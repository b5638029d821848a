// Hand-overs from second starts of the real program reach this process's main window through
// the single-instance socket: every sender has its answer without anyone touching a window, a
// burst of files that cannot be opened leaves one box listing them and no window, and a good file
// handed over after them is opened.
#include "app/OrvelloMain.h"
#include "common/FileNames.h"
#include "common/ImageFiles.h"
#include "editor/model/Document.h"
#include "editor/window/OVEditor.h"
#include "platform/SingleInstance.h"
#include "platform/XTestClient.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "PrivateHomeMain.h"

namespace {

QList<QMessageBox*> VisibleBoxes()
{
    QList<QMessageBox*> out;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            out.append(box);
    return out;
}

OVEditor* EditorOf(const QString& path)
{
    for (OVEditor* w : editorWindows())
        if (w->document().filePath == path && w->isVisible())
            return w;
    return nullptr;
}

TEST(HandOver, BurstOfBadFilesLeavesOneBoxAndAGoodFileAfterThemIsOpened)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString runtime = tmp.filePath(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    SingleInstance primary(runtime);
    ASSERT_TRUE(primary.tryLock());
    ASSERT_TRUE(primary.listen().ok());
    OrvelloMain main;
    main.acceptHandOvers(primary);

    // Files a second start accepts as paths (they exist) that are no pictures.
    constexpr int kBad = 24;
    QStringList bad;
    for (int i = 0; i < kBad; ++i) {
        bad << tmp.filePath(QStringLiteral("bad %1.png").arg(i));
        QFile f(bad.last());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(i % 2 ? "not a picture" : "");
    }
    const QString good = tmp.filePath(QStringLiteral("good.png"));
    ASSERT_TRUE(SaveImageFile(good, Raster(30, 20, 0xFF3366CCu), 90).ok());

    // A box with an event loop of its own would stop the waits below for good: end it, so the
    // test fails instead of hanging.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        ADD_FAILURE() << "still waiting after 90 s";
        for (QMessageBox* box : VisibleBoxes())
            box->done(0);
    });
    guard.start(90000);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    std::vector<std::unique_ptr<QProcess>> senders;
    auto send = [&](const QString& path) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QStringLiteral(ORV_ORVELLO_APP_BIN), {path});
        senders.push_back(std::move(p));
    };
    for (const QString& path : bad)
        send(path);
    send(good);

    // Every sender gets its answer and ends, while the error box stays open untouched.
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& p : senders)
            if (p->state() != QProcess::NotRunning)
                return false;
        return true;
    }, 60000));
    for (size_t i = 0; i < senders.size(); ++i) {
        EXPECT_EQ(senders[i]->exitStatus(), QProcess::NormalExit) << i;
        EXPECT_EQ(senders[i]->exitCode(), 0) << i;
    }

    ASSERT_TRUE(WaitUntil([&] { return EditorOf(good) != nullptr; })) << "the good file was not opened";
    ASSERT_TRUE(WaitUntil([&] {
        QMessageBox* box = main.openErrorBox();
        return box && box->text().startsWith(QStringLiteral("Couldn't open these %1 files:").arg(kBad));
    })) << (main.openErrorBox() ? main.openErrorBox()->text().toStdString() : "no box");
    EXPECT_EQ(VisibleBoxes().size(), 1) << "one box collects the failures";
    // Every window made while a bad file was being read has gone with its failure.
    EXPECT_EQ(editorWindows().size(), 1u);
    EXPECT_EQ(VisibleBoxes().value(0), main.openErrorBox());
    EXPECT_FALSE(main.openErrorBox()->isModal());
    EXPECT_FALSE(main.isVisible()) << "a handed-over file opens without the capture window";

    // Closed, the box starts afresh with the next failure.
    main.openErrorBox()->done(0);
    ASSERT_TRUE(WaitUntil([&] { return main.openErrorBox() == nullptr; }));
    send(bad.first());
    ASSERT_TRUE(WaitUntil([&] { return main.openErrorBox() != nullptr && main.openErrorBox()->isVisible(); }));
    EXPECT_EQ(main.openErrorBox()->text(), QStringLiteral("Couldn't open ") + bad.first());
    EXPECT_TRUE(WaitUntil([&] { return senders.back()->state() == QProcess::NotRunning; }));
    EXPECT_EQ(senders.back()->exitCode(), 0);

    while (!editorWindows().empty())
        delete editorWindows().front();
}

// A name is bytes: a picture whose name is not UTF-8, handed over by a second start (started in
// its folder with the name as the shell gives it, byte for byte), opens in the editor.
TEST(HandOver, AFileWhoseNameIsNotUtf8IsOpened)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString runtime = tmp.filePath(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SingleInstance primary(runtime);
    ASSERT_TRUE(primary.tryLock());
    ASSERT_TRUE(primary.listen().ok());
    OrvelloMain main;
    main.acceptHandOvers(primary);

    const QByteArray folder = QFile::encodeName(tmp.path());
    const QByteArray name = folder + "/odd \xff\xfe.png";
    ASSERT_TRUE(SaveImageFile(tmp.filePath(QStringLiteral("plain.png")), Raster(30, 20, 0xFF3366CCu), 90).ok());
    ASSERT_EQ(::rename((folder + "/plain.png").constData(), name.constData()), 0);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    QProcess sender;
    sender.setProcessEnvironment(env);
    sender.setProcessChannelMode(QProcess::ForwardedChannels);
    sender.setWorkingDirectory(tmp.path());
    // The shell expands the pattern to the name's own bytes.
    sender.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" odd*.png"),
                                             QStringLiteral(ORV_ORVELLO_APP_BIN)});
    ASSERT_TRUE(sender.waitForStarted());
    ASSERT_TRUE(WaitUntil([&] { return sender.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(sender.exitCode(), 0);

    const QString path = FileNameFromBytes(name);
    EXPECT_TRUE(WaitUntil([&] { return EditorOf(path) != nullptr || main.openErrorBox() != nullptr; }));
    EXPECT_NE(EditorOf(path), nullptr);
    EXPECT_EQ(main.openErrorBox(), nullptr) << (main.openErrorBox() ? main.openErrorBox()->text().toStdString() : "");
    if (OVEditor* w = EditorOf(path))
        EXPECT_EQ(w->document().image->width(), 30);

    if (main.openErrorBox())
        main.openErrorBox()->done(0);
    while (!editorWindows().empty())
        delete editorWindows().front();
}

} // namespace

int main(int argc, char** argv)
{
    return RunTestsWithPrivateHome(argc, argv);
}
