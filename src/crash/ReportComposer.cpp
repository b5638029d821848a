/*
 * Builds the text of a crash report line by line from the signal details, the saved registers and
 * the memory map. ComposeReport reads and parses the map first, then uses it to turn addresses
 * into module names and file offsets, both for the faulting instruction and for words found on the
 * stack. Each line is put together in a small buffer of its own and given to a Report, which takes
 * it whole or stops taking lines, so what stands late in the order is lost first.
 */
#include "crash/ReportComposer.h"

#include "common/Version.h"
#include "crash/CrashReport.h"
#include "crash/CrashText.h"
#include "crash/ProcMaps.h"

#include <cstdint>
#include <ctime>

#include <sys/utsname.h>

namespace crash_detail {

namespace {

constexpr size_t kMapsBytes = 512 * 1024;
// Static storage, since a signal handler may run on a small alternate stack that could not hold
// half a megabyte.
char g_crashMaps[kMapsBytes];

constexpr size_t kMaxMappings = 8192;
Mapping g_mappings[kMaxMappings];

constexpr int kMaxStackLines = 24;
// Slots are 8 bytes, so the scan reaches at most 32 KiB above the stack pointer.
constexpr size_t kMaxStackSlots = 4096;

// The part of a mapping's name after the last '/'.
void PutBaseName(Text& t, const Mapping& m)
{
    // For "/usr/lib/libc.so.6" from moves to 1, 5 and then 9, which leaves "libc.so.6"; a name
    // without a slash, such as "[stack]", is kept whole.
    size_t from = 0;
    for (size_t i = 0; i < m.nameLen; ++i)
        if (m.name[i] == '/')
            from = i + 1;
    t.clean(m.name + from, m.nameLen - from);
}

// Without a context, or on a processor other than x86-64, valid stays false: the report then uses
// 0 as the program counter and has no register or stack lines.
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
    explicit Report(char* out) : out_(out), text_(out, kReportBytes - 2) {}

    void add(const Text& line)
    {
        // Counts the line's CR LF as well, so neither put() below can fail and leave a line
        // without its ending. With 17990 bytes used 8 are left: a 6-byte line still goes in, a
        // 7-byte one does not.
        if (dropping_ || line.full() || line.size() + 2 > kReportBytes - 2 - text_.size()) {
            dropping_ = true;
            return;
        }
        text_.put(line.data(), line.size()).put("\r\n", 2);
    }
    size_t finish()
    {
        const size_t n = text_.size();
        // These two bytes lie beyond what text_ may fill, so the closing line fits even after
        // lines were dropped.
        out_[n] = '\r';
        out_[n + 1] = '\n';
        return n + 2;
    }

private:
    char* out_;
    Text text_;
    bool dropping_ = false;
};

// t holds the address of bytes in the same object, so a copied LineBuf would go on writing into
// the first one.
struct LineBuf {
    char bytes[1024];
    Text t{bytes, sizeof bytes};
};

} // namespace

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

size_t ComposeReport(const ReportContext& ctx, int sig, const siginfo_t* info, const ucontext_t* uc, pid_t tid,
                     char* out)
{
    Report report(out);
    const Registers regs = ReadRegisters(uc);
    const uintptr_t pc = regs.valid ? regs.pc : 0;

    size_t mapsLen = ReadLines("/proc/self/maps", g_crashMaps, kMapsBytes);
    const char* maps = g_crashMaps;
    // Zero stands for a failed read as well as for a file without a complete line. The start-up
    // text does not know modules loaded since; without it either, the table is empty and each
    // lookup gives null.
    if (mapsLen == 0) {
        maps = ctx.startMaps;
        mapsLen = maps ? ctx.startMapsLen : 0;
    }
    const size_t mappingCount = ParseMaps(maps, mapsLen, g_mappings, kMaxMappings);
    auto findMapping = [mappingCount](uintptr_t addr) { return FindMapping(g_mappings, mappingCount, addr); };
    const Mapping* pcMap = findMapping(pc);

    {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        // The prepared offset takes the place of localtime(), which is not async-signal-safe.
        const CivilTime c = CivilFromSeconds(int64_t(now.tv_sec) + ctx.utcOffset);
        LineBuf l;
        l.t.put("Orvello " ORVELLO_VERSION " crash report (")
            .put(ctx.roleName)
            .put(")  ")
            .sdec(c.year, 4).put('-').dec(uint64_t(c.month), 2).put('-').dec(uint64_t(c.day), 2).put(' ')
            .dec(uint64_t(c.hour), 2).put(':').dec(uint64_t(c.minute), 2).put(':').dec(uint64_t(c.second), 2);
        report.add(l.t);
    }
    {
        LineBuf l;
        l.t.put(ctx.systemLine && ctx.systemLine[0] ? ctx.systemLine : "Linux ? (?)");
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
            // Gives the offset in the file, which does not depend on the load address: pc
            // 0x7f0000001234 in a mapping that starts at 0x7f0000001000 with offset 0x1000 shows
            // as +0x1234.
            l.t.put(" (+").hex(pc - pcMap->start + pcMap->offset).put(')');
        } else {
            l.t.put("? (+0x0)");
        }
        report.add(l.t);
    }
    {
        LineBuf l;
        l.t.put("Thread ").dec(uint64_t(tid)).put(" (main ").dec(uint64_t(ctx.mainTid)).put(')');
        report.add(l.t);
    }
    {
        LineBuf l;
        const char* action = ctx.lastAction;
        l.t.put("Last action: ");
        if (action)
            l.t.clean(action, Length(action) > 200 ? 200 : Length(action));
        else
            l.t.put('?');
        report.add(l.t);
    }
    if (sig == SIGABRT && ctx.terminateText) {
        LineBuf l;
        l.t.put(ctx.terminateText);
        report.add(l.t);
    }
    // Only faults the kernel raised carry a faulting address; a SIGSEGV sent with kill() does not.
    if ((sig == SIGSEGV || sig == SIGBUS) && info && info->si_code > 0) {
        const char* op = "accessing";   // not a page fault (e.g. a protection fault): unknown kind
        // Trap 14 is the x86 page fault. Bit 4 of its error code marks an instruction fetch and
        // bit 1 a write, so 0x14 gives "executing", 0x6 "writing" and 0x4 "reading".
        if (regs.valid && regs.trapNo == 14)
            op = (regs.errorCode & 0x10) ? "executing" : (regs.errorCode & 0x2) ? "writing" : "reading";
        LineBuf l;
        l.t.put("Access violation ").put(op).put(" address ").hex(uintptr_t(info->si_addr));
        report.add(l.t);
    }
    if (pcMap) {
        LineBuf l;
        // clean() puts out no more bytes than it takes in, so 600 fit the 1024-byte line; a line
        // that overflowed would end the report here.
        l.t.put("Memory at fault: ").clean(pcMap->line, pcMap->lineLen > 600 ? 600 : pcMap->lineLen);
        report.add(l.t);
    }
    if (regs.valid) {
        LineBuf l;
        l.t.put("RSP ").hex(regs.sp).put("  RCX ").hex(regs.rcx).put("  RDX ").hex(regs.rdx)
            .put("  R8 ").hex(regs.r8).put("  R9 ").hex(regs.r9).put("  RAX ").hex(regs.rax)
            .put("  RIP ").hex(regs.pc);
        report.add(l.t);

        const Mapping* stack = findMapping(regs.sp);
        // A stack pointer outside the readable mappings is not followed, as reading there would
        // fault again inside the handler.
        if (stack && stack->readable) {
            LineBuf head;
            head.t.put("Call stack (nearest first):");
            report.add(head.t);
            int lines = 0;
            for (size_t i = 0; i < kMaxStackSlots && lines < kMaxStackLines; ++i) {
                const uintptr_t slot = regs.sp + i * 8;
                // Ends the scan when the address wraps around, or when the slot would reach past
                // the mapping.
                if (slot < regs.sp || slot + 8 > stack->end)
                    break;
                const uintptr_t word = *reinterpret_cast<const volatile uintptr_t*>(slot);
                const Mapping* m = findMapping(word);
                // This is a scan, not an unwinder: any word that points into executable code from
                // a file is listed, so return addresses left over from finished calls can appear
                // among the real callers.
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

void DescribeSystem(char* buf, size_t cap)
{
    buf[0] = 0;
    utsname u{};
    if (uname(&u) != 0)
        return;
    // One byte is kept for the terminator. When a piece does not fit, the result is emptied rather
    // than cut short.
    Text t(buf, cap - 1);
    t.clean(u.sysname).put(' ').clean(u.release).put(" (").clean(u.machine).put(')');
    buf[t.full() ? 0 : t.size()] = 0;
}

CivilTime CivilFromSeconds(int64_t seconds)
{
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // C++ division rounds toward zero: -1 gives day 0 and rest -1, which becomes day -1 and 86399,
    // that is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days to civil date, counting in 400-year eras that start on 0000-03-01.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Years start in March here, which puts the leap day last. For second 0, z is 719468, era 4,
    // doe 135080, yoe 369, doy 306 and mp 10, which gives 1 January.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    CivilTime c{};
    c.day = int(doy - (153 * mp + 2) / 5 + 1);
    c.month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February still belong to the March-based year before, so they add one: 369 +
    // 1600 + 1 = 1970.
    c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
    c.hour = int(rest / 3600);
    c.minute = int(rest / 60 % 60);
    c.second = int(rest % 60);
    return c;
}

} // namespace crash_detail
