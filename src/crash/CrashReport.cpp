#include "crash/CrashReport.h"

#include "crash/CrashLog.h"
#include "crash/CrashProcess.h"
#include "crash/CrashText.h"
#include "crash/ProcMaps.h"
#include "crash/ReportComposer.h"

#include <atomic>
#include <csignal>
#include <ctime>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

using namespace crash_detail;

namespace {

// ---------------------------------------------------------------------------------------------
// State prepared at start-up and read by the handler. Everything is static storage: the handler
// must not allocate, and only one thread ever writes a report (see g_crashed).

constexpr size_t kPathMax = 4096;
char g_logPath[kPathMax];   // empty: reports are not written

char g_systemLine[512];     // "Linux <release> (<machine>)"
long g_utcOffset = 0;       // local time minus UTC, in seconds, taken at start-up
pid_t g_mainTid = 0;

std::atomic<CrashRole> g_role{CrashRole::App};
static_assert(std::atomic<CrashRole>::is_always_lock_free, "read inside the signal handler");
std::atomic<bool> g_noDialog{false};
std::atomic<const char*> g_lastAction{"startup"};

std::atomic<bool> g_crashed{false};
std::atomic<pid_t> g_reporterTid{0};
std::atomic<bool> g_reportDone{false};

char g_terminateText[640];
std::atomic<bool> g_haveTerminateText{false};

constexpr size_t kMapsBytes = 512 * 1024;
char g_startMaps[kMapsBytes];   // copy taken at start-up, used when the handler cannot re-read
size_t g_startMapsLen = 0;

char g_report[kReportBytes];

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// ---------------------------------------------------------------------------------------------
// The handlers.

void OnFatalSignal(int sig, siginfo_t* info, void* context)
{
    const pid_t tid = CurrentTid();
    if (g_crashed.exchange(true)) {
        // Another thread is writing the report and will end the process: let it finish (with a
        // bound, should it hang). A fault inside the reporter itself ends the process at once.
        if (g_reporterTid.load() != tid) {
            const timespec tick{0, 10 * 1000 * 1000};
            for (int i = 0; i < 1000 && !g_reportDone.load(); ++i)
                nanosleep(&tick, nullptr);
        }
        DieBy(sig);
    }
    g_reporterTid.store(tid);
    const CrashRole role = g_role.load();
    ReportContext ctx;
    ctx.roleName = role == CrashRole::TextHelper ? "text helper" : "app";
    ctx.systemLine = g_systemLine;
    ctx.utcOffset = g_utcOffset;
    ctx.mainTid = g_mainTid;
    ctx.lastAction = g_lastAction.load();
    ctx.terminateText = g_haveTerminateText.load() ? g_terminateText : nullptr;
    ctx.startMaps = g_startMaps;
    ctx.startMapsLen = g_startMapsLen;
    const size_t len = ComposeReport(ctx, sig, info, static_cast<const ucontext_t*>(context), tid, g_report);
    const bool written = g_logPath[0] && AppendToCrashLog(g_logPath, g_report, len);
    switch (role) {
    case CrashRole::App:
        if (!g_noDialog.load())
            LaunchDialog();
        break;
    case CrashRole::CommandLine:
        WriteCrashNotice(STDERR_FILENO, sig, g_logPath, written);
        break;
    case CrashRole::TextHelper:
        break;
    }
    g_reportDone.store(true);
    DieBy(sig);
}

// An exception escaped every handler (or std::terminate was called directly): remember what it
// was for the report, then abort, which the SIGABRT handler reports.
[[noreturn]] void OnTerminate()
{
    Text t(g_terminateText, sizeof g_terminateText - 1);
    if (std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            t.put("Unhandled C++ exception: ").clean(ex.what(), Length(ex.what()) > 400 ? 400 : Length(ex.what()));
        } catch (...) {
            t.put("Unhandled C++ exception");
            if (const std::type_info* type = abi::__cxa_current_exception_type()) {
                int status = -1;
                char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
                const char* shown = status == 0 && name ? name : type->name();
                t.put(" of type ").clean(shown, Length(shown) > 200 ? 200 : Length(shown));
                std::free(name);
            }
        }
    } else {
        t.put("Terminate called without an active exception");
    }
    g_terminateText[t.size()] = 0;
    g_haveTerminateText.store(true);
    std::abort();
}

struct AltStack {
    void* mem = nullptr;
    size_t size = 0;
    ~AltStack()
    {
        if (!mem)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(mem, size);
    }
};
thread_local AltStack t_altStack;

} // namespace

// ---------------------------------------------------------------------------------------------
// Installation.

void PrepareCrashStackForThread()
{
    if (t_altStack.mem)
        return;
    const long page = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
    long want = 64 * 1024;
#ifdef _SC_SIGSTKSZ
    const long minimum = sysconf(_SC_SIGSTKSZ);
    if (minimum > 0 && minimum * 4 > want)
        want = minimum * 4;
#endif
    want = (want + page - 1) / page * page;
    const size_t total = size_t(want + page);
    void* mem = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED)
        return;
    mprotect(mem, size_t(page), PROT_NONE);   // guard page below the stack
    stack_t ss{};
    ss.ss_sp = static_cast<char*>(mem) + page;
    ss.ss_size = size_t(want);
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(mem, total);
        return;
    }
    t_altStack.mem = mem;
    t_altStack.size = total;
}

void InstallCrashReporter(const char* crashLogPath, const char* exePath)
{
    g_mainTid = CurrentTid();
    CopyWhole(g_logPath, kPathMax, crashLogPath);
    PrepareDialog(exePath, g_logPath);
    if (g_logPath[0])
        TrimCrashLog(g_logPath, kCrashLogCap - kReportBytes);

    g_startMapsLen = ReadLines("/proc/self/maps", g_startMaps, kMapsBytes);
    DescribeSystem(g_systemLine, sizeof g_systemLine);
    const time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local))
        g_utcOffset = local.tm_gmtoff;

    PrepareCrashStackForThread();
    struct sigaction sa{};
    sa.sa_sigaction = OnFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    // A notice to a closed pipe must not end the process by SIGPIPE before the original signal.
    sigaddset(&sa.sa_mask, SIGPIPE);
    for (int sig : kFatalSignals)
        sigaction(sig, &sa, nullptr);
    std::set_terminate(OnTerminate);
}

void SetCrashRole(CrashRole role)
{
    g_role.store(role);
}

void SetLastAction(const char* label)
{
    g_lastAction.store(label);
}

void SuppressCrashDialog()
{
    g_noDialog.store(true);
}
