/*
 * Turns the bytes of a GIF into frame timings, layout sizes and decoded pictures. ScanGif walks
 * the blocks first, without decoding pixels, and GifFrameDecoder::open uses its result to refuse a
 * file before Qt's reader runs. From then on the decoder reads forward through the file, answers
 * repeats from a store of recent frames and starts over when an older one is wanted. The timing,
 * sizing and text functions keep no state.
 */
#include "gif/GifPlayback.h"

#include "common/ImageFiles.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

namespace {

int le16(const uchar* p) { return p[0] | (p[1] << 8); }

// Skips data sub-blocks from `pos`; true when the terminator was found (pos then after it).
bool skipSubBlocks(const uchar* data, qint64 size, qint64& pos)
{
    while (pos < size) {
        const int n = data[pos];
        ++pos;
        if (n == 0)
            return true;
        // A length can point past the end of the data, leaving pos beyond size; the loop test then
        // ends the walk before another read.
        pos += n;
    }
    return false;
}

} // namespace

Result<GifStructure> ScanGif(const QByteArray& bytes)
{
    using R = Result<GifStructure>;
    const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
    const qint64 size = bytes.size();
    if (size < 13 || (!bytes.startsWith("GIF87a") && !bytes.startsWith("GIF89a")))
        return R::Fail(QStringLiteral("It is not a GIF file."));
    GifStructure gif;
    gif.screen = QSize(le16(d + 6), le16(d + 8));
    qint64 pos = 13;
    // The top bit announces a colour table of 2^(n+1) three-byte entries, n being the low three
    // bits: n = 7 means 768 bytes, so the first block is at 781. A table running past the end is
    // caught by the loop's first test.
    if (d[10] & 0x80)
        pos += 3 * (qint64(1) << ((d[10] & 7) + 1));
    int pendingDelay = -1;
    QSize firstExtent;
    bool ended = false;
    while (!ended) {
        if (pos >= size) {
            gif.damaged = true;  // no trailer: the file was cut short
            break;
        }
        const uchar block = d[pos++];
        if (block == 0x3B) {
            ended = true;
        } else if (block == 0x21) {
            if (pos >= size) {
                gif.damaged = true;
                break;
            }
            const uchar label = d[pos++];
            // pos stays on the size byte, so skipSubBlocks can step over this extension like any
            // other. A flags byte comes before the delay, hence pos + 2.
            if (label == 0xF9 && pos + 5 <= size && d[pos] == 4)
                pendingDelay = le16(d + pos + 2);
            if (!skipSubBlocks(d, size, pos)) {
                gif.damaged = true;
                break;
            }
        } else if (block == 0x2C) {
            if (pos + 9 > size) {
                gif.damaged = true;
                break;
            }
            // Right and bottom edges, offset plus size: left 10 and width 100 give 110. The first
            // frame's edges replace an empty logical screen.
            const QSize extent(le16(d + pos) + le16(d + pos + 4), le16(d + pos + 2) + le16(d + pos + 6));
            const uchar packed = d[pos + 8];
            pos += 9;
            if (packed & 0x80)
                pos += 3 * (qint64(1) << ((packed & 7) + 1));
            ++pos;  // LZW minimum code size
            if (pos > size || !skipSubBlocks(d, size, pos)) {
                gif.damaged = true;
                break;
            }
            if (gif.delays.empty())
                firstExtent = extent;
            if (gif.frameCount() >= kMaxGifViewerFrames)
                return R::Fail(QStringLiteral("It has more than %1 frames.").arg(kMaxGifViewerFrames));
            // Reached only after the terminator was found, so a frame cut short adds no entry. Its
            // delay is used up here and does not carry over to the next frame.
            gif.delays.push_back(pendingDelay);
            pendingDelay = -1;
        } else {
            gif.damaged = true;  // unknown data: what came before stays
            break;
        }
    }
    if (gif.delays.empty())
        return R::Fail(QStringLiteral("It holds no complete picture."));
    // A file without a logical screen is as large as its first picture.
    if (gif.screen.isEmpty())
        gif.screen = firstExtent;
    if (gif.screen.isEmpty())
        return R::Fail(QStringLiteral("Its picture is empty."));
    return R::Ok(std::move(gif));
}

int GifFrameDelayMs(int hundredths)
{
    return hundredths <= 0 ? 100 : hundredths * 10;
}

// The floor is not stored: a delay of 1 hundredth plays for 20 ms but counts as 10 ms in the list
// from GifDelaysMs.
int GifPlayIntervalMs(int delayMs)
{
    return std::max(20, delayMs);
}

std::vector<int> GifDelaysMs(const GifStructure& gif)
{
    std::vector<int> ms;
    ms.reserve(gif.delays.size());
    for (int h : gif.delays)
        ms.push_back(GifFrameDelayMs(h));
    return ms;
}

bool IsAnimatedGif(const QString& path)
{
    if (ExtensionOf(path) != QLatin1String(".gif"))
        return false;
    // Refuses pipes and devices without waiting on them.
    const Result<QByteArray> bytes = ReadWholeFile(path, kMaxGifViewerFileBytes);
    if (!bytes)
        return false;
    const Result<GifStructure> gif = ScanGif(bytes.value);
    return gif && gif.value.frameCount() > 1;
}

QSize GifViewerClientSize(QSize image, QSize work, const GifViewerMetrics& m)
{
    if (image.isEmpty())
        return QSize(m.minWidth, m.margin + m.barHeight);
    // 85 % in integers, as the work area is measured.
    const double roomH = double(work.height() * 85 / 100 - m.barHeight - m.margin - m.buttonsRoom);
    const double roomW = double(work.width() * 85 / 100 - m.margin);
    // With the default metrics, a 2000×1544 image on a 1920×1040 work area has 772 of height and
    // 1608 of width to use, so f is 0.5 and the window 1024×844. The floor of 0 covers a work area
    // too small for the bar and margins, where the room is negative.
    const double f = std::max(0.0, std::min({1.0, roomH / image.height(), roomW / image.width()}));
    const int w = std::max(m.minWidth, m.margin + int(image.width() * f));
    const int h = m.margin + int(image.height() * f) + m.barHeight;
    return QSize(w, h);
}

QRect GifPictureRect(QSize image, const QRect& area)
{
    if (image.isEmpty() || area.isEmpty())
        return QRect();
    QSize shown = image;
    // Scaling truncates: 10000×2 fitted into 500×400 would be 500×0, so each side is held to at
    // least 1.
    if (image.width() > area.width() || image.height() > area.height())
        shown = image.scaled(area.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return QRect(area.x() + (area.width() - shown.width()) / 2, area.y() + (area.height() - shown.height()) / 2,
                 shown.width(), shown.height());
}

QString GifBarText(int index, const std::vector<int>& delaysMs)
{
    qint64 before = 0, total = 0;
    for (size_t i = 0; i < delaysMs.size(); ++i) {
        if (int(i) < index)
            before += delaysMs[i];
        total += delaysMs[i];
    }
    return QString::asprintf("Frame %u of %u  \u2022  %.1f / %.1f s", unsigned(index + 1), unsigned(delaysMs.size()),
                             before / 1000.0, total / 1000.0);
}

// ---- Decoder -------------------------------------------------------------------------------------

GifFrameDecoder::GifFrameDecoder(QByteArray bytes, GifStructure gif) : bytes_(std::move(bytes)), gif_(std::move(gif))
{
    restart();
}

// Defined here because the header only declares QBuffer and QImageReader, and unique_ptr needs the
// complete types to delete them.
GifFrameDecoder::~GifFrameDecoder() = default;

Result<std::unique_ptr<GifFrameDecoder>> GifFrameDecoder::open(QByteArray bytes)
{
    using R = Result<std::unique_ptr<GifFrameDecoder>>;
    Result<GifStructure> gif = ScanGif(bytes);
    if (!gif)
        return R::Fail(gif.error);
    // The reader composes every frame on the whole logical screen, however small the frame.
    if (const Status admitted = AdmitPicture(gif.value.screen, kMaxImagePixels, kGifDecodeCopies); !admitted)
        return R::Fail(admitted.error);
    std::unique_ptr<GifFrameDecoder> decoder(new GifFrameDecoder(std::move(bytes), std::move(gif.value)));
    // A bad first frame refuses the file, while later ones may fail singly. The decoded frame goes
    // to the store, so the next request for frame 0 normally costs nothing.
    if (decoder->frame(0).isNull())
        return R::Fail(QStringLiteral("Its first picture cannot be read."));
    return R::Ok(std::move(decoder));
}

void GifFrameDecoder::restart()
{
    // The reader points at the buffer, so it has to go before the buffer is replaced. The buffer
    // in turn reads bytes_ in place, which must stay unchanged while it is open. Frames in kept_
    // survive a restart.
    reader_.reset();
    buffer_ = std::make_unique<QBuffer>(&bytes_);
    buffer_->open(QIODevice::ReadOnly);
    reader_ = std::make_unique<QImageReader>(buffer_.get(), "gif");
    next_ = 0;
}

void GifFrameDecoder::keep(int index, const QImage& image)
{
    const qint64 bytes = image.sizeInBytes();
    // Oldest decoded goes first. A 1920×1080 frame takes 8,294,400 bytes, so 12 of them fit in the
    // 96 MiB. A frame larger than the whole budget is not kept, though frame() still returns it.
    while (!kept_.empty() && keptBytes_ + bytes > kGifFrameCacheBytes) {
        keptBytes_ -= kept_.front().second.sizeInBytes();
        kept_.pop_front();
    }
    if (bytes > kGifFrameCacheBytes)
        return;
    kept_.emplace_back(index, image);
    keptBytes_ += bytes;
}

QImage GifFrameDecoder::frame(int index)
{
    if (index < 0 || index >= frameCount())
        return QImage();
    for (const auto& [i, image] : kept_)
        if (i == index)
            return image;
    // The reader has already passed this frame and it is not in the store, so decoding begins
    // again at 0. With next_ at 50, asking for a dropped frame 10 decodes 0 to 10.
    if (index < next_)
        restart();
    QImage wanted;
    // Frames the reader cannot decode are skipped over: the frames after them may still come.
    while (next_ <= index) {
        QImage image = reader_->read();
        // Counted before the null test, so next_ advances past an undecodable frame and the loop
        // is sure to end.
        const int got = next_++;
        if (image.isNull())
            continue;
        if (image.format() != QImage::Format_ARGB32)
            image = image.convertToFormat(QImage::Format_ARGB32);
        keep(got, image);
        if (got == index)
            wanted = image;
    }
    return wanted;
}
