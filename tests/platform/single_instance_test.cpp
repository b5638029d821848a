#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {
int g_argc = 1;
char g_arg0[] = "single_instance_test";
char* g_argv[] = {g_arg0, nullptr};

// Runs the event loop until cond holds or 10 s pass (a generous bound, not a timing assumption).
template <class F>
bool SpinUntil(F cond)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return cond();
}
} // namespace

TEST(SingleInstance, SecondLockFailsAndHandOverArrives)
{
    QCoreApplication app(g_argc, g_argv);
    QTemporaryDir dir;
    SingleInstance primary(dir.path());
    ASSERT_TRUE(primary.tryLock());
    ASSERT_TRUE(primary.listen().ok());
    QStringList got;
    QObject::connect(&primary, &SingleInstance::received, [&](const QString& t) { got << t; });

    // The second start runs in another process, as it does for real: the lock is per process.
    const QString path = QStringLiteral("/home/u/Bilder/Grüße 😀.png");
    pid_t child = fork();
    if (child == 0) {
        SingleInstance second(dir.path());
        if (second.tryLock())
            _exit(10);
        _exit(second.sendToPrimary(path).ok() ? 0 : 11);
    }
    ASSERT_TRUE(SpinUntil([&] { return !got.isEmpty(); }));
    int status = 0;
    // The child has its answer once the text arrived; keep the loop running while it finishes.
    bool reaped = false;
    ASSERT_TRUE(SpinUntil([&] { return reaped || (reaped = waitpid(child, &status, WNOHANG) == child); }));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(got, QStringList{path});
}

TEST(SingleInstance, StaleLockAndSocketOfADeadInstanceAreTakenOver)
{
    QTemporaryDir dir;
    pid_t child = fork();
    if (child == 0) {
        QCoreApplication app(g_argc, g_argv);
        SingleInstance dead(dir.path());
        if (!dead.tryLock() || !dead.listen().ok())
            _exit(1);
        _exit(0);  // dies without unlocking or closing: as after a crash
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);

    QCoreApplication app(g_argc, g_argv);
    SingleInstance next(dir.path());
    EXPECT_FALSE(next.primaryAnswers());
    EXPECT_TRUE(next.tryLock());
    EXPECT_TRUE(next.listen().ok());
}

TEST(SingleInstance, NoPrimaryMeansTheSendFails)
{
    QTemporaryDir dir;
    SingleInstance second(dir.path());
    EXPECT_FALSE(second.sendToPrimary(QStringLiteral("/show"), 500).ok());
}
