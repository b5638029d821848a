/*
 * Finds or makes a folder closed to group and others, and creates uniquely named files in it. The
 * session's runtime directory is preferred, then a per-user folder under TMPDIR or /tmp, and a
 * candidate must pass CheckPrivateFolder before it is used. Nothing is cached, so each call reads
 * the environment and checks again.
 */
#include "common/TempFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder we may keep private files in: a real directory (not a link), owned by us, with no
// access for group or others (tightened when we own it).
Status CheckPrivateFolder(const QByteArray& path, bool tighten = true)
{
    struct stat st {};
    // lstat, not stat: a link must be seen as a link and fail the directory test instead of being
    // followed.
    if (lstat(path.constData(), &st) != 0)
        return Status::Fail(QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(strerror(errno))));
    if (!S_ISDIR(st.st_mode))
        return Status::Fail(QStringLiteral("%1 is not a folder.").arg(QString::fromLocal8Bit(path)));
    if (st.st_uid != geteuid())
        return Status::Fail(QStringLiteral("%1 belongs to another user.").arg(QString::fromLocal8Bit(path)));
    // 077 masks the group and other bits: 0755 leaves 055 and needs the chmod, 0700 leaves 0 and
    // passes.
    if ((st.st_mode & 077) != 0 && (!tighten || chmod(path.constData(), 0700) != 0))
        return Status::Fail(QStringLiteral("%1 is not private.").arg(QString::fromLocal8Bit(path)));
    return Status::Ok();
}

Status MakePrivateFolder(const QByteArray& path)
{
    // An existing entry is accepted for now, as an earlier run may have made it;
    // CheckPrivateFolder decides whether it is usable.
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return Status::Fail(QStringLiteral("Couldn't create %1: %2").arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(strerror(errno))));
    return CheckPrivateFolder(path);
}

// $XDG_RUNTIME_DIR when it is set and already private to this user (it is the session's, so it is
// never changed here), else empty.
QByteArray SafeRuntimeDir()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && runtime.startsWith('/') && CheckPrivateFolder(runtime, /*tighten=*/false).ok() ? runtime : QByteArray();
}

} // namespace

// Gives the runtime directory itself, whereas PrivateTempFolder makes a subfolder inside it.
Result<QString> UserRuntimeFolder()
{
    const QByteArray runtime = SafeRuntimeDir();
    if (!runtime.isEmpty())
        return Result<QString>::Ok(QString::fromLocal8Bit(runtime));
    return PrivateTempFolder();
}

Result<QString> PrivateTempFolder()
{
    const QByteArray runtime = SafeRuntimeDir();
    if (!runtime.isEmpty()) {
        QByteArray dir = runtime + "/Orvello";
        // A failure here is not reported; the temporary directory is tried next.
        if (MakePrivateFolder(dir).ok())
            return Result<QString>::Ok(QString::fromLocal8Bit(dir));
    }
    QByteArray tmp = qgetenv("TMPDIR");
    if (tmp.isEmpty() || !tmp.startsWith('/'))
        tmp = "/tmp";
    // /var/tmp// becomes /var/tmp, while a lone slash stays.
    while (tmp.size() > 1 && tmp.endsWith('/'))
        tmp.chop(1);
    // The user id keeps accounts that share /tmp apart: 1000 gets /tmp/Orvello-1000.
    QByteArray dir = tmp + "/Orvello-" + QByteArray::number(uint(geteuid()));
    Status s = MakePrivateFolder(dir);
    if (!s.ok())
        return Result<QString>::Fail(s.error);
    return Result<QString>::Ok(QString::fromLocal8Bit(dir));
}

// Only builds the path: the file is not created, nor its name checked for being free. Empty when
// there is no private folder.
QString TempFilePath(const QString& name)
{
    auto folder = PrivateTempFolder();
    if (!folder.ok())
        return {};
    return folder.value + QLatin1Char('/') + name;
}

Result<QString> CreateTempFile(const QString& prefix, const QString& suffix)
{
    auto folder = PrivateTempFolder();
    if (!folder.ok())
        return Result<QString>::Fail(folder.error);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral("%1-%2-%3%4")
                                 .arg(prefix)
                                 .arg(getpid())
                                 .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
                                 .arg(suffix);
        const QString path = folder.value + QLatin1Char('/') + name;
        // O_EXCL makes an existing name fail, so a returned path is a file this call created,
        // empty and with no access for group or others.
        const int fd = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            return Result<QString>::Ok(path);
        }
        // Only a name clash is worth another random name; other errors end the loop at once.
        if (errno != EEXIST)
            return Result<QString>::Fail(QStringLiteral("Couldn't create a temporary file: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    }
    return Result<QString>::Fail(QStringLiteral("Couldn't create a temporary file."));
}
