// The library on a big capture folder: the rebuild (plain and searching with tags) against `ls -t`
// of the same folder, the strip's first paint, the thumbnails of the visible tiles with a cold and
// a warm cache (1080p and 4K PNGs) against ImageMagick making the same thumbnails, and the
// process's resident memory as the folder grows.
//
// library_bench [CACHE_FOLDER]   the generated folders are kept there between runs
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
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

double medianMs(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ')[0].toLong();
    return 0;
}

// A folder of `count` capture-named files with distinct times (the rebuild reads names and times
// only, so their content does not matter) plus tags for every tenth.
void makeFolder(const QString& folder, const QString& tagsPath, int count)
{
    if (QDir(folder).entryList(QDir::Files).size() >= count)
        return;
    QDir().mkpath(folder);
    QFile::remove(tagsPath);
    for (int i = 0; i < count; ++i) {
        const QByteArray path = QFile::encodeName(folder) + "/Orvel 2026-" + QByteArray::number(i % 12 + 1) + "-01 at "
                                + QByteArray::number(i) + (i % 7 == 0 ? ".jpg" : ".png");
        const int fd = open(path.constData(), O_WRONLY | O_CREAT, 0644);
        close(fd);
        const timespec t[2] = {{1700000000 + i * 37 % count, 0}, {1700000000 + i * 37 % count, 0}};
        utimensat(AT_FDCWD, path.constData(), t, 0);
    }
    for (int i = 0; i < count; i += 10)
        writeTags(tagsPath, QStringLiteral("Orvel 2026-%1-01 at %2.png").arg(i % 12 + 1).arg(i), QStringLiteral("work, login"));
}

void rebuildFigures(const QString& root, int count)
{
    Library lib;
    lib.folder = root + QStringLiteral("/folder-%1").arg(count);
    lib.tagsPath = root + QStringLiteral("/tags-%1.ini").arg(count);
    makeFolder(lib.folder, lib.tagsPath, count);
    auto doc = newEditor(Raster(8, 8, 0xFFFFFFFF));
    std::vector<double> plain, search, ls;
    for (int i = 0; i < 15; ++i) {
        lib.searchText.clear();
        plain.push_back(timeMs([&] { refreshLibrary(lib, *doc); }));
        lib.searchText = QStringLiteral("login 2026");
        search.push_back(timeMs([&] { refreshLibrary(lib, *doc); }));
        ls.push_back(timeMs([&] {
            QProcess p;
            p.setStandardOutputFile(QProcess::nullDevice());
            p.start(QStringLiteral("ls"), {QStringLiteral("-t"), lib.folder});
            p.waitForFinished();
        }));
    }
    std::printf("%6d files   rebuild %7.2f ms   rebuild searching tags %7.2f ms   ls -t %7.2f ms (median of 15; target ≤ 30 ms)\n",
                count, medianMs(plain), medianMs(search), medianMs(ls));
}

QImage noisy(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = 0xFF000000u | uint32_t((x * 7) ^ (y * 13)) * 2654435761u >> 8;
    }
    return image;
}

void thumbnailFigures(const QString& root, const QSize size, const char* label, int visible)
{
    const QString folder = root + QStringLiteral("/pictures-%1").arg(size.width());
    QDir().mkpath(folder);
    std::vector<QByteArray> files;
    for (int i = 0; i < visible; ++i) {
        const QString path = folder + QStringLiteral("/shot %1.png").arg(i);
        if (!QFile::exists(path))
            noisy(size.width(), size.height()).save(path, "png", 9);
        files.push_back(QFile::encodeName(path));
    }
    struct stat st;
    const auto mtime = [&st](const QByteArray& f) {
        stat(f.constData(), &st);
        return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    };
    QDir(thumbnailCacheRoot()).removeRecursively();
    // The strip's way: one worker, results handed back to this thread.
    const auto viaLoader = [&] {
        ThumbnailLoader loader(kThumbNormal);
        size_t got = 0;
        QObject::connect(&loader, &ThumbnailLoader::thumbnailReady, [&got] { ++got; });
        for (const QByteArray& f : files)
            loader.request(f, mtime(f));
        while (got < files.size()) {
            QCoreApplication::processEvents();
            QThread::usleep(200);
        }
    };
    const double cold = timeMs(viaLoader);
    const double warm = timeMs(viaLoader);
    const double magick = timeMs([&] {
        for (const QByteArray& f : files) {
            QProcess p;
            p.start(QStringLiteral("convert"), {QFile::decodeName(f), QStringLiteral("-thumbnail"), QStringLiteral("128x128"),
                                                QDir::temp().filePath(QStringLiteral("orv-bench-thumb.png"))});
            p.waitForFinished(-1);
        }
    });
    std::printf("%d visible %s tiles   cold %8.1f ms   warm %6.1f ms   ImageMagick -thumbnail %8.1f ms "
                "(targets: 300 ms cold at 4K, 30 ms warm)\n",
                visible, label, cold, warm, magick);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir scratch;
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.path();
    // A private thumbnail cache: the cold figures must not wipe the user's.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/cache")));
    QApplication app(argc, argv);

    const long rssStart = residentKb();
    for (int count : {1000, 5000, 10000})
        rebuildFigures(root, count);

    // The strip on the biggest folder: first paint (pictures still coming), memory.
    Library lib;
    lib.folder = root + QStringLiteral("/folder-10000");
    lib.tagsPath = root + QStringLiteral("/tags-10000.ini");
    auto doc = newEditor(Raster(8, 8, 0xFFFFFFFF));
    OVStrip strip(lib, *doc);
    strip.resize(1600, 104);
    strip.refresh();
    QImage target(strip.size(), QImage::Format_ARGB32_Premultiplied);
    const double firstPaint = timeMs([&] { strip.render(&target); });
    std::vector<double> repaints;
    for (int i = 0; i < 15; ++i)
        repaints.push_back(timeMs([&] { strip.render(&target); }));
    std::printf("strip on 10000 files: first paint %.2f ms (fonts loaded then), repaint %.2f ms median (target ≤ 16 ms); "
                "resident memory %ld KB at start, %ld KB with the strip (the list holds at most %d files)\n",
                firstPaint, medianMs(repaints), rssStart, residentKb(), kLibraryFileCap);

    const int visible = (1600 - 196) / 120 + 1;
    thumbnailFigures(root, QSize(1920, 1080), "1080p", visible);
    thumbnailFigures(root, QSize(3840, 2160), "4K", visible);
    return 0;
}
