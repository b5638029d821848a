/*
 * Puts images, files and text on the clipboard and reads images back from it. Copying wraps the
 * raster in an ImageMimeData, which announces its image formats at once but encodes each one in
 * retrieveData when it is asked for, then keeps the bytes. Reading goes through ImageFromMimeData,
 * which tries the offered forms in a fixed order and stops at the first usable picture or the
 * first one that is too large. The functions that touch the real clipboard get it from
 * SystemClipboard and report a failure when there is none.
 */
#include "common/Clipboard.h"

#include "common/FileNames.h"
#include "common/ImageFiles.h"
#include "common/base/Trace.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

namespace {

const QString kPng = QStringLiteral("image/png");
const QString kBmp = QStringLiteral("image/bmp");

// The cast gives null both when no application object exists and when it is a plain
// QCoreApplication without a GUI, so callers must test the result.
QClipboard* SystemClipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

// Bitmaps without a meaningful alpha channel (24-bit, or 32-bit with every alpha byte 0) are
// opaque pictures, not invisible ones.
Raster OpaqueUnlessAlphaUsed(Raster r)
{
    const uint32_t* p = r.pixels();
    const size_t n = r.pixelCount();
    // One pixel with a nonzero alpha byte is enough to return the picture unchanged, its
    // transparent pixels included. Otherwise each pixel is made opaque: 00336699 becomes FF336699.
    for (size_t i = 0; i < n; ++i)
        if (p[i] >> 24)
            return r;
    uint32_t* q = r.mutablePixels();
    for (size_t i = 0; i < n; ++i)
        q[i] |= 0xFF000000u;
    return r;
}

} // namespace

ImageMimeData::ImageMimeData(Raster raster, QByteArray png) : raster_(std::move(raster)), png_(std::move(png))
{
    // Without a raster no image format is announced, so PNG bytes handed over with an empty one
    // are dropped and holds() agrees with formats().
    if (raster_.isEmpty())
        png_.clear();
}

QStringList ImageMimeData::formats() const
{
    QStringList list = QMimeData::formats();
    if (!raster_.isEmpty())
        list = QStringList{kPng, kBmp} + list;
    return list;
}

// Answers for what can be asked for, not for what is already encoded; it must name the same image
// formats as formats().
bool ImageMimeData::hasFormat(const QString& mimeType) const
{
    return (!raster_.isEmpty() && (mimeType == kPng || mimeType == kBmp)) || QMimeData::hasFormat(mimeType);
}

bool ImageMimeData::holds(const QString& mimeType) const
{
    return mimeType == kPng ? !png_.isEmpty() : mimeType == kBmp ? !bmp_.isEmpty() : QMimeData::hasFormat(mimeType);
}

QVariant ImageMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (raster_.isEmpty() || (mimeType != kPng && mimeType != kBmp))
        return QMimeData::retrieveData(mimeType, type);
    // A reference to the cached field, so the assignment below fills the cache. The fields are
    // mutable because Qt calls this method as const.
    QByteArray& bytes = mimeType == kPng ? png_ : bmp_;
    // Empty means not made yet. A failed encoding leaves the field empty, so the next request
    // tries again.
    if (bytes.isEmpty()) {
        TraceStep("clipboard-encode", qPrintable(mimeType));
        auto made = mimeType == kPng ? EncodePng(raster_) : EncodeImage(raster_, QStringLiteral(".bmp"), 0);
        if (!made.ok()) {
            qWarning("orvello: couldn't make %s for the clipboard: %s", qPrintable(mimeType), qUtf8Printable(made.error));
            return {};
        }
        bytes = std::move(made.value);
    }
    TraceStep("clipboard-served", qPrintable(mimeType));
    return bytes;
}

QMimeData* MakeImageMimeData(const Raster& raster, const QByteArray& png)
{
    return new ImageMimeData(raster, png);
}

// Either part may be missing: an empty raster announces no image formats, and an empty path adds
// no file entries. The caller owns the returned object until it hands it to the clipboard.
QMimeData* MakeCaptureMimeData(const Raster& raster, const QString& path, bool pathAsText, const QByteArray& png)
{
    auto* mime = new ImageMimeData(raster, png);
    if (!path.isEmpty()) {
        const QUrl url = QUrl::fromLocalFile(path);
        mime->setUrls({url});
        mime->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url.toEncoded());
        if (pathAsText)
            mime->setText(path);
    }
    return mime;
}

ClipboardImage ImageFromMimeData(const QMimeData* data, qint64 maxPixels)
{
    ClipboardImage out;
    // Assigns only the Result part of out, so a tooLarge size set by decode survives into the
    // returned value.
    const auto give = [&out](Result<Raster> r) {
        static_cast<Result<Raster>&>(out) = std::move(r);
        return out;
    };
    if (!data)
        return give(Result<Raster>::Fail(QStringLiteral("The clipboard is empty.")));
    // Each picture's size is read from its header first: one too large for the caller or this
    // machine is refused undecoded, and its other formats are not asked for (they are the same
    // picture, and a bitmap of it would cost the offering program as much memory again).
    const auto decode = [&out, maxPixels](const QByteArray& bytes) {
        const QSize size = ImageSizeOf(bytes);
        // When no size can be read from the header, the bytes go straight to DecodeImage, which is
        // given the same pixel limit.
        if (size.isValid()) {
            if (Status admitted = AdmitPicture(size, maxPixels); !admitted) {
                out.tooLarge = size;
                return Result<Raster>::Fail(admitted.error);
            }
        }
        return DecodeImage(bytes, maxPixels);
    };
    if (data->hasFormat(QStringLiteral("image/png"))) {
        auto r = decode(data->data(QStringLiteral("image/png")));
        // A PNG that merely fails to decode falls through to the other formats; a decoded or too
        // large one ends the search.
        if (r.ok() || out.tooLarge.isValid())
            return give(std::move(r));
    }
    for (const QString& format : data->formats()) {
        if (!format.startsWith(QLatin1String("image/")) || format == QLatin1String("image/png"))
            continue;
        auto r = decode(data->data(format));
        // Only bitmaps get this treatment, so a fully transparent picture in another format stays
        // transparent.
        if (r.ok() && (format == QLatin1String("image/bmp") || format == QLatin1String("image/x-bmp")))
            r.value = OpaqueUnlessAlphaUsed(std::move(r.value));
        if (r.ok() || out.tooLarge.isValid())
            return give(std::move(r));
    }
    if (data->hasImage()) {
        Raster r = Raster::fromQImage(qvariant_cast<QImage>(data->imageData()));
        if (!r.isEmpty())
            return give(Result<Raster>::Ok(r));
    }
    if (data->hasUrls()) {
        // Web addresses are passed over. The first local file decides the result, even when it
        // can't be loaded and a later one could.
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                return give(LoadImageFile(LocalFileOfUrl(url)));
    }
    return give(Result<Raster>::Fail(QStringLiteral("The clipboard holds no image.")));
}

Status CopyImageToClipboard(const Raster& raster, const QByteArray& png)
{
    if (raster.isEmpty())
        return Status::Fail(QStringLiteral("There is no image to copy."));
    QClipboard* cb = SystemClipboard();
    if (!cb)
        return Status::Fail(QStringLiteral("The clipboard is not available."));
    // The clipboard takes ownership of the payload, so it must not be deleted here.
    cb->setMimeData(MakeImageMimeData(raster, png));
    TraceStep("clipboard-set");
    return Status::Ok();
}

Status CopyCaptureToClipboard(const Raster& raster, const QString& path, bool pathAsText, const QByteArray& png)
{
    if (raster.isEmpty() && path.isEmpty())
        return Status::Fail(QStringLiteral("There is nothing to copy."));
    QClipboard* cb = SystemClipboard();
    if (!cb)
        return Status::Fail(QStringLiteral("The clipboard is not available."));
    cb->setMimeData(MakeCaptureMimeData(raster, path, pathAsText, png));
    TraceStep("clipboard-set");
    return Status::Ok();
}

Status CopyTextToClipboard(const QString& text)
{
    QClipboard* cb = SystemClipboard();
    if (!cb)
        return Status::Fail(QStringLiteral("The clipboard is not available."));
    cb->setText(text);
    return Status::Ok();
}

ClipboardImage ReadImageFromClipboard(qint64 maxPixels)
{
    QClipboard* cb = SystemClipboard();
    if (!cb) {
        ClipboardImage none;
        none.error = QStringLiteral("The clipboard is not available.");
        return none;
    }
    // The data still belongs to the clipboard and is used at once, not kept. A null pointer is
    // reported as an empty clipboard.
    return ImageFromMimeData(cb->mimeData(), maxPixels);
}
