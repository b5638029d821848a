/*
 * Passes one file path to a running instance over its Unix socket and tells whether it was
 * accepted. TryQuickHandOver filters the command line, takes the socket's folder from
 * RuntimeFolder and gives the path cleaned by HandOverPath to SendHandOver, which checks the peer,
 * writes one length-prefixed frame and waits for a one-byte answer. A check that fails along the
 * way ends in false, and no byte is sent before the peer's user is known.
 */
#include "platform/quick/QuickHandOver.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// Matches the full program's limit for one frame.
constexpr size_t kMaxFrameBytes = 64 * 1024;

// Decodes each sequence to its code point, because a correct byte pattern alone does not make
// valid text. An empty string passes.
bool ValidUtf8(const std::string& s)
{
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const auto c = uint8_t(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        uint32_t cp;
        if ((c & 0xe0) == 0xc0) {
            extra = 1, cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2, cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // The sequence's last byte sits at i + extra, so one cut short by the end of the string is
        // refused before it is read.
        if (i + size_t(extra) >= n)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto d = uint8_t(s[i + size_t(k)]);
            if ((d & 0xc0) != 0x80)
                return false;
            cp = cp << 6 | (d & 0x3f);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not text.
        static const uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
        // Indexed by the number of continuation bytes: C0 AF decodes to 0x2F, below the 0x80 that
        // two bytes must reach, and is refused.
        if (cp < kLeast[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += size_t(extra) + 1;
    }
    return true;
}

// send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed peer an error
// return; otherwise SIGPIPE would by default end the launcher.
bool WriteAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Monotonic, so that setting the system clock cannot stretch or cut a running timeout.
int64_t NowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The instance's folder when it is the session's private runtime folder; empty otherwise (the
// full program then finds its own folder).
std::string RuntimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return {};
    struct stat st {};
    // lstat does not follow a symbolic link, so a link in this place is refused. Mode 0700 passes;
    // 0750 does not, since any group or other bit counts.
    if (lstat(runtime, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        return {};
    return runtime;
}

} // namespace

// Splits at slashes and keeps a stack of parts: "../a//b.png" in "/home/u" pushes home and u,
// drops u at "..", skips the empty part and gives "/home/a/b.png".
std::string HandOverPath(const std::string& arg, const std::string& cwd)
{
    const std::string joined = !arg.empty() && arg[0] == '/' ? arg : cwd + "/" + arg;
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= joined.size()) {
        size_t slash = joined.find('/', at);
        if (slash == std::string::npos)
            slash = joined.size();
        const std::string part = joined.substr(at, slash - at);
        if (part == "..") {
            // Above the root the toolkit's cleaning keeps "..", and so the same text is sent.
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    std::string out;
    for (const std::string& p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

bool SendHandOver(const std::string& socketPath, const std::string& text, int timeoutMs)
{
    sockaddr_un addr{};
    // A path exactly as long as sun_path is refused too, as the copy below includes the
    // terminating null.
    if (text.size() > kMaxFrameBytes || socketPath.size() >= sizeof addr.sun_path)
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    // Only an instance of this user may be handed anything.
    if (ok) {
        ucred cred{};
        socklen_t len = sizeof cred;
        ok = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
    }
    if (ok) {
        const auto n = uint32_t(text.size());
        // Length in big-endian order, whatever the host's: 300 bytes of text give 0, 0, 1, 44.
        const char header[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        ok = WriteAll(fd, header, 4) && WriteAll(fd, text.data(), text.size());
    }
    if (ok) {
        // A written frame is not yet an accepted one; from here only the answer '1' sets this true
        // again.
        ok = false;
        const int64_t deadline = NowMs() + timeoutMs;
        for (;;) {
            // Worked out afresh each round, so interrupted polls do not extend the total wait.
            const int64_t left = deadline - NowMs();
            if (left <= 0)
                break;
            pollfd p{fd, POLLIN, 0};
            const int r = poll(&p, 1, int(left));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            char answer = 0;
            const ssize_t got = recv(fd, &answer, 1, 0);
            if (got < 0 && errno == EINTR)
                continue;
            ok = got == 1 && answer == '1';
            break;
        }
    }
    close(fd);
    return ok;
}

bool TryQuickHandOver(int argc, char** argv)
{
    if (argc != 2 || !argv[1] || argv[1][0] == '\0' || argv[1][0] == '-')
        return false;
    const std::string arg = argv[1];
    // Only a file: the words of the command line ("/tray", "/show", ...) and everything else go
    // through the full program's own reading of it.
    struct stat st {};
    // Unlike the folder check, stat follows links, so a link to a regular file qualifies.
    if (stat(arg.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !ValidUtf8(arg))
        return false;
    const std::string folder = RuntimeFolder();
    if (folder.empty())
        return false;
    std::string cwd;
    // The working folder becomes part of the text sent, so it must be valid UTF-8 as well.
    if (arg[0] != '/') {
        char buf[PATH_MAX];
        if (!getcwd(buf, sizeof buf) || !ValidUtf8(buf))
            return false;
        cwd = buf;
    }
    return SendHandOver(folder + "/OrvelloSingleInstance.socket", HandOverPath(arg, cwd), 5000);
}
