#include "common/base/AtomicFile.h"

#include "common/base/Trace.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<FileWriteCall> g_writeCall{nullptr};

// Links followed before giving up, as the kernel's own limit.
constexpr int kMaxLinks = 40;
// Room for ".NAME" + ".XXXXXX" within the usual 255-byte name limit.
constexpr size_t kMaxTempStem = 200;

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The process's umask without changing it: umask() can only be read by setting it, which would
// briefly change it for every other thread.
mode_t CurrentUmask()
{
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, "Umask:", 6) == 0) {
                std::fclose(f);
                return mode_t(std::strtoul(line + 6, nullptr, 8) & 0777);
            }
        }
        std::fclose(f);
    }
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// A link in a sticky, world-writable folder is followed only when it belongs to the caller or
// to the folder's owner.
bool MayFollow(const std::string& link, const struct stat& linkStat)
{
    if (linkStat.st_uid == geteuid())
        return true;
    struct stat folder{};
    if (stat(FolderOf(link).c_str(), &folder) != 0)
        return false;
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || linkStat.st_uid == folder.st_uid;
}

// Follows `path` through symbolic links to the entry a write would replace, filling `st` when it
// exists. Returns 0 (with `exists`) or the error.
int ResolveTarget(const std::string& path, std::string& out, struct stat& st, bool& exists)
{
    std::string at = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        if (lstat(at.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return errno;
            exists = false;
            out = at;
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            out = at;
            return 0;
        }
        if (!MayFollow(at, st))
            return EACCES;
        std::string link(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = readlink(at.c_str(), link.data(), link.size());
        if (n < 0)
            return errno;
        if (size_t(n) >= link.size())
            return ENAMETOOLONG; // changed while being read; refuse rather than guess
        link.resize(size_t(n));
        if (link.empty())
            return ENOENT;
        at = link[0] == '/' ? link : FolderOf(at) + "/" + link;
    }
    return ELOOP;
}

int WriteAll(int fd, const unsigned char* data, size_t n)
{
    const FileWriteCall call = g_writeCall.load();
    while (n > 0) {
        const ssize_t k = call ? call(fd, data, n) : ::write(fd, data, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0)
            return errno ? errno : EIO;
        if (k == 0)
            return ENOSPC; // a regular file that takes nothing has no room left
        data += k;
        n -= size_t(k);
    }
    return 0;
}

} // namespace

std::string FileErrorText(int error)
{
    if (error == kNotRegularFile)
        return "it is not a regular file (a device, pipe or socket)";
    if (error == 0)
        return "no error";
    return std::strerror(error);
}

AtomicFile::~AtomicFile()
{
    cancel();
}

int AtomicFile::fail(int error)
{
    cancel();
    error_ = error;
    return error;
}

int AtomicFile::open(const std::string& path, const Options& options)
{
    cancel();
    error_ = 0;
    options_ = options;
    const Mode mode = options.mode;
    if (path.empty())
        return fail(ENOENT);
    struct stat st{};
    bool exists = false;
    if (mode == Mode::CreateNew) {
        target_ = path;
        if (lstat(path.c_str(), &st) == 0)
            return fail(EEXIST);
    } else if (const int e = ResolveTarget(path, target_, st, exists)) {
        return fail(e);
    }
    if (exists && S_ISDIR(st.st_mode))
        return fail(EISDIR);
    if (exists && !S_ISREG(st.st_mode))
        return fail(kNotRegularFile);
    const size_t slash = target_.rfind('/');
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    if (name.empty())
        return fail(EISDIR);

    temp_ = (slash == std::string::npos ? std::string() : target_.substr(0, slash + 1)) + "." +
            name.substr(0, kMaxTempStem) + ".XXXXXX";
    fd_ = mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        const int e = errno;
        temp_.clear();
        return fail(e);
    }
    // The new file gets the mode asked for, else the mode (and, where allowed, the owner) of the
    // one it replaces. A file system that keeps no modes leaves it at mkostemp's private 0600.
    const mode_t perms = options.permissions != kDefaultPermissions ? options.permissions & 07777
                         : exists                                   ? st.st_mode & 0777
                                                                    : 0666 & ~CurrentUmask();
    (void)!fchmod(fd_, perms);
    if (exists && (st.st_uid != geteuid() || st.st_gid != getegid()))
        (void)!fchown(fd_, st.st_uid, st.st_gid); // only root or a member of the group may; else ours
    return 0;
}

int AtomicFile::write(const void* data, size_t n)
{
    if (error_)
        return error_;
    if (fd_ < 0)
        return error_ = EBADF;
    if (const int e = WriteAll(fd_, static_cast<const unsigned char*>(data), n))
        return fail(e);
    return 0;
}

int AtomicFile::commit()
{
    if (error_)
        return error_;
    if (fd_ < 0)
        return error_ = EBADF;
    TraceStep("file-written");
    // File systems that cannot sync still get the file; a sync that fails reports why.
    if (options_.sync && fsync(fd_) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
        return fail(errno);
    TraceStep("file-synced");
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0 && errno != EINTR)
        return fail(errno);

    int rc = 0;
    if (options_.mode == Mode::Replace) {
        rc = rename(temp_.c_str(), target_.c_str()) == 0 ? 0 : errno;
    } else {
        // A hard link claims the name only if it is free. File systems without hard links get a
        // rename that refuses to replace, and failing that a plain rename after a last check.
        rc = link(temp_.c_str(), target_.c_str()) == 0 ? 0 : errno;
        if (rc == 0 || rc == EEXIST) {
            unlink(temp_.c_str());
            temp_.clear();
            if (rc == 0)
                TraceStep("file-renamed", "linked");
            return rc ? fail(rc) : 0;
        }
        rc = renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        if (rc == EINVAL || rc == ENOSYS) {
            struct stat st{};
            rc = lstat(target_.c_str(), &st) == 0 ? EEXIST : rename(temp_.c_str(), target_.c_str()) == 0 ? 0 : errno;
        }
    }
    if (rc != 0)
        return fail(rc);
    temp_.clear();
    TraceStep("file-renamed");
    return 0;
}

void AtomicFile::cancel()
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        temp_.clear();
    }
}

int AtomicWriteFile(const std::string& path, const void* data, size_t n, AtomicFile::Mode mode)
{
    AtomicFile file;
    if (const int e = file.open(path, mode))
        return e;
    if (const int e = file.write(data, n))
        return e;
    return file.commit();
}

void SetFileWriteCallForTesting(FileWriteCall call)
{
    g_writeCall.store(call);
}
