#pragma once
// Which files the editor opens and how, and writing a document to an image or project file.
#include "common/Status.h"
#include "editor/model/Document.h"

#include <QString>
#include <vector>

// ---- Opening -------------------------------------------------------------------------------------

enum class OpenKind {
    Video,        // .mp4: handed to the desktop's default player
    AnimatedGif,  // a .gif with more than one frame: the GIF viewer
    Project,      // .orvp: objects stay editable
    Image,        // anything else: loaded as a picture
};
// By extension, compared case-insensitively; a .gif is only AnimatedGif when the file holds more
// than one frame (a missing or unreadable .gif counts as a still image, which then fails to load
// with its own message).
OpenKind classifyOpenPath(const QString& path);

// ---- Saving --------------------------------------------------------------------------------------

struct SaveFormat {
    const char* text;       // shown in the save dialog
    const char* extension;  // with its dot
};
// The save dialog's filters, in order (filter index 1 is the first).
const std::vector<SaveFormat>& saveFormats();
// The 1-based filter for a path's extension; PNG (1) for anything else.
int saveFilterIndexFor(const QString& path);
// `path` with the chosen filter's extension appended when its file name has none.
QString withFilterExtension(const QString& path, int filterIndex);
// True when "Save" may write straight to `filePath` (a known image or project extension, and not
// an animated GIF, whose other frames the editor does not hold); otherwise it asks for a name.
bool canSaveInPlace(const QString& filePath);

// The question asked before writing a grown document (annotations past the image's edge) to a
// format without transparency (.jpg, .jpeg, .bmp); empty when no question is needed.
QString grownFormatQuestion(const Document& e, const QString& path);
// The same path with ".png" in place of its extension.
QString pngPathFor(const QString& path);

enum class GrownAnswer {
    NotAsked,   // no question was needed, or the format keeps transparency
    SavePng,    // write to pngPathFor(path) instead
    FillWhite,  // keep the format; the grown area becomes white
};

// Writes the document: a project for .orvp, else the document flattened at its grown size through
// SaveImageFile (to the PNG path when SavePng; with FillWhite to the chosen .jpg/.bmp path, where
// SaveImageFile puts the picture on white), under a temporary name renamed into place. On success
// the document's filePath becomes the path written (returned) and it is no longer dirty; on failure nothing about the document changes.
Result<QString> writeDocument(Document& e, const QString& path, GrownAnswer answer, int jpegQuality);
