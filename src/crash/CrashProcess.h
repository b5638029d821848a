#pragma once
// Telling the user and ending the process, from inside the crash handler: starting the message
// box as a process of its own, the one-line notice of command-line runs, and dying by the
// original signal. Everything here is async-signal-safe except PrepareDialog.
#include <sys/types.h>

namespace crash_detail {

pid_t CurrentTid();

// Prepares LaunchDialog to run "<exePath> --crash-dialog <logPath>" with a copy of the current
// environment. A null or empty exePath means the running executable. Either path too long, or
// logPath empty: LaunchDialog does nothing. Called at start-up.
void PrepareDialog(const char* exePath, const char* logPath);

// Starts the message-box process and does not wait for it. The process runs in a session of
// its own with stdin, stdout and stderr on /dev/null and no other descriptor open, so it never
// holds the terminal or a pipe of whoever started the crashing program.
void LaunchDialog();

// The notice of a crash in a command-line run, one line on fd, e.g.
//   "orvello: crashed with signal 11 (SIGSEGV); report written to /home/u/.local/share/Orvello/crash.log"
void WriteCrashNotice(int fd, int sig, const char* logPath, bool written);

// Ends the process by sig with its default action (core dump included), from this thread.
[[noreturn]] void DieBy(int sig);

} // namespace crash_detail
