// Test program for the crash reporter: installs it and crashes the way it is told.
//   crash_crasher <crash-log> <mode>
//     null-write  write through a null pointer in the main thread
//     null-read   read through a null pointer in the main thread
//     bad-call    call into a readable, writable but not executable page
//     abort       abort(), with an odd last-action label
//     throw       let a std::runtime_error escape main
//     throw-int   let an int escape main
//     helper      null write in the text-recognition helper role
//     tool        null write in a command-line run
//     thread      null write in a second thread
//     many        null writes in four threads released together
//     overflow    unbounded recursion in a second thread with a small stack
//   crash_crasher --crash-dialog <path>
//     stands in for the message box. With ORV_CRASHER_DIALOG_MARK set, appends to that file
//       "dialog <path> session-leader <yes|no> stdio-null <yes|no>"
//     so a test can see whether the box would have been shown and how it was started. With
//     ORV_CRASHER_DIALOG_HOLD set, then waits for a shared lock on that file before exiting, so
//     a test can keep the box "open" for as long as it likes.
#include "crash/CrashReport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int* volatile g_nowhere = nullptr;
volatile bool g_deeper = true;

__attribute__((noinline)) void WriteThrough(int* p)
{
    *p = 42;
}

__attribute__((noinline)) int ReadThrough(const int* p)
{
    return *p;
}

__attribute__((noinline)) void Throw(bool asInt)
{
    if (asInt)
        throw 7;
    throw std::runtime_error("boom from the crasher");
}

__attribute__((noinline)) int Recurse(int depth)
{
    volatile char pad[512];
    pad[0] = char(depth);
    return (g_deeper ? Recurse(depth + 1) : 0) + pad[0];
}

void* OverflowThread(void*)
{
    PrepareCrashStackForThread();
    SetLastAction("test: overflow");
    return reinterpret_cast<void*>(intptr_t(Recurse(0)));
}

bool IsDevNull(int fd)
{
    struct stat st{}, null{};
    return fstat(fd, &st) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == null.st_rdev;
}

int StandInForDialog(const char* path)
{
    if (const char* mark = std::getenv("ORV_CRASHER_DIALOG_MARK")) {
        char line[8192];
        const bool leader = getsid(0) == getpid();
        const bool null = IsDevNull(0) && IsDevNull(1) && IsDevNull(2);
        const int n = std::snprintf(line, sizeof line, "dialog %s session-leader %s stdio-null %s\n", path,
                                    leader ? "yes" : "no", null ? "yes" : "no");
        const int fd = open(mark, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || n <= 0 || write(fd, line, size_t(n)) != n)
            return 3;
        close(fd);
    }
    if (const char* hold = std::getenv("ORV_CRASHER_DIALOG_HOLD")) {
        const int fd = open(hold, O_RDONLY | O_CLOEXEC);
        if (fd < 0 || flock(fd, LOCK_SH) != 0)
            return 3;
        close(fd);
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--crash-dialog") == 0)
        return StandInForDialog(argv[2]);
    if (argc != 3)
        return 2;
    InstallCrashReporter(argv[1], nullptr);   // the dialog re-runs this very program
    const char* mode = argv[2];
    std::printf("fn %p\n", reinterpret_cast<void*>(&WriteThrough));

    if (std::strcmp(mode, "null-write") == 0) {
        SetLastAction("test: null write");
        std::fflush(stdout);
        WriteThrough(g_nowhere);
    } else if (std::strcmp(mode, "null-read") == 0) {
        SetLastAction("test: null read");
        std::fflush(stdout);
        return ReadThrough(g_nowhere);
    } else if (std::strcmp(mode, "bad-call") == 0) {
        SetLastAction("test: bad call");
        void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
            return 3;
        std::printf("target %p\n", page);
        std::fflush(stdout);
        void (*volatile fn)() = reinterpret_cast<void (*)()>(page);
        fn();
    } else if (std::strcmp(mode, "abort") == 0) {
        SetLastAction("abort \xc3\xa9 \xff\nend");
        std::fflush(stdout);
        std::abort();
    } else if (std::strcmp(mode, "throw") == 0 || std::strcmp(mode, "throw-int") == 0) {
        SetLastAction("test: throw");
        std::fflush(stdout);
        Throw(std::strcmp(mode, "throw-int") == 0);
    } else if (std::strcmp(mode, "helper") == 0) {
        SetCrashRole(CrashRole::TextHelper);
        SetLastAction("ocr: helper");
        std::fflush(stdout);
        WriteThrough(g_nowhere);
    } else if (std::strcmp(mode, "tool") == 0) {
        SetCrashRole(CrashRole::CommandLine);
        SetLastAction("convert: draw");
        std::fflush(stdout);
        WriteThrough(g_nowhere);
    } else if (std::strcmp(mode, "thread") == 0) {
        std::fflush(stdout);
        std::thread worker([] {
            PrepareCrashStackForThread();
            SetLastAction("test: worker");
            WriteThrough(g_nowhere);
        });
        worker.join();
    } else if (std::strcmp(mode, "many") == 0) {
        std::fflush(stdout);
        pthread_barrier_t start;
        pthread_barrier_init(&start, nullptr, 4);
        std::thread workers[4];
        for (std::thread& w : workers)
            w = std::thread([&start] {
                PrepareCrashStackForThread();
                pthread_barrier_wait(&start);
                WriteThrough(g_nowhere);
            });
        for (std::thread& w : workers)
            w.join();
    } else if (std::strcmp(mode, "overflow") == 0) {
        std::fflush(stdout);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 256 * 1024);
        pthread_t worker;
        if (pthread_create(&worker, &attr, OverflowThread, nullptr) != 0)
            return 3;
        pthread_join(worker, nullptr);
    }
    return 1;   // reached only when no crash happened
}
