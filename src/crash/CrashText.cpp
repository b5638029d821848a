/*
 * Appends numbers and foreign text to the bounded builder without any libc formatting. Number
 * conversion fills a small local array from the lowest digit up, reverses it and hands the digits
 * to put() as one piece, so they are written whole or not at all. Foreign text is checked one
 * character at a time, and a valid multi-byte sequence is again a single put(), so a full buffer
 * does not end in half a character.
 */
#include "crash/CrashText.h"

namespace crash_detail {

Text& Text::dec(uint64_t v, int minDigits)
{
    char tmp[24];
    int n = 0;
    do {
        tmp[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    // Padding goes after the digits because tmp is reversed below: 7 with minDigits 2 is "70" here
    // and "07" in out.
    while (n < minDigits && n < int(sizeof tmp))
        tmp[n++] = '0';
    char out[24];
    for (int i = 0; i < n; ++i)
        out[i] = tmp[n - 1 - i];
    return put(out, size_t(n));
}

Text& Text::hex(uint64_t v)
{
    char tmp[16];
    int n = 0;
    do {
        tmp[n++] = "0123456789abcdef"[v & 15];
        v >>= 4;
    } while (v);
    char out[18] = {'0', 'x'};
    for (int i = 0; i < n; ++i)
        out[2 + i] = tmp[n - 1 - i];
    return put(out, size_t(n + 2));
}

Text& Text::clean(const char* s, size_t n)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    size_t i = 0;
    while (i < n && !full_) {
        const unsigned char c = p[i];
        if (c < 0x20 || c == 0x7f) {
            put(' ');
            ++i;
            continue;
        }
        if (c < 0x80) {
            put(char(c));
            ++i;
            continue;
        }
        size_t need = 0;
        // The range of the second byte narrows after four lead bytes: e0 and f0 refuse overlong
        // forms, ed refuses surrogates and f4 stays within U+10FFFF.
        unsigned char lo = 0x80, hi = 0xbf;
        if (c >= 0xc2 && c <= 0xdf) {
            need = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            need = 2;
            if (c == 0xe0)
                lo = 0xa0;
            if (c == 0xed)
                hi = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            need = 3;
            if (c == 0xf0)
                lo = 0x90;
            if (c == 0xf4)
                hi = 0x8f;
        }
        bool ok = need > 0 && i + need < n;   // all continuation bytes present
        for (size_t k = 1; ok && k <= need; ++k) {
            const unsigned char cc = p[i + k];
            const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xbf;
            ok = cc >= l && cc <= h;
        }
        if (ok) {
            put(s + i, need + 1);
            i += need + 1;
        } else {
            put('?');
            // One byte is skipped, not the whole sequence, so the bytes c3 41 give "?A".
            ++i;
        }
    }
    return *this;
}

} // namespace crash_detail
