#pragma once
// Names for new captures, editor saves and recordings: the user's pattern with the date, time and
// window title filled in, made safe as a file name and unique in the capture folder.
#include "settings/Settings.h"

#include <QDateTime>
#include <QString>

// ".jpg" for Format 1, ".bmp" for Format 2, ".png" for anything else.
QString CaptureExtension(const Settings& s);

// The capture folder of the settings (the default folder when the setting is empty).
QString CaptureFolder(const Settings& s);

// The file name (without folder and extension) for the pattern at `now`: every "{date}"
// (yyyy-MM-dd), then every "{time}" (HH.mm.ss), then every "{title}" (the title's first 60
// characters) is replaced, and text put in by a replacement is never searched again. The result
// is a portable file name: \ / : * ? " < > | and control characters become "_", blanks at either
// end are dropped, leading dots become "_" (no hidden files, never "." or ".."), and the name is
// cut so that name + " (99999)" + extBytes stays within 255 bytes of UTF-8. An empty pattern
// means "Orvel {date} at {time}"; a name that ends up empty falls back to that pattern.
QString CaptureBaseName(const QString& pattern, const QString& title, const QDateTime& now, int extBytes = 5);

// The path for a new file in the capture folder: folder + "/" + base name + ext, or with " (2)",
// " (3)", ... before the extension while a file, folder or link of that name exists. Creates the
// capture folder (with its parents) when it is missing; a folder that cannot be made is not an
// error here, the save that follows reports it. Nothing is created at the returned path.
// `counter` is the capture counter of the caller; the name does not depend on it.
QString CaptureFilePath(const Settings& s, const QString& ext, const QString& title, const QDateTime& now,
                        int counter);
