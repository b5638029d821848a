#pragma once
// Saving files whole: the toolkit form of common/base/AtomicFile.h, whose rules (temporary file
// beside the target, refusal of folders, devices and pipes, links followed) apply to everything
// here. Every failure reads "Couldn't write <path>: <reason>", the reason being the system's
// ("No space left on device"), never a generic one.
#include "common/Status.h"
#include "common/base/AtomicFile.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

// Replaces (or creates) the file at `path` with `bytes`.
Status WriteFileAtomically(const QString& path, const QByteArray& bytes);

// Writes `bytes` as a new file at `path` and never replaces anything: when a file, folder or link
// of that name exists (or appears while writing), `taken` is set and nothing is left behind.
// Used where several programs may choose the same new name at once.
Status WriteNewFile(const QString& path, const QByteArray& bytes, bool& taken);

// "Couldn't write <path>: <reason>" for an error code of AtomicFile.
QString FileWriteError(const QString& path, int error);

// A write-only device over AtomicFile for writers that stream their output: nothing shows at
// the path until commit() succeeds; destroying it uncommitted leaves the target untouched.
class AtomicSaveFile : public QIODevice {
public:
    explicit AtomicSaveFile(QString path) : path_(std::move(path)) {}

    // Opens for writing (unbuffered: each write reaches the file, so no error hides in a flush).
    Status open();
    Status commit();
    void cancel();

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 n) override;

private:
    using QIODevice::open;
    QString path_;
    AtomicFile file_;
};
