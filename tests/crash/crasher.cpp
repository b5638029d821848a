// Test program for the crash reporter: installs it and crashes the way it is told.
//   crash_crasher <crash-log> <mode>
//     null-write  write through a null pointer in the main thread
//     null-read   read through a null pointer in the main thread
//     bad-call    call into a readable, writable but not executable page
//     abort       abort(), with an odd last-action label
//     throw       let a std::runtime_error escape main
//     throw-int   let an int escape main
//     helper      null write in the text-recognition helper role
//     thread      null write in a second thread
//     many        null writes in four threads released together
//     overflow    unbounded recursion in a second thread with a small stack
//   crash_crasher --crash-dialog <path>
//     stands in for the message box: prints "dialog <path>" and exits, so a test can see
//     whether the box would have been shown.
#include "crash/CrashReport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <pthread.h>
#include <sys/mman.h>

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

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--crash-dialog") == 0) {
        std::printf("dialog %s\n", argv[2]);
        return 0;
    }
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
        SetCrashHelperRole(true);
        SetLastAction("ocr: helper");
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
