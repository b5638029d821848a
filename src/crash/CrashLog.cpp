#include "crash/CrashLog.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crash_detail {

namespace {

constexpr char kBoundary[] = "\r\n\r\n";   // a report's last line break and its empty line

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool WriteAll(int fd, const char* bytes, size_t len)
{
    size_t done = 0;
    while (done < len) {
        const ssize_t w = write(fd, bytes + done, len - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        done += size_t(w);
    }
    return done == len;
}

bool AppendToCrashLog(const char* path, const char* bytes, size_t len)
{
    // A trim can replace the file at most once while this waits; one more try covers a second.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // O_NONBLOCK: opening a pipe nobody reads must fail at once rather than wait forever.
        const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
        if (fd < 0)
            return false;
        struct stat opened{};
        if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            close(fd);
            return false;
        }
        bool locked = false;
        for (int i = 0; i < 200; ++i) {
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                locked = true;
                break;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                break;
            const timespec tick{0, 10 * 1000 * 1000};
            nanosleep(&tick, nullptr);
        }
        struct stat now{};
        if (locked && stat(path, &now) == 0 && !SameFile(now, opened)) {
            close(fd);   // a trim renamed a new file into place while this waited
            continue;
        }
        const bool ok = WriteAll(fd, bytes, len);
        close(fd);
        return ok;
    }
    return false;
}

void TrimCrashLog(const char* path, size_t keepBytes)
{
    struct stat link{};
    if (lstat(path, &link) != 0 || !S_ISREG(link.st_mode) || size_t(link.st_size) <= keepBytes)
        return;
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return;
    struct stat opened{}, now{};
    const bool ready = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                       lstat(path, &now) == 0 && SameFile(now, opened) && size_t(opened.st_size) > keepBytes;
    if (!ready) {
        close(fd);
        return;
    }

    // The newest keepBytes + 4 bytes: a boundary may start at the window's first byte, and what
    // follows it is then exactly keepBytes long.
    const size_t window = keepBytes + 4;
    const std::unique_ptr<char[]> tail(new (std::nothrow) char[window]);
    size_t got = 0;
    const off_t from = opened.st_size - off_t(window);
    while (tail && got < window) {
        const ssize_t r = pread(fd, tail.get() + got, window - got, from + off_t(got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += size_t(r);
    }
    if (!tail || got != window) {
        close(fd);
        return;
    }
    size_t keepFrom = window;
    for (size_t i = 0; i + 4 <= window; ++i)
        if (std::memcmp(tail.get() + i, kBoundary, 4) == 0) {
            keepFrom = i + 4;
            break;
        }

    std::string temp = std::string(path) + ".XXXXXX";
    const int out = mkostemp(temp.data(), O_CLOEXEC);
    if (out >= 0) {
        const bool ok = WriteAll(out, tail.get() + keepFrom, window - keepFrom) && fsync(out) == 0;
        if (close(out) == 0 && ok && rename(temp.c_str(), path) == 0)
            temp.clear();
        if (!temp.empty())
            unlink(temp.c_str());
    }
    close(fd);   // releases the lock only now, after the new file is in place
}

} // namespace crash_detail
