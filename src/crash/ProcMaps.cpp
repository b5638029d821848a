/*
 * Turns the text of the process's memory map into a table of address ranges and looks addresses up
 * in it. ReadLines fills the caller's buffer, ParseMaps cuts that text into mappings that point
 * back into it, and FindMapping searches them by halving. The text must therefore stay unchanged
 * while the mappings are in use, and its lines must already be in ascending order, since nothing
 * here sorts them.
 */
#include "crash/ProcMaps.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace crash_detail {

namespace {

// At most as many digits as an address has, so that a garbled number is refused rather than
// wrapped around into some other address.
bool ParseHex(const char*& p, const char* end, uintptr_t& out)
{
    constexpr int kMaxDigits = int(sizeof(uintptr_t) * 2);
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
        if (p - start == kMaxDigits)
            return false;
        v = v * 16 + uintptr_t(d);
        ++p;
    }
    out = v;
    return p != start;
}

void SkipField(const char*& p, const char* end)
{
    // Stops at end too, so on a line cut short the next ParseHex finds no digit and refuses the
    // line.
    while (p < end && *p != ' ')
        ++p;
    while (p < end && *p == ' ')
        ++p;
}

} // namespace

size_t ReadLines(const char* path, char* buf, size_t cap)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t len = 0;
    while (len < cap) {
        const ssize_t r = read(fd, buf + len, cap - len);
        // An interrupted read is tried again; any other error, like the end of the file, keeps
        // what has arrived so far.
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        len += size_t(r);
    }
    close(fd);
    // An address cut off in the middle could still parse as a shorter one, so len goes back to
    // just after the last newline, or to 0 without one.
    while (len > 0 && buf[len - 1] != '\n')
        --len;
    return len;
}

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
            // Guards the reads of q[0] and q[2] below.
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

const Mapping* FindMapping(const Mapping* maps, size_t count, uintptr_t addr)
{
    // Looks for the first mapping that ends above addr. With ranges 10-20 and 30-40, address 25
    // leads to the second one, whose start then rules it out; 20 is in neither, as end is
    // exclusive.
    size_t lo = 0, hi = count;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (maps[mid].end <= addr)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < count && maps[lo].start <= addr && addr < maps[lo].end)
        return &maps[lo];
    return nullptr;
}

} // namespace crash_detail
