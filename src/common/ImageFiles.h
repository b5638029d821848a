#pragma once
// Image files and pixel conversions. Small, synchronous and stateless: safe on any thread once a
// QGuiApplication (or QCoreApplication for the non-text parts) exists.
#include "common/Raster.h"
#include "common/Status.h"

#include <QByteArray>
#include <QString>
#include <functional>

// The largest image the decoders accept: 2^28 pixels (1 GiB of ARGB). Anything bigger is refused
// before any pixel memory is allocated.
constexpr qint64 kMaxDecodePixels = qint64(1) << 28;
// Files above this are refused before they are read.
constexpr qint64 kMaxImageFileBytes = (qint64(1) << 31) - 1;

// Reads the whole file and decodes its first frame.
Result<Raster> LoadImageFile(const QString& path);
// Decodes PNG, JPEG, BMP, GIF, TIFF or any format Qt's readers know; first frame only.
Result<Raster> DecodeImage(const QByteArray& bytes);

// Writes by extension: .gif through the installed GIF writer, .jpg/.jpeg (quality 1–100) and
// .bmp flattened onto white, .tif/.tiff and everything else (PNG) with alpha. The file is written
// under a temporary name and renamed into place, so a failure never leaves a partial file.
Status SaveImageFile(const QString& path, const Raster& raster, int jpegQuality);
// Writes `bytes` as a new file at `path` and never replaces anything: when a file, folder or link
// of that name exists (or appears while writing), `taken` is set and nothing is left behind.
// The bytes go to a temporary file in the same folder first, so the name only ever shows a
// complete file. Used where several programs may choose the same new name at once.
Status WriteNewFile(const QString& path, const QByteArray& bytes, bool& taken);
// Encoded bytes of the same formats, in memory (used for clipboard data and uploads).
Result<QByteArray> EncodeImage(const Raster& raster, const QString& extension, int jpegQuality);
Result<QByteArray> EncodePng(const Raster& raster);

// w × h, sizes ≤ 0 become 1; pixels outside the source are transparent black.
Raster CropRaster(const Raster& src, int x, int y, int w, int h);
// High-quality resampling to w × h (sizes ≤ 0 become 1); edges are not blended with transparency.
Raster ResizeRaster(const Raster& src, int w, int h);
// Composites every pixel onto the opaque colour (0xAARRGGBB; its alpha is ignored).
Raster FlattenOnColor(const Raster& src, uint32_t color);

// Text after the last '/' (or '\'), the whole path when there is none.
QString FileNameOf(const QString& path);
// Lower-cased text from the last '.' when that dot follows the last separator, else empty.
QString ExtensionOf(const QString& path);

// Strict UTF-8, falling back to Windows-1252 when the bytes are not valid UTF-8.
QString Utf8ToWide(const QByteArray& bytes);
QByteArray WideToUtf8(const QString& text);

// The GIF encoder lives above this layer; the program installs it at start-up. Until one is
// installed, saving a .gif fails with a clear message.
using GifFileWriter = std::function<Status(const QString& path, const Raster& raster)>;
void SetGifFileWriter(GifFileWriter writer);
