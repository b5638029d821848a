#pragma once
// Crash reporter: on a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) or an exception
// that escapes every handler, appends a plain-text report to crash.log, lets the user know where
// it is (never with window code in the dying process) and lets the process die by the original
// signal, so exit status and core dumps stay truthful.
//
// The report is built inside the signal handler with async-signal-safe calls only, in fixed
// buffers: nothing is allocated, no stdio, no locale or time-zone lookups. Everything that would
// need those is computed once by InstallCrashReporter.
//
// This folder needs no toolkit; the message box lives in app/CrashDialog.cpp. Inside it:
// CrashReport.cpp installs the handler and holds the process-wide values, ReportComposer
// builds a report, ProcMaps reads the memory map, CrashLog appends to and trims crash.log,
// CrashProcess starts the message box and ends the process.

#include <cstddef>
#include <cstdint>

// crash.log is kept within this size. Each start cuts it to its newest whole reports, leaving
// room below the cap for one more report (the longest report is about 18 KB); the cutting
// happens at start-up, never in the crash handler, and never drops a report being written.
constexpr size_t kCrashLogCap = 256 * 1024;

// Call first thing in main. crashLogPath: the file reports are appended to (copied; a path too
// long for the reporter's buffer disables writing rather than writing elsewhere). exePath: the
// program re-run as "<exePath> --crash-dialog <crashLogPath>" to show the message box; null or
// empty means the running executable. Also trims crash.log to kCrashLogCap and prepares the
// calling thread (see below).
void InstallCrashReporter(const char* crashLogPath, const char* exePath);

// Gives the calling thread its own alternate signal stack, so that a crash caused by running out
// of stack can still be reported. Cheap to call again; the stack is freed when the thread ends.
void PrepareCrashStackForThread();

// How the user learns of a crash; the report in crash.log is written in every role.
enum class CrashRole {
    App,          // the program with windows: a message box, in a process of its own (default)
    TextHelper,   // the text-recognition helper: role "text helper" in reports and no message
                  // box (the program that started it tells the user)
    CommandLine,  // a one-shot command-line run: one line on stderr naming crash.log, no
                  // message box (it would keep the caller's output open, and may have no display)
};
void SetCrashRole(CrashRole role);

// A short label of what the program is doing, written into reports. The text must outlive the
// process (a string literal); only the pointer is stored. Null shows as "?".
void SetLastAction(const char* label);

// Used by the message-box process itself: a crash there is still reported, but never opens a
// second message box.
void SuppressCrashDialog();

namespace crash_detail {

// Civil date and time of a count of seconds since 1970-01-01 00:00:00 (proleptic Gregorian,
// any sign). Exposed for tests.
struct CivilTime {
    int64_t year;
    int month, day, hour, minute, second;
};
CivilTime CivilFromSeconds(int64_t seconds);

} // namespace crash_detail
