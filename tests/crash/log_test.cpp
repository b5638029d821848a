// crash.log upkeep: the start-up trim to the newest whole reports, and the handler's append,
// which writes only into a regular file and never loses a report to a trim running meanwhile.
#include "crash/CrashLog.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

using crash_detail::AppendToCrashLog;
using crash_detail::TrimCrashLog;

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::set<std::string> Entries(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// A report of exactly len bytes, its closing boundary included, filled with c.
std::string Report(char c, size_t len)
{
    return std::string(len - 4, c) + "\r\n\r\n";
}

class CrashLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = ::testing::TempDir() + "orv_crashlog_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        log_ = dir_ + "/crash.log";
    }
    void TearDown() override
    {
        for (const std::string& name : Entries(dir_)) {
            const std::string path = dir_ + "/" + name;
            if (unlink(path.c_str()) != 0)
                rmdir(path.c_str());
        }
        rmdir(dir_.c_str());
    }
    std::string dir_, log_;
};

TEST_F(CrashLogTest, TrimKeepsTheNewestWholeReports)
{
    constexpr size_t kKeep = 100;
    std::string tenReports, fiveAndCut;
    for (char c = 'a'; c < 'a' + 10; ++c)
        tenReports += Report(c, 30);
    for (char c = 'a'; c < 'a' + 5; ++c)
        fiveAndCut += Report(c, 30);
    fiveAndCut += "partial";
    struct Case {
        const char* what;
        std::string before, after;
    };
    const Case cases[] = {
        {"below the size", Report('a', 60), Report('a', 60)},
        {"exactly the size", Report('a', 50) + Report('b', 50), Report('a', 50) + Report('b', 50)},
        {"many reports", tenReports, tenReports.substr(tenReports.size() - 90)},
        {"newest report exactly the size", Report('a', 50) + Report('b', 100), Report('b', 100)},
        {"newest report one byte over", Report('a', 50) + Report('b', 101), ""},
        {"no boundary at all", std::string(300, 'x'), ""},
        {"a cut-off report at the end stays", fiveAndCut, fiveAndCut.substr(60)},
        {"binary garbage before reports", std::string(500, '\xff') + Report('a', 40) + Report('b', 40),
         Report('b', 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(log_, c.before);
        chmod(log_.c_str(), 0600);
        TrimCrashLog(log_.c_str(), kKeep);
        EXPECT_EQ(ReadFile(log_), c.after);
        EXPECT_LE(ReadFile(log_).size(), kKeep);
        struct stat st{};
        ASSERT_EQ(stat(log_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(Entries(dir_), std::set<std::string>{"crash.log"});   // no temporary file left
    }
}

// Whatever else is found at the path is left as it is, without waiting on it.
TEST_F(CrashLogTest, TrimLeavesAnythingButARegularFileAlone)
{
    const std::string big(1000, 'x');

    TrimCrashLog(log_.c_str(), 10);
    EXPECT_TRUE(Entries(dir_).empty());

    ASSERT_EQ(mkdir(log_.c_str(), 0700), 0);
    TrimCrashLog(log_.c_str(), 10);
    struct stat st{};
    ASSERT_EQ(lstat(log_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    rmdir(log_.c_str());

    ASSERT_EQ(mkfifo(log_.c_str(), 0600), 0);
    TrimCrashLog(log_.c_str(), 10);   // would wait forever for a writer if it opened the pipe plainly
    ASSERT_EQ(lstat(log_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    unlink(log_.c_str());

    const std::string target = dir_ + "/elsewhere.log";
    WriteFile(target, big);
    ASSERT_EQ(symlink(target.c_str(), log_.c_str()), 0);
    TrimCrashLog(log_.c_str(), 10);
    ASSERT_EQ(lstat(log_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(target), big);
}

TEST_F(CrashLogTest, AppendWritesOnlyIntoARegularFile)
{
    const std::string report = Report('r', 40);
    EXPECT_TRUE(AppendToCrashLog(log_.c_str(), report.data(), report.size()));
    EXPECT_TRUE(AppendToCrashLog(log_.c_str(), report.data(), report.size()));
    EXPECT_EQ(ReadFile(log_), report + report);
    struct stat st{};
    ASSERT_EQ(stat(log_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    unlink(log_.c_str());

    // A pipe nobody reads (opening it plainly would wait forever), and one somebody reads.
    ASSERT_EQ(mkfifo(log_.c_str(), 0600), 0);
    EXPECT_FALSE(AppendToCrashLog(log_.c_str(), report.data(), report.size()));
    const int reader = open(log_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(AppendToCrashLog(log_.c_str(), report.data(), report.size()));
    char byte;
    EXPECT_LE(read(reader, &byte, 1), 0);   // nothing was written into it
    close(reader);
    unlink(log_.c_str());

    ASSERT_EQ(mkdir(log_.c_str(), 0700), 0);
    EXPECT_FALSE(AppendToCrashLog(log_.c_str(), report.data(), report.size()));
    rmdir(log_.c_str());

    EXPECT_FALSE(AppendToCrashLog((dir_ + "/missing/crash.log").c_str(), report.data(), report.size()));
}

// How many of this process's descriptors are open on the file with this identity.
int DescriptorsOn(const struct stat& file)
{
    int n = 0;
    for (const std::string& name : Entries("/proc/self/fd")) {
        struct stat st{};
        if (stat(("/proc/self/fd/" + name).c_str(), &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino)
            ++n;
    }
    return n;
}

// A report written while a trim holds the log goes into the file the trim renames into place,
// not into the replaced one.
TEST_F(CrashLogTest, AppendDuringATrimLandsInTheNewFile)
{
    WriteFile(log_, Report('o', 40));
    const int trim = open(log_.c_str(), O_RDONLY | O_CLOEXEC);   // stands in for a trim in progress
    ASSERT_GE(trim, 0);
    ASSERT_EQ(flock(trim, LOCK_EX), 0);
    struct stat old{};
    ASSERT_EQ(fstat(trim, &old), 0);

    const std::string report = Report('r', 40);
    bool ok = false;
    std::thread crash([&] { ok = AppendToCrashLog(log_.c_str(), report.data(), report.size()); });
    // Wait until the append has the old file open and is waiting for the lock.
    for (int i = 0; i < 100000 && DescriptorsOn(old) < 2; ++i)
        std::this_thread::yield();
    EXPECT_EQ(DescriptorsOn(old), 2);

    const std::string temp = dir_ + "/crash.log.trimmed";
    WriteFile(temp, "kept\r\n\r\n");
    ASSERT_EQ(rename(temp.c_str(), log_.c_str()), 0);
    close(trim);
    crash.join();

    EXPECT_TRUE(ok);
    EXPECT_EQ(ReadFile(log_), "kept\r\n\r\n" + report);
}

// A lock nobody lets go of delays the report by a bounded time but does not stop it.
TEST_F(CrashLogTest, AppendGivesUpWaitingOnAStuckLock)
{
    WriteFile(log_, "");
    const int stuck = open(log_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(stuck, 0);
    ASSERT_EQ(flock(stuck, LOCK_EX), 0);
    const std::string report = Report('r', 40);
    EXPECT_TRUE(AppendToCrashLog(log_.c_str(), report.data(), report.size()));
    EXPECT_EQ(ReadFile(log_), report);
    close(stuck);
}

} // namespace
