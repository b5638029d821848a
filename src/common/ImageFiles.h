#pragma once
// Image files and pixel conversions. Small, synchronous and stateless: safe on any thread once a
// QGuiApplication (or QCoreApplication for the non-text parts) exists.
#include "common/Raster.h"
#include "common/SaveFile.h"
#include "common/Status.h"
#include "common/base/Limits.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <functional>

// The decode budget: a file is decoded only when the picture its header announces fits in it.
// The budget is kMaxImagePixels, or less on a small machine: at four bytes a pixel the decoded
// picture may take at most 1/kDecodeMemoryShare of the physical memory, leaving room for the
// copies an editor keeps (undo, display, export). A picture above it is refused from its header,
// before any pixel memory is allocated, with a message naming its size; Qt's allocation limit is
// set to the same size, so a decoder that allocates more than the header said is stopped too.
// Decoding converts in place where it can, so the peak stays near the decoded size.
constexpr int kDecodeMemoryShare = 8;
// The budget in pixels for a machine with this much physical memory (bytes; 0 when unknown).
qint64 DecodeBudgetPixels(qint64 physicalMemoryBytes);
// This machine's budget.
qint64 ImageDecodeBudget();
// Files above this are refused before they are read.
constexpr qint64 kMaxImageFileBytes = (qint64(1) << 31) - 1;
// A header claiming more than kUncheckedDecodePixels is believed only when the file is large enough
// to describe that many pixels, at most kMaxPixelsPerFileByte a byte (no format read here packs
// more); shorter files are truncated or damaged and are refused before decoding.
constexpr qint64 kUncheckedDecodePixels = qint64(1) << 24;
constexpr qint64 kMaxPixelsPerFileByte = 16384;

// The whole of a regular file of at most `maxBytes`. A pipe, device, socket or folder is refused
// without waiting on it (opening a pipe nobody writes to would block for good); the error is the
// reason alone ("It is not a regular file.", "The file is too large.", the system's words).
Result<QByteArray> ReadWholeFile(const QString& path, qint64 maxBytes = kMaxImageFileBytes);
// Reads the whole file and decodes its first frame, within the decode budget. The path may hold
// any bytes a Linux name can (FileNames.h).
Result<Raster> LoadImageFile(const QString& path, double copies = 1.0);
// Decodes PNG, JPEG, BMP, GIF, TIFF or any format Qt's readers know; first frame only. Refused
// from the header, before any pixel memory is allocated: pictures with a side longer than
// kMaxRasterSide, of more than `maxPixels` (capped at this machine's budget), and those that do
// not fit the program's memory budget (PictureMemory.h) when the caller holds `copies` pictures
// of that size while working on it.
Result<Raster> DecodeImage(const QByteArray& bytes, qint64 maxPixels = kMaxImagePixels, double copies = 1.0);
// The size an image's header claims, without decoding it; invalid when the bytes are no image.
QSize ImageSizeOf(const QByteArray& bytes);
// The checks DecodeImage makes from the header: the error names the size and the reason.
Status AdmitPicture(QSize size, qint64 maxPixels = kMaxImagePixels, double copies = 1.0);

// Writes by extension: .gif through the installed GIF writer, .jpg/.jpeg (quality 1–100) and
// .bmp flattened onto white, .tif/.tiff and everything else (PNG) with alpha. The file is written
// under a temporary name and renamed into place, so a failure never leaves a partial file.
Status SaveImageFile(const QString& path, const Raster& raster, int jpegQuality);
// True for the extensions SaveImageFile writes by name (ExtensionOf form: ".png", ".jpg",
// ".jpeg", ".bmp", ".tif", ".tiff", ".gif"); commands refuse other output names with
// kImageExtensionsText rather than write PNG bytes under a name that says otherwise.
bool IsImageFileExtension(const QString& ext);
inline constexpr char kImageExtensionsText[] = ".png, .jpg, .jpeg, .bmp, .tif, .tiff or .gif";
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
// Whether a writer is installed (the full program checks its services at start-up).
bool GifFileWriterInstalled();
