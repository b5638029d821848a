/*
 * Tells the user of a crash and then ends the process. PrepareDialog does the copying at start-up,
 * putting paths, arguments and environment into static arrays, so that LaunchDialog can fork and
 * exec from them without allocating or reading a possibly damaged environ. A null g_dialogArgv[0],
 * also its state before PrepareDialog runs, means no message box. DieBy must come last because it
 * does not return.
 */
#include "crash/CrashProcess.h"

#include "crash/CrashLog.h"
#include "crash/CrashText.h"
#include "crash/ReportComposer.h"

#include <csignal>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char** environ;

namespace crash_detail {

namespace {

constexpr size_t kPathMax = 4096;
char g_exePath[kPathMax];   // empty: no message box
char g_logPath[kPathMax];
char g_dialogFlag[] = "--crash-dialog";
char* g_dialogArgv[4];

constexpr size_t kEnvBytes = 64 * 1024;
constexpr size_t kEnvMax = 1024;
char g_envBytes[kEnvBytes];
char* g_envp[kEnvMax + 1];

void SnapshotEnvironment()
{
    size_t used = 0, count = 0;
    for (char** e = environ; e && *e && count < kEnvMax; ++e) {
        const size_t n = Length(*e) + 1;
        // used never exceeds kEnvBytes, so the subtraction cannot wrap: with 65000 bytes used, 536
        // remain, a 600-byte entry is skipped and a later 20-byte one still fits.
        if (n > kEnvBytes - used)
            continue;   // a huge variable is left out rather than cutting the rest
        CopyWhole(g_envBytes + used, n, *e);
        g_envp[count++] = g_envBytes + used;
        used += n;
    }
    g_envp[count] = nullptr;
}

} // namespace

pid_t CurrentTid()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

void PrepareDialog(const char* exePath, const char* logPath)
{
    if (exePath && *exePath) {
        CopyWhole(g_exePath, kPathMax, exePath);
    } else {
        // readlink adds no terminator, hence the spare byte; a failure leaves the path empty.
        const ssize_t n = readlink("/proc/self/exe", g_exePath, kPathMax - 1);
        g_exePath[n > 0 ? n : 0] = 0;
    }
    CopyWhole(g_logPath, kPathMax, logPath);
    SnapshotEnvironment();
    if (g_exePath[0] && g_logPath[0]) {
        g_dialogArgv[0] = g_exePath;
        g_dialogArgv[1] = g_dialogFlag;
        g_dialogArgv[2] = g_logPath;
        g_dialogArgv[3] = nullptr;
    } else {
        g_dialogArgv[0] = nullptr;
    }
}

// _Fork runs no fork handlers, so it is safe here. The child starts with no signals blocked.
void LaunchDialog()
{
    if (!g_dialogArgv[0])
        return;
    const pid_t pid = _Fork();
    if (pid != 0)
        return;
    // The signal mask survives execve, so signals blocked during the handler would stay blocked in
    // the new program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setsid();
    // Without /dev/null the caller's descriptors could not be let go of: no box then.
    const int null = open("/dev/null", O_RDWR);
    if (null < 0)
        _exit(127);
    // If one of 0 to 2 was closed, open may have returned that very number; it is then already in
    // place and must stay open.
    for (int fd = 0; fd < 3; ++fd)
        if (fd != null && dup2(null, fd) < 0)
            _exit(127);
    if (null > 2)
        close(null);
#ifdef SYS_close_range
    syscall(SYS_close_range, 3U, ~0U, 0U);
#endif
    execve(g_dialogArgv[0], g_dialogArgv, g_envp);
    _exit(127);
}

void WriteCrashNotice(int fd, int sig, const char* logPath, bool written)
{
    char buf[kPathMax + 160];
    Text t(buf, sizeof buf);
    t.put("orvello: crashed with signal ").dec(uint64_t(sig)).put(" (").put(SignalName(sig)).put(')');
    if (written)
        t.put("; report written to ").put(logPath);
    else if (logPath && logPath[0])
        t.put("; the report could not be written to ").put(logPath);
    else
        t.put("; no report was written");
    t.put('\n');
    WriteAll(fd, t.data(), t.size());
}

[[noreturn]] void DieBy(int sig)
{
    // The default action is set before unblocking, so a pending sig cannot enter the old handler
    // again.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    // Aimed at this thread, whose mask was just changed.
    syscall(SYS_tgkill, getpid(), CurrentTid(), sig);
    _exit(128 + sig);   // not reached: the signal is fatal and unblocked
}

} // namespace crash_detail
