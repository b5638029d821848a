#pragma once
// Tile pictures of library files, shared with file managers through the freedesktop thumbnail
// cache: $XDG_CACHE_HOME/thumbnails/normal (128 pixels) or large (256), each picture a PNG named
// by the MD5 of the file's URI and carrying Thumb::URI and Thumb::MTime, which say whether it
// still belongs to the file. A missing or stale picture is made here (images decoded at reduced
// size within the decode budget, videos from their first frame when the video libraries load,
// projects from their stored image) and written back; a file that gives no picture gets a failure
// record in fail/orvello-<version> so it is not tried again until it changes.
//
// ThumbnailLoader does this on its own thread; the UI thread only queues requests and receives
// the results as queued signals.
#include "common/Status.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

constexpr int kThumbNormal = 128;
constexpr int kThumbLarge = 256;

// "file://" + the absolute path's bytes, escaped as desktop file managers escape them (letters,
// digits and -._~!$&'()*+,/:=@ stay, everything else becomes %XX).
QByteArray thumbnailUri(const QByteArray& nativePath);
// $XDG_CACHE_HOME/thumbnails (default ~/.cache/thumbnails).
QString thumbnailCacheRoot();
// The cache file for a URI: root/normal/<md5>.png, or large/ when size > 128.
QString thumbnailCachePath(const QByteArray& uri, int size);
// The failure record's file for a URI.
QString thumbnailFailPath(const QByteArray& uri);

// The cached picture when it belongs to this file at this modification time (ns).
Result<QImage> readCachedThumbnail(const QByteArray& nativePath, int64_t mtimeNs, int size);
// Writes the picture with its text chunks: PNG, 0600, folders 0700, renamed into place.
Status writeCachedThumbnail(const QByteArray& nativePath, int64_t mtimeNs, int size, const QImage& picture);
// Decodes the file into a picture that fits size × size (never enlarged). Fails for files that
// give no picture (corrupt, too large for the decode budget, unreadable, no video support).
Result<QImage> makeThumbnail(const QByteArray& nativePath, int size);
// The whole step: the cache when fresh; else a known failure; else made, written back (or a
// failure recorded) and returned.
Result<QImage> loadThumbnail(const QByteArray& nativePath, int64_t mtimeNs, int size);

class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    // `size` is kThumbNormal or kThumbLarge.
    explicit ThumbnailLoader(int size, QObject* parent = nullptr);
    // Stops the thread after the picture in progress; pictures not yet delivered are dropped.
    ~ThumbnailLoader() override;

    int size() const { return size_; }
    // Queues a file (requests already queued are not repeated); results come in request order.
    void request(const QByteArray& nativePath, int64_t mtimeNs);
    // Forgets every request not yet started (the list was rebuilt or scrolled away).
    void clearPending();

signals:
    // On the loader's thread. `picture` is null when the file gives none.
    void thumbnailReady(const QByteArray& nativePath, qint64 mtimeNs, const QImage& picture);

private:
    struct Job {
        QByteArray nativePath;
        int64_t mtimeNs;
    };
    void run();

    const int size_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    QSet<QByteArray> queued_;
    bool stop_ = false;
    std::thread thread_;
};
