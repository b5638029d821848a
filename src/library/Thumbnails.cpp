#include "library/Thumbnails.h"

#include "common/FileNames.h"
#include "common/ImageFiles.h"
#include "common/PngWriter.h"
#include "common/SaveFile.h"
#include "common/Version.h"
#include "common/png/PngDecode.h"
#include "editor/project/Project.h"
#include "library/LibraryIndex.h"
#include "media/VideoDecoder.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>
#include <QThread>

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <malloc.h>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QString mtimeText(int64_t mtimeNs)
{
    // Whole seconds, as the standard keeps them.
    return QString::number(mtimeNs >= 0 ? mtimeNs / 1000000000 : -((-mtimeNs + 999999999) / 1000000000));
}

QString extensionOf(const QByteArray& nativePath)
{
    const int dot = nativePath.lastIndexOf('.');
    if (dot < 0 || dot < nativePath.lastIndexOf('/'))
        return {};
    return QString::fromLatin1(nativePath.mid(dot)).toLower();
}

QImage fitInto(const QImage& image, int size)
{
    if (image.width() <= size && image.height() <= size)
        return image;
    return image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QString md5Name(const QByteArray& uri)
{
    return QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) + QStringLiteral(".png");
}

void appendBe32(QByteArray& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char(v >> shift));
}

// A tEXt chunk: the key, a zero byte, the Latin-1 text.
QByteArray textChunk(const QByteArray& key, const QByteArray& text)
{
    QByteArray body = "tEXt" + key + '\0' + text;
    QByteArray chunk;
    appendBe32(chunk, uint32_t(body.size() - 4));
    chunk += body;
    appendBe32(chunk, uint32_t(libdeflate_crc32(0, body.constData(), size_t(body.size()))));
    return chunk;
}

// The picture as a PNG file carrying the cache's text chunks, by the program's own encoder, which
// every tile made without a cached picture goes through.
QByteArray encodeCachePng(const QImage& picture, const QByteArray& uri, int64_t mtimeNs)
{
    Result<QByteArray> png = WritePngBytes(Raster::fromQImage(picture));
    // Signature (8) and header chunk (25) first; the text chunks go right after them.
    constexpr qsizetype kAfterHeader = 8 + 25;
    if (!png || png.value.size() < kAfterHeader)
        return {};
    const QByteArray text = textChunk("Thumb::URI", uri) + textChunk("Thumb::MTime", mtimeText(mtimeNs).toLatin1())
                            + textChunk("Software", "Orvello " ORVELLO_VERSION);
    return png.value.insert(kAfterHeader, text);
}

// Writes a PNG with the cache's text chunks, private to the user (0600) as the cache's readers
// expect. A cache file can be made again, so the write does not wait for the disk.
Status writePng(const QString& path, const QImage& picture, const QByteArray& uri, int64_t mtimeNs)
{
    const QString dir = QFileInfo(path).path();
    if (!QDir().mkpath(dir))
        return Status::Fail(QStringLiteral("Couldn't create ") + dir);
    for (QString d = dir; d.startsWith(thumbnailCacheRoot()); d = QFileInfo(d).path())
        QFile::setPermissions(d, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray bytes = encodeCachePng(picture, uri, mtimeNs);
    if (bytes.isEmpty())
        return Status::Fail(QStringLiteral("Couldn't encode ") + path);
    AtomicFile file;
    AtomicFile::Options options;
    options.permissions = 0600;
    options.sync = false;
    int e = file.open(FileNameBytes(path).toStdString(), options);
    if (!e)
        e = file.write(bytes.constData(), size_t(bytes.size()));
    if (!e)
        e = file.commit();
    return e ? Status::Fail(FileWriteError(path, e)) : Status::Ok();
}

// The picture of a cache file when its text chunks name this URI and time.
Result<QImage> readMatching(const QString& path, const QByteArray& uri, int64_t mtimeNs, int maxSide)
{
    QImageReader reader(path, "png");
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maxSide || size.height() > maxSide)
        return Result<QImage>::Fail(QStringLiteral("no usable cached picture"));
    QImage image;
    if (!reader.read(&image))
        return Result<QImage>::Fail(reader.errorString());
    if (image.text(QStringLiteral("Thumb::URI")) != QString::fromLatin1(uri)
        || image.text(QStringLiteral("Thumb::MTime")) != mtimeText(mtimeNs))
        return Result<QImage>::Fail(QStringLiteral("stale"));
    return Result<QImage>::Ok(std::move(image));
}

int defaultThumbnailWorkers()
{
    return std::clamp(QThread::idealThreadCount(), 1, kMaxThumbnailWorkers);
}

// Averages factor × factor blocks of rows handed in from the top (ARGB32 with colours weighted by
// alpha, or RGB32); the blocks at the right and bottom edges average the pixels they hold. The
// first step down from a big picture: one pass over it, several times cheaper than smooth
// scaling the full size, and it needs only one row of sums, so a picture can be reduced while it
// is being decoded.
class BoxReducer {
public:
    BoxReducer() = default;
    BoxReducer(int width, int height, int factor, bool opaque)
        : width_(width), height_(height), factor_(factor), opaque_(opaque),
          out_((width + factor - 1) / factor, (height + factor - 1) / factor,
               opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32)
    {
        if (out_.isNull())
            return;
        sums_.assign(size_t(out_.width()) * 4, 0);
        columns_.assign(size_t(width) * 4, 0);
    }
    bool isNull() const { return out_.isNull(); }
    const QImage& result() const { return out_; }

    void addRow(const uint32_t* row)
    {
        // Rows without transparency (every row of most captures) are summed column by column,
        // byte by byte, and the columns added up once per block; only the others need a product
        // per channel for their alpha weights.
        if (opaque_ || isOpaqueRow(row)) {
            addColumns(reinterpret_cast<const uint8_t*>(row));
            // 16-bit column sums hold 257 rows of 255.
            if (++columnRows_ == 257)
                flushColumns();
        } else {
            addWeighted(row);
        }
        ++y_;
        if (y_ % factor_ == 0 || y_ == height_)
            finishRow();
    }

private:
    bool isOpaqueRow(const uint32_t* row) const
    {
        int x = 0;
        uint32_t all = 0xff000000u;
#if defined(__SSE2__)
        __m128i v = _mm_set1_epi32(-1);
        for (; x + 4 <= width_; x += 4)
            v = _mm_and_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)));
        alignas(16) uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
        all &= lanes[0] & lanes[1] & lanes[2] & lanes[3];
#endif
        for (; x < width_; ++x)
            all &= row[x];
        return (all & 0xff000000u) == 0xff000000u;
    }

    void addColumns(const uint8_t* bytes)
    {
        const size_t n = size_t(width_) * 4;
        uint16_t* col = columns_.data();
        size_t i = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            auto* lo = reinterpret_cast<__m128i*>(col + i);
            auto* hi = reinterpret_cast<__m128i*>(col + i + 8);
            _mm_storeu_si128(lo, _mm_add_epi16(_mm_loadu_si128(lo), _mm_unpacklo_epi8(v, zero)));
            _mm_storeu_si128(hi, _mm_add_epi16(_mm_loadu_si128(hi), _mm_unpackhi_epi8(v, zero)));
        }
#endif
        for (; i < n; ++i)
            col[i] = uint16_t(col[i] + bytes[i]);
    }

    // The column sums into the block sums: as alpha-weighted sums, every alpha being 255.
    void flushColumns()
    {
        if (columnRows_ == 0)
            return;
        const uint64_t k = opaque_ ? 1 : 255;
        for (int ox = 0; ox < out_.width(); ++ox) {
            const int x0 = ox * factor_, x1 = std::min(width_, x0 + factor_);
            uint64_t b = 0, g = 0, r = 0;
            for (const uint16_t* c = &columns_[size_t(x0) * 4]; c < &columns_[size_t(x1) * 4]; c += 4)
                b += c[0], g += c[1], r += c[2];
            uint64_t* sum = &sums_[size_t(ox) * 4];
            sum[0] += opaque_ ? 0 : uint64_t(x1 - x0) * uint64_t(columnRows_) * 255;
            sum[1] += k * r, sum[2] += k * g, sum[3] += k * b;
        }
        std::fill(columns_.begin(), columns_.end(), 0);
        columnRows_ = 0;
    }

    void addWeighted(const uint32_t* row)
    {
        for (int ox = 0; ox < out_.width(); ++ox) {
            const int x0 = ox * factor_, x1 = std::min(width_, x0 + factor_);
            // One row of a block: at most factor × 255 × 255, well inside 32 bits.
            uint32_t a = 0, r = 0, g = 0, b = 0;
            for (int x = x0; x < x1; ++x) {
                const uint32_t p = row[x], pa = p >> 24;
                a += pa, r += ((p >> 16) & 255) * pa, g += ((p >> 8) & 255) * pa, b += (p & 255) * pa;
            }
            uint64_t* sum = &sums_[size_t(ox) * 4];
            sum[0] += a, sum[1] += r, sum[2] += g, sum[3] += b;
        }
    }

    void finishRow()
    {
        flushColumns();
        const int oy = (y_ - 1) / factor_;
        const uint64_t rows = uint64_t(y_ - oy * factor_);
        auto* o = reinterpret_cast<uint32_t*>(out_.scanLine(oy));
        for (int ox = 0; ox < out_.width(); ++ox) {
            uint64_t* sum = &sums_[size_t(ox) * 4];
            const uint64_t n = uint64_t(std::min(width_, (ox + 1) * factor_) - ox * factor_) * rows;
            // Colours are divided by the pixel count when opaque, by the alpha sum otherwise.
            const uint64_t d = opaque_ ? n : sum[0];
            if (d == 0) {
                o[ox] = 0;
            } else {
                const uint32_t alpha = opaque_ ? 255 : uint32_t((sum[0] + n / 2) / n);
                o[ox] = alpha << 24 | uint32_t((sum[1] + d / 2) / d) << 16 | uint32_t((sum[2] + d / 2) / d) << 8
                        | uint32_t((sum[3] + d / 2) / d);
            }
            sum[0] = sum[1] = sum[2] = sum[3] = 0;
        }
    }

    int width_ = 0, height_ = 0, factor_ = 1, y_ = 0;
    bool opaque_ = false;
    QImage out_;
    std::vector<uint64_t> sums_;
    std::vector<uint16_t> columns_; // per column and channel (B, G, R, A), rows since the last flush
    int columnRows_ = 0;
};

QImage boxReduce(const QImage& src, int factor)
{
    BoxReducer reducer(src.width(), src.height(), factor, src.format() == QImage::Format_RGB32);
    if (reducer.isNull())
        return {};
    for (int y = 0; y < src.height(); ++y)
        reducer.addRow(reinterpret_cast<const uint32_t*>(src.constScanLine(y)));
    return reducer.result();
}

// The factor of the first, block-averaging step for a picture of this size: down to about twice
// the final size, below 2 none.
int boxFactor(int width, int height, int size)
{
    return std::max(width, height) / (2 * size);
}

// Fits a decoded picture into size × size: big pictures are first box-reduced to about twice the
// final size, then smoothed down from there.
QImage reduceInto(const QImage& decoded, int size)
{
    const int factor = boxFactor(decoded.width(), decoded.height(), size);
    if (factor < 2)
        return fitInto(decoded, size);
    QImage source = decoded;
    if (source.format() != QImage::Format_RGB32 && source.format() != QImage::Format_ARGB32)
        source = source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return fitInto(boxReduce(source, factor), size);
}

// A big PNG reduced while it is decoded, without its full-size picture; nothing when the fast
// decoder does not take the file (the general path then decodes or words the failure).
std::optional<Result<QImage>> pngThumbnail(const QByteArray& bytes, int size, PngScratch& scratch)
{
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    PngHeader header;
    if (!ReadPngHeader(data, size_t(bytes.size()), header) || header.interlaced)
        return std::nullopt;
    const int factor = boxFactor(header.width, header.height, size);
    if (factor < 2)
        return std::nullopt; // small enough to decode whole
    BoxReducer reducer;
    const PngDecodeStatus status = DecodePngRows(
        data, size_t(bytes.size()), scratch,
        [&](int w, int h) {
            reducer = BoxReducer(w, h, factor, false);
            return !reducer.isNull();
        },
        [&](int, const uint32_t* row) { reducer.addRow(row); });
    if (status == PngDecodeStatus::NoMemory)
        return Result<QImage>::Fail(QStringLiteral("not enough memory to decode"));
    if (status != PngDecodeStatus::Ok)
        return std::nullopt;
    return Result<QImage>::Ok(fitInto(reducer.result(), size));
}

Result<QImage> imageThumbnail(const QByteArray& nativePath, int size, PngScratch* scratch)
{
    Result<QByteArray> bytes = readNativeFile(nativePath, kMaxImageFileBytes);
    if (!bytes)
        return Result<QImage>::Fail(bytes.error);
    QBuffer file(&bytes.value);
    file.open(QIODevice::ReadOnly);
    // The workers decode at once, so each may take its share of the program's budget (which also
    // sets the reader's allocation limit).
    const qint64 budget = ImageDecodeBudget() / defaultThumbnailWorkers();
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty())
        return Result<QImage>::Fail(QStringLiteral("not a readable image"));
    const qint64 pixels = qint64(full.width()) * full.height();
    if (pixels > budget)
        return Result<QImage>::Fail(QStringLiteral("too large to decode"));
    if (pixels > kUncheckedDecodePixels && pixels > qint64(bytes.value.size()) * kMaxPixelsPerFileByte)
        return Result<QImage>::Fail(QStringLiteral("too short for the size it claims"));
    if (reader.format() == "png") {
        // PNG, what captures are: big ones are reduced row by row as the fast decoder makes
        // them; the rest go through the program's image decoder and are reduced here.
        PngScratch own;
        if (auto reduced = pngThumbnail(bytes.value, size, scratch ? *scratch : own))
            return std::move(*reduced);
        Result<Raster> decoded = DecodeImage(bytes.value, budget);
        if (!decoded)
            return Result<QImage>::Fail(decoded.error);
        return Result<QImage>::Ok(reduceInto(decoded.value.toQImage(), size));
    }
    // JPEG decodes at a reduced size by itself; other formats are reduced after decoding.
    if (full.width() > size || full.height() > size)
        reader.setScaledSize(full.scaled(size, size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return Result<QImage>::Fail(reader.errorString());
    return Result<QImage>::Ok(reduceInto(image, size));
}

Result<QImage> videoThumbnail(const QByteArray& nativePath, int size, const std::atomic<bool>* stop)
{
    // FFmpeg's waits end when the loader stops, or once the first picture has taken too long.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kVideoThumbnailSeconds);
    auto decoder = VideoDecoder::Open(FileNameFromBytes(nativePath), [stop, deadline] {
        return (stop && stop->load()) || std::chrono::steady_clock::now() > deadline;
    });
    if (!decoder)
        return Result<QImage>::Fail(decoder.error);
    VideoDecoder& video = *decoder.value;
    // The first picture that decodes; a few leading ones may be damaged.
    for (int i = 0; i < 30; ++i) {
        DecodedPicture picture;
        Result<bool> got = video.read(picture);
        if (!got || !got.value)
            break;
        if (picture.width <= 0 || picture.height <= 0)
            continue;
        QImage image(picture.width, picture.height, QImage::Format_RGB32);
        if (image.isNull())
            return Result<QImage>::Fail(QStringLiteral("not enough memory to decode"));
        PictureToBgra(picture, reinterpret_cast<uint32_t*>(image.bits()));
        return Result<QImage>::Ok(fitInto(image, size).copy());
    }
    return Result<QImage>::Fail(QStringLiteral("no picture in the video"));
}

Result<QImage> projectThumbnail(const QByteArray& nativePath, int size)
{
    Result<QByteArray> bytes = readNativeFile(nativePath, kMaxImageFileBytes);
    if (!bytes)
        return Result<QImage>::Fail(bytes.error);
    // Only the stored image: the object renderer belongs to the UI thread.
    ProjectLimits limits;
    limits.maxObjects = 0;
    Result<ProjectData> project = decodeProject(bytes.value, limits);
    if (!project)
        return Result<QImage>::Fail(project.error);
    return Result<QImage>::Ok(fitInto(project.value.image.toQImage(), size).copy());
}

} // namespace

QByteArray thumbnailUri(const QByteArray& nativePath)
{
    QByteArray absolute = nativePath;
    if (!absolute.startsWith('/'))
        absolute = QFile::encodeName(QDir::currentPath()) + '/' + absolute;
    return "file://" + absolute.toPercentEncoding("!$&'()*+,/:=@");
}

QString thumbnailCacheRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/thumbnails");
}

QString thumbnailCachePath(const QByteArray& uri, int size)
{
    return thumbnailCacheRoot() + (size > kThumbNormal ? QStringLiteral("/large/") : QStringLiteral("/normal/"))
           + md5Name(uri);
}

QString thumbnailFailPath(const QByteArray& uri)
{
    return thumbnailCacheRoot() + QStringLiteral("/fail/orvello-" ORVELLO_VERSION "/") + md5Name(uri);
}

Result<QImage> readCachedThumbnail(const QByteArray& nativePath, int64_t mtimeNs, int size)
{
    const QByteArray uri = thumbnailUri(nativePath);
    return readMatching(thumbnailCachePath(uri, size), uri, mtimeNs, size > kThumbNormal ? kThumbLarge : kThumbNormal);
}

Status writeCachedThumbnail(const QByteArray& nativePath, int64_t mtimeNs, int size, const QImage& picture)
{
    const QByteArray uri = thumbnailUri(nativePath);
    return writePng(thumbnailCachePath(uri, size), picture, uri, mtimeNs);
}

Result<QImage> makeThumbnail(const QByteArray& nativePath, int size, PngScratch* scratch, const std::atomic<bool>* stop)
{
    const QString ext = extensionOf(nativePath);
    if (ext == QLatin1String(".mp4"))
        return videoThumbnail(nativePath, size, stop);
    if (ext == QLatin1String(".orvp"))
        return projectThumbnail(nativePath, size);
    return imageThumbnail(nativePath, size, scratch);
}

Result<QImage> loadThumbnail(const QByteArray& nativePath, int64_t mtimeNs, int size, PngScratch* scratch,
                             const std::atomic<bool>* stop)
{
    if (Result<QImage> cached = readCachedThumbnail(nativePath, mtimeNs, size))
        return cached;
    const QByteArray uri = thumbnailUri(nativePath);
    if (readMatching(thumbnailFailPath(uri), uri, mtimeNs, 16))
        return Result<QImage>::Fail(QStringLiteral("no picture could be made earlier"));
    Result<QImage> made = makeThumbnail(nativePath, size, scratch, stop);
    if (made) {
        // A cache that cannot be written costs only speed.
        writeCachedThumbnail(nativePath, mtimeNs, size, made.value);
    } else if (!(stop && stop->load()) && ::access(nativePath.constData(), R_OK) == 0) {
        // Recorded only for files that exist and are readable: a vanished or private file may be
        // fine the next time.
        QImage mark(1, 1, QImage::Format_ARGB32);
        mark.fill(Qt::transparent);
        writePng(thumbnailFailPath(uri), mark, uri, mtimeNs);
    }
    return made;
}

bool ThumbnailQueue::push(const ThumbnailRequest& file)
{
    if (queued_.contains(file.nativePath))
        return false;
    queued_.insert(file.nativePath);
    waiting_.push_back(file);
    return true;
}

void ThumbnailQueue::pushFirst(const std::vector<ThumbnailRequest>& files)
{
    QSet<QByteArray> first;
    for (const ThumbnailRequest& f : files)
        first.insert(f.nativePath);
    // Those waiting are taken out to be put back in front; one in progress stays in queued_.
    std::erase_if(waiting_, [&](const ThumbnailRequest& w) { return first.contains(w.nativePath) && queued_.remove(w.nativePath); });
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        if (queued_.contains(it->nativePath))
            continue;
        queued_.insert(it->nativePath);
        waiting_.push_front(*it);
    }
}

ThumbnailRequest ThumbnailQueue::take()
{
    ThumbnailRequest next = std::move(waiting_.front());
    waiting_.pop_front();
    return next;
}

void ThumbnailQueue::clearWaiting()
{
    for (const ThumbnailRequest& w : waiting_)
        queued_.remove(w.nativePath);
    waiting_.clear();
}

struct ThumbnailLoader::Shared {
    std::mutex mutex;
    std::condition_variable wake, ended;
    ThumbnailQueue queue;
    std::atomic<bool> stop{false};
    int running = 0;
    // Null once the loader is gone. Results are posted to it with the mutex held, and the loader
    // clears it under the same mutex, so nothing is ever posted to a destroyed loader.
    ThumbnailLoader* owner = nullptr;
};

ThumbnailLoader::ThumbnailLoader(int size, QObject* parent, int workers)
    : QObject(parent), size_(size), shared_(std::make_shared<Shared>())
{
    if (workers <= 0)
        workers = defaultThumbnailWorkers();
    shared_->owner = this;
    for (int i = 0; i < workers; ++i) {
        {
            std::lock_guard lock(shared_->mutex);
            ++shared_->running;
        }
        std::thread(&ThumbnailLoader::run, shared_, size_).detach();
        ++workers_;
    }
}

ThumbnailLoader::~ThumbnailLoader()
{
    std::unique_lock lock(shared_->mutex);
    shared_->stop = true;
    shared_->owner = nullptr;
    shared_->queue.clearWaiting();
    shared_->wake.notify_all();
    // Pictures end quickly once told (a video's wait is broken off); one held up in a read of a
    // hung file system is not waited for.
    shared_->ended.wait_for(lock, std::chrono::milliseconds(500), [this] { return shared_->running == 0; });
}

void ThumbnailLoader::request(const QByteArray& nativePath, int64_t mtimeNs)
{
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->queue.push({nativePath, mtimeNs}))
            return;
    }
    shared_->wake.notify_one();
}

void ThumbnailLoader::requestFirst(const std::vector<ThumbnailRequest>& files)
{
    if (files.empty())
        return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->queue.pushFirst(files);
    }
    shared_->wake.notify_all();
}

void ThumbnailLoader::clearPending()
{
    std::lock_guard lock(shared_->mutex);
    shared_->queue.clearWaiting();
}

void ThumbnailLoader::run(std::shared_ptr<Shared> shared, int size)
{
    Shared& s = *shared;
    // This worker's decoding memory, kept from one picture to the next while a batch lasts.
    PngScratch scratch;
    for (;;) {
        ThumbnailRequest job;
        {
            std::unique_lock lock(s.mutex);
#ifdef __GLIBC__
            // The batch is done: the memory of the full-size decodes goes back to the system
            // (the allocator would keep the pages of mid-sized pictures for this thread).
            if (!s.queue.hasWaiting() && !s.stop) {
                lock.unlock();
                scratch.release();
                malloc_trim(0);
                lock.lock();
            }
#endif
            s.wake.wait(lock, [&s] { return s.stop || s.queue.hasWaiting(); });
            if (s.stop) {
                --s.running;
                s.ended.notify_all();
                return;
            }
            job = s.queue.take();
        }
        Result<QImage> picture = loadThumbnail(job.nativePath, job.mtimeNs, size, &scratch, &s.stop);
        const QImage image = picture ? picture.value.convertToFormat(QImage::Format_ARGB32) : QImage();
        std::lock_guard lock(s.mutex);
        s.queue.done(job.nativePath);
        // Delivered through the loader's thread; dropped with the loader if it is gone by then.
        if (ThumbnailLoader* owner = s.owner) {
            QMetaObject::invokeMethod(
                owner, [owner, path = job.nativePath, mtime = job.mtimeNs, image] { emit owner->thumbnailReady(path, mtime, image); },
                Qt::QueuedConnection);
        }
    }
}
