#pragma once
// The project file (.orvp): the untouched document image, the capture title and every object
// with all of its fields, so a document stays editable.
//
// Layout (little-endian): "ORVP", uint32 version 1, png image, string captureTitle,
// uint32 objectCount, then objectCount object records (fields of Obj in a fixed order, then
// uint32 hasImage and, when non-zero, the object's picture as png). A string is a uint32 count of
// UTF-16 code units followed by the units; a png is a uint32 byte count followed by a PNG file.
//
// Reading treats the file as hostile: every count is checked against the bytes left and against
// fixed limits before anything is allocated. A bad header or image refuses the file; damage after
// the image keeps the objects before it. Every object read is brought into the ranges of
// editor/model/Limits.h (clampToLimits), and reading stops, as damage, at the first object past a
// per-document budget there, so whatever a file holds can be drawn in bounded time and memory.
// Whatever is left out makes the file damaged: objects past a budget, a text or stroke cut to
// the per-object budget, a picture past the pictures' budget or one that does not decode (its
// object stays, without the picture). The editor's commands check the same budgets, so a file
// the editor wrote is always read whole.
#include "common/Raster.h"
#include "common/Status.h"
#include "common/base/Limits.h"
#include "editor/model/Document.h"
#include "editor/model/Limits.h"
#include "editor/model/Obj.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

constexpr char kProjectExtension[] = ".orvp";
constexpr uint32_t kProjectVersion = 1;

struct ProjectData {
    Raster image;
    QString captureTitle;
    std::vector<Obj> objects;
    // Set when anything after the image was left out or cut (truncation, corrupt counts or
    // lengths, budgets, unreadable pictures). What could be read is kept; the reason says what
    // was found.
    bool damaged = false;
    QString damage;
};

// Bounds a reader applies before allocating. The defaults are the file format's limits.
struct ProjectLimits {
    uint32_t maxObjects = 100000;            // objects read at most
    uint32_t maxPoints = 1000000;            // an object with more points is damage
    qint64 maxImagePixels = kMaxImagePixels; // the document image
    // All object pictures together; pictures beyond the budget are left out (the objects stay,
    // the file is damaged).
    qint64 maxPicturePixels = kMaxPicturePixels;
};

// The whole file as bytes. Fails only when the image (or an object picture) cannot be encoded.
Result<QByteArray> encodeProject(const Raster& image, const QString& captureTitle,
                                 const std::vector<Obj>& objects);
// Parses bytes of a project file; see the reading rules above.
Result<ProjectData> decodeProject(const QByteArray& bytes, const ProjectLimits& limits = {});

// Writes the document's image, title and objects to `path` through a temporary file that is
// renamed into place, so a failed save leaves any previous file untouched. Does not touch the
// editor's filePath or dirty flag; the caller does that on success.
Status writeProject(const Document& e, const QString& path);
// Reads a project file. The error names what was wrong (for "Couldn't open <path>").
Result<ProjectData> readProject(const QString& path, const ProjectLimits& limits = {});

// A new document from a project read from `path`: the image, the title and the objects (the
// window taking it continues the steps after the largest step number).
std::unique_ptr<Document> editorFromProject(ProjectData project, const QString& path);

// The project flattened at its grown size, objects drawn by `draw` (or the installed drawer).
Result<Raster> loadProjectFlattened(const QString& path, const ObjectDrawer& draw);
Result<Raster> loadProjectFlattened(const QString& path);
// For a path ending in .orvp (any case), the stored image without objects; any other path is
// loaded as an ordinary image file.
Result<Raster> loadProjectBase(const QString& path);
// True when the path's extension is .orvp, compared case-insensitively.
bool isProjectPath(const QString& path);
