/*
 * Converts file names between raw bytes and QString without losing bytes that are not UTF-8.
 * FileNameFromBytes and FileNameBytes are a pair: the first hides each undecodable byte in a lone
 * low surrogate, and the second turns it back, so a change to one must be matched in the other.
 * The remaining functions apply the pair to URLs, the current folder and a file check.
 */
#include "common/FileNames.h"

#include <QUrl>

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// Does not check for surrogates; FileNameBytes handles those before calling.
void AppendUtf8(QByteArray& out, char32_t cp)
{
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6))).append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12))).append(char(0x80 | ((cp >> 6) & 0x3F))).append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)))
            .append(char(0x80 | ((cp >> 12) & 0x3F)))
            .append(char(0x80 | ((cp >> 6) & 0x3F)))
            .append(char(0x80 | (cp & 0x3F)));
    }
}

} // namespace

QString FileNameFromBytes(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = b[i];
        if (c < 0x80) {
            out.append(QChar(char16_t(c)));
            ++i;
            continue;
        }
        int len = 0;
        // least is the smallest code point that needs len bytes. C0 AF decodes to 2F, below 80, so
        // it is refused as overlong.
        char32_t cp = 0, least = 0;
        if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, least = 0x10000;
        }
        // len is still 0 for a stray continuation byte or an impossible lead byte; the second test
        // catches a sequence cut off by the end of the name.
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            if ((b[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (b[i + k] & 0x3F);
        }
        // Overlong forms, encoded surrogates and values past Unicode are not UTF-8 either.
        if (ok && (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        // Only one byte is escaped before decoding resumes, so in C3 41 the 41 still becomes "A".
        // If encoded surrogates were accepted, ED B3 BF would decode to U+DCFF and come back as
        // the single byte FF.
        if (!ok) {
            out.append(QChar(char16_t(kEscapeBase + c)));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out.append(QChar(char16_t(cp)));
        }
        i += len;
    }
    return out;
}

QByteArray FileNameBytes(const QString& name)
{
    QByteArray out;
    out.reserve(name.size());
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = name.at(i).unicode();
        // Pairs must be tested before escapes: U+1F480 is stored as D83D DC80, whose second half
        // alone looks like an escaped byte 80.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(name.at(i + 1).unicode())) {
            AppendUtf8(out, QChar::surrogateToUcs4(u, name.at(i + 1).unicode()));
            ++i;
        } else if (u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF) {
            out.append(char(u - kEscapeBase));
        } else if (QChar::isSurrogate(u)) {
            // Any other lone surrogate stands for no byte, so it is written as the replacement
            // character.
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

QString LocalFileOfUrl(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    // The path as it was written, percent escapes and all: its bytes are the name's bytes.
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (path.isEmpty())
        return url.toLocalFile();
    // An escape such as %FF has become the byte FF by now and is kept as U+DCFF.
    return FileNameFromBytes(path);
}

QString CurrentFolder()
{
    std::vector<char> buf(PATH_MAX);
    for (;;) {
        if (getcwd(buf.data(), buf.size()))
            return FileNameFromBytes(QByteArray(buf.data()));
        // Only ERANGE, a buffer too small, is worth another try. Doubling stops once a buffer
        // above 1 MiB has failed too.
        if (errno != ERANGE || buf.size() > (size_t(1) << 20))
            return {};
        buf.resize(buf.size() * 2);
    }
}

bool IsRegularFile(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && ::stat(FileNameBytes(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}
