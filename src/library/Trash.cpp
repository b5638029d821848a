/*
 * Moves one file into the desktop trash without changing the bytes of its name. moveFileToTrash
 * checks that the file exists, makes its path absolute and compares its file system with that of
 * the home trash. On the same file system the file is renamed into that trash beside an info
 * record. Otherwise, or when the home trash can't be prepared, the work goes to Qt. Every failure
 * comes back as a Status with a message.
 */
#include "library/Trash.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

// The trash of the user's home: $XDG_DATA_HOME/Trash with files/ and info/, created 0700.
Result<QByteArray> homeTrash()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return Result<QByteArray>::Fail(QStringLiteral("There is no data folder for the trash."));
    const QByteArray trash = QFile::encodeName(data) + "/Trash";
    QDir().mkpath(data);
    // The parent comes first because mkdir creates a single level. A folder that already exists
    // counts as success.
    for (const QByteArray& dir : {trash, trash + "/files", trash + "/info"})
        if (mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
            return Result<QByteArray>::Fail(QStringLiteral("Couldn't create the trash folder: ") + errnoText(errno));
    return Result<QByteArray>::Ok(trash);
}

// The freedesktop Trash steps with the name's bytes as they are: reserve a name by creating
// its info record exclusively, then move the file under that name.
Status moveIntoTrash(const QByteArray& trash, const QByteArray& nativePath)
{
    const int slash = nativePath.lastIndexOf('/');
    const QByteArray base = nativePath.mid(slash + 1);
    // The slashes stay readable and other special bytes are escaped, so /tmp/50%.png is recorded
    // as /tmp/50%25.png.
    const QByteArray info = "[Trash Info]\nPath=" + nativePath.toPercentEncoding("/") + "\nDeletionDate="
                            + QDateTime::currentDateTime().toString(Qt::ISODate).toLatin1() + "\n";
    for (int n = 1; n < 10000; ++n) {
        // The first try uses the plain name and later ones add a number: a.png, a.png.2, a.png.3,
        // up to a.png.9999.
        const QByteArray name = n == 1 ? base : base + '.' + QByteArray::number(n);
        const QByteArray infoPath = trash + "/info/" + name + ".trashinfo";
        // O_EXCL makes creation fail when the record exists, so two processes can't reserve the
        // same name. Only that failure moves on to the next number.
        const int fd = open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return Status::Fail(QStringLiteral("Couldn't write to the trash: ") + errnoText(errno));
        }
        // A short write counts as a failure, because the file must not be moved beside an
        // incomplete record.
        const bool written = write(fd, info.constData(), size_t(info.size())) == ssize_t(info.size());
        const bool closed = close(fd) == 0;
        const QByteArray target = trash + "/files/" + name;
        if (written && closed && rename(nativePath.constData(), target.constData()) == 0)
            return Status::Ok();
        // Saved before unlink, which may overwrite errno. A failed write or close is reported as
        // EIO.
        const int error = written && closed ? errno : EIO;
        // Gives the reserved name back, so no record stays behind for a file that was never moved.
        unlink(infoPath.constData());
        // rename can still report this when the device numbers match, for instance between two
        // mounts of one file system.
        if (error == EXDEV)
            return Status::Fail(QStringLiteral("The file is on another file system than the trash, so it was not moved."));
        return Status::Fail(QStringLiteral("Couldn't move the file to the trash: ") + errnoText(error));
    }
    return Status::Fail(QStringLiteral("The trash holds too many files of this name."));
}

} // namespace

Status moveFileToTrash(const QByteArray& nativePath)
{
    struct stat st;
    // lstat looks at a symbolic link itself, which is what rename moves, so a link whose target is
    // missing can still be trashed.
    if (lstat(nativePath.constData(), &st) != 0)
        return Status::Fail(QStringLiteral("The file is gone: ") + errnoText(errno));
    const QByteArray absolute = nativePath.startsWith('/') ? nativePath
                                                           : QFile::encodeName(QDir::currentPath()) + '/' + nativePath;
    Result<QByteArray> trash = homeTrash();
    struct stat trashSt;
    if (trash && stat((trash.value + "/files").constData(), &trashSt) == 0 && trashSt.st_dev == st.st_dev)
        return moveIntoTrash(trash.value, absolute);
    // Another file system: its own trash folder, which Qt finds (.Trash/$UID or .Trash-$UID at
    // the top of the volume); only for names Qt can represent.
    const QString path = QFile::decodeName(absolute);
    // Bytes that don't survive decoding and encoding again would make Qt act on a different name.
    if (QFile::encodeName(path) != absolute)
        return Status::Fail(QStringLiteral("The file is on another file system than the trash, so it was not moved."));
    QFile file(path);
    if (!file.moveToTrash())
        return Status::Fail(QStringLiteral("Couldn't move the file to the trash: ") + file.errorString());
    return Status::Ok();
}
