#pragma once
// Text building for the crash reporter, safe inside a signal handler: no libc string or stdio
// functions, no allocation, fixed buffers only.
#include <cstddef>
#include <cstdint>

namespace crash_detail {

inline size_t Length(const char* s)
{
    size_t n = 0;
    if (s)
        while (s[n])
            ++n;
    return n;
}

// Copies s into dst (capacity cap). Returns false, leaving dst empty, when it does not fit.
inline bool CopyWhole(char* dst, size_t cap, const char* s)
{
    const size_t n = Length(s);
    dst[0] = 0;
    if (n + 1 > cap)
        return false;
    for (size_t i = 0; i < n; ++i)
        dst[i] = s[i];
    dst[n] = 0;
    return true;
}

// Bounded text builder. Once a piece does not fit, the builder is marked full and keeps what it
// had; callers drop a line that did not fit whole.
class Text {
public:
    Text(char* buf, size_t cap) : buf_(buf), cap_(cap) {}

    size_t size() const { return len_; }
    bool full() const { return full_; }
    const char* data() const { return buf_; }

    Text& put(const char* s, size_t n)
    {
        if (full_ || n > cap_ - len_) {
            full_ = true;
            return *this;
        }
        for (size_t i = 0; i < n; ++i)
            buf_[len_ + i] = s[i];
        len_ += n;
        return *this;
    }
    Text& put(const char* s) { return put(s, Length(s)); }
    Text& put(char c) { return put(&c, 1); }

    Text& dec(uint64_t v, int minDigits = 1);
    Text& sdec(int64_t v, int minDigits = 1)
    {
        if (v < 0) {
            put('-');
            return dec(uint64_t(0) - uint64_t(v), minDigits);
        }
        return dec(uint64_t(v), minDigits);
    }

    // "0x" and lower-case hex digits without leading zeros ("0x0" for zero).
    Text& hex(uint64_t v);

    // Text from outside the program (file names, labels, exception messages): valid UTF-8 is
    // kept, control characters become spaces and bytes that are not UTF-8 become '?', so every
    // report stays one line per field and valid UTF-8.
    Text& clean(const char* s, size_t n);
    Text& clean(const char* s) { return clean(s, Length(s)); }

private:
    char* buf_;
    size_t cap_;
    size_t len_ = 0;
    bool full_ = false;
};

} // namespace crash_detail
