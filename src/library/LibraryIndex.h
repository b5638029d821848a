#pragma once
// The library of one editor window: the captures in the capture folder, newest first, joined with
// the documents the window keeps set aside (SetAside.h), filtered by the strip's search text.
//
// Paths are kept twice: `nativePath` holds the bytes the file system gave, so a name that is not
// valid UTF-8 still opens, drags and goes to the trash; `path` is the same name decoded for
// showing and matching (such a name shows replacement characters there).
#include "common/Raster.h"
#include "common/Status.h"
#include "editor/model/Obj.h"
#include "library/SetAside.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

struct Document;

enum class EntryKind : int32_t {
    FileEntry = 0,        // a file in the capture folder
    CurrentCapture = 1,   // the window's document, never saved and worth keeping
    SetAsideCapture = 2,  // a set-aside document never saved
};

struct LibraryEntry {
    QString path;                 // decoded full path; empty for the unsaved kinds
    QByteArray nativePath;        // the file system's bytes of the same path
    int64_t time = 0;             // ns since the epoch (UTC): file mtime, or the capture time
    RasterPtr thumbnail;          // the tile's picture, null until made
    bool thumbnailDone = false;   // made or tried; true for the unsaved kinds
    EntryKind entryKind = EntryKind::FileEntry;
    int32_t setAsideId = 0;       // SetAsideCapture: the document's id
    bool edited = false;          // FileEntry: this window holds unsaved edits of the file
    QString name;                 // unsaved kinds: captureDisplayName
    bool isUnsaved() const { return entryKind != EntryKind::FileEntry; }
};

// At most this many file entries are listed (after the search filter); unsaved entries come on top.
constexpr int kLibraryFileCap = 300;
// Thumbnails of documents fit in this box.
constexpr int kDocThumbWidth = 208;
constexpr int kDocThumbHeight = 120;

// One editor window's library. The window owns it next to its Document and sets `folder` (the
// capture folder of the settings) and `tagsPath` before the first refresh.
struct Library {
    QString folder;
    QString tagsPath;
    std::vector<LibraryEntry> entries;     // display order
    std::vector<SetAsideDoc> setAside;     // most recently set aside first
    QString searchText;                    // as typed in the strip's search box
    int32_t stripScroll = 0;
    RasterPtr currentThumb;                // the CurrentCapture tile's picture and its key
    int64_t currentThumbKey = -1;
};

// The search words: lower-cased, cut at white space, empty pieces dropped.
QStringList searchWords(const QString& searchText);

// The listed files of a folder: names in one block (ten thousand names cost a few allocations,
// not ten thousand), each with its modification time.
struct FolderScan {
    struct File {
        uint32_t nameAt = 0;     // offset of the name in `names`
        uint32_t nameLength = 0;
        int64_t mtime = 0;       // ns
    };
    QByteArray prefix;           // the folder's bytes and a '/'
    QByteArray names;            // every name, each followed by a 0 byte
    std::vector<File> files;     // in the order the system lists them
    // The name's bytes, without a copy (valid while the scan lives).
    QByteArray name(const File& f) const { return QByteArray::fromRawData(names.constData() + f.nameAt, qsizetype(f.nameLength)); }
    QByteArray path(const File& f) const { return prefix + name(f); }
};
// The listed files of `folder` (directories skipped, links followed; a dangling link is listed
// with its own time). A folder that cannot be read gives nothing.
FolderScan scanCaptureFolder(const QString& folder);

// Rebuilds lib.entries from the folder, the tags and the set-aside documents, resets stripScroll.
// Thumbnails of files that are still listed with the same time are carried over.
void refreshLibrary(Library& lib, const Document& doc);

// "Capture" (or the title) + " " + the local time of `time` without seconds.
QString captureDisplayName(const QString& title, const QDateTime& time);

int64_t toNs(const QDateTime& t);

// True when a and b name the same file: compared without regard to case, as the library compares
// a document's file with its entries.
bool samePath(const QString& a, const QString& b);

// The full contents of a regular file named by its native bytes, refused above maxBytes. Pipes,
// devices and folders are refused without blocking.
Result<QByteArray> readNativeFile(const QByteArray& nativePath, qint64 maxBytes);

// A document loaded from a library file: a project's image, objects and title, or an image.
struct LoadedDocument {
    RasterPtr image;
    std::vector<Obj> objects;
    QString captureTitle;
    // A project whose object list was cut short: what could be read, and why the rest could not.
    bool damaged = false;
    QString damage;
};
Result<LoadedDocument> loadLibraryFile(const LibraryEntry& entry);
// The stored image of a project without its objects, or the image of any other file.
Result<Raster> loadLibraryFileBase(const LibraryEntry& entry);
// True for a GIF with more than one whole frame (IsAnimatedGif, read by the entry's own name).
bool isAnimatedGif(const LibraryEntry& entry);
