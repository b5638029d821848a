#pragma once
// What the GIF viewer needs without a window: the file's frames and delays read from its block
// structure (no pixels decoded), the timing rules, the window and picture sizes, the bar text,
// and a decoder that hands out frames on demand within a memory budget.
#include "common/Status.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class QBuffer;
class QImageReader;

// A file with more frames than this is refused (at the shortest delay it would play for hours).
constexpr int kMaxGifViewerFrames = 100000;
// A GIF file larger than this is refused before it is read.
constexpr qint64 kMaxGifViewerFileBytes = qint64(512) << 20;
// The decoder keeps the frames it decoded last up to this many bytes of pixels.
constexpr qint64 kGifFrameCacheBytes = qint64(96) << 20;
// Copies of the logical screen the decoder holds while it composes a frame (the reader's canvas,
// its backing copy and the frame handed out): the screen is admitted for this many.
constexpr double kGifDecodeCopies = 3.0;

// The block structure of a GIF: the logical screen and one entry per complete frame (an image
// whose data ends with its block terminator) with its delay in hundredths of a second as the
// graphic control extension before it gives it, -1 when no extension precedes the frame.
struct GifStructure {
    QSize screen;
    std::vector<int> delays;  // hundredths, -1 missing; one per complete frame
    bool damaged = false;     // the blocks stopped early (truncated or unknown data)
    int frameCount() const { return int(delays.size()); }
};
// Fails when the bytes are no GIF, the logical screen is empty, there is no complete frame or
// there are more than kMaxGifViewerFrames. A damaged tail keeps the complete frames before it.
Result<GifStructure> ScanGif(const QByteArray& bytes);

// A frame's delay in milliseconds: hundredths × 10; 0 and a missing delay (-1) show for 100.
int GifFrameDelayMs(int hundredths);
// How long a frame stays on the screen while playing: its delay, but at least 20 ms.
int GifPlayIntervalMs(int delayMs);
// The delays of a scanned file in milliseconds, by the rules above.
std::vector<int> GifDelaysMs(const GifStructure& gif);

// The extension is ".gif" (any case), the file is a regular file that holds a GIF, and it has
// more than one complete frame.
bool IsAnimatedGif(const QString& path);

// Sizes of the viewer (all in the interface's units; the scaled sizes already applied).
struct GifViewerMetrics {
    int barHeight = 48;
    int margin = 24;       // around the picture, in total each way
    int buttonsRoom = 40;  // above the bar, allowed for when the window is sized
    int minWidth = 620;
};
// The client size for an image on a work area of `work`: the image shrinks (never grows) to fit
// 85 % of the work area less the bar and margins; at least minWidth wide.
QSize GifViewerClientSize(QSize image, QSize work, const GifViewerMetrics& m = {});
// Where the picture goes inside `area`: centred, shrunk to fit when it is larger, else its own size.
QRect GifPictureRect(QSize image, const QRect& area);
// "Frame %u of %u  •  %.1f / %.1f s": the seconds are those before the shown frame and the total.
QString GifBarText(int index, const std::vector<int>& delaysMs);

// Frames of one GIF decoded with Qt's reader on demand: moving forward decodes the next frame,
// going back to a frame no longer kept starts the reader again from the first one. The last
// frames decoded stay up to kGifFrameCacheBytes. Main thread only.
class GifFrameDecoder {
public:
    // Checks the file's structure and its logical screen against the picture limits and the
    // memory budget, and decodes the first frame. The error says why the file cannot be shown.
    static Result<std::unique_ptr<GifFrameDecoder>> open(QByteArray bytes);
    ~GifFrameDecoder();

    const GifStructure& structure() const { return gif_; }
    int frameCount() const { return gif_.frameCount(); }
    // Frame `index` (0 ≤ index < frameCount) as composed on the logical screen, Format_ARGB32;
    // a null image when it cannot be decoded.
    QImage frame(int index);
    // Bytes of pixels in the frames kept (at most kGifFrameCacheBytes).
    qint64 keptBytes() const { return keptBytes_; }

private:
    GifFrameDecoder(QByteArray bytes, GifStructure gif);
    void restart();
    void keep(int index, const QImage& image);

    QByteArray bytes_;
    GifStructure gif_;
    std::unique_ptr<QBuffer> buffer_;
    std::unique_ptr<QImageReader> reader_;
    int next_ = 0;  // the frame the reader gives next
    std::deque<std::pair<int, QImage>> kept_;
    qint64 keptBytes_ = 0;
};
