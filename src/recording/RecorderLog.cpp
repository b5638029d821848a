/*
 * Appends recorder events to one log file, with a process-wide mutex keeping lines from different
 * threads whole.
 */
#include "recording/RecorderLog.h"

#include "common/Version.h"
#include "platform/Paths.h"

#include <QFile>
#include <mutex>

namespace {
std::mutex& LogMutex()
{
    static std::mutex m;
    return m;
}
} // namespace

QString RecorderLogPath()
{
    return DataFolder() + QStringLiteral("/recorder.log");
}

void StartRecorderLog()
{
    {
        // This scope must end before RecorderLog is called: it takes the same mutex, which is not
        // recursive, and would deadlock.
        std::lock_guard lock(LogMutex());
        QFile::remove(RecorderLogPath());
    }
    RecorderLog(QStringLiteral("Orvello %1 recorder log").arg(QStringLiteral(ORVELLO_VERSION)));
}

void RecorderLog(const QString& line)
{
    QByteArray bytes = line.toUtf8().left(511);
    bytes += '\n';
    std::lock_guard lock(LogMutex());
    QFile f(RecorderLogPath());
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(bytes);
}
