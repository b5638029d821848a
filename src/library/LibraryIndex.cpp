#include "library/LibraryIndex.h"

#include "common/ImageFiles.h"
#include "editor/project/Project.h"
#include "library/Tags.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int64_t mtimeNs(const struct stat& st)
{
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The lower-cased extension of a raw name, from its last dot; only ASCII matters here.
QString rawExtension(const char* name)
{
    const char* dot = strrchr(name, '.');
    if (!dot || strlen(dot) > 8)
        return {};
    return QString::fromLatin1(dot).toLower();
}

} // namespace

bool isLibraryExtension(const QString& ext)
{
    static const QStringList listed = {QStringLiteral(".png"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                       QStringLiteral(".bmp"), QStringLiteral(".gif"), QStringLiteral(".orvp"),
                                       QStringLiteral(".mp4"), QStringLiteral(".tif")};
    return listed.contains(ext);
}

QStringList searchWords(const QString& searchText)
{
    QStringList words;
    QString word;
    for (QChar c : searchText) {
        if (c.isSpace()) {
            if (!word.isEmpty())
                words.append(word);
            word.clear();
        } else {
            word.append(c.toLower());
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

std::vector<ScannedFile> scanCaptureFolder(const QString& folder)
{
    std::vector<ScannedFile> files;
    if (folder.isEmpty())
        return files;
    QByteArray dirBytes = QFile::encodeName(folder);
    while (dirBytes.size() > 1 && dirBytes.endsWith('/'))
        dirBytes.chop(1);
    const int dirFd = open(dirBytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return files;
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return files;
    }
    const QByteArray prefix = dirBytes == "/" ? dirBytes : dirBytes + '/';
    while (dirent* d = readdir(dir)) {
        if (d->d_type == DT_DIR || !isLibraryExtension(rawExtension(d->d_name)))
            continue;
        struct stat st;
        if (fstatat(dirFd, d->d_name, &st, 0) != 0) {
            // A dangling link is listed with its own time; a file that vanished is not.
            if (fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
                continue;
        } else if (S_ISDIR(st.st_mode)) {
            continue;
        }
        files.push_back({prefix + d->d_name, mtimeNs(st)});
    }
    closedir(dir);
    return files;
}

void refreshLibrary(Library& lib, const Editor& doc)
{
    // Pictures already made for files that are still there, unchanged.
    QHash<QByteArray, std::pair<int64_t, RasterPtr>> made;
    for (const LibraryEntry& e : lib.entries)
        if (e.entryKind == EntryKind::FileEntry && e.thumbnailDone)
            made.insert(e.nativePath, {e.time, e.thumbnail});
    lib.entries.clear();

    const QStringList words = searchWords(lib.searchText);
    const auto matches = [&words](const QString& haystack) {
        for (const QString& w : words)
            if (!haystack.contains(w))
                return false;
        return true;
    };

    TagsSnapshot tags;
    if (!words.isEmpty())
        tags = readAllTags(lib.tagsPath);

    // Only the kept files become entries: without a search the newest are picked from the raw
    // scan, so a big folder costs its listing and little more.
    std::vector<ScannedFile> files = scanCaptureFolder(lib.folder);
    if (!words.isEmpty()) {
        std::erase_if(files, [&](const ScannedFile& f) {
            const QString name = FileNameOf(QFile::decodeName(f.nativePath));
            return !matches((name + QLatin1Char(' ') + tags.read(name)).toLower());
        });
    }
    const size_t kept = std::min<size_t>(files.size(), kLibraryFileCap);
    std::partial_sort(files.begin(), files.begin() + qsizetype(kept), files.end(),
                      [](const ScannedFile& a, const ScannedFile& b) { return a.mtime > b.mtime; });
    std::vector<LibraryEntry> fileEntries(kept);
    for (size_t i = 0; i < kept; ++i) {
        fileEntries[i].path = QFile::decodeName(files[i].nativePath);
        fileEntries[i].nativePath = std::move(files[i].nativePath);
        fileEntries[i].time = files[i].mtime;
    }

    for (LibraryEntry& e : fileEntries) {
        e.edited = findSetAside(lib, e.path) >= 0 || (doc.dirty && samePath(e.path, doc.filePath));
        const auto it = made.constFind(e.nativePath);
        if (it != made.constEnd() && it->first == e.time) {
            e.thumbnail = it->second;
            e.thumbnailDone = true;
        }
    }

    // The unsaved captures on top: the window's own document, then the set-aside ones.
    const auto addUnsaved = [&](LibraryEntry e) {
        if (words.isEmpty() || matches(e.name.toLower()))
            lib.entries.push_back(std::move(e));
    };
    if (doc.filePath.isEmpty() && isWorthKeeping(doc)) {
        LibraryEntry e;
        e.entryKind = EntryKind::CurrentCapture;
        e.name = captureDisplayName(doc.captureTitle, doc.captureTime);
        e.time = toNs(doc.captureTime);
        e.thumbnail = lib.currentThumb;
        e.thumbnailDone = true;
        addUnsaved(std::move(e));
    }
    // A set-aside version of a file marks the file's tile. When the file is not listed (it lies
    // in another folder, is gone or is past the cap) the version gets a tile of its own under the
    // file's name: a document kept aside must always be reachable.
    const auto listed = [&fileEntries](const QString& path) {
        return std::any_of(fileEntries.begin(), fileEntries.end(),
                           [&path](const LibraryEntry& f) { return samePath(f.path, path); });
    };
    for (const SetAsideDoc& s : lib.setAside) {
        if (!s.filePath.isEmpty() && listed(s.filePath))
            continue;
        LibraryEntry e;
        e.entryKind = EntryKind::SetAsideCapture;
        e.setAsideId = s.id;
        e.name = s.filePath.isEmpty() ? captureDisplayName(s.captureTitle, s.captureTime) : FileNameOf(s.filePath);
        e.time = toNs(s.captureTime);
        e.thumbnail = s.thumbnail;
        e.thumbnailDone = true;
        addUnsaved(std::move(e));
    }
    lib.entries.insert(lib.entries.end(), std::make_move_iterator(fileEntries.begin()),
                       std::make_move_iterator(fileEntries.end()));
    lib.stripScroll = 0;
}

QString captureDisplayName(const QString& title, const QDateTime& time)
{
    // The locale's short time without its seconds ("HH:mm:ss" → "HH:mm", "h:mm:ss AP" → "h:mm AP").
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(QRegularExpression(QStringLiteral("[.:]?s+")));
    const QString when = locale.toString(time.toLocalTime().time(), format.trimmed());
    return (title.isEmpty() ? QStringLiteral("Capture") : title) + QLatin1Char(' ') + when;
}

int64_t toNs(const QDateTime& t)
{
    return t.isValid() ? t.toMSecsSinceEpoch() * 1000000 : 0;
}

QDateTime fromNs(int64_t ns)
{
    return QDateTime::fromMSecsSinceEpoch(ns / 1000000, QTimeZone::utc());
}

bool samePath(const QString& a, const QString& b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

Result<QByteArray> readNativeFile(const QByteArray& nativePath, qint64 maxBytes)
{
    // Non-blocking, so a pipe or device that carries a listed name cannot stall the caller; only
    // regular files are read.
    const int fd = open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Result<QByteArray>::Fail(QString::fromLocal8Bit(strerror(errno)));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return Result<QByteArray>::Fail(QStringLiteral("Not a regular file"));
    }
    if (st.st_size > maxBytes) {
        close(fd);
        return Result<QByteArray>::Fail(QStringLiteral("The file is too large"));
    }
    QByteArray bytes;
    bytes.resize(qsizetype(st.st_size));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    close(fd);
    bytes.resize(done); // a file that shrank while being read gives what was there
    return Result<QByteArray>::Ok(std::move(bytes));
}

Result<LoadedDocument> loadLibraryFile(const LibraryEntry& entry)
{
    Result<QByteArray> bytes = readNativeFile(entry.nativePath, kMaxImageFileBytes);
    if (!bytes)
        return Result<LoadedDocument>::Fail(bytes.error);
    LoadedDocument doc;
    if (isProjectPath(entry.path)) {
        Result<ProjectData> project = decodeProject(bytes.value);
        if (!project)
            return Result<LoadedDocument>::Fail(project.error);
        doc.image = MakeRasterPtr(std::move(project.value.image));
        doc.objects = std::move(project.value.objects);
        doc.captureTitle = project.value.captureTitle;
        doc.damaged = project.value.damaged;
        doc.damage = project.value.damage;
    } else {
        Result<Raster> image = DecodeImage(bytes.value);
        if (!image)
            return Result<LoadedDocument>::Fail(image.error);
        doc.image = MakeRasterPtr(std::move(image.value));
    }
    return Result<LoadedDocument>::Ok(std::move(doc));
}

Result<Raster> loadLibraryFileBase(const LibraryEntry& entry)
{
    Result<LoadedDocument> doc = loadLibraryFile(entry);
    if (!doc)
        return Result<Raster>::Fail(doc.error);
    return Result<Raster>::Ok(*doc.value.image);
}

bool isAnimatedGif(const LibraryEntry& entry)
{
    if (ExtensionOf(entry.path) != QLatin1String(".gif"))
        return false;
    Result<QByteArray> bytes = readNativeFile(entry.nativePath, kMaxImageFileBytes);
    if (!bytes)
        return false;
    QBuffer buffer(&bytes.value);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    return reader.supportsAnimation() && reader.imageCount() > 1;
}
