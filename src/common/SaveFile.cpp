/*
 * Puts AtomicFile behind Qt paths, byte arrays and QIODevice, turning its error codes (0 for
 * success) into Status messages. Whole buffers go through AtomicWriteFile; streamed output calls
 * open, then writes, then commit or cancel.
 */
#include "common/SaveFile.h"

#include "common/FileNames.h"

#include <QFile>

QString FileWriteError(const QString& path, int error)
{
    return QStringLiteral("Couldn't write %1: %2").arg(path, QString::fromLocal8Bit(FileErrorText(error).c_str()));
}

Status WriteFileAtomically(const QString& path, const QByteArray& bytes)
{
    const int e = AtomicWriteFile(FileNameBytes(path).toStdString(), bytes.constData(), size_t(bytes.size()));
    return e ? Status::Fail(FileWriteError(path, e)) : Status::Ok();
}

Status WriteNewFile(const QString& path, const QByteArray& bytes, bool& taken)
{
    const int e = AtomicWriteFile(FileNameBytes(path).toStdString(), bytes.constData(), size_t(bytes.size()),
                                  AtomicFile::Mode::CreateNew);
    // A name already in use is not an error here: the Status is Ok with `taken` set, so a caller
    // must test both before relying on the file.
    taken = e == EEXIST;
    return e && !taken ? Status::Fail(FileWriteError(path, e)) : Status::Ok();
}

Status AtomicSaveFile::open()
{
    if (const int e = file_.open(FileNameBytes(path_).toStdString())) {
        setErrorString(QString::fromLocal8Bit(FileErrorText(e).c_str()));
        return Status::Fail(FileWriteError(path_, e));
    }
    // The device opens only once the file has, so a failed open doesn't leave it accepting writes.
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return Status::Ok();
}

qint64 AtomicSaveFile::writeData(const char* data, qint64 n)
{
    if (const int e = file_.write(data, size_t(n))) {
        setErrorString(QString::fromLocal8Bit(FileErrorText(e).c_str()));
        return -1;
    }
    return n;
}

Status AtomicSaveFile::commit()
{
    const int e = file_.commit();
    // Closed whether or not the commit succeeded, so no write can follow.
    close();
    if (e) {
        setErrorString(QString::fromLocal8Bit(FileErrorText(e).c_str()));
        return Status::Fail(FileWriteError(path_, e));
    }
    return Status::Ok();
}

void AtomicSaveFile::cancel()
{
    file_.cancel();
    close();
}
