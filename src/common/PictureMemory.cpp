/*
 * Decides whether a picture of a given size may be made now. CheckPictureMemory gathers the
 * figures from /proc and takes the budget from the override, the environment or the physical
 * memory, in that order; PictureMemoryFits then does the arithmetic without asking the system
 * anything. A budget or free-memory figure of 0 drops its check rather than refusing the picture.
 */
#include "common/PictureMemory.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

std::atomic<qint64> g_budgetOverride{0};

QString Gigabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1e9, 'f', 1) + QStringLiteral(" GB");
}

} // namespace

MachineMemory ReadMachineMemory()
{
    MachineMemory m;
    if (FILE* f = std::fopen("/proc/meminfo", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            long long kb = 0;
            // The number is stored only when the literal prefix matches, so a line sets one field
            // at most. The kernel's kB here are units of 1024 bytes.
            if (std::sscanf(line, "MemTotal: %lld kB", &kb) == 1)
                m.total = qint64(kb) * 1024;
            else if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1)
                m.available = qint64(kb) * 1024;
        }
        std::fclose(f);
    }
    // Without a total from /proc/meminfo, physical pages times page size stand in for it; sysconf
    // reports failure as -1, which must not reach the product.
    if (m.total <= 0) {
        const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
        m.total = pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
    }
    return m;
}

qint64 ProcessResidentBytes()
{
    qint64 resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "re")) {
        long long size = 0, pages = 0;
        // The second field of statm counts resident pages: 25600 pages of 4096 bytes give
        // 104857600.
        if (std::fscanf(f, "%lld %lld", &size, &pages) == 2)
            resident = qint64(pages) * sysconf(_SC_PAGESIZE);
        std::fclose(f);
    }
    return resident;
}

qint64 PictureMemoryBudgetFor(qint64 physicalMemoryBytes)
{
    return physicalMemoryBytes > 0 ? physicalMemoryBytes / kPictureMemoryShare : 0;
}

namespace {

// A budget set by SetPictureMemoryBudget or the environment, else 0.
qint64 FixedBudget()
{
    if (const qint64 set = g_budgetOverride.load())
        return set;
    bool ok = false;
    const qint64 mb = qEnvironmentVariable("ORVELLO_PICTURE_MEMORY_MB").toLongLong(&ok);
    // The shift turns MiB into bytes, so 512 gives 536870912. Unset, non-numeric, zero and
    // negative values all give 0, which means no fixed budget.
    return ok && mb > 0 ? mb << 20 : 0;
}

} // namespace

void SetPictureMemoryBudget(qint64 bytes)
{
    g_budgetOverride.store(bytes > 0 ? bytes : 0);
}

Status PictureMemoryFits(QSize size, double copies, qint64 used, qint64 budget, qint64 available, qint64 total)
{
    // Four bytes per pixel, multiplied as double so that the product can't overflow an int; less
    // than one copy counts as one. 3840 × 2160 with 2 copies needs 66355200 bytes.
    const qint64 need = qint64(double(size.width()) * size.height() * 4 * std::max(copies, 1.0));
    if (budget > 0 && used + need > budget) {
        return Status::Fail(QStringLiteral("There is not enough memory for a picture of %1 × %2 pixels: it needs %3, "
                                           "and the pictures already open hold %4 of the %5 this program allows "
                                           "itself. Close some pictures and try again.")
                                .arg(size.width())
                                .arg(size.height())
                                .arg(Gigabytes(need), Gigabytes(used), Gigabytes(budget)));
    }
    // With 16 GB in total the reserve is 1 GB, so 3 GB available admits a picture of up to 2 GB.
    const qint64 reserve = total > 0 ? total / kMemoryReserveShare : 0;
    if (available > 0 && need > available - reserve) {
        return Status::Fail(QStringLiteral("There is not enough memory for a picture of %1 × %2 pixels: it needs %3, "
                                           "and only %4 of memory is free. Close some pictures or programs and try "
                                           "again.")
                                .arg(size.width())
                                .arg(size.height())
                                .arg(Gigabytes(need), Gigabytes(std::max<qint64>(available - reserve, 0))));
    }
    return Status::Ok();
}

Status CheckPictureMemory(QSize size, double copies)
{
    const MachineMemory m = ReadMachineMemory();
    // A budget set for a test or a small session is the whole rule; otherwise what the machine
    // has free counts as well.
    const qint64 fixed = FixedBudget();
    return PictureMemoryFits(size, copies, ProcessResidentBytes(), fixed > 0 ? fixed : PictureMemoryBudgetFor(m.total),
                             fixed > 0 ? 0 : m.available, m.total);
}
