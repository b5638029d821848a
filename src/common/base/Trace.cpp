#include "common/base/Trace.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

// -1 off, otherwise the descriptor the lines go to.
struct TraceTarget {
    std::atomic<int> fd{-1};
    std::atomic<long long> lastNs{0};

    TraceTarget()
    {
        const char* v = std::getenv("ORVELLO_TRACE");
        if (!v || !*v || std::strcmp(v, "0") == 0)
            return;
        if (std::strcmp(v, "1") == 0) {
            fd = STDERR_FILENO;
            return;
        }
        const int f = open(v, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (f < 0)
            std::fprintf(stderr, "orvello: cannot write the trace to %s: %s\n", v, std::strerror(errno));
        fd = f;
    }
};

TraceTarget& Target()
{
    static TraceTarget target;
    return target;
}

long long NowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

} // namespace

bool TraceEnabled()
{
    return Target().fd.load(std::memory_order_relaxed) >= 0;
}

void TraceStepAlways(const char* step, const char* detail)
{
    TraceTarget& t = Target();
    const int fd = t.fd.load(std::memory_order_relaxed);
    if (fd < 0)
        return;
    const long long now = NowNs();
    const long long before = t.lastNs.exchange(now);
    // Another thread may have read the clock after this one and stored its time first: the
    // interval is then a hair below zero, written as zero.
    const double sinceMs = before && now > before ? double(now - before) / 1e6 : 0.0;
    char line[512];
    int n = std::snprintf(line, sizeof line, "orvello-trace %d %lld.%06lld +%.3f %s%s%s\n", int(getpid()),
                          now / 1000000000LL, (now % 1000000000LL) / 1000, sinceMs, step, detail ? " " : "",
                          detail ? detail : "");
    if (n < 0)
        return;
    if (n >= int(sizeof line)) {
        n = int(sizeof line);
        line[n - 1] = '\n';
    }
    // One write per line, so lines of several threads and processes never interleave.
    [[maybe_unused]] ssize_t w = ::write(fd, line, size_t(n));
}
