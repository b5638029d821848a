#include "crash/CrashReport.h"

#include "common/Version.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>
#include <cstdlib>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

extern char** environ;

namespace {

// ---------------------------------------------------------------------------------------------
// State prepared at start-up and read by the handler. Everything is static storage: the handler
// must not allocate, and only one thread ever writes a report (see g_crashed).

constexpr size_t kPathMax = 4096;
char g_logPath[kPathMax];   // empty: reports are not written
char g_exePath[kPathMax];   // empty: no message box
char g_dialogFlag[] = "--crash-dialog";
char* g_dialogArgv[4];

constexpr size_t kEnvBytes = 64 * 1024;
constexpr size_t kEnvMax = 1024;
char g_envBytes[kEnvBytes];
char* g_envp[kEnvMax + 1];

char g_systemLine[512];     // "Linux <release> (<machine>)"
long g_utcOffset = 0;       // local time minus UTC, in seconds, taken at start-up
pid_t g_mainTid = 0;

std::atomic<bool> g_helper{false};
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
char g_crashMaps[kMapsBytes];

struct Mapping {
    uintptr_t start, end, offset;
    const char* line;
    size_t lineLen;
    const char* name;   // path or pseudo name ("[stack]"); nameLen 0 when anonymous
    size_t nameLen;
    bool readable, executable;
};
constexpr size_t kMaxMappings = 8192;
Mapping g_mappings[kMaxMappings];
size_t g_mappingCount = 0;

constexpr size_t kReportBytes = 18000;
char g_report[kReportBytes];

constexpr int kMaxStackLines = 24;
constexpr size_t kMaxStackSlots = 4096;

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// ---------------------------------------------------------------------------------------------
// Async-signal-safe helpers (no libc string or stdio functions).

size_t Length(const char* s)
{
    size_t n = 0;
    if (s)
        while (s[n])
            ++n;
    return n;
}

// Copies s into dst (capacity cap). Returns false, leaving dst empty, when it does not fit.
bool CopyWhole(char* dst, size_t cap, const char* s)
{
    const size_t n = Length(s);
    dst[0] = 0;
    if (n + 1 > cap)
        return false;
    for (size_t i = 0; i < n; ++i)
        dst[i] = s[i];
    dst[n] = 0;
    return true;
}

pid_t CurrentTid()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// Bounded text builder. Once a piece does not fit, the builder is marked full and keeps what it
// had; callers drop a line that did not fit whole.
class Text {
public:
    Text(char* buf, size_t cap) : buf_(buf), cap_(cap) {}

    size_t size() const { return len_; }
    bool full() const { return full_; }
    const char* data() const { return buf_; }

    Text& put(const char* s, size_t n)
    {
        if (full_ || n > cap_ - len_) {
            full_ = true;
            return *this;
        }
        for (size_t i = 0; i < n; ++i)
            buf_[len_ + i] = s[i];
        len_ += n;
        return *this;
    }
    Text& put(const char* s) { return put(s, Length(s)); }
    Text& put(char c) { return put(&c, 1); }

    Text& dec(uint64_t v, int minDigits = 1)
    {
        char tmp[24];
        int n = 0;
        do {
            tmp[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        while (n < minDigits && n < int(sizeof tmp))
            tmp[n++] = '0';
        char out[24];
        for (int i = 0; i < n; ++i)
            out[i] = tmp[n - 1 - i];
        return put(out, size_t(n));
    }
    Text& sdec(int64_t v, int minDigits = 1)
    {
        if (v < 0) {
            put('-');
            return dec(uint64_t(0) - uint64_t(v), minDigits);
        }
        return dec(uint64_t(v), minDigits);
    }

    // "0x" and lower-case hex digits without leading zeros ("0x0" for zero).
    Text& hex(uint64_t v)
    {
        char tmp[16];
        int n = 0;
        do {
            tmp[n++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v);
        char out[18] = {'0', 'x'};
        for (int i = 0; i < n; ++i)
            out[2 + i] = tmp[n - 1 - i];
        return put(out, size_t(n + 2));
    }

    // Text from outside the program (file names, labels, exception messages): valid UTF-8 is
    // kept, control characters become spaces and bytes that are not UTF-8 become '?', so every
    // report stays one line per field and valid UTF-8.
    Text& clean(const char* s, size_t n)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(s);
        size_t i = 0;
        while (i < n && !full_) {
            const unsigned char c = p[i];
            if (c < 0x20 || c == 0x7f) {
                put(' ');
                ++i;
                continue;
            }
            if (c < 0x80) {
                put(char(c));
                ++i;
                continue;
            }
            size_t need = 0;
            unsigned char lo = 0x80, hi = 0xbf;
            if (c >= 0xc2 && c <= 0xdf) {
                need = 1;
            } else if (c >= 0xe0 && c <= 0xef) {
                need = 2;
                if (c == 0xe0)
                    lo = 0xa0;
                if (c == 0xed)
                    hi = 0x9f;
            } else if (c >= 0xf0 && c <= 0xf4) {
                need = 3;
                if (c == 0xf0)
                    lo = 0x90;
                if (c == 0xf4)
                    hi = 0x8f;
            }
            bool ok = need > 0 && i + need < n;   // all continuation bytes present
            for (size_t k = 1; ok && k <= need; ++k) {
                const unsigned char cc = p[i + k];
                const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xbf;
                ok = cc >= l && cc <= h;
            }
            if (ok) {
                put(s + i, need + 1);
                i += need + 1;
            } else {
                put('?');
                ++i;
            }
        }
        return *this;
    }
    Text& clean(const char* s) { return clean(s, Length(s)); }

private:
    char* buf_;
    size_t cap_;
    size_t len_ = 0;
    bool full_ = false;
};

// Reads a whole (small, virtual) file into buf with open/read only. Keeps complete lines: a
// partial last line (buffer too small) is dropped. Returns the length kept, 0 on failure.
size_t ReadLines(const char* path, char* buf, size_t cap)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t len = 0;
    while (len < cap) {
        const ssize_t r = read(fd, buf + len, cap - len);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        len += size_t(r);
    }
    close(fd);
    while (len > 0 && buf[len - 1] != '\n')
        --len;
    return len;
}

bool ParseHex(const char*& p, const char* end, uintptr_t& out)
{
    uintptr_t v = 0;
    const char* start = p;
    while (p < end) {
        const char c = *p;
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        v = v * 16 + uintptr_t(d);
        ++p;
    }
    out = v;
    return p != start;
}

void SkipField(const char*& p, const char* end)
{
    while (p < end && *p != ' ')
        ++p;
    while (p < end && *p == ' ')
        ++p;
}

// Parses /proc/self/maps text: "start-end perms offset dev inode   name". Lines that do not
// parse are skipped; the kernel lists mappings in ascending address order.
size_t ParseMaps(const char* text, size_t len, Mapping* out, size_t cap)
{
    size_t count = 0;
    const char* p = text;
    const char* const end = text + len;
    while (p < end && count < cap) {
        const char* eol = p;
        while (eol < end && *eol != '\n')
            ++eol;
        Mapping m{};
        m.line = p;
        m.lineLen = size_t(eol - p);
        while (m.lineLen > 0 && p[m.lineLen - 1] == ' ')   // anonymous mappings end in a space
            --m.lineLen;
        const char* q = p;
        bool ok = ParseHex(q, eol, m.start) && q < eol && *q == '-';
        if (ok) {
            ++q;
            ok = ParseHex(q, eol, m.end) && q < eol && *q == ' ';
        }
        if (ok) {
            ++q;
            ok = eol - q >= 4;
        }
        if (ok) {
            m.readable = q[0] == 'r';
            m.executable = q[2] == 'x';
            SkipField(q, eol);                      // perms
            ok = ParseHex(q, eol, m.offset);
            SkipField(q, eol);                      // offset
            SkipField(q, eol);                      // device
            SkipField(q, eol);                      // inode
            m.name = q;
            m.nameLen = size_t(eol - q);
        }
        if (ok && m.end > m.start)
            out[count++] = m;
        p = eol < end ? eol + 1 : end;
    }
    return count;
}

const Mapping* FindMapping(uintptr_t addr)
{
    size_t lo = 0, hi = g_mappingCount;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (g_mappings[mid].end <= addr)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < g_mappingCount && g_mappings[lo].start <= addr && addr < g_mappings[lo].end)
        return &g_mappings[lo];
    return nullptr;
}

// The part of a mapping's name after the last '/'.
void PutBaseName(Text& t, const Mapping& m)
{
    size_t from = 0;
    for (size_t i = 0; i < m.nameLen; ++i)
        if (m.name[i] == '/')
            from = i + 1;
    t.clean(m.name + from, m.nameLen - from);
}

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

struct Registers {
    bool valid = false;
    uintptr_t pc = 0, sp = 0;
    uintptr_t rcx = 0, rdx = 0, r8 = 0, r9 = 0, rax = 0;
    long trapNo = -1, errorCode = 0;
};

Registers ReadRegisters(const ucontext_t* uc)
{
    Registers r;
#if defined(__x86_64__)
    if (uc) {
        const greg_t* g = uc->uc_mcontext.gregs;
        r.valid = true;
        r.pc = uintptr_t(g[REG_RIP]);
        r.sp = uintptr_t(g[REG_RSP]);
        r.rcx = uintptr_t(g[REG_RCX]);
        r.rdx = uintptr_t(g[REG_RDX]);
        r.r8 = uintptr_t(g[REG_R8]);
        r.r9 = uintptr_t(g[REG_R9]);
        r.rax = uintptr_t(g[REG_RAX]);
        r.trapNo = long(g[REG_TRAPNO]);
        r.errorCode = long(g[REG_ERR]);
    }
#else
    (void)uc;
#endif
    return r;
}

// Adds one line (CR LF appended) if it fits whole, keeping room for the closing empty line;
// once one line is dropped, so are all that follow.
class Report {
public:
    Report() : text_(g_report, kReportBytes - 2) {}

    void add(const Text& line)
    {
        if (dropping_ || line.full() || line.size() + 2 > kReportBytes - 2 - text_.size()) {
            dropping_ = true;
            return;
        }
        text_.put(line.data(), line.size()).put("\r\n", 2);
    }
    size_t finish()
    {
        const size_t n = text_.size();
        g_report[n] = '\r';
        g_report[n + 1] = '\n';
        return n + 2;
    }

private:
    Text text_;
    bool dropping_ = false;
};

struct LineBuf {
    char bytes[1024];
    Text t{bytes, sizeof bytes};
};

size_t BuildReport(int sig, const siginfo_t* info, const ucontext_t* uc, pid_t tid)
{
    Report report;
    const Registers regs = ReadRegisters(uc);
    const uintptr_t pc = regs.valid ? regs.pc : 0;

    size_t mapsLen = ReadLines("/proc/self/maps", g_crashMaps, kMapsBytes);
    const char* maps = g_crashMaps;
    if (mapsLen == 0) {
        maps = g_startMaps;
        mapsLen = g_startMapsLen;
    }
    g_mappingCount = ParseMaps(maps, mapsLen, g_mappings, kMaxMappings);
    const Mapping* pcMap = FindMapping(pc);

    {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const crash_detail::CivilTime c = crash_detail::CivilFromSeconds(int64_t(now.tv_sec) + g_utcOffset);
        LineBuf l;
        l.t.put("Orvello " ORVELLO_VERSION " crash report (")
            .put(g_helper.load() ? "text helper" : "app")
            .put(")  ")
            .sdec(c.year, 4).put('-').dec(uint64_t(c.month), 2).put('-').dec(uint64_t(c.day), 2).put(' ')
            .dec(uint64_t(c.hour), 2).put(':').dec(uint64_t(c.minute), 2).put(':').dec(uint64_t(c.second), 2);
        report.add(l.t);
    }
    {
        LineBuf l;
        l.t.put(g_systemLine[0] ? g_systemLine : "Linux ? (?)");
        report.add(l.t);
    }
    {
        LineBuf l;
        l.t.put("Signal ").put(SignalName(sig)).put(" (").dec(uint64_t(sig)).put(") at ").hex(pc);
        report.add(l.t);
    }
    {
        LineBuf l;
        l.t.put("Module ");
        if (pcMap && pcMap->nameLen > 0) {
            PutBaseName(l.t, *pcMap);
            l.t.put(" (+").hex(pc - pcMap->start + pcMap->offset).put(')');
        } else {
            l.t.put("? (+0x0)");
        }
        report.add(l.t);
    }
    {
        LineBuf l;
        l.t.put("Thread ").dec(uint64_t(tid)).put(" (main ").dec(uint64_t(g_mainTid)).put(')');
        report.add(l.t);
    }
    {
        LineBuf l;
        const char* action = g_lastAction.load();
        l.t.put("Last action: ");
        if (action)
            l.t.clean(action, Length(action) > 200 ? 200 : Length(action));
        else
            l.t.put('?');
        report.add(l.t);
    }
    if (sig == SIGABRT && g_haveTerminateText.load()) {
        LineBuf l;
        l.t.put(g_terminateText);
        report.add(l.t);
    }
    // Only faults the kernel raised carry a faulting address; a SIGSEGV sent with kill() does not.
    if ((sig == SIGSEGV || sig == SIGBUS) && info && info->si_code > 0) {
        const char* op = "accessing";   // not a page fault (e.g. a protection fault): unknown kind
        if (regs.valid && regs.trapNo == 14)
            op = (regs.errorCode & 0x10) ? "executing" : (regs.errorCode & 0x2) ? "writing" : "reading";
        LineBuf l;
        l.t.put("Access violation ").put(op).put(" address ").hex(uintptr_t(info->si_addr));
        report.add(l.t);
    }
    if (pcMap) {
        LineBuf l;
        l.t.put("Memory at fault: ").clean(pcMap->line, pcMap->lineLen > 600 ? 600 : pcMap->lineLen);
        report.add(l.t);
    }
    if (regs.valid) {
        LineBuf l;
        l.t.put("RSP ").hex(regs.sp).put("  RCX ").hex(regs.rcx).put("  RDX ").hex(regs.rdx)
            .put("  R8 ").hex(regs.r8).put("  R9 ").hex(regs.r9).put("  RAX ").hex(regs.rax)
            .put("  RIP ").hex(regs.pc);
        report.add(l.t);

        const Mapping* stack = FindMapping(regs.sp);
        if (stack && stack->readable) {
            LineBuf head;
            head.t.put("Call stack (nearest first):");
            report.add(head.t);
            int lines = 0;
            for (size_t i = 0; i < kMaxStackSlots && lines < kMaxStackLines; ++i) {
                const uintptr_t slot = regs.sp + i * 8;
                if (slot < regs.sp || slot + 8 > stack->end)
                    break;
                const uintptr_t word = *reinterpret_cast<const volatile uintptr_t*>(slot);
                const Mapping* m = FindMapping(word);
                if (!m || !m->executable || m->nameLen == 0 || m->name[0] != '/')
                    continue;
                LineBuf l;
                l.t.put("  [rsp+").hex(i * 8).put("] ");
                PutBaseName(l.t, *m);
                l.t.put('+').hex(word - m->start + m->offset);
                report.add(l.t);
                ++lines;
            }
        }
    }
    return report.finish();
}

void AppendToLog(const char* bytes, size_t len)
{
    if (!g_logPath[0])
        return;
    const int fd = open(g_logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    size_t done = 0;
    while (done < len) {
        const ssize_t w = write(fd, bytes + done, len - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        done += size_t(w);
    }
    close(fd);
}

// Starts "<exe> --crash-dialog <log>" in a new process and does not wait for it. _Fork runs no
// fork handlers, so it is safe here; the child keeps only stdin/stdout/stderr and starts with
// no signals blocked.
void LaunchDialog()
{
    if (!g_dialogArgv[0])
        return;
    const pid_t pid = _Fork();
    if (pid != 0)
        return;
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
#ifdef SYS_close_range
    syscall(SYS_close_range, 3U, ~0U, 0U);
#endif
    execve(g_dialogArgv[0], g_dialogArgv, g_envp);
    _exit(127);
}

// Ends the process by sig with its default action (core dump included), from this thread.
[[noreturn]] void DieBy(int sig)
{
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    syscall(SYS_tgkill, getpid(), CurrentTid(), sig);
    _exit(128 + sig);   // not reached: the signal is fatal and unblocked
}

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
    const size_t len = BuildReport(sig, info, static_cast<const ucontext_t*>(context), tid);
    AppendToLog(g_report, len);
    if (!g_helper.load() && !g_noDialog.load())
        LaunchDialog();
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

void SnapshotEnvironment()
{
    size_t used = 0, count = 0;
    for (char** e = environ; e && *e && count < kEnvMax; ++e) {
        const size_t n = Length(*e) + 1;
        if (n > kEnvBytes - used)
            continue;   // a huge variable is left out rather than cutting the rest
        CopyWhole(g_envBytes + used, n, *e);
        g_envp[count++] = g_envBytes + used;
        used += n;
    }
    g_envp[count] = nullptr;
}

void PrepareSystemLine()
{
    utsname u{};
    if (uname(&u) != 0)
        return;
    Text t(g_systemLine, sizeof g_systemLine - 1);
    t.clean(u.sysname).put(' ').clean(u.release).put(" (").clean(u.machine).put(')');
    g_systemLine[t.full() ? 0 : t.size()] = 0;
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

namespace crash_detail {

CivilTime CivilFromSeconds(int64_t seconds)
{
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days to civil date, counting in 400-year eras that start on 0000-03-01.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    CivilTime c{};
    c.day = int(doy - (153 * mp + 2) / 5 + 1);
    c.month = int(mp < 10 ? mp + 3 : mp - 9);
    c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
    c.hour = int(rest / 3600);
    c.minute = int(rest / 60 % 60);
    c.second = int(rest % 60);
    return c;
}

} // namespace crash_detail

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
    if (exePath && *exePath) {
        CopyWhole(g_exePath, kPathMax, exePath);
    } else {
        const ssize_t n = readlink("/proc/self/exe", g_exePath, kPathMax - 1);
        g_exePath[n > 0 ? n : 0] = 0;
    }
    SnapshotEnvironment();
    if (g_exePath[0] && g_logPath[0]) {
        g_dialogArgv[0] = g_exePath;
        g_dialogArgv[1] = g_dialogFlag;
        g_dialogArgv[2] = g_logPath;
        g_dialogArgv[3] = nullptr;
    } else {
        g_dialogArgv[0] = nullptr;
    }

    g_startMapsLen = ReadLines("/proc/self/maps", g_startMaps, kMapsBytes);
    PrepareSystemLine();
    const time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local))
        g_utcOffset = local.tm_gmtoff;

    PrepareCrashStackForThread();
    struct sigaction sa{};
    sa.sa_sigaction = OnFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kFatalSignals)
        sigaction(sig, &sa, nullptr);
    std::set_terminate(OnTerminate);
}

void SetCrashHelperRole(bool helper)
{
    g_helper.store(helper);
}

void SetLastAction(const char* label)
{
    g_lastAction.store(label);
}

void SuppressCrashDialog()
{
    g_noDialog.store(true);
}
