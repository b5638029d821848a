#pragma once
// The crash.log file: appending a report from inside a signal handler, and keeping the file
// within its size cap at start-up (see kCrashLogCap in CrashReport.h).
//
// Appending and trimming agree through an advisory lock (flock) on the log itself. A trim holds
// it while it reads the old file and renames the shortened copy into place; an append takes it
// before writing and, when the file was replaced meanwhile, writes to the new one. So a report
// written during a trim is never lost.
#include <cstddef>

namespace crash_detail {

// Writes all len bytes to fd, going on after interruptions. Async-signal-safe. True when every
// byte was written.
bool WriteAll(int fd, const char* bytes, size_t len);

// Appends len bytes to the log at path, creating it (mode 0600) when missing. Async-signal-safe.
// Writes only into a regular file (never into a device, a pipe or a directory found there) and
// never waits long: a lock held for more than about two seconds is given up on and the report
// written anyway. True when every byte was written.
bool AppendToCrashLog(const char* path, const char* bytes, size_t len);

// Cuts the log at path to its newest whole reports (each ends in an empty line) that fit in
// keepBytes; bytes before the first report boundary in that window are dropped, so a log
// without any boundary ends up empty. The shortened copy is written to a temporary file and
// renamed into place. Leaves the log alone when it is no larger than keepBytes, missing, not a
// regular file (a symbolic link included), or being written by another process at that moment.
// Reads at most keepBytes + 4 bytes however large the file is. For start-up, not for a handler.
void TrimCrashLog(const char* path, size_t keepBytes);

} // namespace crash_detail
