/*
 * Checks that temporary files go into a per-user folder with mode 0700, and that a symlink in that
 * folder's place makes every call fail. Each test first builds a RuntimeDir, which changes the
 * process environment, so it must exist before the first call under test. The tests then compare
 * returned paths with expected() and read the modes back from disk.
 */
#include "common/TempFiles.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Points the private folder at a fresh place for one test.
struct RuntimeDir {
    QTemporaryDir root;
    // Initialisers run before the constructor body, so the old values are saved before they are
    // overwritten.
    QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR"), oldTmp = qgetenv("TMPDIR");
    RuntimeDir()
    {
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(root.path()));
    }
    ~RuntimeDir()
    {
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
        qputenv("TMPDIR", oldTmp);
    }
    // For effective user id 1000 this gives the root path plus /Orvello-1000.
    QString expected() const { return root.path() + QStringLiteral("/Orvello-%1").arg(geteuid()); }
};
} // namespace

TEST(TempFiles, PrivateFolderIsCreatedWithOwnerOnlyAccess)
{
    RuntimeDir env;
    auto folder = PrivateTempFolder();
    ASSERT_TRUE(folder.ok()) << folder.error.toStdString();
    EXPECT_EQ(folder.value, env.expected());
    struct stat st {};
    // lstat describes the entry itself, so a link to a 0700 folder would not pass as one.
    ASSERT_EQ(lstat(QFile::encodeName(folder.value).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(TempFilePath(QStringLiteral("x.png")), env.expected() + QStringLiteral("/x.png"));
}

TEST(TempFiles, LoosePermissionsAreTightenedAndSymlinksRefused)
{
    {
        RuntimeDir env;
        ASSERT_EQ(mkdir(QFile::encodeName(env.expected()).constData(), 0777), 0);
        // mkdir's mode is cut by the umask (022 turns 0777 into 0755); chmod sets the full 0777.
        chmod(QFile::encodeName(env.expected()).constData(), 0777);
        ASSERT_TRUE(PrivateTempFolder().ok());
        struct stat st {};
        lstat(QFile::encodeName(env.expected()).constData(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    {
        // Someone planted a link where our folder goes: never follow it.
        RuntimeDir env;
        QTemporaryDir elsewhere;
        ASSERT_EQ(symlink(QFile::encodeName(elsewhere.path()).constData(), QFile::encodeName(env.expected()).constData()), 0);
        EXPECT_FALSE(PrivateTempFolder().ok());
        EXPECT_TRUE(TempFilePath(QStringLiteral("x")).isEmpty());
        EXPECT_FALSE(CreateTempFile(QStringLiteral("orvello-ocr"), QStringLiteral(".png")).ok());
    }
}

TEST(TempFiles, CreateTempFileMakesNewPrivateFiles)
{
    RuntimeDir env;
    QSet<QString> seen;
    // Files stay in place between rounds, so each call must find an unused name.
    for (int i = 0; i < 20; ++i) {
        auto f = CreateTempFile(QStringLiteral("orvello-upload"), QStringLiteral(".png"));
        ASSERT_TRUE(f.ok()) << f.error.toStdString();
        EXPECT_TRUE(f.value.startsWith(env.expected() + QStringLiteral("/orvello-upload-")));
        EXPECT_TRUE(f.value.endsWith(QStringLiteral(".png")));
        EXPECT_FALSE(seen.contains(f.value));
        seen.insert(f.value);
        struct stat st {};
        ASSERT_EQ(lstat(QFile::encodeName(f.value).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}
