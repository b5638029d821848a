// A copy outlives the program: the real program copies a capture (Ctrl+Print, "just save and
// copy"), is ended with SIGTERM, and the clipboard still answers image/png with the same bytes,
// served by the keeper it left behind; the keeper ends once another program takes the clipboard.
// Read with xclip, as any other program would.
#include "settings/Settings.h"
#include "platform/XTestClient.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <X11/keysym.h>

namespace {

// What another program gets for the type (empty when nobody serves it).
QByteArray ReadClipboard(const char* type)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", type, "-o"});
    if (!xclip.waitForFinished(20000) || xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0)
        return {};
    return xclip.readAllStandardOutput();
}

// Live clipboard keepers whose environment carries the mark.
int Keepers(const QByteArray& mark)
{
    int n = 0;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile cmd("/proc/" + pid + "/cmdline"), env("/proc/" + pid + "/environ");
        if (!cmd.open(QIODevice::ReadOnly) || !cmd.readAll().split('\0').contains("--hold-clipboard"))
            continue;
        if (env.open(QIODevice::ReadOnly) && env.readAll().split('\0').contains(mark))
            ++n;
    }
    return n;
}

} // namespace

TEST(ClipboardAfterExit, TheCopyIsStillServedWithTheSameBytesUntilAnotherProgramTakesTheClipboard)
{
    int argc = 1;
    char arg0[] = "clipboard_exit_guitest";
    char* argv[] = {arg0, nullptr};
    QGuiApplication app(argc, argv);
    XTestClient client;

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir().mkpath(home.filePath("cfg/Orvello")));
    ASSERT_TRUE(QDir().mkpath(home.filePath("rt")));
    QFile::setPermissions(home.filePath("rt"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Settings s;
    s.Folder = home.filePath("shots");
    s.AutoSave = true;
    s.Clipboard = true;
    s.ClipMode = 0;
    s.AfterCapture = 2;
    s.ShowMainOnStart = false;
    s.CheckUpdates = false;
    s.ShowDock = false;
    ASSERT_TRUE(SaveSettingsFile(home.filePath("cfg/Orvello/settings.ini"), s).ok());

    const QByteArray mark = "ORV_CLIPBOARD_EXIT_MARK=" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    QProcess orvello;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("cfg"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("rt"));
    env.insert(QString::fromLatin1(mark.left(mark.indexOf('='))), QString::fromLatin1(mark.mid(mark.indexOf('=') + 1)));
    orvello.setProcessEnvironment(env);
    orvello.setProcessChannelMode(QProcess::ForwardedChannels);
    orvello.start(QStringLiteral(ORV_ORVELLO_APP_BIN), {QStringLiteral("/tray")});
    ASSERT_TRUE(orvello.waitForStarted());

    // Ctrl+Print until the program has taken its hotkey and put the capture on the clipboard.
    QByteArray before;
    for (int i = 0; i < 12 && before.isEmpty(); ++i) {
        client.chord({XK_Control_L, XK_Print});
        WaitUntil([&] { return !(before = ReadClipboard("image/png")).isEmpty(); }, 5000);
    }
    ASSERT_TRUE(before.startsWith("\x89PNG")) << "the capture never reached the clipboard";

    orvello.terminate();
    ASSERT_TRUE(orvello.waitForFinished(60000));
    EXPECT_EQ(orvello.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(orvello.exitCode(), 0);

    EXPECT_EQ(ReadClipboard("image/png"), before) << "the copy went with the program";
    EXPECT_FALSE(ReadClipboard("image/bmp").isEmpty()) << "the bitmap is still made on request";
    EXPECT_EQ(Keepers(mark), 1);
    EXPECT_TRUE(QDir(home.filePath("rt/Orvello")).entryList(QDir::Files).isEmpty()) << "the keeper's files are gone";

    // Another program takes the clipboard: the keeper ends.
    XTestClient::WindowOptions o;
    o.map = false;
    const xcb_window_t owner = client.window(QRect(0, 0, 1, 1), o);
    xcb_set_selection_owner(client.c, owner, client.atom("CLIPBOARD"), XCB_CURRENT_TIME);
    client.sync();
    EXPECT_TRUE(WaitUntil([&] { return Keepers(mark) == 0; })) << "the keeper did not end";
}
