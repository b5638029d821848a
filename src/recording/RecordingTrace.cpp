/*
 * Collects per-stage timings and drop counts in atomics, then formats them as a text table.
 * Several threads may add at once without a lock; relaxed order is enough because each counter
 * stands alone. A summary taken while threads still add can therefore mix slightly different
 * moments, so it is best read once they have finished.
 */
#include "recording/RecordingTrace.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <unistd.h>

RecordingTrace::RecordingTrace() : on_(qEnvironmentVariableIntValue("ORV_RECORD_TRACE") > 0) {}

void RecordingTrace::add(Stage s, int64_t ns)
{
    if (!on_)
        return;
    const int64_t us = ns / 1000;
    // Finds the first bound not below us, so 500 falls in bin 0 and 501 in bin 1. Anything above
    // 250000 yields index 12, the open last bin.
    const size_t bin = size_t(std::lower_bound(kBinUs.begin(), kBinUs.end(), us) - kBinUs.begin());
    bins_[s][bin].fetch_add(1, std::memory_order_relaxed);
    sumNs_[s].fetch_add(ns, std::memory_order_relaxed);
    int64_t seen = maxNs_[s].load(std::memory_order_relaxed);
    // A failed exchange reloads seen with the current maximum, so the loop ends once this value is
    // stored or another thread has stored one at least as large.
    while (ns > seen && !maxNs_[s].compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
    }
}

// Counts whether or not tracing is on, so drops() can be used in both cases.
void RecordingTrace::drop(Drop d, int64_t n)
{
    drops_[d].fetch_add(n, std::memory_order_relaxed);
}

namespace {
// utime + stime of one thread from /proc/self/task/TID/stat, in seconds, and its name.
QString ThreadCpu(const QString& tid)
{
    QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = f.readAll();
    // The name may itself contain spaces or parentheses, so it is taken from the first opening to
    // the last closing one, and the fields are split only after it.
    const int open = line.indexOf('('), close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return {};
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return {};
    const double ticks = double(sysconf(_SC_CLK_TCK));
    // Fields after the name: state is 0, utime 11, stime 12.
    return QStringLiteral("%1 %2 %3s").arg(tid, QString::fromUtf8(line.mid(open + 1, close - open - 1)))
        .arg((fields[11].toLongLong() + fields[12].toLongLong()) / ticks, 0, 'f', 2);
}
} // namespace

QString RecordingTrace::summary() const
{
    // Both arrays are indexed by the enum values, so their order must follow Stage and Drop.
    static const char* const stages[] = {"late", "grab", "convert", "wait", "encode"};
    static const char* const drops[] = {"slot missed", "queue full"};
    QStringList lines;
    QString head = QStringLiteral("%1").arg("ms", -8);
    for (size_t b = 0; b <= kBinUs.size(); ++b)
        head += b < kBinUs.size() ? QStringLiteral("%1").arg("<" + QString::number(kBinUs[b] / 1000.0, 'f', 1), 7)
                                  : QStringLiteral("%1").arg("more", 7);
    lines << head + QStringLiteral("   mean    max");
    for (int s = 0; s < kStages; ++s) {
        QString row = QStringLiteral("%1").arg(stages[s], -8);
        int64_t n = 0;
        for (const auto& b : bins_[s]) {
            row += QStringLiteral("%1").arg(b.load(), 7);
            n += b.load();
        }
        // Nanoseconds become milliseconds here; a stage without samples shows a mean of 0 instead
        // of dividing by zero.
        row += QStringLiteral(" %1 %2").arg(n ? sumNs_[s].load() / 1e6 / double(n) : 0.0, 6, 'f', 2)
                   .arg(maxNs_[s].load() / 1e6, 6, 'f', 1);
        lines << row;
    }
    QString d = QStringLiteral("dropped:");
    for (int k = 0; k < kDrops; ++k)
        d += QStringLiteral(" %1 %2").arg(drops[k]).arg(drops_[k].load());
    lines << d;
    QString cpu = QStringLiteral("threads (tid name cpu):");
    // A thread that exits after the listing has no stat file left to open and adds only blanks.
    for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        cpu += QStringLiteral("  ") + ThreadCpu(tid);
    lines << cpu;
    return lines.join(QLatin1Char('\n'));
}
