/*
 * Turns a narrow form of the capture command line into a saved PNG, giving up with false wherever
 * something does not fit. ParseQuickCapture checks the arguments and fills the request;
 * RunQuickCapture expects a request checked that way and takes it through grab, in-memory
 * encoding, file write and printing, in that order. Printing comes last, so a false result means
 * that no path has been printed.
 */
#include "capture/quick/QuickCapture.h"

#include "common/base/AtomicFile.h"
#include "common/base/Trace.h"
#include "common/png/BigBuffer.h"
#include "common/png/PngEncode.h"
#include "platform/quick/OneShotGrab.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <unistd.h>

namespace {

// A whole number as the full program reads one: optional sign, decimal digits, no overflow.
bool ParseInt(const std::string& s, int& out)
{
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    // Nine digits at most: 999999999 fits an int, so the sum below can't overflow. Leading zeros
    // count too, so 0000000001 is refused, as is a bare sign.
    if (i == s.size() || s.size() - i > 9)
        return false;
    long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    out = int(negative ? -v : v);
    return true;
}

bool ValidUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // n is the number of continuation bytes the lead byte calls for, or -1 for a byte that
        // can't start a character. Leads C0 and C1 are refused here because they could only begin
        // overlong two-byte forms.
        const int n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 && b >= 0xC2 ? 1 : (b & 0xF0) == 0xE0 ? 2
                                   : (b & 0xF8) == 0xF0 && b <= 0xF4 ? 3 : -1;
        if (n < 0 || i + size_t(n) >= s.size() + (n == 0 ? 1 : 0))
            return false;
        // Keeps the payload bits of the lead byte: the mask is 1F, 0F or 07 for n of 1, 2 or 3.
        // The bytes E2 82 AC give 2, then 82, then 20AC (all hex).
        uint32_t cp = n == 0 ? b : b & (0x3F >> n);
        for (int k = 1; k <= n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (c & 0x3F);
        }
        if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += size_t(n) + 1;
    }
    return true;
}

// A PNG path this path can print the way the full program does: valid UTF-8, a ".png" extension
// (any case), and no empty, "." or ".." parts, so it needs no cleaning.
bool PlainPngPath(const std::string& p)
{
    if (p.empty() || p.back() == '/' || !ValidUtf8(p))
        return false;
    const size_t slash = p.find_last_of("/\\");
    const size_t dot = p.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    std::string ext = p.substr(dot);
    for (char& ch : ext)
        ch = char(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    if (ext != ".png")
        return false;
    // Skips the root slash, which would otherwise count as an empty first part and get every
    // absolute path refused.
    size_t start = p[0] == '/' ? 1 : 0;
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos)
            end = p.size();
        const std::string part = p.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::string AbsolutePath(const std::string& p)
{
    if (p[0] == '/')
        return p;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return {};
    std::string out = cwd;
    // In the root folder getcwd gives "/", which needs no second slash.
    if (out.empty() || out.back() != '/')
        out += '/';
    return out + p;
}

} // namespace

bool ParseQuickCapture(int argc, const char* const* argv, QuickCaptureRequest& out)
{
    if (argc < 4 || argc > 5 || std::strcmp(argv[1], "--capture") != 0)
        return false;
    const std::string area = argv[2];
    if (area == "full") {
        out.full = true;
    } else if (area.rfind("region=", 0) == 0) {
        int v[4];
        size_t start = 7;
        for (int i = 0; i < 4; ++i) {
            size_t end = area.find(',', start);
            // A comma must follow each of the first three numbers but not the fourth: "1,2,3" is
            // refused at i = 2 and "1,2,3,4,5" at i = 3.
            if ((end == std::string::npos) != (i == 3))
                return false;
            if (end == std::string::npos)
                end = area.size();
            if (!ParseInt(area.substr(start, end - start), v[i]))
                return false;
            start = end + 1;
        }
        if (v[2] <= 0 || v[3] <= 0)
            return false;
        out.full = false;
        out.x = v[0], out.y = v[1], out.w = v[2], out.h = v[3];
    } else {
        return false;
    }
    const std::string opt = argv[3];
    if (argc == 5 && opt == "--output")
        out.output = argv[4];
    else if (argc == 4 && opt.rfind("--output=", 0) == 0)
        out.output = opt.substr(9);
    else
        return false;
    // out is already filled when the path is refused, so its fields count only after a true
    // result.
    return PlainPngPath(out.output);
}

bool RunQuickCapture(const QuickCaptureRequest& request)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    // A one-shot process: blocks freed by the grab are reused by the next reply instead of being
    // handed back to the system and paged in again.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);

    // Resolved before the grab, so an unreadable current folder ends the run before any costly
    // work.
    const std::string absolute = AbsolutePath(request.output);
    if (absolute.empty())
        return false;
    OneShotImage image;
    TraceStep("grab");
    if (!GrabScreenOnce(request.full, request.x, request.y, request.w, request.h, image))
        return false;
    TraceStep("grabbed");
    PixelRows rows;
    rows.bits = image.pixels.data();
    rows.width = image.width;
    rows.height = image.height;
    // Rows are packed at four bytes per pixel: a width of 1920 gives a stride of 7680.
    rows.stride = size_t(image.width) * 4;
    BigBuffer file;
    size_t length = 0;
    TraceStep("encode");
    const PngFailure f = EncodePng(
        rows, [&](size_t n) { return file.reserve(n) ? file.data() : nullptr; }, length);
    TraceStep("encoded", ".png");
    // The encoder's result is tested first, so the buffer of a failed encoding is never written to
    // the file.
    if (f != PngFailure::None || AtomicWriteFile(request.output, file.data(), length) != 0)
        return false;
    std::printf("%s\n", absolute.c_str());
    std::fflush(stdout);
    return true;
}
