#include "common/ImageFiles.h"

#include "common/PngWriter.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

GifFileWriter& GifWriterSlot()
{
    static GifFileWriter writer;
    return writer;
}

std::mutex& GifWriterMutex()
{
    static std::mutex m;
    return m;
}

QString TooLarge(QSize s)
{
    return QStringLiteral("The image is too large (%1 × %2 pixels).").arg(s.width()).arg(s.height());
}

Status WriteBytesAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // Unbuffered: a buffered QSaveFile can miss an error in its final flush and commit a cut-short
    // file over the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Status::Fail(QStringLiteral("Couldn't create %1: %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size()) {
        QString why = file.errorString();
        file.cancelWriting();
        return Status::Fail(QStringLiteral("Couldn't write %1: %2").arg(path, why));
    }
    if (!file.commit())
        return Status::Fail(QStringLiteral("Couldn't write %1: %2").arg(path, file.errorString()));
    return Status::Ok();
}

QString ErrnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

} // namespace

Status WriteNewFile(const QString& path, const QByteArray& bytes, bool& taken)
{
    taken = false;
    const QByteArray target = QFile::encodeName(path);
    const qsizetype slash = target.lastIndexOf('/');
    QByteArray temp = (slash >= 0 ? target.left(slash + 1) : QByteArray()) + ".orvello-new-XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return Status::Fail(QStringLiteral("Couldn't create %1: %2").arg(path, ErrnoText(errno)));
    const mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    int err = ok ? 0 : errno;
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n = write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    if (ok)
        fsync(fd);
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp.constData());
        return Status::Fail(QStringLiteral("Couldn't write %1: %2").arg(path, ErrnoText(err)));
    }
    // A hard link claims the name only if it is free. File systems without hard links get a
    // rename that refuses to replace, and failing that a plain rename after a last check.
    int rc = link(temp.constData(), target.constData());
    if (rc == 0 || errno == EEXIST) {
        taken = rc != 0;
        unlink(temp.constData());
        return Status::Ok();
    }
    rc = renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        struct stat st{};
        if (lstat(target.constData(), &st) == 0) {
            errno = EEXIST;
        } else {
            rc = rename(temp.constData(), target.constData());
        }
    }
    if (rc == 0)
        return Status::Ok();
    err = errno;
    unlink(temp.constData());
    if (err == EEXIST) {
        taken = true;
        return Status::Ok();
    }
    return Status::Fail(QStringLiteral("Couldn't write %1: %2").arg(path, ErrnoText(err)));
}

Result<Raster> DecodeImage(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return Result<Raster>::Fail(QStringLiteral("The file is empty."));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return Result<Raster>::Fail(QStringLiteral("The file is not an image this program can read."));
    // Refuse absurd sizes from the header before the decoder allocates anything.
    QSize size = reader.size();
    if (size.isValid() && (size.width() <= 0 || size.height() <= 0 ||
                           qint64(size.width()) * size.height() > kMaxDecodePixels))
        return Result<Raster>::Fail(TooLarge(size));
    // Qt's own guard against allocation bombs, set to the same limit (in MiB of ARGB32).
    QImageReader::setAllocationLimit(int((kMaxDecodePixels * 4) >> 20) + 1);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return Result<Raster>::Fail(QStringLiteral("The image could not be decoded: %1").arg(reader.errorString()));
    if (qint64(image.width()) * image.height() > kMaxDecodePixels)
        return Result<Raster>::Fail(TooLarge(image.size()));
    Raster r = Raster::fromQImage(image);
    if (r.isEmpty())
        return Result<Raster>::Fail(QStringLiteral("Not enough memory to decode the image."));
    return Result<Raster>::Ok(std::move(r));
}

Result<Raster> LoadImageFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<Raster>::Fail(QStringLiteral("Couldn't open %1: %2").arg(path, file.errorString()));
    qint64 size = file.size();
    if (size <= 0)
        return Result<Raster>::Fail(QStringLiteral("%1 is empty.").arg(path));
    if (size > kMaxImageFileBytes)
        return Result<Raster>::Fail(QStringLiteral("%1 is too large.").arg(path));
    QByteArray bytes = file.read(size);
    if (bytes.isEmpty())
        return Result<Raster>::Fail(QStringLiteral("Couldn't read %1: %2").arg(path, file.errorString()));
    auto r = DecodeImage(bytes);
    if (!r.ok())
        r.error = QStringLiteral("Couldn't open %1: %2").arg(path, r.error);
    return r;
}

Result<QByteArray> EncodePng(const Raster& raster)
{
    return WritePngBytes(raster);
}

Result<QByteArray> EncodeImage(const Raster& raster, const QString& ext, int jpegQuality)
{
    if (raster.isEmpty())
        return Result<QByteArray>::Fail(QStringLiteral("The image is empty."));
    const char* format = nullptr;
    bool flatten = false;
    if (ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg")) {
        format = "jpeg";
        flatten = true;
    } else if (ext == QLatin1String(".bmp")) {
        format = "bmp";
        flatten = true;
    } else if (ext == QLatin1String(".tif") || ext == QLatin1String(".tiff")) {
        format = "tiff";
    } else {
        return EncodePng(raster);
    }
    if (!QImageWriter::supportedImageFormats().contains(format))
        return Result<QByteArray>::Fail(QStringLiteral("No %1 encoder is installed.").arg(QString::fromLatin1(format).toUpper()));
    QImage image = flatten ? FlattenOnColor(raster, 0xFFFFFFFFu).toQImage() : raster.toQImage();
    if (flatten)
        image = image.convertToFormat(QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (format == QByteArrayLiteral("jpeg"))
        writer.setQuality(qBound(1, jpegQuality, 100));
    if (!writer.write(image))
        return Result<QByteArray>::Fail(writer.errorString());
    return Result<QByteArray>::Ok(std::move(bytes));
}

Status SaveImageFile(const QString& path, const Raster& raster, int jpegQuality)
{
    if (raster.isEmpty())
        return Status::Fail(QStringLiteral("There is no image to save."));
    const QString ext = ExtensionOf(path);
    if (ext == QLatin1String(".gif")) {
        GifFileWriter writer;
        {
            std::lock_guard lock(GifWriterMutex());
            writer = GifWriterSlot();
        }
        if (!writer)
            return Status::Fail(QStringLiteral("Saving as GIF is not available in this build."));
        return writer(path, raster);
    }
    auto encoded = EncodeImage(raster, ext, jpegQuality);
    if (!encoded.ok())
        return Status::Fail(QStringLiteral("Couldn't save %1: %2").arg(path, encoded.error));
    return WriteBytesAtomically(path, encoded.value);
}

void SetGifFileWriter(GifFileWriter writer)
{
    std::lock_guard lock(GifWriterMutex());
    GifWriterSlot() = std::move(writer);
}

Raster CropRaster(const Raster& src, int x, int y, int w, int h)
{
    if (w <= 0)
        w = 1;
    if (h <= 0)
        h = 1;
    Raster out(w, h);
    if (out.isEmpty() || src.isEmpty())
        return out;
    // Intersection of the wanted rectangle with the source, in 64-bit to survive huge offsets.
    const qint64 sx0 = std::max<qint64>(x, 0), sy0 = std::max<qint64>(y, 0);
    const qint64 sx1 = std::min<qint64>(qint64(x) + w, src.width());
    const qint64 sy1 = std::min<qint64>(qint64(y) + h, src.height());
    if (sx0 >= sx1 || sy0 >= sy1)
        return out;
    const size_t n = size_t(sx1 - sx0) * 4;
    for (qint64 sy = sy0; sy < sy1; ++sy)
        std::memcpy(out.mutableRow(int(sy - y)) + (sx0 - x), src.row(int(sy)) + sx0, n);
    return out;
}

Raster ResizeRaster(const Raster& src, int w, int h)
{
    if (w <= 0)
        w = 1;
    if (h <= 0)
        h = 1;
    if (src.isEmpty())
        return Raster(w, h);
    if (w == src.width() && h == src.height())
        return src;
    // Qt's smooth scaling averages areas when shrinking and interpolates bilinearly when growing,
    // clamping at the edges, so edge pixels never blend with transparent black.
    QImage scaled = src.toQImage().convertToFormat(QImage::Format_ARGB32_Premultiplied)
                        .scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return Raster::fromQImage(scaled);
}

Raster FlattenOnColor(const Raster& src, uint32_t color)
{
    Raster out = src;
    if (out.isEmpty())
        return out;
    const uint32_t cr = (color >> 16) & 0xFF, cg = (color >> 8) & 0xFF, cb = color & 0xFF;
    // Checks first so an opaque raster stays shared instead of being copied.
    const uint32_t* p = src.pixels();
    const size_t n = src.pixelCount();
    size_t first = 0;
    while (first < n && (p[first] >> 24) == 255)
        ++first;
    if (first == n)
        return out;
    uint32_t* q = out.mutablePixels();
    for (size_t i = first; i < n; ++i) {
        const uint32_t v = q[i];
        const uint32_t a = v >> 24;
        if (a == 255)
            continue;
        const uint32_t r = ((v >> 16) & 0xFF) * a / 255 + (255 - a) * cr / 255;
        const uint32_t g = ((v >> 8) & 0xFF) * a / 255 + (255 - a) * cg / 255;
        const uint32_t b = (v & 0xFF) * a / 255 + (255 - a) * cb / 255;
        q[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
    return out;
}

QString FileNameOf(const QString& path)
{
    const qsizetype i = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return i < 0 ? path : path.mid(i + 1);
}

QString ExtensionOf(const QString& path)
{
    const qsizetype sep = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < sep)
        return {};
    return path.mid(dot).toLower();
}

QString Utf8ToWide(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // Windows-1252: Latin-1 except for 0x80–0x9F.
    static const char16_t k1252[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString out;
    out.resize(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar c = uchar(bytes[i]);
        out[i] = QChar(c >= 0x80 && c < 0xA0 ? k1252[c - 0x80] : char16_t(c));
    }
    return out;
}

QByteArray WideToUtf8(const QString& text)
{
    return text.toUtf8();
}
