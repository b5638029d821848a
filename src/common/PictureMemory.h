#pragma once
// The program-wide memory budget for pictures. Each picture is limited by the decode budget
// (ImageFiles.h), but several open pictures add up: before a picture is decoded (opened, pasted,
// read by a command), its decoded size times the copies the caller keeps while working on it is
// checked against what the process holds already and against what the machine has free. A
// picture that does not fit is refused with a message that says so, before any pixel memory is
// allocated.
//
// What the process holds is its resident memory (/proc/self/statm): every picture, reduced copy,
// undo step and cache is counted whatever allocated it. The budget is 1/kPictureMemoryShare of
// the physical memory; on top of that, kMemoryReserveShare of it must stay available to the rest
// of the system (MemAvailable of /proc/meminfo) after the new picture.
#include "common/Status.h"

#include <QSize>
#include <QtGlobal>

constexpr int kPictureMemoryShare = 2;
constexpr int kMemoryReserveShare = 16;

struct MachineMemory {
    qint64 total = 0;      // physical memory in bytes, 0 when unknown
    qint64 available = 0;  // MemAvailable in bytes, 0 when unknown
};
MachineMemory ReadMachineMemory();
// The process's resident memory in bytes (0 when unknown).
qint64 ProcessResidentBytes();

// The budget in bytes for a machine with this much physical memory (0 when unknown: no limit).
qint64 PictureMemoryBudgetFor(qint64 physicalMemoryBytes);
// This program's budget is ORVELLO_PICTURE_MEMORY_MB when set (for tests and small sessions), else
// the share of this machine's memory. SetPictureMemoryBudget overrides both (0: back to them).
void SetPictureMemoryBudget(qint64 bytes);

// Whether a picture of `size` may be made now, when `copies` pictures of that size are held
// while the caller works on it. Pure form for tests: `used` is what the process holds, `budget`
// and `available` as above (0: unknown, not checked).
Status PictureMemoryFits(QSize size, double copies, qint64 used, qint64 budget, qint64 available, qint64 total);
// The same with this process's and this machine's figures.
Status CheckPictureMemory(QSize size, double copies = 1.0);
