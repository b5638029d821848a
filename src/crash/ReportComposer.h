#pragma once
// Composes one crash report from the signal's details and the values prepared at start-up,
// inside the signal handler: fixed buffers only, async-signal-safe calls only.
#include <csignal>
#include <cstddef>
#include <sys/types.h>
#include <ucontext.h>

namespace crash_detail {

// The longest report, closing empty line included.
constexpr size_t kReportBytes = 18000;

// What the report says about the process, prepared before any crash.
struct ReportContext {
    const char* roleName = "app";         // "app" or "text helper"
    const char* systemLine = nullptr;     // "SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL", "SIGABRT"; "signal" for any other.
const char* SignalName(int sig);

// "Linux <release> (<machine>)", or null when unknown
    long utcOffset = 0;                   // local time minus UTC, in seconds
    pid_t mainTid = 0;
    const char* lastAction = nullptr;     // null shows as "?"
    const char* terminateText = nullptr;  // why std::terminate ran, for SIGABRT; or null
    const char* startMaps = nullptr;      // the memory map read at start-up, used when the
    size_t startMapsLen = 0;              // handler cannot read it again
};

// Writes the report (lines ending CR LF, then one empty line) into out, which holds
// kReportBytes, and returns its length. Lines that do not fit are left out with all that follow.
// Only one thread may compose at a time: the memory map is parsed into static storage.
size_t ComposeReport(const ReportContext& ctx, int sig, const siginfo_t* info, const ucontext_t* uc, pid_t tid,
                     char* out);

// "SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL", "SIGABRT"; "signal" for any other.
const char* SignalName(int sig);

// "Linux <release> (<machine>)" into buf (capacity cap, terminated); empty when unknown.
void DescribeSystem(char* buf, size_t cap);

} // namespace crash_detail
