#include "library/LibraryIndex.h"

#include "common/ImageFiles.h"
#include "editor/project/Project.h"
#include "gif/GifPlayback.h"
#include "library/Tags.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

int64_t mtimeNs(const struct stat& st)
{
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Whether a raw name ends in a listed extension, compared without case and without allocating:
// the scan asks this of every name in the folder.
bool hasListedExtension(const char* name)
{
    const char* dot = strrchr(name, '.');
    if (!dot)
        return false;
    char ext[8];
    size_t n = 0;
    for (; dot[n]; ++n) {
        if (n + 1 >= sizeof ext)
            return false;
        const char c = dot[n];
        ext[n] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    ext[n] = 0;
    for (const char* listed : {".png", ".jpg", ".jpeg", ".bmp", ".gif", ".orvp", ".mp4", ".tif"})
        if (strcmp(ext, listed) == 0)
            return true;
    return false;
}

// Fills in the times of files[from, to); a file that vanished or is a folder gets keep = 0.
void statFiles(int dirFd, FolderScan& scan, std::vector<char>& keep, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i) {
        FolderScan::File& f = scan.files[i];
        const char* name = scan.names.constData() + f.nameAt;
        struct stat st;
        if (fstatat(dirFd, name, &st, AT_NO_AUTOMOUNT) != 0) {
            // A dangling link is listed with its own time; a file that vanished is not.
            if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0 || !S_ISLNK(st.st_mode)) {
                keep[i] = 0;
                continue;
            }
        } else if (S_ISDIR(st.st_mode)) {
            keep[i] = 0;
            continue;
        }
        f.mtime = mtimeNs(st);
    }
}

// Folders with more names than this are timed on several threads: the time goes into the
// kernel's lookup of each name, which runs in parallel.
constexpr size_t kParallelScanFiles = 2048;

} // namespace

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

FolderScan scanCaptureFolder(const QString& folder)
{
    FolderScan scan;
    if (folder.isEmpty())
        return scan;
    QByteArray dirBytes = QFile::encodeName(folder);
    while (dirBytes.size() > 1 && dirBytes.endsWith('/'))
        dirBytes.chop(1);
    const int dirFd = open(dirBytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return scan;
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return scan;
    }
    scan.prefix = dirBytes == "/" ? dirBytes : dirBytes + '/';
    while (dirent* d = readdir(dir)) {
        if (d->d_type == DT_DIR || !hasListedExtension(d->d_name))
            continue;
        const size_t length = strlen(d->d_name);
        scan.files.push_back({uint32_t(scan.names.size()), uint32_t(length), 0});
        scan.names.append(d->d_name, qsizetype(length) + 1);
    }

    const size_t count = scan.files.size();
    std::vector<char> keep(count, 1);
    const unsigned cores = std::thread::hardware_concurrency();
    const size_t helpers = count >= kParallelScanFiles && cores > 1 ? std::min(cores, 4u) - 1 : 0;
    // Each thread times its own slice of the files; the names are only read. A helper that
    // cannot be started leaves its slice to this thread.
    const size_t slice = (count + helpers) / (helpers + 1);
    std::vector<std::thread> threads;
    for (size_t h = 1; h <= helpers; ++h) {
        const size_t from = std::min(count, h * slice), to = std::min(count, (h + 1) * slice);
        try {
            threads.emplace_back(statFiles, dirFd, std::ref(scan), std::ref(keep), from, to);
        } catch (const std::system_error&) {
            statFiles(dirFd, scan, keep, from, to);
        }
    }
    statFiles(dirFd, scan, keep, 0, std::min(count, slice));
    for (std::thread& t : threads)
        t.join();
    closedir(dir);
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i)
        if (keep[i])
            scan.files[kept++] = scan.files[i];
    scan.files.resize(kept);
    return scan;
}

void refreshLibrary(Library& lib, const Document& doc)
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

    // Only the kept files become entries: the newest are picked from the raw scan, so a big
    // folder costs its listing and little more.
    FolderScan scan = scanCaptureFolder(lib.folder);
    std::vector<FolderScan::File>& files = scan.files;
    if (!words.isEmpty()) {
        // The haystack is the name, a blank and the tags; a word holds no blank, so it occurs in
        // the haystack exactly when it occurs in the name or in the tags. The tags are looked up
        // only for names that leave a word unmatched.
        const TagsSnapshot tags = readAllTags(lib.tagsPath);
        std::erase_if(files, [&](const FolderScan::File& f) {
            const QString name = QFile::decodeName(scan.name(f));
            const QString lowered = name.toLower();
            QString taglist;
            bool tagsRead = false;
            for (const QString& w : words) {
                if (lowered.contains(w))
                    continue;
                if (!tagsRead) {
                    taglist = tags.read(name).toLower();
                    tagsRead = true;
                }
                if (!taglist.contains(w))
                    return true;
            }
            return false;
        });
    }
    const size_t kept = std::min<size_t>(files.size(), kLibraryFileCap);
    std::partial_sort(files.begin(), files.begin() + qsizetype(kept), files.end(),
                      [](const FolderScan::File& a, const FolderScan::File& b) { return a.mtime > b.mtime; });
    std::vector<LibraryEntry> fileEntries(kept);
    for (size_t i = 0; i < kept; ++i) {
        fileEntries[i].nativePath = scan.path(files[i]);
        fileEntries[i].path = QFile::decodeName(fileEntries[i].nativePath);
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
    // The GIF viewer's own count of whole frames.
    const Result<GifStructure> gif = ScanGif(bytes.value);
    return gif && gif.value.frameCount() > 1;
}
