#pragma once
// On X11 the clipboard's contents live in the program that owns it, so a short-lived command
// cannot leave anything on the clipboard by itself. The command hands its clipboard to a small
// detached copy of the program ("--hold-clipboard") that owns the clipboard until another
// program takes it, or for a day at most.
#include "common/Raster.h"
#include "common/Status.h"

#include <QMimeData>
#include <QString>
#include <QStringList>

// Starts the keeper with the image (may be empty) and/or the file (may be empty; also as text
// when asked) and returns once the keeper owns the clipboard. png, when not empty, is the image's
// PNG encoding (the saved file's bytes): handed over as it is and served as image/png. An error
// means nothing is on the clipboard.
Status HandClipboardToKeeper(const Raster& image, const QString& filePath, bool pathAsText,
                             const QByteArray& png = {});

// Hands whatever this program has on the clipboard to a keeper, every format as it is served
// now (an image as its PNG bytes, the bitmap made by the keeper when asked), and returns once the
// keeper owns the clipboard. For a program that ends while it owns the clipboard. `keeper` is the
// program to start ("" for this one).
Status HandClipboardDataToKeeper(const QMimeData& data, const QString& keeper = {});

// The keeper itself: "--hold-clipboard IMAGE|- [--path P] [--as-text] [--formats F] [--ready-fd N]".
// IMAGE and F are read and, when they lie in the program's private temporary folder, deleted at
// once; a PNG file's own bytes are what the keeper serves as image/png, and F holds further
// formats (type and bytes, in a QDataStream) served as they are. "ok" or an error text goes to the
// ready descriptor when one is given. Returns the exit code.
int RunClipboardKeeper(const QStringList& args);
