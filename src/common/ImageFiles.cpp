#include "common/ImageFiles.h"

#include "common/FileNames.h"
#include "common/PictureMemory.h"
#include "common/PngWriter.h"
#include "common/SaveFile.h"
#include "common/png/PngDecode.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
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

QString TooLarge(QSize s, qint64 budget)
{
    return QStringLiteral("The image is too large to open: %1 × %2 pixels, and at most %3 million pixels "
                          "can be decoded here.")
        .arg(s.width())
        .arg(s.height())
        .arg(QString::number(double(budget) / 1e6, 'f', 1));
}

bool Fits(QSize s, qint64 budget)
{
    return s.width() > 0 && s.height() > 0 && qint64(s.width()) * s.height() <= budget;
}

} // namespace

Status AdmitPicture(QSize s, qint64 maxPixels, double copies)
{
    const qint64 budget = std::min(maxPixels, ImageDecodeBudget());
    if (s.width() > kMaxRasterSide || s.height() > kMaxRasterSide)
        return Status::Fail(QStringLiteral("The image is too large to open: %1 × %2 pixels, and its sides may be at "
                                           "most %3 pixels long.")
                                .arg(s.width())
                                .arg(s.height())
                                .arg(kMaxRasterSide));
    if (!Fits(s, budget))
        return Status::Fail(TooLarge(s, budget));
    return CheckPictureMemory(s, copies);
}

qint64 DecodeBudgetPixels(qint64 physicalMemoryBytes)
{
    if (physicalMemoryBytes <= 0)
        return kMaxImagePixels;
    return std::min<qint64>(kMaxImagePixels, physicalMemoryBytes / kDecodeMemoryShare / 4);
}

qint64 ImageDecodeBudget()
{
    static const qint64 budget = [] {
        const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
        const qint64 budget = DecodeBudgetPixels(pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0);
        // Qt's own guard against allocation bombs, at the same size (MiB of four-byte pixels).
        QImageReader::setAllocationLimit(int((budget * 4 + (1 << 20) - 1) >> 20));
        return budget;
    }();
    return budget;
}

namespace {

// Whether a file of fileBytes can really describe a picture of the given size. No codec read here
// packs more than about 8300 pixels into a byte: DEFLATE (PNG, TIFF) reaches about 1030:1, which is
// 8250 pixels a byte at one bit a pixel; GIF's LZW, JPEG (at least a few bits per 8 × 8 block) and
// BMP run lengths stay far below. A file claiming more is cut short or damaged, and its decoder
// would invent the rest, at the full cost of the claimed size: a 34-byte GIF or a 3 KB JPEG can
// claim a quarter of a gigapixel. Small pictures are always let through.
bool CanHold(qint64 fileBytes, const QSize& size)
{
    const qint64 pixels = qint64(size.width()) * size.height();
    return pixels <= kUncheckedDecodePixels || pixels <= fileBytes * kMaxPixelsPerFileByte;
}

// The size the header announces. Qt's GIF reader reports the first frame's size but paints the
// whole logical screen, whatever its frames cover, so for GIF the screen (bytes 6-9) counts too.
QSize ClaimedSize(const QByteArray& bytes, QImageReader& reader)
{
    const QSize size = reader.size();
    if (bytes.size() < 10 || !bytes.startsWith("GIF8"))
        return size;
    const auto u16 = [&bytes](int at) { return int(uchar(bytes[at])) | int(uchar(bytes[at + 1])) << 8; };
    const QSize screen(u16(6), u16(8));
    return size.isValid() ? size.expandedTo(screen) : screen;
}

// The fast PNG decoder's answer, or nothing when the general readers should try the bytes.
std::optional<Result<Raster>> DecodePngFast(const QByteArray& bytes, qint64 budget, double copies)
{
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    PngHeader header;
    if (!ReadPngHeader(data, size_t(bytes.size()), header) || header.interlaced)
        return std::nullopt;
    const QSize size(header.width, header.height);
    if (Status admitted = AdmitPicture(size, budget, copies); !admitted)
        return Result<Raster>::Fail(admitted.error);
    if (!CanHold(bytes.size(), size))
        return std::nullopt; // the general reader words the damage
    Raster raster;
    const PngDecodeStatus status = DecodePng(data, size_t(bytes.size()), [&raster](int w, int h) {
        raster = Raster(w, h);
        if (raster.isEmpty())
            return PngTarget{};
        return PngTarget{reinterpret_cast<uint8_t*>(raster.mutablePixels()), size_t(w) * 4};
    });
    if (status != PngDecodeStatus::Ok)
        return std::nullopt; // the general reader decodes it or words the failure
    return Result<Raster>::Ok(std::move(raster));
}

} // namespace

namespace {

// Points `reader` at `bytes` through `buffer` (both the caller's, so they live as long as it
// needs them), with pictures kept as stored (no turning by their orientation tag). False when no
// reader takes the data.
bool OpenReader(const QByteArray& bytes, QBuffer& buffer, QImageReader& reader)
{
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    reader.setDevice(&buffer);
    reader.setAutoTransform(false);
    return reader.canRead();
}

} // namespace

Result<Raster> DecodeImage(const QByteArray& bytes, qint64 maxPixels, double copies)
{
    const qint64 budget = std::min(maxPixels, ImageDecodeBudget());
    if (bytes.isEmpty())
        return Result<Raster>::Fail(QStringLiteral("The file is empty."));
    // PNG, what almost every capture is, first through the fast decoder; what it does not take
    // goes to the general readers below.
    if (auto fast = DecodePngFast(bytes, budget, copies))
        return std::move(*fast);
    QBuffer buffer;
    QImageReader reader;
    if (!OpenReader(bytes, buffer, reader))
        return Result<Raster>::Fail(QStringLiteral("The file is not an image this program can read."));
    // Refused from the header, before the decoder allocates anything.
    const QSize size = ClaimedSize(bytes, reader);
    if (size.isValid()) {
        if (Status admitted = AdmitPicture(size, budget, copies); !admitted)
            return Result<Raster>::Fail(admitted.error);
    }
    if (size.isValid() && !CanHold(bytes.size(), size))
        return Result<Raster>::Fail(QStringLiteral("The file is too short for the %1 × %2 pixels it claims: it is "
                                                   "truncated or damaged.")
                                        .arg(size.width())
                                        .arg(size.height()));
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return Result<Raster>::Fail(QStringLiteral("The image could not be decoded: %1").arg(reader.errorString()));
    // A reader that made a picture of another size than its header said: the picture is in
    // memory already, so only the size limits are checked again.
    if (image.width() > kMaxRasterSide || image.height() > kMaxRasterSide || !Fits(image.size(), budget))
        return Result<Raster>::Fail(TooLarge(image.size(), budget));
    // In place where the layouts allow (32-bit formats), so the decoded picture is not held twice.
    image.convertTo(QImage::Format_ARGB32);
    Raster r = Raster::fromQImage(image);
    if (r.isEmpty())
        return Result<Raster>::Fail(QStringLiteral("Not enough memory to decode the image."));
    return Result<Raster>::Ok(std::move(r));
}

QSize ImageSizeOf(const QByteArray& bytes)
{
    PngHeader header;
    if (ReadPngHeader(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), header))
        return QSize(header.width, header.height);
    QBuffer buffer;
    QImageReader reader;
    if (!OpenReader(bytes, buffer, reader))
        return {};
    return ClaimedSize(bytes, reader);
}

Result<QByteArray> ReadWholeFile(const QString& path, qint64 maxBytes)
{
    using R = Result<QByteArray>;
    const int fd = ::open(FileNameBytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return R::Fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return R::Fail(QStringLiteral("It is not a regular file."));
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return R::Fail(file.errorString());
    }
    if (st.st_size > maxBytes)
        return R::Fail(QStringLiteral("The file is too large."));
    // Read to the end rather than to the size seen at opening: the file may still be growing.
    QByteArray all;
    all.reserve(qsizetype(st.st_size));
    constexpr qint64 kChunk = qint64(1) << 20;
    for (;;) {
        const qint64 want = std::min<qint64>(kChunk, maxBytes - all.size() + 1);
        const QByteArray chunk = file.read(want);
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                return R::Fail(file.errorString());
            break;
        }
        if (all.size() + chunk.size() > maxBytes)
            return R::Fail(QStringLiteral("The file is too large."));
        all.append(chunk);
    }
    return R::Ok(std::move(all));
}

Result<Raster> LoadImageFile(const QString& path, double copies)
{
    auto read = ReadWholeFile(path);
    if (!read.ok())
        return Result<Raster>::Fail(QStringLiteral("Couldn't open %1: %2").arg(path, read.error));
    const QByteArray& bytes = read.value;
    if (bytes.isEmpty())
        return Result<Raster>::Fail(QStringLiteral("%1 is empty.").arg(path));
    auto r = DecodeImage(bytes, kMaxImagePixels, copies);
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
    return WriteFileAtomically(path, encoded.value);
}

void SetGifFileWriter(GifFileWriter writer)
{
    std::lock_guard lock(GifWriterMutex());
    GifWriterSlot() = std::move(writer);
}

bool GifFileWriterInstalled()
{
    std::lock_guard lock(GifWriterMutex());
    return bool(GifWriterSlot());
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

bool IsImageFileExtension(const QString& ext)
{
    static const QStringList known{QStringLiteral(".png"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                   QStringLiteral(".bmp"), QStringLiteral(".tif"), QStringLiteral(".tiff"),
                                   QStringLiteral(".gif")};
    return known.contains(ext);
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
