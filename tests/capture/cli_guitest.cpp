// The real program capturing from the command line on its own X server: the saved file holds
// exactly the screen's pixels, the clipboard still offers the capture after the command has
// exited, and the process keeping it ends once another program takes the clipboard.
#include "settings/Settings.h"
#include "capture/quick/QuickCapture.h"
#include "common/ImageFiles.h"
#include "platform/ScreenPlatform.h"
#include "platform/XTestClient.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Runs the real program as a child process and checks what it leaves behind: exit code, printed
// path, file pixels and clipboard. The suite first shows a window whose colours depend on the
// position and waits until a screen grab returns them, so a captured region can be compared pixel
// by pixel. Each test has its own settings and runtime folders and a unique mark in the child's
// environment, by which Keepers() finds the background processes that hold the clipboard.
// TakeClipboardElsewhere() makes those end, so one step does not disturb the next.
uint32_t Pattern(int x, int y) { return uint32_t(((x * 5) & 0xFF) << 16 | ((y * 9) & 0xFF) << 8 | ((x ^ y) & 0xFF)); }
const QRect kWindow(60, 40, 120, 90);
// Starts 10 right of and 5 below the window's corner, and ends at 150, 105 while the window
// reaches 180, 130.
const QRect kCapture(70, 45, 80, 60);  // inside the pattern window

// Returns an empty string on a match, otherwise the size or the first differing pixel row by row,
// so the result serves both as the check and as the failure text.
QString DiffFromPattern(const Raster& r)
{
    if (r.width() != kCapture.width() || r.height() != kCapture.height())
        return QString("size %1×%2").arg(r.width()).arg(r.height());
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) {
            // Turns a capture position into a window position. For x = 0, y = 0 this is
            // Pattern(10, 5) = 0x322D0F, and with the opaque alpha added 0xFF322D0F.
            const uint32_t want = 0xFF000000u | Pattern(kCapture.x() - kWindow.x() + x, kCapture.y() - kWindow.y() + y);
            if (r.pixel(x, y) != want)
                return QString("(%1,%2): got %3 want %4").arg(x).arg(y).arg(r.pixel(x, y), 8, 16).arg(want, 8, 16);
        }
    return {};
}

class CaptureCommandLine : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Static because QGuiApplication goes on referring to argc and argv after this function
        // returns.
        static int argc = 1;
        static char arg0[] = "cli_guitest";
        static char* argv[] = {arg0, nullptr};
        app = new QGuiApplication(argc, argv);
        client = new XTestClient;
        ASSERT_TRUE(client->ok());
        XTestClient::WindowOptions o;
        o.pattern = Pattern;
        // Window managers leave override-redirect windows alone, so this one stays at the exact
        // position the pixel checks rely on.
        o.overrideRedirect = true;
        client->window(kWindow, o);
        auto platform = CreateScreenPlatform();
        // An X window appears some time after it is requested, so the grab is repeated until the
        // pixels are right; a test started earlier could capture the bare background.
        ASSERT_TRUE(WaitUntil([&] {
            auto g = platform->grabScreen(kCapture, false);
            return g.ok() && DiffFromPattern(g.value).isEmpty();
        })) << "the pattern window never showed";
    }
    static void TearDownTestSuite()
    {
        delete client;
        client = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        QDir().mkpath(tmp.path() + "/cfg/Orvello");
        QDir().mkpath(tmp.path() + "/rt");
        // The XDG standard requires the runtime folder to be accessible to its owner only.
        QFile::setPermissions(tmp.path() + "/rt", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Keeps keepers of other tests, or of a program in ordinary use, out of the count.
        mark = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

    // The fixed pattern "cli" makes file names predictable: cli.png first, then a numbered one
    // while that still exists.
    void WriteSettings(int clipMode)
    {
        Settings s;
        s.Folder = tmp.path() + "/shots";
        s.Pattern = "cli";
        s.AutoSave = true;
        s.Clipboard = true;
        s.ClipMode = clipMode;
        ASSERT_TRUE(SaveSettingsFile(tmp.path() + "/cfg/Orvello/settings.ini", s).ok());
    }

    // Runs the program (the launcher unless told otherwise); returns its exit code, stdout in out.
    int Run(const QStringList& args, QString& out, const QString& program = ORV_ORVELLO_BIN, const QString& cwd = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Only the child's environment changes. Processes it starts inherit it, which is how a
        // keeper comes to carry the mark.
        env.insert("XDG_CONFIG_HOME", tmp.path() + "/cfg");
        env.insert("XDG_RUNTIME_DIR", tmp.path() + "/rt");
        env.insert("ORV_CLI_TEST_MARK", mark);
        p.setProcessEnvironment(env);
        if (!cwd.isEmpty())
            p.setWorkingDirectory(cwd);
        p.start(program, args);
        // After two minutes the run counts as failed with -1, the same value as for a crash. out
        // and err then keep what they held before.
        if (!p.waitForFinished(120000))
            return -1;
        // Trimmed because the printed path ends with a line break; the tests compare it with the
        // bare path.
        out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
        err = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Live clipboard keepers started by this test (zombies have no environment).
    int Keepers() const
    {
        int n = 0;
        const QByteArray tag = "ORV_CLI_TEST_MARK=" + mark.toUtf8();
        // The listing also has folders that are not processes, and a process may end meanwhile; in
        // both cases opening cmdline fails and the entry is skipped.
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
            QFile cmd("/proc/" + pid + "/cmdline"), env("/proc/" + pid + "/environ");
            // Linux separates the arguments with NUL bytes, so the split compares whole arguments
            // and not parts of them.
            if (!cmd.open(QIODevice::ReadOnly) || !cmd.readAll().split('\0').contains("--hold-clipboard"))
                continue;
            // The environment is NUL-separated too. That of another user's process cannot normally
            // be opened, so it is not counted.
            if (env.open(QIODevice::ReadOnly) && env.readAll().split('\0').contains(tag))
                ++n;
        }
        return n;
    }

    // Another X client takes the clipboard, with the server's current time (a Qt client uses the
    // time of the last event it saw, which the server may reject as too old).
    static void TakeClipboardElsewhere()
    {
        // Made once and reused by later calls. It is never mapped, as owning a selection takes a
        // window but not a visible one.
        static xcb_window_t owner = 0;
        if (!owner) {
            XTestClient::WindowOptions o;
            o.map = false;
            owner = client->window(QRect(0, 0, 1, 1), o);
        }
        // The server tells the previous owner that it lost the selection, and that is the keeper's
        // signal to end.
        xcb_set_selection_owner(client->c, owner, client->atom("CLIPBOARD"), XCB_CURRENT_TIME);
        client->sync();
    }

    static inline QGuiApplication* app = nullptr;
    static inline XTestClient* client = nullptr;
    QTemporaryDir tmp;
    // err holds the error output of the latest finished run, ready for failure messages.
    QString mark, err;
};

} // namespace

TEST_F(CaptureCommandLine, SavesTheRegionAndLeavesItOnTheClipboardUntilAnotherProgramTakesIt)
{
    WriteSettings(0);
    // Gives "region=70,45,80,60".
    const QString region = QString("region=%1,%2,%3,%4").arg(kCapture.x()).arg(kCapture.y()).arg(kCapture.width()).arg(kCapture.height());
    QString out;
    ASSERT_EQ(Run({"--capture", region}, out), 0) << qPrintable(err);
    const QString saved = tmp.path() + "/shots/cli.png";
    EXPECT_EQ(out, saved);
    auto file = LoadImageFile(saved);
    ASSERT_TRUE(file.ok()) << qPrintable(file.error);
    EXPECT_EQ(DiffFromPattern(file.value), QString());
    EXPECT_TRUE(err.contains("copied")) << qPrintable(err);

    // The command has exited; the image is still offered by its keeper.
    QClipboard* cb = QGuiApplication::clipboard();
    // Stays as it is if no PNG is ever offered, which tells that failure from a picture with wrong
    // pixels.
    QString clipDiff = "never read";
    // Polled because news of a new clipboard owner reaches this process as an X event, after the
    // command has ended.
    EXPECT_TRUE(WaitUntil([&] {
        const QMimeData* m = cb->mimeData();
        if (!m || !m->hasFormat("image/png"))
            return false;
        auto img = DecodeImage(m->data("image/png"));
        clipDiff = img.ok() ? DiffFromPattern(img.value) : img.error;
        return clipDiff.isEmpty();
    })) << qPrintable(clipDiff);
    EXPECT_EQ(Keepers(), 1);
    EXPECT_TRUE(QDir(tmp.path() + "/rt/Orvello").entryList(QDir::Files).isEmpty()) << "the keeper's temporary file is gone";

    TakeClipboardElsewhere();
    EXPECT_TRUE(WaitUntil([&] { return Keepers() == 0; })) << "the keeper did not end";

    // Path-and-file form: the next capture gets a new name and the clipboard offers the file.
    WriteSettings(1);
    // cli.png from the first run still exists, so the same pattern now leads to "cli (2).png".
    ASSERT_EQ(Run({"--capture", region, "--cursor"}, out), 0) << qPrintable(err);
    const QString second = tmp.path() + "/shots/cli (2).png";
    EXPECT_EQ(out, second);
    EXPECT_TRUE(WaitUntil([&] {
        const QMimeData* m = cb->mimeData();
        // All conditions are tested on one look at the clipboard, and the missing image is part of
        // it: this form offers path and file only.
        return m && m->text() == second && m->urls().value(0) == QUrl::fromLocalFile(second) && !m->hasFormat("image/png");
    }));
    TakeClipboardElsewhere();
    EXPECT_TRUE(WaitUntil([&] { return Keepers() == 0; }));
}

TEST_F(CaptureCommandLine, OutputWritesExactlyThatFileAndLeavesTheClipboardAlone)
{
    WriteSettings(0);
    // Makes this process the clipboard owner, so ownsClipboard() at the end shows that the run did
    // not take it over.
    QGuiApplication::clipboard()->setText("mine");
    const QString target = tmp.path() + "/exact name.bmp";
    QString out;
    ASSERT_EQ(Run({"--capture", QString("region=%1,%2,%3,%4").arg(kCapture.x()).arg(kCapture.y()).arg(kCapture.width()).arg(kCapture.height()),
                   "--output", target}, out), 0) << qPrintable(err);
    EXPECT_EQ(out, target);
    auto file = LoadImageFile(target);
    ASSERT_TRUE(file.ok()) << qPrintable(file.error);
    EXPECT_EQ(DiffFromPattern(file.value), QString());
    // The settings ask for automatic saving and copying; --output must override both, so not even
    // the capture folder is made.
    EXPECT_FALSE(QDir(tmp.path() + "/shots").exists());
    EXPECT_EQ(Keepers(), 0);
    EXPECT_TRUE(QGuiApplication::clipboard()->ownsClipboard());
}

TEST_F(CaptureCommandLine, BadRequestsFailClearly)
{
    WriteSettings(0);
    // Code 2 stands for a command line that cannot be understood, 1 for a well-formed request that
    // could not be carried out.
    struct Case { QStringList args; int code; const char* says; };
    const Case cases[] = {
        {{"--capture"}, 2, "needs an area"},
        {{"--capture", "region=1,2,3"}, 2, "bad region"},
        {{"--capture", "region=-5000,-5000,10,10"}, 1, "outside the screen"},
        {{"--capture", "full", "--output"}, 2, "--output needs"},
        {{"--capture", "last"}, 1, "no last region"},
        {{"--capture", "full", "--output", tmp.path() + "/missing/dir/x.png"}, 1, "missing/dir"},
    };
    for (const Case& c : cases) {
        QString out;
        EXPECT_EQ(Run(c.args, out), c.code) << qPrintable(c.args.join(' '));
        EXPECT_TRUE(err.contains(c.says)) << qPrintable(err);
        // Standard output is for the path of a saved file, so a failed run prints nothing there.
        EXPECT_TRUE(out.isEmpty());
    }
    EXPECT_EQ(Keepers(), 0);
}

// The launcher finishes plain PNG requests without the GUI libraries; its files and printed paths
// must be exactly the full program's. Areas it cannot finish alone go to the full program.
TEST_F(CaptureCommandLine, QuickPathMatchesTheFullProgram)
{
    WriteSettings(0);
    const QString dir = tmp.path();
    // Returns empty bytes for a file that cannot be read; the check that `full` is not empty keeps
    // two missing files from passing as equal.
    auto fileOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Keeps the permission bits and drops the file type; -1 means there is no such file.
    auto modeOf = [](const QString& path) {
        struct stat st{};
        return stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    struct Case { QStringList args; QString file; bool quick; };
    const QString region = QString("region=%1,%2,%3,%4").arg(kCapture.x()).arg(kCapture.y()).arg(kCapture.width()).arg(kCapture.height());
    // The second row adds the --output= form, a non-ASCII name and an upper-case ending. The last
    // begins at -3, -2, left of and above the screen's origin, so the quick path has to decline
    // it.
    const Case cases[] = {
        {{"--capture", "full", "--output", dir + "/full.png"}, dir + "/full.png", true},
        {{"--capture", region, "--output=" + dir + "/Région.PNG"}, dir + "/Région.PNG", true},
        {{"--capture", "region=1270,790,40,30", "--output", dir + "/edge.png"}, dir + "/edge.png", false},
        {{"--capture", "region=-3,-2,20,10", "--output", dir + "/corner.png"}, dir + "/corner.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(' ')));
        // In this process: whether the quick path takes the request by itself.
        std::vector<QByteArray> store{"orvello"};
        for (const QString& a : c.args) store.push_back(a.toUtf8());
        std::vector<const char*> argv;
        // The pointers are taken only once store has stopped growing, and store must live as long
        // as they are used.
        for (const QByteArray& b : store) argv.push_back(b.constData());
        QuickCaptureRequest req;
        ASSERT_TRUE(ParseQuickCapture(int(argv.size()), argv.data(), req));
        EXPECT_EQ(RunQuickCapture(req), c.quick);
        const QByteArray inProcess = fileOf(c.file);
        // Removed so that the next run cannot pass on this run's file, nor take over its mode,
        // since a replaced file keeps the mode it had.
        QFile::remove(c.file);

        QString quickOut, fullOut;
        ASSERT_EQ(Run(c.args, quickOut), 0) << qPrintable(err);
        const QByteArray quick = fileOf(c.file);
        const int quickMode = modeOf(c.file);
        QFile::remove(c.file);
        // Starts the full program directly, without the launcher, as the reference for both other
        // results.
        ASSERT_EQ(Run(c.args, fullOut, ORV_ORVELLO_APP_BIN), 0) << qPrintable(err);
        const QByteArray full = fileOf(c.file);
        ASSERT_FALSE(full.isEmpty());
        // Compares bytes, not pixels: both encoders must produce the identical file.
        EXPECT_EQ(quick, full) << "the launcher's file differs from the full program's";
        if (c.quick) {
            EXPECT_EQ(inProcess, full);
        }
        EXPECT_EQ(quickOut, fullOut);
        EXPECT_EQ(quickOut, c.file);
        EXPECT_EQ(quickMode, modeOf(c.file));
        // Searches hidden names too, as a temporary file may begin with a dot.
        EXPECT_TRUE(QDir(dir).entryList({"*.png.*", "*.PNG.*"}, QDir::Files | QDir::Hidden).isEmpty()) << "a temporary file was left";
    }

    // A relative path is printed as an absolute one, and a replaced file keeps its mode.
    const QString kept = dir + "/kept.png";
    QFile(kept).open(QIODevice::WriteOnly);
    // Read and write for the owner plus read for the group is 0640, the value expected after the
    // file has been replaced.
    QFile::setPermissions(kept, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    QString out;
    // The child runs in `dir`, so the bare name has to resolve to the file prepared above.
    ASSERT_EQ(Run({"--capture", region, "--output", "kept.png"}, out, ORV_ORVELLO_BIN, dir), 0) << qPrintable(err);
    EXPECT_EQ(out, kept);
    EXPECT_EQ(modeOf(kept), 0640);
    auto file = LoadImageFile(kept);
    ASSERT_TRUE(file.ok()) << qPrintable(file.error);
    EXPECT_EQ(DiffFromPattern(file.value), QString());
}
