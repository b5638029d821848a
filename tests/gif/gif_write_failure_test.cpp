// Writing files: a GIF that could not be written completely is reported as a failure and leaves
// neither a partial file nor a changed old one.
#include "gif/GifEncoder.h"
#include "gif/GifTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <cerrno>
#include <cstring>

using namespace giftest;

namespace {

// Drives the GIF writer at targets it must refuse, at an old file it must replace, and at a file
// system that fills up during the write. The checks look at the returned result and at what the
// directory holds afterwards, so a leftover temporary file shows up as an extra name. The
// disk-full case relies on a fixture that mounts a tiny tmpfs before the test body and detaches it
// afterwards, and it is skipped where mounting fails.
std::vector<GifFrame> SmallAnimation()
{
    std::vector<GifFrame> frames;
    for (const Raster& r : FixtureFrames())
        frames.push_back(GifFrame{r});
    return frames;
}

QStringList Entries(const QString& dir)
{
    // Hidden and System widen the listing to dot files and special files, so leftovers of those
    // kinds are seen too; sorting by name lets callers compare whole lists.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, the same as a file of zero bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(GifWrite, RefusedTargetsCreateNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString toDevice = dir.filePath(QStringLiteral("full.gif"));
    // Writes to /dev/full fail for lack of space. Going through a link inside the temporary folder
    // lets the test check that the link itself was not replaced by a regular file.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), toDevice));

    // Each row goes through both WriteGif, for the plain yes or no, and SaveGif, for the exact
    // message.
    const struct { const char* name; QString path; std::vector<GifFrame> frames; QString error; } cases[] = {
        {"empty frame list", dir.filePath(QStringLiteral("none.gif")), {}, QStringLiteral("There are no frames to write.")},
        {"missing folder", dir.filePath(QStringLiteral("missing/a.gif")), SmallAnimation(),
         QStringLiteral("Couldn't write %1: No such file or directory").arg(dir.filePath(QStringLiteral("missing/a.gif")))},
        {"an existing folder", folder, SmallAnimation(), QStringLiteral("Couldn't write %1: Is a directory").arg(folder)},
        {"a device", toDevice, SmallAnimation(),
         QStringLiteral("Couldn't write %1: it is not a regular file (a device, pipe or socket)").arg(toDevice)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(WriteGif(c.path, c.frames, {})) << c.name;
        EXPECT_EQ(SaveGif(c.path, c.frames, {}).error, c.error) << c.name;
    }
    // Just the two entries made above remain, which also shows that the folder "missing" was not
    // created on the way.
    EXPECT_EQ(Entries(dir.path()), (QStringList{QStringLiteral("folder"), QStringLiteral("full.gif")}));
    EXPECT_TRUE(Entries(folder).isEmpty());
    EXPECT_TRUE(QFileInfo(toDevice).isSymLink());
    EXPECT_FALSE(WriteGifFile(dir.filePath(QStringLiteral("missing/b.gif")), FixtureFrames()[0]).ok());
}

TEST(GifWrite, ReplacesAnExistingFileOnlyWhenComplete)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("movie.gif"));
    {
        // The inner scope closes the old file, and so flushes it, before the writer replaces it.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    ASSERT_TRUE(WriteGif(path, SmallAnimation(), {}));
    const ParsedGif g = ParseGif(ReadAll(path));
    EXPECT_EQ(g.error, "");
    EXPECT_EQ(g.images.size(), FixtureFrames().size());
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("movie.gif")});
}

// A 64 KiB file system fills up part-way through the file.
class GifWriteDiskFull : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        mountPoint_ = dir_.filePath(QStringLiteral("small"));
        ASSERT_TRUE(QDir().mkdir(mountPoint_));
        const QByteArray where = QFile::encodeName(mountPoint_);
        // Mounting needs privileges many test runs lack. In that case the test is skipped and
        // mounted_ stays false, so TearDown does not unmount anything.
        if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=64k,mode=0700") != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
        mounted_ = true;
    }
    void TearDown() override
    {
        // MNT_DETACH takes the mount out of the tree even while it is in use. This has to happen
        // before dir_ is destroyed, or the temporary folder could not be removed.
        if (mounted_)
            ::umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
    }

    QTemporaryDir dir_;
    QString mountPoint_;
    bool mounted_ = false;
};

TEST_F(GifWriteDiskFull, FailsAndLeavesNoPartialFile)
{
    // Noise barely compresses: well over 64 KiB.
    const std::vector<GifFrame> big = {GifFrame{NoiseFrame(400, 300, 5)}, GifFrame{NoiseFrame(400, 300, 6)}};
    const QString fresh = mountPoint_ + QStringLiteral("/fresh.gif");
    EXPECT_FALSE(WriteGif(fresh, big, {}));
    EXPECT_TRUE(Entries(mountPoint_).isEmpty()) << Entries(mountPoint_).join(QLatin1Char(' ')).toStdString();

    // An earlier recording under the same name survives a failed overwrite unchanged.
    const QString existing = mountPoint_ + QStringLiteral("/kept.gif");
    // This also needs the failed attempt above to have given its space back.
    ASSERT_TRUE(WriteGif(existing, SmallAnimation(), {}));
    const QByteArray before = ReadAll(existing);
    EXPECT_EQ(SaveGif(existing, big, {}).error, QStringLiteral("Couldn't write %1: No space left on device").arg(existing));
    EXPECT_EQ(ReadAll(existing), before);
    EXPECT_EQ(Entries(mountPoint_), QStringList{QStringLiteral("kept.gif")});

    // The same file system still takes a file that fits.
    EXPECT_TRUE(WriteGifFile(mountPoint_ + QStringLiteral("/still.gif"), FixtureFrames()[0]).ok());
}
