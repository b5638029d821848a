#pragma once
// Images, files and text on the system clipboard. Needs a QGuiApplication; main thread only.
// Images go out as image/png (with alpha) and image/bmp (flattened onto white, for programs that
// only take bitmaps); files as text/uri-list plus the GNOME/KDE "copied files" list.
//
// The image formats are made when a program asks for them, not when the clipboard is set: a
// capture is on the clipboard at once, and a bitmap nobody pastes is never made. A caller that
// already holds the PNG encoding of the image (the file it just saved) hands it over, and those
// very bytes are served as image/png.
#include "common/Raster.h"
#include "common/Status.h"
#include "common/base/Limits.h"

#include <QByteArray>
#include <QMimeData>
#include <QSize>
#include <QString>

// Clipboard data carrying an image whose formats are encoded on first request and then kept.
class ImageMimeData : public QMimeData {
public:
    // png: the PNG encoding of raster when the caller has it, else empty.
    ImageMimeData(Raster raster, QByteArray png);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;
    // Whether the bytes of an image format have been made (or were handed over) yet.
    bool holds(const QString& mimeType) const;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    Raster raster_;
    mutable QByteArray png_;
    mutable QByteArray bmp_;
};

// Builds the clipboard payloads without touching the clipboard (tested directly). png, when not
// empty, must be the PNG encoding of raster.
QMimeData* MakeImageMimeData(const Raster& raster, const QByteArray& png = {});
QMimeData* MakeCaptureMimeData(const Raster& raster, const QString& path, bool pathAsText, const QByteArray& png = {});
// An image read from the clipboard. On failure `error` says why for people, and `tooLarge` is the
// size the image claims when that is the reason (too many pixels for `maxPixels` or this
// machine, or not enough memory for it now); otherwise it is empty.
struct ClipboardImage : Result<Raster> {
    QSize tooLarge;
};
// Reads an image from clipboard-like data: PNG first, then any other image type, then the first
// local file of a file list. Each image's size is read from its header first: one of more than
// `maxPixels` (or beyond the decode and memory budgets, ImageFiles.h) is refused without being
// decoded, and the other formats of the same picture are not tried.
ClipboardImage ImageFromMimeData(const QMimeData* data, qint64 maxPixels = kMaxImagePixels);

Status CopyImageToClipboard(const Raster& raster, const QByteArray& png = {});
// The image (when not empty) and/or the file (when path is not empty; also as text when asked).
Status CopyCaptureToClipboard(const Raster& raster, const QString& path, bool pathAsText, const QByteArray& png = {});
Status CopyTextToClipboard(const QString& text);
ClipboardImage ReadImageFromClipboard(qint64 maxPixels = kMaxImagePixels);
