// Runs the crasher program as a child, lets it crash, and reads what the reporter left behind:
// the crash.log report, the signal the child died by, what it wrote to its output, and whether
// the message box would have been started (a second crasher stands in for it and notes how it
// was started in a file).
#include "crash/CrashReport.h"
#include "crash/ReportComposer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ChildRun {
    int status = 0;
    std::string out;        // the crasher's stdout and stderr (one pipe, like "2>&1 | tail")
    bool pipeClosed = false;  // end-of-file reached while the message-box stand-in was still held open
    std::string dialog;     // what the message-box stand-in noted; empty when none was started
};

enum class Output {
    Pipe,         // stdout and stderr into one pipe the test reads
    ClosedPipe,   // stdout to /dev/null, stderr into a pipe whose reader has gone
};

std::string ReadFile(const std::string& path);

// Starts the crasher and reads its output to the end. The test process adopts the orphaned
// message-box stand-in (child subreaper) and keeps it from exiting, by holding a lock it waits
// for, until the output pipe has reached end-of-file. So end-of-file proves that no process of
// the crash holds the caller's pipe, whatever the timing; the deadline only stops a broken
// build from hanging the test.
ChildRun RunCrasher(const std::string& dir, const std::string& log, const char* mode, const char* tz = nullptr,
                    Output output = Output::Pipe)
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const std::string mark = dir + "/dialog.txt", hold = dir + "/dialog.lock";
    unlink(mark.c_str());
    const int holdFd = open(hold.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(holdFd, 0);
    EXPECT_EQ(flock(holdFd, LOCK_EX), 0);

    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    if (output == Output::ClosedPipe) {
        close(fds[0]);
        fds[0] = -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        if (output == Output::Pipe) {
            dup2(fds[1], 1);
        } else {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
        }
        dup2(fds[1], 2);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (tz)
            setenv("TZ", tz, 1);
        setenv("ORV_CRASHER_DIALOG_MARK", mark.c_str(), 1);
        setenv("ORV_CRASHER_DIALOG_HOLD", hold.c_str(), 1);
        execl(CRASHER_PATH, CRASHER_PATH, log.c_str(), mode, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    ChildRun r;
    if (fds[0] >= 0) {
        const timespec start = [] { timespec t{}; clock_gettime(CLOCK_MONOTONIC, &t); return t; }();
        char buf[4096];
        for (;;) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long left = 60000 - long(now.tv_sec - start.tv_sec) * 1000;
            pollfd p{fds[0], POLLIN, 0};
            if (left <= 0 || poll(&p, 1, int(left)) == 0) {
                ADD_FAILURE() << mode << ": the output pipe is still open a minute after the crash";
                kill(pid, SIGKILL);
                break;
            }
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            if (n == 0) {
                r.pipeClosed = true;
                break;
            }
            r.out.append(buf, size_t(n));
        }
        close(fds[0]);
    }
    waitpid(pid, &r.status, 0);
    close(holdFd);   // lets the stand-in go
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    r.dialog = ReadFile(mark);
    r.out += "pid " + std::to_string(pid) + "\n";
    return r;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Splits crash.log into reports (each followed by one empty line) and those into lines.
std::vector<std::vector<std::string>> Reports(const std::string& log)
{
    std::vector<std::vector<std::string>> reports;
    size_t pos = 0;
    while (pos < log.size()) {
        const size_t end = log.find("\r\n\r\n", pos);
        if (end == std::string::npos) {
            ADD_FAILURE() << "report without the closing empty line";
            break;
        }
        std::vector<std::string> lines;
        const std::string body = log.substr(pos, end + 2 - pos);
        for (size_t p = 0; p < body.size();) {
            const size_t e = body.find("\r\n", p);
            lines.push_back(body.substr(p, e - p));
            p = e + 2;
        }
        reports.push_back(lines);
        pos = end + 4;
    }
    return reports;
}

// The value printed after `key ` in the crasher's output ("fn 0x...", "target 0x...", "pid N").
std::string OutValue(const std::string& out, const std::string& key)
{
    std::smatch m;
    if (std::regex_search(out, m, std::regex("(^|\n)" + key + " (\\S+)\n")))
        return m[2];
    return {};
}

uint64_t Hex(const std::string& s)
{
    return std::strtoull(s.c_str(), nullptr, 16);
}

// Now in a zone `offset` seconds east of UTC.
std::string ZoneNow(long offset)
{
    const time_t t = time(nullptr) + offset;
    tm local{};
    gmtime_r(&t, &local);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return buf;
}

// What the message-box stand-in notes when the box is started as it should be: in a session of
// its own, with stdin, stdout and stderr on /dev/null.
std::string DialogNote(const std::string& log)
{
    return "dialog " + log + " session-leader yes stdio-null yes\n";
}

int Find(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0)
            return int(i);
    return -1;
}

class CrashReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = ::testing::TempDir() + "orv_crash_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        log_ = dir_ + "/crash.log";
    }
    void TearDown() override
    {
        for (const char* name : {"/crash.log", "/dialog.txt", "/dialog.lock"})
            unlink((dir_ + name).c_str());
        EXPECT_EQ(rmdir(dir_.c_str()), 0) << "left behind in " << dir_;
    }

    // Runs one crash and returns the single new report in crash.log.
    std::vector<std::string> CrashOnce(const char* mode, int signal, ChildRun* run = nullptr,
                                       const char* tz = nullptr)
    {
        const size_t before = Reports(ReadFile(log_)).size();
        ChildRun r = RunCrasher(dir_, log_, mode, tz);
        EXPECT_TRUE(r.pipeClosed) << mode;
        EXPECT_TRUE(WIFSIGNALED(r.status)) << mode << " status " << r.status;
        if (WIFSIGNALED(r.status)) {
            EXPECT_EQ(WTERMSIG(r.status), signal) << mode;
        }
        const auto reports = Reports(ReadFile(log_));
        EXPECT_EQ(reports.size(), before + 1) << mode;
        if (run)
            *run = r;
        return reports.empty() ? std::vector<std::string>{} : reports.back();
    }

    std::string dir_, log_;
};

const std::regex kStackLine(R"(  \[rsp\+0x[0-9a-f]+\] \S+\+0x[0-9a-f]+)");

TEST_F(CrashReportTest, NullWriteInMainThreadGivesFullReportAndDialog)
{
    // A zone with a half-hour offset, given as a rule so that no zone database is needed.
    const long offset = 5 * 3600 + 30 * 60;
    const std::string before = ZoneNow(offset);
    ChildRun run;
    const auto lines = CrashOnce("null-write", SIGSEGV, &run, "XST-5:30");
    const std::string after = ZoneNow(offset);
    ASSERT_GE(lines.size(), 11u);
    const std::string pid = OutValue(run.out, "pid");

    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m,
        std::regex(R"(Orvello 1\.4\.9 crash report \(app\)  (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d))"))) << lines[0];
    EXPECT_LE(before, m[1].str());   // local time, not UTC, and the date computed right
    EXPECT_LE(m[1].str(), after);

    utsname u{};
    uname(&u);
    EXPECT_EQ(lines[1], std::string("Linux ") + u.release + " (" + u.machine + ")");

    ASSERT_TRUE(std::regex_match(lines[2], m, std::regex(R"(Signal SIGSEGV \(11\) at (0x[0-9a-f]+))"))) << lines[2];
    const uint64_t pc = Hex(m[1]);
    const uint64_t fn = Hex(OutValue(run.out, "fn"));
    EXPECT_GE(pc, fn);   // the faulting instruction is inside WriteThrough
    EXPECT_LT(pc, fn + 64);

    ASSERT_TRUE(std::regex_match(lines[3], m, std::regex(R"(Module crash_crasher \(\+(0x[0-9a-f]+)\))"))) << lines[3];
    const uint64_t moduleOffset = Hex(m[1]);
    EXPECT_EQ(lines[4], "Thread " + pid + " (main " + pid + ")");
    EXPECT_EQ(lines[5], "Last action: test: null write");
    EXPECT_EQ(lines[6], "Access violation writing address 0x0");

    // "Memory at fault: start-end perms offset dev inode path" for the crasher's code.
    ASSERT_TRUE(std::regex_match(lines[7], m,
        std::regex(R"(Memory at fault: ([0-9a-f]+)-[0-9a-f]+ r-xp ([0-9a-f]+) \S+ \d+ +/\S*/crash_crasher)"))) << lines[7];
    EXPECT_EQ(moduleOffset, pc - Hex(m[1]) + Hex(m[2]));

    ASSERT_TRUE(std::regex_match(lines[8], m, std::regex(
        R"(RSP 0x[0-9a-f]+  RCX 0x[0-9a-f]+  RDX 0x[0-9a-f]+  R8 0x[0-9a-f]+  R9 0x[0-9a-f]+  RAX 0x[0-9a-f]+  RIP (0x[0-9a-f]+))"))) << lines[8];
    EXPECT_EQ(Hex(m[1]), pc);

    EXPECT_EQ(lines[9], "Call stack (nearest first):");
    const size_t frames = lines.size() - 10;
    EXPECT_GE(frames, 1u);
    EXPECT_LE(frames, 24u);
    bool namesCrasher = false;
    for (size_t i = 10; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], kStackLine)) << lines[i];
        namesCrasher = namesCrasher || lines[i].find("] crash_crasher+0x") != std::string::npos;
    }
    EXPECT_TRUE(namesCrasher);

    EXPECT_EQ(run.dialog, DialogNote(log_));
}

TEST_F(CrashReportTest, CallIntoDataNamesNoModuleAndExecuting)
{
    ChildRun run;
    const auto lines = CrashOnce("bad-call", SIGSEGV, &run);
    const std::string target = OutValue(run.out, "target");
    ASSERT_FALSE(target.empty());
    const std::string& targetHex = target;   // printf("%p") and the report agree on 0x + lower-case hex
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[2], "Signal SIGSEGV (11) at " + targetHex);
    EXPECT_EQ(lines[3], "Module ? (+0x0)");
    EXPECT_EQ(lines[5], "Last action: test: bad call");
    EXPECT_EQ(lines[6], "Access violation executing address " + targetHex);
    EXPECT_EQ(lines[7].rfind("Memory at fault: " + target.substr(2) + "-", 0), 0u) << lines[7];
    EXPECT_TRUE(std::regex_match(lines[7], std::regex(R"(Memory at fault: [0-9a-f]+-[0-9a-f]+ rw-p [0-9a-f]+ \S+ 0)"))) << lines[7];
    const int stack = Find(lines, "Call stack (nearest first):");
    ASSERT_GE(stack, 0);
    ASSERT_LT(size_t(stack + 1), lines.size());
    // The call pushed its return address, which is where the stack pointer stands.
    EXPECT_EQ(lines[stack + 1].rfind("  [rsp+0x0] crash_crasher+0x", 0), 0u) << lines[stack + 1];
}

TEST_F(CrashReportTest, ReadFaultIsReading)
{
    const auto lines = CrashOnce("null-read", SIGSEGV);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[5], "Last action: test: null read");
    EXPECT_EQ(lines[6], "Access violation reading address 0x0");
}

TEST_F(CrashReportTest, AbortAndEscapedExceptions)
{
    struct Case {
        const char* mode;
        const char* lastAction;
        const char* reason;   // extra line, or null
    };
    const Case cases[] = {
        {"abort", "Last action: abort \xc3\xa9 ? end", nullptr},
        {"throw", "Last action: test: throw", "Unhandled C++ exception: boom from the crasher"},
        {"throw-int", "Last action: test: throw", "Unhandled C++ exception of type int"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ChildRun run;
        const auto lines = CrashOnce(c.mode, SIGABRT, &run);
        ASSERT_GE(lines.size(), 7u);
        EXPECT_EQ(lines[2].rfind("Signal SIGABRT (6) at 0x", 0), 0u) << lines[2];
        EXPECT_EQ(lines[5], c.lastAction);
        EXPECT_EQ(Find(lines, "Unhandled C++ exception") >= 0, c.reason != nullptr);
        if (c.reason) {
            EXPECT_EQ(lines[6], c.reason);
        }
        EXPECT_EQ(Find(lines, "Access violation"), -1);
        EXPECT_GE(Find(lines, "Call stack (nearest first):"), 0);
        EXPECT_EQ(run.dialog, DialogNote(log_));
    }
}

TEST_F(CrashReportTest, HelperRoleReportsButShowsNoDialog)
{
    ChildRun run;
    const auto lines = CrashOnce("helper", SIGSEGV, &run);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(Orvello 1\.4\.9 crash report \(text helper\)  .*)"))) << lines[0];
    EXPECT_EQ(lines[5], "Last action: ocr: helper");
    EXPECT_EQ(lines[6], "Access violation writing address 0x0");
    EXPECT_EQ(run.dialog, "");
}

TEST_F(CrashReportTest, CrashInSecondThreadNamesBothThreads)
{
    ChildRun run;
    const auto lines = CrashOnce("thread", SIGSEGV, &run);
    ASSERT_GE(lines.size(), 7u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[4], m, std::regex(R"(Thread (\d+) \(main (\d+)\))"))) << lines[4];
    EXPECT_EQ(m[2].str(), OutValue(run.out, "pid"));
    EXPECT_NE(m[1].str(), m[2].str());
    EXPECT_EQ(lines[5], "Last action: test: worker");
    EXPECT_GE(Find(lines, "Call stack (nearest first):"), 0);
}

// Whichever thread gets there first writes the one report; the others do not add to it.
TEST_F(CrashReportTest, ThreadsCrashingTogetherLeaveOneReport)
{
    ChildRun run;
    const auto lines = CrashOnce("many", SIGSEGV, &run);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[6], "Access violation writing address 0x0");
    EXPECT_EQ(run.dialog, DialogNote(log_));   // exactly one box
}

// The handler runs on the thread's own signal stack, so running out of stack is still reported.
TEST_F(CrashReportTest, StackOverflowIsReported)
{
    const auto lines = CrashOnce("overflow", SIGSEGV);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[5], "Last action: test: overflow");
    EXPECT_EQ(lines[6].rfind("Access violation writing address 0x", 0), 0u) << lines[6];
}

TEST_F(CrashReportTest, ReportsAreAppendedWithOneEmptyLineBetween)
{
    CrashOnce("null-write", SIGSEGV);
    CrashOnce("abort", SIGABRT);
    const std::string log = ReadFile(log_);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.substr(0, 3), "\xef\xbb\xbf");
    EXPECT_EQ(log.substr(log.size() - 4), "\r\n\r\n");
    EXPECT_EQ(log.find("\r\n\r\n\r\n"), std::string::npos);
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i] == '\n') {
            ASSERT_TRUE(i > 0 && log[i - 1] == '\r') << "bare LF at " << i;
        }
    }
    const auto reports = Reports(log);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0][2].find("SIGSEGV"), std::string::npos);
    EXPECT_NE(reports[1][2].find("SIGABRT"), std::string::npos);

    struct stat st{};
    ASSERT_EQ(stat(log_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CrashReportTest, UnwritableLogStillEndsBySignalAndShowsDialog)
{
    const std::string badLog = dir_ + "/missing/crash.log";
    const ChildRun run = RunCrasher(dir_, badLog, "null-write");
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
    EXPECT_EQ(run.dialog, DialogNote(badLog));
}

// The program with windows shows the box, the helper stays quiet (its caller tells the user) and
// a command-line run says it on stderr; none of them leaves a process holding the caller's pipe.
TEST_F(CrashReportTest, EachRoleTellsTheUserItsOwnWay)
{
    struct Case {
        const char* mode;
        const char* role;
        bool dialog, notice;
    };
    const Case cases[] = {
        {"null-write", "app", true, false},
        {"helper", "text helper", false, false},
        {"tool", "app", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ChildRun run;
        const auto lines = CrashOnce(c.mode, SIGSEGV, &run);
        ASSERT_GE(lines.size(), 7u);
        EXPECT_EQ(lines[0].rfind(std::string("Orvello 1.4.9 crash report (") + c.role + ")  ", 0), 0u) << lines[0];
        EXPECT_EQ(lines[6], "Access violation writing address 0x0");
        EXPECT_TRUE(run.pipeClosed);
        EXPECT_EQ(run.dialog, c.dialog ? DialogNote(log_) : "");
        const std::string notice = "orvello: crashed with signal 11 (SIGSEGV); report written to " + log_ + "\n";
        EXPECT_EQ(run.out.find(notice) != std::string::npos, c.notice) << run.out;
        EXPECT_EQ(run.out.find("orvello:") != std::string::npos, c.notice) << run.out;
    }
}

// The notice of a command-line run still comes when the report cannot be written, and a reader
// that has gone away does not turn the crash into a SIGPIPE death.
TEST_F(CrashReportTest, CommandLineNoticeWhenTheLogOrTheOutputFails)
{
    const std::string badLog = dir_ + "/missing/crash.log";
    const ChildRun unwritable = RunCrasher(dir_, badLog, "tool");
    ASSERT_TRUE(WIFSIGNALED(unwritable.status));
    EXPECT_EQ(WTERMSIG(unwritable.status), SIGSEGV);
    EXPECT_TRUE(unwritable.pipeClosed);
    EXPECT_NE(unwritable.out.find("orvello: crashed with signal 11 (SIGSEGV); the report could not be written to " +
                                  badLog + "\n"),
              std::string::npos)
        << unwritable.out;
    EXPECT_EQ(unwritable.dialog, "");

    const ChildRun noReader = RunCrasher(dir_, log_, "tool", nullptr, Output::ClosedPipe);
    ASSERT_TRUE(WIFSIGNALED(noReader.status));
    EXPECT_EQ(WTERMSIG(noReader.status), SIGSEGV);
    EXPECT_EQ(Reports(ReadFile(log_)).size(), 1u);
}

// An old report as the reporter writes them, about a kilobyte long and told apart by n.
std::string OldReport(int n)
{
    std::string r = "Orvello 1.4.9 crash report (app)  2020-01-01 00:00:00\r\nLast action: old " + std::to_string(n) + "\r\n";
    r += std::string(size_t(600 + n * 37 % 500), 'x') + "\r\n\r\n";
    return r;
}

// A crash.log above the cap is cut, when the next program starts, to its newest whole reports,
// leaving room for the new one; a log of garbage without any report boundary is dropped.
TEST_F(CrashReportTest, LogIsKeptWithinItsCapWithTheNewReportLast)
{
    const size_t keep = kCrashLogCap - crash_detail::kReportBytes;
    std::vector<std::string> old;
    size_t oldSize = 0;
    while (oldSize < 400 * 1024) {
        old.push_back(OldReport(int(old.size())));
        oldSize += old.back().size();
    }
    std::string overCap, newestThatFit;
    for (const std::string& r : old)
        overCap += r;
    for (size_t i = old.size(); i-- > 0 && newestThatFit.size() + old[i].size() <= keep;)
        newestThatFit = old[i] + newestThatFit;
    std::string garbage;
    for (int i = 0; garbage.size() < 3 * 1024 * 1024; ++i)
        garbage += "garbage line " + std::to_string(i) + " \xff\xfe\n";
    const std::string underCap = old[0] + old[1] + old[2];

    struct Case {
        const char* name;
        std::string before, kept;
    };
    const Case cases[] = {
        {"over the cap", overCap, newestThatFit},
        {"under the cap", underCap, underCap},
        {"garbage", garbage, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream f(log_, std::ios::binary | std::ios::trunc);
            f << c.before;
        }
        const ChildRun run = RunCrasher(dir_, log_, "null-write");
        ASSERT_TRUE(WIFSIGNALED(run.status));
        EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
        const std::string after = ReadFile(log_);
        EXPECT_LE(after.size(), kCrashLogCap);
        ASSERT_EQ(after.substr(0, c.kept.size()), c.kept);
        const auto added = Reports(after.substr(c.kept.size()));
        ASSERT_EQ(added.size(), 1u);
        ASSERT_GE(added[0].size(), 6u);
        EXPECT_EQ(added[0][5], "Last action: test: null write");
        unlink(log_.c_str());
    }
}

TEST(CrashCivilTime, SecondsToCalendar)
{
    struct Case {
        int64_t seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "1970-01-01 00:00:00"},
        {-1, "1969-12-31 23:59:59"},
        {951782400, "2000-02-29 00:00:00"},
        {1709251199, "2024-02-29 23:59:59"},
        {4107542400, "2100-03-01 00:00:00"},
        {-2208988800, "1900-01-01 00:00:00"},
        {13601046896, "2400-12-31 12:34:56"},
    };
    for (const Case& c : cases) {
        const crash_detail::CivilTime t = crash_detail::CivilFromSeconds(c.seconds);
        char buf[40];
        std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d:%02d", static_cast<long long>(t.year),
                      t.month, t.day, t.hour, t.minute, t.second);
        EXPECT_EQ(std::string(buf), c.text) << c.seconds;
    }
}

} // namespace
