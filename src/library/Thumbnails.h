#pragma once
// Tile pictures of library files, shared with file managers through the freedesktop thumbnail
// cache: $XDG_CACHE_HOME/thumbnails/normal (128 pixels) or large (256), each picture a PNG named
// by the MD5 of the file's URI and carrying Thumb::URI and Thumb::MTime, which say whether it
// still belongs to the file. A missing or stale picture is made here (images decoded at reduced
// size within the decode budget, videos from their first frame when the video libraries load,
// projects from their stored image) and written back; a file that gives no picture gets a failure
// record in fail/orvello-<version> so it is not tried again until it changes.
//
// ThumbnailLoader does this on worker threads; the UI thread only queues requests and receives
// the results as queued signals.
#include "common/Status.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

struct PngScratch;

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
// give no picture (corrupt, too large for the workers' share of the decode budget, unreadable,
// not a regular file, no video support, a video whose first picture takes longer than
// kVideoThumbnailSeconds). A thread making one picture after another passes its own `scratch`,
// whose decoding memory then serves the next picture too. `stop`, when given and set, ends a
// video's wait at once.
constexpr int kVideoThumbnailSeconds = 20;
Result<QImage> makeThumbnail(const QByteArray& nativePath, int size, PngScratch* scratch = nullptr,
                             const std::atomic<bool>* stop = nullptr);
// The whole step: the cache when fresh; else a known failure; else made, written back (or a
// failure recorded, unless `stop` ended it) and returned.
Result<QImage> loadThumbnail(const QByteArray& nativePath, int64_t mtimeNs, int size, PngScratch* scratch = nullptr,
                             const std::atomic<bool>* stop = nullptr);

// A file whose picture is wanted, with the modification time (ns) the picture must match.
struct ThumbnailRequest {
    QByteArray nativePath;
    int64_t mtimeNs = 0;
};

// At most this many worker threads make pictures at once.
constexpr int kMaxThumbnailWorkers = 4;

// The loader's queue without its threads: files waiting, and the set of those waiting or in
// progress, so no file is made twice at once.
class ThumbnailQueue {
public:
    // Behind those waiting; false when the file is already waiting or in progress.
    bool push(const ThumbnailRequest& file);
    // Ahead of those waiting, in the given order; files already waiting move up, files in
    // progress are not repeated.
    void pushFirst(const std::vector<ThumbnailRequest>& files);
    bool hasWaiting() const { return !waiting_.empty(); }
    // The next file (call only when hasWaiting()); it counts as in progress until done().
    ThumbnailRequest take();
    void done(const QByteArray& nativePath) { queued_.remove(nativePath); }
    // Forgets the files waiting; those in progress still finish.
    void clearWaiting();

private:
    std::deque<ThumbnailRequest> waiting_;
    QSet<QByteArray> queued_;
};

class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    // `size` is kThumbNormal or kThumbLarge. `workers` ≤ 0: one per processor core, at most
    // kMaxThumbnailWorkers (decoding is CPU-bound; a window of tiles fills faster on every core).
    explicit ThumbnailLoader(int size, QObject* parent = nullptr, int workers = 0);
    // Tells the threads to stop: a video in progress is broken off, pictures not yet delivered
    // are dropped. Waits a moment for the threads to end, never longer: one held up by the file
    // system ends on its own later, and nothing of the loader is left for it to touch.
    ~ThumbnailLoader() override;

    int size() const { return size_; }
    int workerCount() const { return workers_; }
    // Queues a file behind those already waiting (a file already queued is not repeated). The
    // workers take requests in queue order; with more than one worker, results may arrive in a
    // different order.
    void request(const QByteArray& nativePath, int64_t mtimeNs);
    // Queues the files ahead of every request still waiting, in the given order; files already
    // queued move up. The strip passes the tiles in view, so they are made first.
    void requestFirst(const std::vector<ThumbnailRequest>& files);
    // Forgets every request not yet started (the list was rebuilt or scrolled away).
    void clearPending();

signals:
    // Delivered through the loader's own (UI) thread. `picture` is null when the file gives none.
    void thumbnailReady(const QByteArray& nativePath, qint64 mtimeNs, const QImage& picture);

private:
    struct Shared;
    static void run(std::shared_ptr<Shared> shared, int size);

    const int size_;
    int workers_ = 0;
    // The queue and the threads' state, shared with the threads: they may outlive the loader.
    std::shared_ptr<Shared> shared_;
};
