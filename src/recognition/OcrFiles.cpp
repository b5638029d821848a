// The request and result files exchanged with the recognition helper.
#include "recognition/Ocr.h"

#include "common/PictureMemory.h"
#include "common/base/Limits.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Appends values to `out` in little-endian order with no padding between them, so the file doesn't
// depend on the machine's byte order. The order of the calls is the format: the Reader has to make
// the matching calls in the same order.
class Writer {
public:
    void i32(qint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    }
    void f32(float v)
    {
        // The bits are copied, not converted, so the reader gets back exactly the same float.
        quint32 u;
        std::memcpy(&u, &v, 4);
        i32(qint32(u));
    }
    void f64(double v)
    {
        quint64 u;
        std::memcpy(&u, &v, 8);
        char b[8];
        qToLittleEndian(u, b);
        out.append(b, 8);
    }
    void str(const QString& s)
    {
        // The count is in UTF-16 units, not bytes: "Hi" becomes the int32 2 and then four bytes,
        // eight in all.
        i32(qint32(s.size()));
        for (QChar c : s) {
            char b[2];
            qToLittleEndian(c.unicode(), b);
            out.append(b, 2);
        }
    }
    QByteArray out;
};

// Every read checks the bytes left first, and every count is checked against the bytes it needs
// before anything is reserved, so a hostile file costs no more memory than its own size.
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : p_(bytes.constData()), end_(p_ + bytes.size()) {}
    // Turns false at the first failed check and is never set back. Later reads then return zero or
    // empty values without moving, so a caller may make several reads and test this once
    // afterwards.
    bool ok = true;
    qint64 left() const { return end_ - p_; }
    bool need(qint64 n)
    {
        // Compares against the bytes left instead of advancing the pointer first, so `p_` never
        // passes `end_`.
        if (!ok || n < 0 || left() < n)
            ok = false;
        return ok;
    }
    qint32 i32()
    {
        if (!need(4))
            return 0;
        const qint32 v = qFromLittleEndian<qint32>(p_);
        p_ += 4;
        return v;
    }
    float f32()
    {
        // If i32() fails here, its 0 gives the finite value 0.0; `ok` is what tells this apart
        // from a stored zero.
        const quint32 u = quint32(i32());
        float v;
        std::memcpy(&v, &u, 4);
        if (!std::isfinite(v))
            ok = false;
        return v;
    }
    double f64()
    {
        if (!need(8))
            return 0;
        const quint64 u = qFromLittleEndian<quint64>(p_);
        p_ += 8;
        double v;
        std::memcpy(&v, &u, 8);
        if (!std::isfinite(v))
            ok = false;
        return v;
    }
    QString str()
    {
        const qint32 n = i32();
        // The length is widened to 64 bits before doubling, and the bytes must be present before
        // the string is allocated.
        if (n < 0 || n > kOcrMaxStringUnits || !need(qint64(n) * 2))
            return ok = false, QString();
        QString s(n, Qt::Uninitialized);
        for (qint32 i = 0; i < n; ++i)
            s[i] = QChar(qFromLittleEndian<quint16>(p_ + 2 * i));
        p_ += 2 * qint64(n);
        return s;
    }
    // A count of items that each take at least `minBytes`.
    qint32 count(qint64 minBytes)
    {
        // With minBytes = 8, a count of 1000 is accepted only if at least 8000 bytes remain. This
        // bounds what the caller reserves; on failure it gets 0 and its loop doesn't run.
        const qint32 n = i32();
        if (n < 0 || n > kOcrMaxCount || !need(qint64(n) * minBytes))
            return ok = false, 0;
        return n;
    }

private:
    const char* p_;
    const char* end_;
};

constexpr qint64 kHeaderBytes = 4 + 8 + 4 + 4; // success, scale, empty message, line count
// The minimum sizes must follow the layout in EncodeOcrResult: set too high, they would make
// count() refuse valid files with short texts.
constexpr qint64 kMinLineBytes = 4 + 4;        // empty text, no words
constexpr qint64 kMinWordBytes = 4 + 16;       // empty text, the box

// The errors are fragments for the caller's "(error …)" text.
Result<QByteArray> ReadWhole(const QString& path, qint64 maxBytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Result<QByteArray>::Fail(QStringLiteral("the result file is missing"));
    const qint64 size = f.size();
    // Must come before the read, which allocates as many bytes as the file claims to have.
    if (size > maxBytes)
        return Result<QByteArray>::Fail(QStringLiteral("the result file is larger than the image can need"));
    QByteArray bytes = f.read(size);
    // A short read means the file shrank or failed, and data past `size` means it grew after its
    // size was taken.
    if (bytes.size() != size || !f.atEnd())
        return Result<QByteArray>::Fail(QStringLiteral("the result file could not be read whole"));
    return Result<QByteArray>::Ok(std::move(bytes));
}

} // namespace

QString OcrText(const OcrResult& result)
{
    QStringList lines;
    lines.reserve(result.lines.size());
    for (const OcrLine& line : result.lines)
        lines << line.text;
    return lines.join(QLatin1Char('\n'));
}

Status WriteOcrRequest(const QString& path, const Raster& image)
{
    // Row by row into the file the caller created: an 8K screenshot is not copied in memory.
    QFile f(path);
    const Status failed = Status::Fail(QStringLiteral("Couldn't write a temporary file for text recognition."));
    // ExistingOnly makes the open fail when the file isn't there, so no new file is created at
    // this path.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::ExistingOnly))
        return failed;
    Writer w;
    w.i32(image.width());
    w.i32(image.height());
    if (f.write(w.out) != 8)
        return failed;
    // One buffer serves all the rows: 7680 bytes for a picture 1920 pixels wide.
    QByteArray row(qint64(image.width()) * 4, Qt::Uninitialized);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            qToLittleEndian(image.row(y)[x], row.data() + 4 * x);
        if (f.write(row) != row.size())
            return failed;
    }
    // QFile buffers its writes, so a full disk may show only here. Left to the destructor, that
    // error would go unreported.
    return f.flush() ? Status::Ok() : failed;
}

// Writes the fields in the order DecodeOcrResult reads them; a change to one needs the same change
// in the other. A failed result is written in full too, as its message has to reach the caller.
QByteArray EncodeOcrResult(const OcrResult& result)
{
    Writer w;
    w.i32(result.success ? 1 : 0);
    w.f64(result.scale);
    w.str(result.message);
    w.i32(qint32(result.lines.size()));
    for (const OcrLine& line : result.lines) {
        w.str(line.text);
        w.i32(qint32(line.words.size()));
        for (const OcrWord& word : line.words) {
            w.str(word.text);
            w.f32(word.x);
            w.f32(word.y);
            w.f32(word.width);
            w.f32(word.height);
        }
    }
    return std::move(w.out);
}

Result<OcrResult> DecodeOcrResult(const QByteArray& bytes)
{
    const auto bad = [] { return Result<OcrResult>::Fail(QStringLiteral("the result file is damaged")); };
    Reader r(bytes);
    OcrResult result;
    const qint32 success = r.i32();
    if (success != 0 && success != 1)
        return bad();
    result.success = success == 1;
    result.scale = r.f64();
    // A scale that couldn't be read comes back as 0 with `ok` false and is caught by the check
    // after the line count.
    if (r.ok && !(result.scale > 0))
        return bad();
    result.message = r.str();
    const qint32 lines = r.count(kMinLineBytes);
    if (!r.ok)
        return bad();
    result.lines.reserve(lines);
    // Testing `ok` on each pass stops at the first damaged line instead of adding empty ones up to
    // the claimed count.
    for (qint32 i = 0; i < lines && r.ok; ++i) {
        OcrLine line;
        line.text = r.str();
        const qint32 words = r.count(kMinWordBytes);
        line.words.reserve(words);
        for (qint32 k = 0; k < words && r.ok; ++k) {
            OcrWord word;
            word.text = r.str();
            word.x = r.f32();
            word.y = r.f32();
            word.width = r.f32();
            word.height = r.f32();
            line.words.append(std::move(word));
        }
        result.lines.append(std::move(line));
    }
    // Leftover bytes count as damage too: the file must end exactly after its last word.
    if (!r.ok || r.left() != 0)
        return bad();
    return Result<OcrResult>::Ok(std::move(result));
}

qint64 MaxOcrResultBytes(int width, int height)
{
    // Negative sides count as 0. A 100 × 100 image gives 10000 pixels at 32 bytes each plus 65556
    // fixed bytes, 385556 in all.
    const qint64 pixels = qint64(qMax(width, 0)) * qMax(height, 0);
    // A character covers at least one pixel and is stored twice (line and word, 2 bytes each);
    // a word of one character adds its count and box; the message is bounded by the engine's
    // own texts.
    // Never more than 256 MiB, which is far beyond the text of the largest picture.
    return std::min<qint64>(kHeaderBytes + 65536 + pixels * (2 * 2 + kMinWordBytes + kMinLineBytes), 256LL << 20);
}

Result<Raster> ReadOcrRequest(const QString& path)
{
    const auto bad = [] { return Result<Raster>::Fail(QStringLiteral("Couldn't pass the image to text recognition.")); };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return bad();
    const QByteArray head = f.read(8);
    if (head.size() != 8)
        return bad();
    const qint32 w = qFromLittleEndian<qint32>(head.constData());
    const qint32 h = qFromLittleEndian<qint32>(head.constData() + 4);
    // The products are formed in 64 bits, since two valid int32 sides can overflow 32. The size
    // must match exactly: 1920 × 1080 needs 8 + 8294400 bytes, and one byte more or less is
    // refused.
    if (w <= 0 || h <= 0 || qint64(w) * h >= kMaxImagePixels || f.size() != 8 + qint64(w) * h * 4)
        return bad();
    // Has to stay ahead of the Raster, whose size comes from the header. Its own error text is
    // passed on, so the user learns that memory was the reason.
    if (Status fits = CheckPictureMemory(QSize(w, h), kOcrWorkingCopies); !fits)
        return Result<Raster>::Fail(fits.error);
    Raster image(w, h);
    if (image.isEmpty())
        return bad();
    for (int y = 0; y < h; ++y) {
        char* row = reinterpret_cast<char*>(image.mutableRow(y));
        if (f.read(row, qint64(w) * 4) != qint64(w) * 4)
            return bad();
        // On a little-endian machine the bytes read are already valid pixels; elsewhere each one
        // is swapped in place.
        if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
            for (int x = 0; x < w; ++x)
                image.mutableRow(y)[x] = qFromLittleEndian<quint32>(row + 4 * x);
    }
    return Result<Raster>::Ok(std::move(image));
}

Result<OcrResult> ReadOcrResult(const QString& path, qint64 maxBytes)
{
    const Result<QByteArray> bytes = ReadWhole(path, maxBytes);
    if (!bytes)
        return Result<OcrResult>::Fail(bytes.error);
    return DecodeOcrResult(bytes.value);
}
