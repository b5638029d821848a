// The library on a big capture folder, side by side with the tools a user would compare it with:
//   - refreshLibrary (plain, and searching names and tags) against `ls -t` of the same folder;
//   - the strip: the rebuild and its first paint (pictures may still be coming), the time until
//     every visible tile shows its picture with a cold and with a warm thumbnail cache, and the
//     resident memory the strip adds, at 1,000 and at 10,000 files;
//   - the cold thumbnails of one screen of 4K and of 1080p captures against ImageMagick making
//     the same thumbnails.
// "Cold" means the thumbnail cache is empty: the PNGs themselves are in the page cache (read
// moments before), as they are right after the captures were taken. The disk-cold rows drop the
// page cache before every run, ours and ImageMagick's alike: the whole cache when the machine
// lets this program (`sync; echo 3 > /proc/sys/vm/drop_caches`, as root), else the pages of the
// files concerned (posix_fadvise DONTNEED); the rows are left out, with a message, when neither
// empties the cache (checked with mincore). ORV_BENCH_RUNS sets the number of runs (default 7).
// Every figure is the median of several runs. The strip runs each start a fresh copy of this
// program (a new window on a new process), so memory and caches of one run do not flatter the next.
//
//   library_bench CACHE_FOLDER      the whole table; the generated folders are kept in
//                                   CACHE_FOLDER between runs (about 400 MB)
//   library_bench CACHE_FOLDER --strip FILES cold|warm|scroll
//                                   one strip run (used by the table), prints key=value pairs
//   library_bench CACHE_FOLDER --rebuild FILES [SEARCH]
//                                   100 rebuilds and their median, for a profiler
#include "common/ImageFiles.h"
#include "library/LibraryIndex.h"
#include "library/Tags.h"
#include "library/Thumbnails.h"
#include "library/strip/OVStrip.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder: kFiles PNG captures, one every 97 seconds. The newest kRealistic are copies of a
// few dozen screenshot-like pictures (what the strip shows and decodes), in blocks of one screen
// of tiles: 4K first, then 1080p, and so on. The older ones are full-size 1080p and 4K PNGs of
// plain content, so the folder stays small on disk; only their names and times are read. The
// 1,000-file folder is hard links to the newest 1,000 of the big one.
constexpr int kFiles = 10000;
constexpr int kRealistic = 300;
constexpr int kStripWidth = 1920;
constexpr int kStripHeight = 104;
// Tiles whose left edge is inside a 1920-pixel strip: (1920 − 196) / 120 + 1.
constexpr int kVisible = (kStripWidth - 196) / 120 + 1;
constexpr int64_t kFirstTime = 1767225600; // 2026-01-01
int runsWanted()
{
    const int n = qEnvironmentVariableIntValue("ORV_BENCH_RUNS");
    return n > 0 ? n : 7;
}
const int kRuns = runsWanted();
const char kDoneMark[] = ".complete-3";

bool is4k(int newestIndex)
{
    return newestIndex >= kRealistic ? newestIndex % 2 == 0 : (newestIndex / kVisible) % 2 == 0;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

template <class F>
double timeMs(F&& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ')[0].toLong();
    return 0;
}

// ---- the generated folder ----------------------------------------------------------------------

// A desktop with a photo, a document window full of text and a task bar, different per variant.
QImage screenshotLike(int w, int h, int variant)
{
    QImage image(w, h, QImage::Format_RGB32);
    const double s = h / 1080.0;
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor::fromHsv((variant * 37) % 360, 60, 235));
    sky.setColorAt(1, QColor::fromHsv((variant * 37 + 40) % 360, 90, 170));
    p.fillRect(image.rect(), sky);
    p.end();

    // The photo: smooth waves with a little grain, as a picture in a browser or viewer.
    const QRect photo(w / 12, h / 6, w / 3, h / 2);
    uint32_t seed = 2166136261u * uint32_t(variant + 1);
    for (int y = photo.top(); y <= photo.bottom(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = photo.left(); x <= photo.right(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 29) - 4;
            const double u = x / (60.0 * s), v = y / (45.0 * s);
            const int r = std::clamp(int(120 + 70 * std::sin(u + variant) + 40 * std::cos(v * 1.3)) + grain, 0, 255);
            const int g = std::clamp(int(130 + 60 * std::sin(u * 0.7 + v)) + grain, 0, 255);
            const int b = std::clamp(int(110 + 80 * std::cos(v * 0.8 - u * 0.3)) + grain, 0, 255);
            row[x] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        }
    }

    p.begin(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect window(w / 2, h / 6, w / 2 - int(40 * s), h * 2 / 3);
    p.fillRect(window, QColor(250, 250, 250));
    p.fillRect(QRect(window.topLeft(), QSize(window.width(), int(34 * s))), QColor(228, 230, 235));
    QFont font;
    font.setPixelSize(std::max(8, int(15 * s)));
    p.setFont(font);
    p.setPen(QColor(40, 44, 52));
    static const char* words[] = {"capture", "folder", "library", "strip", "annotation", "arrow", "window", "the",
                                  "of", "newest", "search", "tags", "thumbnail", "editor", "quick", "region"};
    const int line = int(22 * s);
    for (int y = window.top() + int(60 * s), n = variant; y < window.bottom() - line; y += line) {
        QString text;
        for (int k = 0; k < 14; ++k, n = n * 7 + 3)
            text += QLatin1String(words[unsigned(n) % 16]) + QLatin1Char(' ');
        p.drawText(window.left() + int(24 * s), y, text);
    }
    p.fillRect(QRect(0, h - int(40 * s), w, int(40 * s)), QColor(59, 111, 216));
    for (int i = 0; i < 8; ++i)
        p.fillRect(QRect(int((12 + i * 52) * s), h - int(34 * s), int(40 * s), int(28 * s)), QColor(255, 255, 255, 90));
    return image;
}

// A plain screen: one colour and a few flat windows.
QImage plainScreen(int w, int h, int variant)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((variant * 53) % 360, 50, 220));
    QPainter p(&image);
    for (int i = 0; i < 4; ++i)
        p.fillRect(QRect(w * (i + 1) / 10, h * (i + 1) / 9, w / 3, h / 3), QColor::fromHsv((variant * 53 + i * 70) % 360, 30, 250));
    return image;
}

QByteArray png(const QImage& image)
{
    Result<QByteArray> bytes = EncodePng(Raster::fromQImage(image));
    return bytes ? bytes.value : QByteArray();
}

QString captureName(int64_t secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc()).toString(QStringLiteral("'Orvel' yyyy-MM-dd 'at' HH.mm.ss'.png'"));
}

bool writeWithTime(const QByteArray& path, const QByteArray& bytes, int64_t secs)
{
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    close(fd);
    const timespec t[2] = {{secs, 0}, {secs, 0}};
    return ok && utimensat(AT_FDCWD, path.constData(), t, 0) == 0;
}

QString folderOf(const QString& root, int files)
{
    return root + QStringLiteral("/folder-%1").arg(files);
}
QString tagsOf(const QString& root, int files)
{
    return root + QStringLiteral("/tags-%1.ini").arg(files);
}

// Makes the folders once; a later run finds the mark and returns at once.
bool makeFolders(const QString& root)
{
    if (QFile::exists(root + QLatin1Char('/') + QLatin1String(kDoneMark)))
        return true;
    std::fprintf(stderr, "Making the capture folders in %s (once)...\n", qPrintable(root));
    for (int files : {1000, kFiles}) {
        QDir(folderOf(root, files)).removeRecursively();
        QDir().mkpath(folderOf(root, files));
    }
    std::map<std::pair<bool, int>, QByteArray> realistic, plain;
    QByteArray tags1000 = "[Tags]\n", tags = "[Tags]\n";
    for (int k = 0; k < kFiles; ++k) {
        const int newest = kFiles - 1 - k;
        const int64_t secs = kFirstTime + int64_t(k) * 97;
        const bool big = is4k(newest);
        const QSize size = big ? QSize(3840, 2160) : QSize(1920, 1080);
        QByteArray* bytes;
        if (newest < kRealistic) {
            const int variant = newest % 24;
            bytes = &realistic[{big, variant}];
            if (bytes->isEmpty())
                *bytes = png(screenshotLike(size.width(), size.height(), variant));
        } else {
            bytes = &plain[{big, newest % 8}];
            if (bytes->isEmpty())
                *bytes = png(plainScreen(size.width(), size.height(), newest % 8));
        }
        const QString name = captureName(secs);
        const QByteArray path = QFile::encodeName(folderOf(root, kFiles) + QLatin1Char('/') + name);
        if (bytes->isEmpty() || !writeWithTime(path, *bytes, secs))
            return false;
        if (newest < 1000 && link(path.constData(), QFile::encodeName(folderOf(root, 1000) + QLatin1Char('/') + name).constData()) != 0)
            return false;
        if (k % 10 == 0) {
            const QByteArray line = name.toLower().toUtf8() + "=work, login\n";
            tags += line;
            if (newest < 1000)
                tags1000 += line;
        }
    }
    QFile t(tagsOf(root, kFiles)), t1(tagsOf(root, 1000)), mark(root + QLatin1Char('/') + QLatin1String(kDoneMark));
    return t.open(QIODevice::WriteOnly) && t.write(tags) == tags.size() && t1.open(QIODevice::WriteOnly)
           && t1.write(tags1000) == tags1000.size() && mark.open(QIODevice::WriteOnly);
}

// ---- one strip run, in a process of its own ----------------------------------------------------

// The strip as the editor window shows it, noting when each paint ends and the first paint that
// shows every visible tile with its picture.
class TimedStrip : public OVStrip {
public:
    TimedStrip(Library& lib, Document& doc) : OVStrip(lib, doc), lib_(lib) {}
    QElapsedTimer clock;
    double firstPaintEnd = -1, firstPaintMs = -1, allShownEnd = -1;
    int paints = 0;

    bool visibleDone() const
    {
        for (int i = 0; i < int(lib_.entries.size()); ++i) {
            if (tileRect(i).left() > width())
                break;
            if (tileRect(i).right() >= 0 && !lib_.entries[size_t(i)].thumbnailDone)
                return false;
        }
        return true;
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QElapsedTimer t;
        t.start();
        OVStrip::paintEvent(event);
        const double now = clock.isValid() ? double(clock.nsecsElapsed()) / 1e6 : -1;
        if (!clock.isValid())
            return;
        if (++paints == 1) {
            firstPaintMs = double(t.nsecsElapsed()) / 1e6;
            firstPaintEnd = now;
        }
        if (allShownEnd < 0 && visibleDone())
            allShownEnd = now;
    }

private:
    const Library& lib_;
};

// How many of a file's pages are in the page cache, and how many it has.
std::pair<size_t, size_t> residentPages(const QByteArray& path)
{
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {0, 0};
    struct stat st;
    std::pair<size_t, size_t> result{0, 0};
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t pages = (size_t(st.st_size) + page - 1) / page;
        void* map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            std::vector<unsigned char> in(pages);
            if (mincore(map, size_t(st.st_size), in.data()) == 0)
                result = {size_t(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; })), pages};
            munmap(map, size_t(st.st_size));
        }
    }
    close(fd);
    return result;
}

// Empties the page cache of `files` (see the top of this file for how). Returns how it was done,
// or an empty string when the files' pages stayed in memory.
QString dropPageCache(const std::vector<QByteArray>& files)
{
    const auto resident = [&] {
        size_t n = 0;
        for (const QByteArray& f : files)
            n += residentPages(f).first;
        return n;
    };
    sync();
    if (FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w")) {
        const bool written = std::fputs("3\n", f) >= 0;
        if (std::fclose(f) == 0 && written && resident() == 0)
            return QStringLiteral("echo 3 > /proc/sys/vm/drop_caches");
    }
    for (const QByteArray& path : files) {
        const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            close(fd);
        }
    }
    return resident() == 0 ? QStringLiteral("posix_fadvise DONTNEED of the files") : QString();
}

// Sleeps in the event loop (a busy loop would take a core from the thumbnail workers).
bool waitUntil(const std::function<bool()>& done, int ms = 120000)
{
    QDeadlineTimer limit(ms);
    QTimer wake; // for the deadline when nothing else happens
    wake.start(10);
    while (!done() && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

int stripRun(const QString& root, int files, const QString& mode)
{
    if (mode == QLatin1String("cold") || mode == QLatin1String("scroll"))
        QDir(thumbnailCacheRoot()).removeRecursively();

    // The editor window has painted text before its strip fills: the fonts are loaded.
    QLabel warm(QStringLiteral("Library 12 captures • 1 unsaved"));
    warm.resize(400, 40);
    (void)warm.grab();
    const long rssBefore = residentKb();

    Library lib;
    lib.tagsPath = tagsOf(root, files);
    auto doc = newDocument(Raster(8, 8, 0xFFFFFFFF));
    TimedStrip strip(lib, *doc);
    strip.resize(kStripWidth, kStripHeight);
    strip.show();
    strip.refresh(); // the window's first, empty library
    waitUntil([] { return false; }, 50);

    lib.folder = folderOf(root, files);
    strip.clock.start();
    const double refreshMs = timeMs([&] { strip.refresh(); });
    if (!waitUntil([&] { return strip.allShownEnd >= 0; }))
        return 1;
    const double firstAllShown = strip.allShownEnd;
    const auto settled = [] {
        waitUntil([] { return false; }, 300); // the workers go idle and give back their buffers
        return residentKb();
    };
    const long rssVisible = settled();
    long rssScrolled = 0;
    if (mode == QLatin1String("scroll")) {
        // Through the whole list a screen at a time, as a user looking for an old capture.
        while (lib.stripScroll < strip.maxScroll()) {
            lib.stripScroll = std::min(strip.maxScroll(), lib.stripScroll + (kVisible - 1) * 120);
            strip.allShownEnd = -1;
            strip.update();
            if (!waitUntil([&] { return strip.allShownEnd >= 0; }))
                return 1;
        }
        rssScrolled = settled();
    }
    std::printf("refresh=%.3f firstpaint=%.3f tofirstpaint=%.3f allshown=%.3f entries=%zu rss0=%ld rssvisible=%ld rssscrolled=%ld\n",
                refreshMs, strip.firstPaintMs, strip.firstPaintEnd, firstAllShown - refreshMs, lib.entries.size(), rssBefore,
                rssVisible, rssScrolled);
    return 0;
}

std::map<QString, double> runChild(const QString& self, const QString& root, int files, const QString& mode)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache-%1").arg(files));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(self, {root, QStringLiteral("--strip"), QString::number(files), mode});
    p.waitForFinished(-1);
    std::map<QString, double> values;
    for (const QByteArray& pair : p.readAllStandardOutput().trimmed().split(' ')) {
        const int eq = pair.indexOf('=');
        if (eq > 0)
            values[QString::fromLatin1(pair.left(eq))] = pair.mid(eq + 1).toDouble();
    }
    if (p.exitCode() != 0 || values.empty())
        std::fprintf(stderr, "strip run %d %s failed\n", files, qPrintable(mode));
    return values;
}

// ---- the table -----------------------------------------------------------------------------------

// The newest `count` files: the 4K ones (`big`) or the 1080p ones, or all of them when not `bySize`.
std::vector<QByteArray> newestFiles(const QString& folder, bool big, int count, bool bySize = true)
{
    FolderScan scan = scanCaptureFolder(folder);
    std::sort(scan.files.begin(), scan.files.end(), [](const auto& a, const auto& b) { return a.mtime > b.mtime; });
    std::vector<QByteArray> out;
    for (int i = 0; i < int(scan.files.size()) && int(out.size()) < count; ++i)
        if (!bySize || is4k(i) == big)
            out.push_back(scan.path(scan.files[size_t(i)]));
    return out;
}

// Runs the commands with at most `parallel` at once.
double runCommands(const QString& program, const std::vector<QStringList>& argLists, int parallel)
{
    return timeMs([&] {
        std::vector<std::unique_ptr<QProcess>> running;
        size_t next = 0;
        while (next < argLists.size() || !running.empty()) {
            while (next < argLists.size() && int(running.size()) < parallel) {
                auto p = std::make_unique<QProcess>();
                p->setStandardOutputFile(QProcess::nullDevice());
                p->start(program, argLists[next++]);
                running.push_back(std::move(p));
            }
            running.front()->waitForFinished(-1);
            running.erase(running.begin());
        }
    });
}

QString fmt(double ms)
{
    if (std::isnan(ms))
        return QStringLiteral("—");
    return ms < 10 ? QString::number(ms, 'f', 2) + QStringLiteral(" ms") : QString::number(ms, 'f', 1) + QStringLiteral(" ms");
}

void row(const char* what, const QString& a, const QString& b, const QString& ref, const QString& target)
{
    std::printf("%-44s %12s %12s   %-34s %s\n", what, qPrintable(a), qPrintable(b), qPrintable(ref), qPrintable(target));
}

int table(const QString& self, const QString& root)
{
    if (!makeFolders(root)) {
        std::fprintf(stderr, "Couldn't make the capture folders in %s\n", qPrintable(root));
        return 1;
    }
    QFile loadFile(QStringLiteral("/proc/loadavg"));
    loadFile.open(QIODevice::ReadOnly);
    std::printf("Capture library on a folder of %d PNG captures (1080p and 4K); strip %d × %d, %d visible tiles;\n"
                "%d CPU cores, load average %s; medians of %d runs (rebuild: 15)\n\n",
                kFiles, kStripWidth, kStripHeight, kVisible, QThread::idealThreadCount(),
                loadFile.readAll().trimmed().constData(), kRuns);
    row("", QStringLiteral("1,000 files"), QStringLiteral("10,000 files"), QStringLiteral("side by side (10,000 files)"),
        QStringLiteral("target"));

    // The rebuild against ls -t.
    std::map<int, double> plainMs, searchMs, lsMs;
    for (int files : {1000, kFiles}) {
        Library lib;
        lib.folder = folderOf(root, files);
        lib.tagsPath = tagsOf(root, files);
        auto doc = newDocument(Raster(8, 8, 0xFFFFFFFF));
        std::vector<double> plain, search, ls;
        for (int i = 0; i < 15; ++i) {
            lib.searchText.clear();
            plain.push_back(timeMs([&] { refreshLibrary(lib, *doc); }));
            lib.searchText = QStringLiteral("login 2026");
            search.push_back(timeMs([&] { refreshLibrary(lib, *doc); }));
            ls.push_back(runCommands(QStringLiteral("ls"), {{QStringLiteral("-t"), lib.folder}}, 1));
        }
        plainMs[files] = median(plain), searchMs[files] = median(search), lsMs[files] = median(ls);
    }
    const auto vsLs = [&](double ms) {
        return QStringLiteral("ls -t %1  (%2× its time)").arg(fmt(lsMs[kFiles])).arg(ms / lsMs[kFiles], 0, 'f', 2);
    };
    row("refreshLibrary", fmt(plainMs[1000]), fmt(plainMs[kFiles]), vsLs(plainMs[kFiles]), QStringLiteral("≤ 30 ms"));
    row("refreshLibrary searching \"login 2026\" (tags)", fmt(searchMs[1000]), fmt(searchMs[kFiles]),
        vsLs(searchMs[kFiles]), QStringLiteral("≤ 30 ms"));

    // The strip, each run a new process. The disk-cold runs alternate with the cached ones.
    const std::vector<QByteArray> pictures = newestFiles(folderOf(root, kFiles), true, kRealistic, false);
    QString dropped = dropPageCache(pictures);
    std::map<int, std::map<QString, std::vector<double>>> cold, coldDisk, warm;
    std::map<int, std::map<QString, double>> scrolled;
    for (int files : {1000, kFiles}) {
        for (int i = 0; i < kRuns; ++i) {
            for (auto& [k, v] : runChild(self, root, files, QStringLiteral("cold")))
                cold[files][k].push_back(v);
            if (!dropped.isEmpty() && !dropPageCache(pictures).isEmpty())
                for (auto& [k, v] : runChild(self, root, files, QStringLiteral("cold")))
                    coldDisk[files][k].push_back(v);
        }
        scrolled[files] = runChild(self, root, files, QStringLiteral("scroll"));
        for (int i = 0; i < kRuns; ++i)
            for (auto& [k, v] : runChild(self, root, files, QStringLiteral("warm")))
                warm[files][k].push_back(v);
    }
    const auto fig = [](std::map<int, std::map<QString, std::vector<double>>>& runs, int files, const char* key) {
        return median(runs[files][QString::fromLatin1(key)]);
    };
    const auto both = [&](const char* what, std::map<int, std::map<QString, std::vector<double>>>& runs, const char* key,
                          const QString& target) {
        row(what, fmt(fig(runs, 1000, key)), fmt(fig(runs, kFiles, key)), QString(), target);
    };
    both("strip: refresh (rebuild, tags for captions)", warm, "refresh", QString());
    both("strip: first paint (pictures still coming)", warm, "firstpaint", QStringLiteral("≤ 16 ms"));
    both("strip: refresh until first paint done", warm, "tofirstpaint", QString());
    both("strip: every visible tile pictured, cold (4K)", cold, "allshown", QStringLiteral("≤ 300 ms"));
    std::printf("%-44s (cold thumbnail cache; the PNGs in the page cache, as right after capturing them)\n", "");
    if (dropped.isEmpty()) {
        std::printf("%-44s page cache not dropped (neither drop_caches nor posix_fadvise emptied it): disk-cold rows "
                    "left out\n", "");
    } else {
        both("strip: ... and the page cache dropped", coldDisk, "allshown", QString());
        both("strip: rebuild with the page cache dropped", coldDisk, "refresh", QString());
        std::printf("%-44s (before each run: %s)\n", "", qPrintable(dropped));
    }
    both("strip: every visible tile pictured, warm", warm, "allshown", QStringLiteral("≤ 30 ms"));
    std::printf("%-44s (from the end of the rebuild to the end of the paint that shows the last picture)\n", "");
    const auto kb = [](double v) { return std::isnan(v) ? QStringLiteral("—") : QString::number(v / 1024, 'f', 1) + QStringLiteral(" MB"); };
    const auto memRow = [&](const char* what, const char* key, std::map<int, std::map<QString, double>>& runs) {
        row(what, kb(runs[1000][QString::fromLatin1(key)] - runs[1000][QStringLiteral("rss0")]),
            kb(runs[kFiles][QString::fromLatin1(key)] - runs[kFiles][QStringLiteral("rss0")]), QString(),
            QStringLiteral("same at both sizes"));
    };
    memRow("strip: resident memory added, one screen", "rssvisible", scrolled);
    memRow("strip: ... after scrolling all 300 tiles", "rssscrolled", scrolled);
    row("strip: process resident memory, one screen", kb(scrolled[1000][QStringLiteral("rssvisible")]),
        kb(scrolled[kFiles][QStringLiteral("rssvisible")]), QString(), QString());

    // The cold thumbnails of one screen, against ImageMagick making the same thumbnails with as
    // many processes at once as the loader has workers.
    std::printf("\n");
    // The program itself where it is known to be, not a wrapper script found first on PATH.
    const QString magick = !QStandardPaths::findExecutable(QStringLiteral("magick")).isEmpty() ? QStringLiteral("magick")
                           : QFile::exists(QStringLiteral("/usr/bin/convert"))                 ? QStringLiteral("/usr/bin/convert")
                                                                                               : QStringLiteral("convert");
    for (bool big : {true, false}) {
        const std::vector<QByteArray> files = newestFiles(folderOf(root, kFiles), big, kVisible);
        QDir().mkpath(root + QStringLiteral("/magick"));
        int workers = 1;
        const auto ours = [&] {
            QDir(thumbnailCacheRoot()).removeRecursively();
            ThumbnailLoader loader(kThumbNormal);
            workers = loader.workerCount();
            size_t got = 0;
            QObject::connect(&loader, &ThumbnailLoader::thumbnailReady, [&got] { ++got; });
            return timeMs([&] {
                for (const QByteArray& f : files) {
                    struct stat st;
                    stat(f.constData(), &st);
                    loader.request(f, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
                }
                waitUntil([&] { return got == files.size(); });
            });
        };
        const auto theirs = [&] {
            std::vector<QStringList> args;
            for (size_t i = 0; i < files.size(); ++i)
                args.push_back({QFile::decodeName(files[i]), QStringLiteral("-thumbnail"), QStringLiteral("128x128"),
                                root + QStringLiteral("/magick/%1.png").arg(i)});
            return runCommands(magick, args, workers);
        };
        // Ours and ImageMagick's in turn; the disk-cold pair after dropping the cache before each.
        std::vector<double> a, b, aDisk, bDisk;
        for (int run = 0; run < kRuns; ++run) {
            a.push_back(ours());
            b.push_back(theirs());
            if (!dropped.isEmpty() && !dropPageCache(files).isEmpty())
                aDisk.push_back(ours());
            if (!dropped.isEmpty() && !dropPageCache(files).isEmpty())
                bDisk.push_back(theirs());
        }
        const auto line = [&](const char* how, double x, double y) {
            std::printf("%d %s thumbnails (128 px), %s: %s on %d workers; %s -thumbnail 128x128, %d at once: %s "
                        "(%.2f× its time)\n",
                        kVisible, big ? "4K" : "1080p", how, qPrintable(fmt(x)), workers, qPrintable(magick), workers,
                        qPrintable(fmt(y)), x / y);
        };
        line("cold cache, PNGs in the page cache", median(a), median(b));
        if (!aDisk.empty() && !bDisk.empty())
            line("page cache dropped too", median(aDisk), median(bDisk));
    }
    QFile loadEnd(QStringLiteral("/proc/loadavg"));
    loadEnd.open(QIODevice::ReadOnly);
    std::printf("load average at the end: %s\n", loadEnd.readAll().trimmed().constData());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: library_bench CACHE_FOLDER\n");
        return 2;
    }
    const QString root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(root);
    const bool child = argc >= 5 && QByteArray(argv[2]) == "--strip";
    // A private thumbnail cache: the cold figures must not wipe the user's.
    if (!child)
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/cache")));
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // rows show as they are measured
    if (child)
        return stripRun(root, atoi(argv[3]), QString::fromLocal8Bit(argv[4]));
    if (argc >= 4 && QByteArray(argv[2]) == "--rebuild") {
        Library lib;
        lib.folder = folderOf(root, atoi(argv[3]));
        lib.tagsPath = tagsOf(root, atoi(argv[3]));
        lib.searchText = argc >= 5 ? QString::fromLocal8Bit(argv[4]) : QString();
        auto doc = newDocument(Raster(8, 8, 0xFFFFFFFF));
        std::vector<double> ms;
        for (int i = 0; i < 100; ++i)
            ms.push_back(timeMs([&] { refreshLibrary(lib, *doc); }));
        std::vector<double> tagsMs;
        for (int i = 0; i < 100; ++i)
            tagsMs.push_back(timeMs([&] { (void)readAllTags(lib.tagsPath); }));
        std::printf("%zu entries, median %s; reading the tags %s\n", lib.entries.size(), qPrintable(fmt(median(ms))),
                    qPrintable(fmt(median(tagsMs))));
        return 0;
    }
    return table(QCoreApplication::applicationFilePath(), root);
}
