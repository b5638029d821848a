#pragma once
// Images, files and text on the system clipboard. Needs a QGuiApplication; main thread only.
// Images go out as image/png (with alpha) and image/bmp (flattened onto white, for programs that
// only take bitmaps); files as text/uri-list plus the GNOME/KDE "copied files" list.
#include "common/Raster.h"
#include "common/Status.h"

#include <QString>

class QMimeData;

// Builds the clipboard payloads without touching the clipboard (tested directly).
QMimeData* MakeImageMimeData(const Raster& raster);
QMimeData* MakeCaptureMimeData(const Raster& raster, const QString& path, bool pathAsText);
// Reads an image from clipboard-like data: PNG first, then any other image type, then the first
// local file of a file list.
Result<Raster> ImageFromMimeData(const QMimeData* data);

Status CopyImageToClipboard(const Raster& raster);
// The image (when not empty) and/or the file (when path is not empty; also as text when asked).
Status CopyCaptureToClipboard(const Raster& raster, const QString& path, bool pathAsText);
Status CopyTextToClipboard(const QString& text);
Result<Raster> ReadImageFromClipboard();
