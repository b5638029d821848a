// The one atomic writer: what it does with every kind of target, what it leaves on disk, and that
// the system's reason for a failure reaches the message.
#include "common/SaveFile.h"
#include "common/base/AtomicFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Gives a marker string for a file that can't be opened, so a missing file and an empty one
// compare differently.
std::string Read(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<unreadable>");
}

// Writes with plain system calls rather than the writer under test. A failed ASSERT here returns
// from Put alone; the calling test carries on with the failure recorded.
void Put(const std::string& path, const std::string& bytes, mode_t mode = 0644)
{
    // open applies the mode just to a file it creates, and less the umask, so the fchmod below
    // sets it outright: 0664 under a umask of 022 would otherwise come out as 0644.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::fchmod(fd, mode);
    ::close(fd);
}

// Gives the file type bits without following a link, so a symlink reports S_IFLNK whatever it
// names. 0 means nothing has that name, which is how the tests check that a folder was not
// created.
mode_t Kind(const std::string& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// Follows links, unlike Kind: these are the permissions of the file a link leads to, with the
// set-id and sticky bits included.
mode_t Perms(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Every temporary file the writer could have left: its names start with a dot.
QStringList Leftovers(const QString& root)
{
    QStringList found;
    // Hidden is needed to see dot names at all, and System to list FIFOs, sockets and dangling
    // links. Linked folders are not entered, so a link back to the root can't make this loop.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Any dot name counts, so a test must not create one of its own in the folder it scans.
        if (it.fileName().startsWith(QLatin1Char('.')))
            found << it.filePath();
    }
    return found;
}

// A tmpfs of the given size and options on `where`; false when this process may not mount.
bool MountTmpfs(const std::string& where, const char* options, unsigned long flags = 0)
{
    ::mkdir(where.c_str(), 0755);
    // The result of mkdir can be ignored because mount fails when the folder isn't there. A caller
    // that gets true has to unmount before its QTemporaryDir is destroyed, or the folder can't be
    // removed.
    return ::mount("tmpfs", where.c_str(), "tmpfs", flags, options) == 0;
}

} // namespace

// Each row of the table prepares a target, writes to it, then checks both the returned code and
// what is on disk.
TEST(AtomicFile, WhatEachTargetBecomes)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string d = tmp.path().toStdString();
    // The umask belongs to the whole process. It is fixed here so that the mode of a new file is
    // known, whatever the shell that started the test had set.
    const mode_t oldMask = umask(022);

    // A device node of our own when we may make one, so a broken writer can only harm that;
    // without root /dev/null itself, which an unprivileged writer cannot replace.
    std::string device = d + "/null-device";
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        device = "/dev/null";

    // The functions capture the test's locals by reference and run in the loop below, not while
    // the table is built.
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::string path;
        // 0 for success, an errno value, or kNotRegularFile for a target that exists but is no
        // plain file.
        int error;                   // expected result of the write
        std::function<void()> check; // what must be on disk afterwards
    };
    const std::string bytes = "new contents";
    // All cases share one folder and earlier files stay there, so each case needs names of its
    // own. The longest chain runs hop2.png, dirlink/hop1, hop1, fifo2: it passes through a link in
    // the folder part as well as in the last part.
    const Case cases[] = {
        {"regular file: replaced, its mode kept",
         [&] { Put(d + "/old.png", "old", 0640); }, d + "/old.png", 0,
         [&] {
             EXPECT_EQ(Read(d + "/old.png"), bytes);
             // 0640 differs from the 0644 a newly created file would get under this umask, so it
             // can only come from the old file.
             EXPECT_EQ(Perms(d + "/old.png"), 0640u);
         }},
        {"missing file in an existing folder: created with 0666 less the umask",
         [] {}, d + "/fresh.png", 0,
         [&] {
             EXPECT_EQ(Read(d + "/fresh.png"), bytes);
             // 0666 with the bits of 022 taken away is 0644.
             EXPECT_EQ(Perms(d + "/fresh.png"), 0644u);
         }},
        {"missing folder", [] {}, d + "/no/such/x.png", ENOENT,
         [&] { EXPECT_EQ(Kind(d + "/no"), 0u); }},
        {"directory", [&] { ::mkdir((d + "/dir.png").c_str(), 0755); }, d + "/dir.png", EISDIR,
         [&] {
             EXPECT_EQ(Kind(d + "/dir.png"), mode_t(S_IFDIR));
             // isEmpty passes over hidden names by default; a temporary file with a dot name would
             // be caught by Leftovers in the loop.
             EXPECT_TRUE(QDir(QString::fromStdString(d + "/dir.png")).isEmpty());
         }},
        {"character device", [] {}, device, kNotRegularFile,
         [&] { EXPECT_EQ(Kind(device), mode_t(S_IFCHR)); }},
        {"FIFO", [&] { ::mkfifo((d + "/fifo.png").c_str(), 0644); }, d + "/fifo.png", kNotRegularFile,
         [&] { EXPECT_EQ(Kind(d + "/fifo.png"), mode_t(S_IFIFO)); }},
        {"socket",
         [&] {
             // bind creates the socket's node in the file system, and the node outlives the
             // descriptor, so nothing has to listen while the writer runs.
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un a{};
             a.sun_family = AF_UNIX;
             const std::string p = d + "/sock.png";
             // sun_path is a short fixed array, so a long temporary path fails here instead of
             // overrunning it. Strictly less leaves room for the final zero, which the empty
             // initializer supplies.
             ASSERT_LT(p.size(), sizeof a.sun_path);
             std::copy(p.begin(), p.end(), a.sun_path);
             ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
             ::close(s);
         },
         d + "/sock.png", kNotRegularFile, [&] { EXPECT_EQ(Kind(d + "/sock.png"), mode_t(S_IFSOCK)); }},
        {"symlink to a regular file: the file it names is replaced, the link stays",
         [&] {
             ::mkdir((d + "/real").c_str(), 0755);
             Put(d + "/real/target.png", "old", 0600);
             ::symlink("real/target.png", (d + "/link.png").c_str());
         },
         d + "/link.png", 0,
         [&] {
             // A writer that renamed its temporary file over the link itself would leave a regular
             // file here and the old bytes in target.png.
             EXPECT_EQ(Kind(d + "/link.png"), mode_t(S_IFLNK));
             EXPECT_EQ(Read(d + "/real/target.png"), bytes);
             EXPECT_EQ(Perms(d + "/real/target.png"), 0600u);
         }},
        {"symlink to a device", [&] { ::symlink(device.c_str(), (d + "/dev-link.png").c_str()); },
         d + "/dev-link.png", kNotRegularFile,
         [&] {
             EXPECT_EQ(Kind(d + "/dev-link.png"), mode_t(S_IFLNK));
             EXPECT_EQ(Kind(device), mode_t(S_IFCHR));
         }},
        {"chain of links to a FIFO",
         [&] {
             ::mkfifo((d + "/fifo2").c_str(), 0644);
             ::symlink("fifo2", (d + "/hop1").c_str());
             ::symlink(d.c_str(), (d + "/dirlink").c_str());
             ::symlink("dirlink/hop1", (d + "/hop2.png").c_str());
         },
         d + "/hop2.png", kNotRegularFile, [&] { EXPECT_EQ(Kind(d + "/fifo2"), mode_t(S_IFIFO)); }},
        {"dangling symlink: the file it names is created, the link stays",
         [&] { ::symlink("later.png", (d + "/dangling.png").c_str()); }, d + "/dangling.png", 0,
         [&] {
             EXPECT_EQ(Kind(d + "/dangling.png"), mode_t(S_IFLNK));
             // The link holds the bare name later.png, which counts from the link's own folder and
             // not from the working directory.
             EXPECT_EQ(Read(d + "/later.png"), bytes);
         }},
        {"dangling symlink into a missing folder",
         [&] { ::symlink("gone/x.png", (d + "/dangling2.png").c_str()); }, d + "/dangling2.png", ENOENT,
         [&] { EXPECT_EQ(Kind(d + "/gone"), 0u); }},
        {"link loop",
         [&] {
             ::symlink("loop-b", (d + "/loop-a").c_str());
             ::symlink("loop-a", (d + "/loop-b").c_str());
         },
         d + "/loop-a", ELOOP, [&] { EXPECT_EQ(Kind(d + "/loop-a"), mode_t(S_IFLNK)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        const int e = AtomicWriteFile(c.path, bytes.data(), bytes.size());
        EXPECT_EQ(e, c.error) << FileErrorText(e);
        c.check();
        // Checked after every case, failures included. The whole tree is scanned, so one forgotten
        // file also fails the cases that follow it.
        EXPECT_EQ(Leftovers(tmp.path()), QStringList());
    }
    // Reached even when an ASSERT in a setUp fails, since that returns from the lambda alone.
    umask(oldMask);
}

// A mode the caller names wins over the replaced file's mode and over the umask, both for a new
// file and for one that replaces another; a cache write that skips the sync still lands whole.
TEST(AtomicFile, NamedPermissionsAreWhatTheFileGets)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string d = tmp.path().toStdString();
    // With no umask nothing else strips bits: a result of 0600 must come from the options, and the
    // default shows up as the full 0666.
    const mode_t oldMask = umask(0);
    // Group-writable on purpose: keeping the old mode would give 0664 where the case expects 0600.
    Put(d + "/shared.png", "old", 0664);
    struct Case {
        const char* name;
        std::string path;
        mode_t permissions;
        bool sync;
        mode_t expected;
    };
    const Case cases[] = {
        {"new file, private", d + "/new.png", 0600, true, 0600},
        {"replaces a group-writable file, private", d + "/shared.png", 0600, false, 0600},
        {"new file, default: 0666 less the umask", d + "/plain.png", AtomicFile::kDefaultPermissions, false, 0666},
    };
    const std::string bytes = "thumbnail";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, used in the order open, write, commit; each step returns 0
        // on success.
        AtomicFile file;
        AtomicFile::Options options;
        options.permissions = c.permissions;
        options.sync = c.sync;
        ASSERT_EQ(file.open(c.path, options), 0);
        ASSERT_EQ(file.write(bytes.data(), bytes.size()), 0);
        ASSERT_EQ(file.commit(), 0);
        EXPECT_EQ(Read(c.path), bytes);
        EXPECT_EQ(Perms(c.path), c.expected);
    }
    EXPECT_EQ(Leftovers(tmp.path()), QStringList());
    umask(oldMask);
}

// A link in a shared sticky folder that belongs to another user is not followed (the kernel's
// rule for opening such links), so nobody can point a write at someone else's file.
TEST(AtomicFile, ForeignLinkInStickyFolderIsNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a link to another user";
    QTemporaryDir tmp;
    const std::string shared = tmp.path().toStdString() + "/shared", victim = tmp.path().toStdString() + "/victim";
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    // mkdir's mode is cut by the umask, so chmod sets the sticky, world-writable mode exactly.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    Put(victim, "precious");
    const std::string link = shared + "/out.png";
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    // lchown changes the link and not the file it names. The kernel's rule accepts a link owned by
    // the caller or by the folder's owner; both are root here, so 4242 matches neither. The number
    // needs no account behind it.
    ASSERT_EQ(::lchown(link.c_str(), 4242, 4242), 0);
    EXPECT_EQ(AtomicWriteFile(link, "x", 1), EACCES);
    EXPECT_EQ(Read(victim), "precious");
    // The same link owned by the caller is followed.
    ASSERT_EQ(::lchown(link.c_str(), 0, 0), 0);
    EXPECT_EQ(AtomicWriteFile(link, "x", 1), 0);
    EXPECT_EQ(Read(victim), "x");
    EXPECT_EQ(Leftovers(tmp.path()), QStringList());
}

TEST(AtomicFile, ReadOnlyFolderIsRefused)
{
    QTemporaryDir tmp;
    const std::string ro = tmp.path().toStdString() + "/ro";
    bool mounted = false;
    if (geteuid() == 0) {
        // Root writes into any mode of folder; a read-only file system refuses even root.
        mounted = MountTmpfs(ro, "size=64k", MS_RDONLY);
        if (!mounted)
            GTEST_SKIP() << "root, and cannot mount a read-only tmpfs here";
    } else {
        ASSERT_EQ(::mkdir(ro.c_str(), 0555), 0);
    }
    const int e = AtomicWriteFile(ro + "/x.png", "x", 1);
    // EROFS comes from the read-only mount used for root, EACCES from the 0555 folder used for
    // anyone else.
    EXPECT_TRUE(e == EROFS || e == EACCES) << FileErrorText(e);
    EXPECT_TRUE(QDir(QString::fromStdString(ro)).isEmpty());
    if (mounted)
        ::umount2(ro.c_str(), MNT_DETACH);
}

// A full disk and an I/O error are reported with the system's words, and a failure at any point
// keeps the old file and leaves nothing behind.
namespace {
// Counts the calls made to the fake writes below; the test sets it back to 0 before each case.
int g_calls = 0;
int g_devFull = -1;
// Of the 12 bytes of "new contents" the first call takes 3, so the writer has to come back for the
// other 9 and then meets the error.
ssize_t FailSecondWrite(int fd, const void* p, size_t n)
{
    if (++g_calls == 1)
        return ::write(fd, p, std::min<size_t>(n, 3)); // a short write first
    errno = EIO;
    return -1;
}
// Returns 0 and leaves errno alone, so the writer must end the loop and supply a reason itself.
ssize_t WriteNothing(int, const void*, size_t) { return 0; }
// EINTR means nothing was written yet, so the same bytes have to be offered again.
ssize_t InterruptedOnce(int fd, const void* p, size_t n)
{
    if (++g_calls == 1) {
        errno = EINTR;
        return -1;
    }
    return ::write(fd, p, n);
}
// Ignores the writer's descriptor and sends the bytes to /dev/full, where the kernel itself
// refuses each write with ENOSPC.
ssize_t ToDevFull(int, const void* p, size_t n) { return ::write(g_devFull, p, n); }
} // namespace

TEST(AtomicFile, WriteFailuresKeepTheReasonAndTheOldFile)
{
    QTemporaryDir tmp;
    const QString target = tmp.filePath(QStringLiteral("kept.orvp"));
    Put(target.toStdString(), "old");
    g_devFull = ::open("/dev/full", O_WRONLY | O_CLOEXEC);

    // A null reason marks the case that must succeed.
    struct Case { const char* name; FileWriteCall call; const char* reason; } cases[] = {
        {"I/O error after a short write", &FailSecondWrite, "Input/output error"},
        {"a write that takes nothing", &WriteNothing, "No space left on device"},
        {"the kernel's full device", &ToDevFull, "No space left on device"},
        {"interrupted, then fine", &InterruptedOnce, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Where /dev/full could not be opened, just this case is left out.
        if (c.call == &ToDevFull && g_devFull < 0)
            continue;
        g_calls = 0;
        // Every case starts from the old contents, so finding "old" afterwards means this write
        // left the file alone.
        Put(target.toStdString(), "old");
        SetFileWriteCallForTesting(c.call);
        const Status s = WriteFileAtomically(target, QByteArray("new contents"));
        // The replacement call is taken out again right after the write, so it can't reach later
        // cases or tests.
        SetFileWriteCallForTesting(nullptr);
        if (c.reason) {
            EXPECT_EQ(s.error, QStringLiteral("Couldn't write %1: %2").arg(target, QLatin1String(c.reason)));
            EXPECT_EQ(Read(target.toStdString()), "old");
        } else {
            EXPECT_TRUE(s.ok()) << s.error.toStdString();
            EXPECT_EQ(Read(target.toStdString()), "new contents");
        }
        EXPECT_EQ(Leftovers(tmp.path()), QStringList());
    }
    if (g_devFull >= 0)
        ::close(g_devFull);
}

TEST(AtomicFile, FullFileSystemSaysSo)
{
    QTemporaryDir tmp;
    const std::string small = tmp.path().toStdString() + "/small";
    // The file system holds 64 KiB and the write below asks for 256 KiB, so space runs out
    // partway, with the old file still in place.
    if (!MountTmpfs(small, "size=64k,mode=0755"))
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    const QString target = QString::fromStdString(small + "/big.png");
    Put(target.toStdString(), "old");
    const Status s = WriteFileAtomically(target, QByteArray(256 * 1024, 'x'));
    EXPECT_EQ(s.error, QStringLiteral("Couldn't write %1: No space left on device").arg(target));
    EXPECT_EQ(Read(target.toStdString()), "old");
    // Has to come before the unmount, which takes the folder's contents out of sight.
    EXPECT_EQ(Leftovers(QString::fromStdString(small)), QStringList());
    ::umount2(small.c_str(), MNT_DETACH);
}

TEST(AtomicFile, StreamingDeviceShowsNothingUntilCommitted)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("movie.gif"));
    {
        AtomicSaveFile file(path);
        ASSERT_TRUE(file.open().ok());
        // Returns the number of bytes taken, as a QIODevice does, not an error code like
        // AtomicFile::write.
        EXPECT_EQ(file.write("abc", 3), 3);
        EXPECT_FALSE(QFile::exists(path));
        // Dropped without commit: nothing stays.
    }
    // Hidden names are listed too, so a temporary file that outlived the dropped object would show
    // up.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    // Uses the same path again, which shows that the abandoned save doesn't stand in the way of a
    // new one.
    AtomicSaveFile file(path);
    ASSERT_TRUE(file.open().ok());
    EXPECT_EQ(file.write("abcdef", 6), 6);
    EXPECT_TRUE(file.commit().ok());
    EXPECT_EQ(Read(path.toStdString()), "abcdef");

    AtomicSaveFile refused(QStringLiteral("/dev/null"));
    // The refusal comes from open, before a single byte is written, and its text is the writer's
    // own because no errno describes this case.
    const Status s = refused.open();
    EXPECT_EQ(s.error, QStringLiteral("Couldn't write /dev/null: it is not a regular file (a device, pipe or socket)"));
}
