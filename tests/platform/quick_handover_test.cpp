// The launcher's toolkit-free hand-over against the running instance's real listener: the path it
// sends is the one the full program would send, the instance receives it, and every unusual case
// (nobody listening, nobody answering, no file, odd arguments) is left to the full program.
#include "platform/SingleInstance.h"
#include "platform/quick/QuickHandOver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <unistd.h>

namespace {
int g_argc = 1;
char g_arg0[] = "quick_handover_test";
char* g_argv[] = {g_arg0, nullptr};

// Runs the event loop until the sender finished (a generous bound, not a timing assumption).
bool RunUntilDone(std::future<bool>& f)
{
    QElapsedTimer t;
    t.start();
    while (f.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
}
} // namespace

TEST(QuickHandOver, PathIsTheOneTheFullProgramSends)
{
    const char* cases[][2] = {
        {"a.png", "/home/u"},           {"./a.png", "/home/u"},       {"../a.png", "/home/u/x"},
        {"sub//b.png", "/home/u"},      {"/abs/./c.png", "/ignored"}, {"/abs/../../c.png", "/x"},
        {"Grüße 😀.png", "/home/ü"},     {"dir/../../../e.png", "/a"}, {"f.png", "/"},
        {"-dash.png", "/tmp"},
    };
    for (const auto& c : cases) {
        const std::string got = HandOverPath(c[0], c[1]);
        const QString want = QDir::cleanPath(QDir(QString::fromUtf8(c[1])).absoluteFilePath(QString::fromUtf8(c[0])));
        EXPECT_EQ(QString::fromStdString(got), want) << c[0] << " in " << c[1];
    }
}

TEST(QuickHandOver, InstanceReceivesTheFileAndOddCasesAreLeftToTheFullProgram)
{
    QCoreApplication app(g_argc, g_argv);
    QTemporaryDir runtime;
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    SingleInstance primary(runtime.path());
    ASSERT_TRUE(primary.tryLock());
    ASSERT_TRUE(primary.listen().ok());
    QStringList got;
    QObject::connect(&primary, &SingleInstance::received, [&](const QString& t) { got << t; });

    QTemporaryDir work;
    const QString name = QStringLiteral("Grüße 😀 capture.png");
    QFile file(work.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_EQ(chdir(QFile::encodeName(work.path()).constData()), 0);
    setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData(), 1);

    auto tryArgs = [](std::vector<std::string> args) {
        return std::async(std::launch::async, [args] {
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>("orvello"));
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            return TryQuickHandOver(int(argv.size()) - 1, argv.data());
        });
    };
    // A relative name arrives as the absolute path of the file.
    auto sent = tryArgs({QFile::encodeName(name).toStdString()});
    ASSERT_TRUE(RunUntilDone(sent));
    EXPECT_TRUE(sent.get());
    QCoreApplication::processEvents();
    ASSERT_EQ(got, QStringList{QDir(work.path()).filePath(name)});

    // Not files, words of the command line, more than one argument: the full program's business.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"missing.png"}, {"/tray"}, {"/show"}, {"--capture"}, {"."}, {"a.png", "b.png"}, {}, {"\xff\xfe.png"}}) {
        auto f = tryArgs(args);
        ASSERT_TRUE(RunUntilDone(f));
        EXPECT_FALSE(f.get()) << (args.empty() ? "(none)" : args[0]);
    }
    EXPECT_EQ(got.size(), 1);

    // A listener that never answers: given up after the timeout, so the full program takes over.
    QTemporaryDir silentDir;
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(silentDir.filePath(QStringLiteral("s.socket"))));
    auto quiet = std::async(std::launch::async, [&] {
        return SendHandOver(QFile::encodeName(silent.fullServerName()).toStdString(), "/x.png", 300);
    });
    ASSERT_TRUE(RunUntilDone(quiet));
    EXPECT_FALSE(quiet.get());
    // Nobody listening at all.
    EXPECT_FALSE(SendHandOver(QFile::encodeName(silentDir.filePath(QStringLiteral("none.socket"))).toStdString(), "/x.png", 300));
}
