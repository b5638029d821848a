// The helper side of text recognition: the image prepared for Tesseract, the engine run, the
// result written back. Runs only inside the "/ocr" helper process.
#include "recognition/Ocr.h"

#include "crash/CrashReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kEnlargeToward = 1200; // small pictures are enlarged toward this longer side
constexpr double kMaxEnlarge = 3.0;
// Tall pictures (scrolling captures) are read in bands of at most this many rows, so the engine's
// memory stays bounded whatever the height.
constexpr int kBandRows = 4096;
// Pictures are read on up to this many threads.
constexpr int kMaxWorkers = 4;

// Lightness of a pixel composited onto white.
inline int GreyOnWhite(uint32_t p)
{
    const int a = int(p >> 24);
    const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
    const int l = (r * 77 + g * 150 + b * 29) >> 8;
    return (l * a + 255 * (255 - a) + 127) / 255;
}

// The row to end a band at: among the last quarter of the band's rows, the one that varies
// least (a gap between lines of text, ideally), the later one on ties.
int BandEnd(const QImage& grey, int start, int end)
{
    int best = end, bestRange = 256;
    for (int y = end - 1; y >= start + (end - start) * 3 / 4; --y) {
        const uchar* row = grey.constScanLine(y);
        const auto [lo, hi] = std::minmax_element(row, row + grey.width());
        if (*hi - *lo < bestRange) {
            bestRange = *hi - *lo;
            best = y + 1;
            if (bestRange == 0)
                break;
        }
    }
    return best;
}

QString FromUtf8(std::unique_ptr<char[]> text)
{
    return text ? QString::fromUtf8(text.get()).trimmed() : QString();
}

} // namespace

OcrPrepared PrepareForOcr(const Raster& image, int maxSide)
{
    OcrPrepared out;
    if (image.isEmpty())
        return out;
    const int w = image.width(), h = image.height();
    QImage grey(w, h, QImage::Format_Grayscale8);
    if (grey.isNull())
        return out;
    std::array<qint64, 256> histogram{};
    for (int y = 0; y < h; ++y) {
        const uint32_t* src = image.row(y);
        uchar* dst = grey.scanLine(y);
        for (int x = 0; x < w; ++x) {
            dst[x] = uchar(GreyOnWhite(src[x]));
            ++histogram[dst[x]];
        }
    }
    // The engine reads dark text on a light ground. The commonest level is the background; when
    // it is dark (a dark theme, a terminal) the picture is inverted.
    const int background = int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    if (background < 128) {
        grey.invertPixels();
        out.inverted = true;
    }
    // Small pictures are enlarged toward 1200 pixels on the longer side, at most threefold; the
    // width stays within the engine's largest side (height is read in bands instead).
    const int longer = std::max(w, h);
    double f = longer >= kEnlargeToward ? 1.0 : std::min(kMaxEnlarge, double(kEnlargeToward) / longer);
    if (w * f > maxSide)
        f = double(maxSide) / w;
    const int nw = std::max(1, int(w * f)), nh = std::max(1, int(h * f));
    if (nw != w || nh != h)
        grey = grey.scaled(nw, nh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    out.grey = std::move(grey);
    out.scale = double(nw) / w;
    return out;
}

QString TessdataFolder()
{
    const auto hasData = [](const QString& dir) {
        return !dir.isEmpty() && !QDir(dir).entryList({QStringLiteral("*.traineddata")}, QDir::Files).isEmpty();
    };
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty()) {
        if (hasData(prefix))
            return prefix;
        if (hasData(prefix + QStringLiteral("/tessdata")))
            return prefix + QStringLiteral("/tessdata");
    }
    for (const char* dir : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                            "/usr/share/tessdata", "/usr/local/share/tessdata"})
        if (hasData(QLatin1String(dir)))
            return QLatin1String(dir);
    return prefix.isEmpty() ? QStringLiteral("/usr/share/tesseract-ocr/5/tessdata") : prefix;
}

QString OcrLanguages(const QString& tessdataDir, const QStringList& uiLanguages)
{
    QStringList found;
    for (const QString& name : uiLanguages) {
        const QLocale locale(name);
        if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
            continue;
        QString code = QLocale::languageToCode(locale.language(), QLocale::ISO639Part2T);
        if (code == QLatin1String("zho"))
            code = locale.script() == QLocale::TraditionalHanScript ? QStringLiteral("chi_tra") : QStringLiteral("chi_sim");
        if (!code.isEmpty() && !found.contains(code) &&
            QFileInfo(tessdataDir + QLatin1Char('/') + code + QStringLiteral(".traineddata")).isFile())
            found << code;
    }
    return found.isEmpty() ? QStringLiteral("eng") : found.join(QLatin1Char('+'));
}

namespace {

// A difference of this much between neighbouring pixels of a row is an edge: a letter's side, a
// panel's border.
constexpr int kEdgeStep = 24;
// Edges that continue straight down for this many rows are borders of panels and windows, not
// letters; they are ignored when looking for text.
constexpr int kLongEdgeRows = 96;
// A second engine costs as much to start as reading ten lines or so: a picture is only shared out
// between engines when it has at least this many letter edges (about thirty lines of interface text).
constexpr qint64 kMinInkToSplit = 20000;

// A line read on its own gets this share of its height as room above and below.
constexpr int kLinePadPercent = 60;
// Lines the layout analysis put in a picture block are kept at this mean confidence or more.
constexpr int kPictureLineConfidence = 80;

// Per row of the prepared picture, the edges that belong to letters (or other small shapes): every
// edge whose column does not carry on as a long vertical border.
std::vector<int> InkPerRow(const QImage& grey)
{
    const int w = grey.width(), h = grey.height();
    std::vector<int> ink(size_t(h), 0);
    if (w < 2)
        return ink;
    // Edge runs from above, per pixel (saturating), then finished from below.
    std::vector<uint8_t> up(size_t(w) * size_t(h));
    std::vector<uint8_t> above(size_t(w), 0);
    for (int y = 0; y < h; ++y) {
        const uchar* row = grey.constScanLine(y);
        uint8_t* u = up.data() + size_t(y) * size_t(w);
        u[0] = above[0] = 0;
        for (int x = 1; x < w; ++x) {
            const bool edge = std::abs(int(row[x]) - int(row[x - 1])) >= kEdgeStep;
            above[x] = edge ? uint8_t(std::min(255, above[x] + 1)) : 0;
            u[x] = above[x];
        }
    }
    std::vector<uint8_t> below(size_t(w), 0);
    for (int y = h - 1; y >= 0; --y) {
        const uint8_t* u = up.data() + size_t(y) * size_t(w);
        int count = 0;
        for (int x = 1; x < w; ++x) {
            if (u[x] == 0) {
                below[x] = 0;
                continue;
            }
            below[x] = uint8_t(std::min(255, below[x] + 1));
            count += int(u[x]) + int(below[x]) - 1 < kLongEdgeRows;
        }
        ink[size_t(y)] = count;
    }
    return ink;
}

// Rows [top, bottom) of the prepared picture, and whether they hold a single line of text.
struct Band {
    int top = 0, bottom = 0;
    bool singleLine = false;
};

// Whether rows [top, bottom) hold a single line of text: the rows with ink, gaps between them
// included (the dot of an i, an accent), span little more than their tallest run.
bool SingleLine(const std::vector<int>& ink, int top, int bottom)
{
    int first = top, last = bottom - 1;
    while (first <= last && ink[size_t(first)] == 0)
        ++first;
    while (last >= first && ink[size_t(last)] == 0)
        --last;
    if (first > last)
        return false;
    int tallest = 0;
    for (int y = first, run = 0; y <= last; ++y) {
        run = ink[size_t(y)] ? run + 1 : 0;
        tallest = std::max(tallest, run);
    }
    return (last - first + 1) * 5 <= tallest * 8;
}

// The rows the picture is read in: bands of at most kBandRows, ended where a row varies least
// (between lines of text), and how many letter edges the picture has (when it is one band).
QList<Band> Bands(const QImage& grey, qint64& letterEdges)
{
    const int h = grey.height();
    QList<Band> bands;
    letterEdges = 0;
    if (h > kBandRows) {
        for (int start = 0; start < h;) {
            const int end = h - start > kBandRows ? BandEnd(grey, start, start + kBandRows) : h;
            bands.append({start, end, false});
            start = end;
        }
        letterEdges = kMinInkToSplit;
        return bands;
    }
    const std::vector<int> ink = InkPerRow(grey);
    for (int v : ink)
        letterEdges += v;
    bands.append({0, h, SingleLine(ink, 0, h)});
    return bands;
}

// The words the engine read, grouped in its lines, in the prepared picture's rows from `top` on and
// returned in the caller's pixels.
void CollectLines(tesseract::TessBaseAPI& api, const OcrPrepared& prepared, int top, QList<OcrLine>& out)
{
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it || it->Empty(tesseract::RIL_WORD))
        return;
    OcrLine* line = nullptr;
    do {
        if (it->Empty(tesseract::RIL_WORD))
            continue;
        if (!line || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            out.append(OcrLine{});
            line = &out.last();
        }
        const QString text = FromUtf8(std::unique_ptr<char[]>(it->GetUTF8Text(tesseract::RIL_WORD)));
        if (text.isEmpty())
            continue;
        int l = 0, t = 0, r = 0, b = 0;
        it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b);
        const double s = prepared.scale;
        line->words.append(OcrWord{text, float(l / s), float((t + top) / s), float((r - l) / s), float((b - t) / s)});
    } while (it->Next(tesseract::RIL_WORD));
}

// Gives the engine a band of the prepared picture.
void SetBand(tesseract::TessBaseAPI& api, const OcrPrepared& prepared, const Band& band)
{
    const QImage& grey = prepared.grey;
    api.SetImage(grey.constScanLine(band.top), grey.width(), band.bottom - band.top, 1, int(grey.bytesPerLine()));
    // Screens are about 96 dots per inch; telling the engine so spares it a guess.
    api.SetSourceResolution(int(96 * prepared.scale + 0.5));
}

// Reads a band whole. A band of one line skips the page layout analysis.
bool ReadBand(tesseract::TessBaseAPI& api, const OcrPrepared& prepared, const Band& band, QList<OcrLine>& out)
{
    api.SetPageSegMode(band.singleLine ? tesseract::PSM_SINGLE_LINE : tesseract::PSM_AUTO);
    SetBand(api, prepared, band);
    if (api.Recognize(nullptr) != 0)
        return false;
    CollectLines(api, prepared, band.top, out);
    return true;
}

// A line of text found by the layout analysis: its band and its box in the band.
struct LineTask {
    int band = 0;
    bool text = true; // in a block the layout analysis took for text, not a picture
    int left = 0, top = 0, width = 0, height = 0;
};

// The lines of text of a band, in reading order, as the engine's page layout analysis finds them.
QList<LineTask> FindTextLines(tesseract::TessBaseAPI& api, const OcrPrepared& prepared, const QList<Band>& bands, int index)
{
    QList<LineTask> lines;
    api.SetPageSegMode(tesseract::PSM_AUTO);
    SetBand(api, prepared, bands[index]);
    std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
    if (!it || it->Empty(tesseract::RIL_TEXTLINE))
        return lines;
    do {
        int l = 0, t = 0, r = 0, b = 0;
        const bool got = it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b);
        if (got && r > l && b > t)
            lines.append({index, PTIsTextType(it->BlockType()), l, t, r - l, b - t});
    } while (it->Next(tesseract::RIL_TEXTLINE));
    // A line of a picture block that crosses a line of text repeats part of it: it goes.
    const auto crosses = [](const LineTask& a, const LineTask& b) {
        return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
               b.top < a.top + a.height;
    };
    QList<LineTask> kept;
    for (const LineTask& line : lines)
        if (line.text || std::none_of(lines.begin(), lines.end(), [&](const LineTask& o) { return o.text && crosses(line, o); }))
            kept.append(line);
    return kept;
}

// Reads one line found by the layout analysis on its own.
bool ReadLine(tesseract::TessBaseAPI& api, const OcrPrepared& prepared, const Band& band, const LineTask& task, OcrLine& out)
{
    api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    // The line's box from the layout analysis is tight around its letters; the engine wants room
    // above and below for its ascender and descender lines, as it has when it reads the page whole.
    // Without it the letters are cut and, scaled up to the engine's line height, cost more to read.
    const int pad = task.height * kLinePadPercent / 100;
    const int t = std::max(0, task.top - pad);
    const int b = std::min(band.bottom - band.top, task.top + task.height + pad);
    api.SetRectangle(task.left, t, task.width, b - t);
    if (api.Recognize(nullptr) != 0)
        return false;
    // Lines in a picture block are kept only when the engine is sure of them (text in a graphic),
    // not the letters it guessed in shapes.
    if (!task.text && api.MeanTextConf() < kPictureLineConfidence)
        return true;
    QList<OcrLine> lines;
    CollectLines(api, prepared, band.top, lines);
    for (OcrLine& line : lines)
        out.words.append(std::move(line.words));
    return true;
}

bool InitEngine(tesseract::TessBaseAPI& api, const QByteArray& datapath, const QByteArray& languages)
{
    if (api.Init(datapath.constData(), languages.constData(), tesseract::OEM_LSTM_ONLY) != 0)
        return false;
    api.SetVariable("debug_file", "/dev/null");
    // Dark pictures were inverted as a whole already; the engine's own second try of doubtful
    // lines in inverse stays on for the light-on-dark parts of a mixed picture (a light dialog
    // on a dark desktop, a dark title bar over a light page).
    api.SetPageSegMode(tesseract::PSM_AUTO);
    return true;
}

} // namespace

OcrResult RecognizeImage(const Raster& image)
{
    OcrResult result;
    if (image.isEmpty()) {
        result.message = QStringLiteral("Nothing to read.");
        return result;
    }
    SetLastAction("ocr: prepare image");
    const OcrPrepared prepared = PrepareForOcr(image);
    if (prepared.grey.isNull()) {
        result.message = QStringLiteral("Couldn't prepare the image for text recognition.");
        return result;
    }
    result.scale = prepared.scale;

    SetLastAction("ocr: engine init");
    const QString datapath = TessdataFolder();
    const QByteArray path = QFile::encodeName(datapath);
    const QByteArray languages = OcrLanguages(datapath, QLocale::system().uiLanguages()).toUtf8();
    // The engine runs single-threaded (OMP_THREAD_LIMIT=1 from the caller); the cores are used by
    // engines of their own reading lines side by side instead. The first engine finds the lines
    // of text on the page while the others start up; then every engine reads lines one by one,
    // each on its own, in its box. A picture with little text is read whole by one engine, as a
    // further engine costs more to start than it would save.
    qint64 letterEdges = 0;
    const QList<Band> bands = Bands(prepared.grey, letterEdges);
    const int cores = std::clamp(int(std::thread::hardware_concurrency()), 1, kMaxWorkers);
    // Enlarged pictures have more rows of each letter, not more letters to read.
    const bool share = cores > 1 && double(letterEdges) / prepared.scale >= double(kMinInkToSplit) &&
                       !(bands.size() == 1 && bands[0].singleLine);
    const int workers = share ? cores : 1;

    std::mutex mutex;
    std::condition_variable found;
    QList<LineTask> tasks;        // the lines found so far, in reading order
    bool layoutDone = !share;
    QList<OcrLine> lines;         // per task, or the whole bands' lines when not shared
    qsizetype next = 0;
    std::atomic<bool> failed{false}, noEngine{false};

    const auto readLines = [&](tesseract::TessBaseAPI& api) {
        int current = -1; // the band the engine has
        while (!failed) {
            qsizetype i;
            LineTask task;
            {
                std::unique_lock lock(mutex);
                found.wait(lock, [&] { return next < tasks.size() || layoutDone || failed; });
                if (next >= tasks.size())
                    return;
                i = next++;
                task = tasks[i];
            }
            if (task.band != current) {
                current = task.band;
                SetBand(api, prepared, bands[current]);
            }
            OcrLine line;
            if (!ReadLine(api, prepared, bands[current], task, line)) {
                failed = true;
                found.notify_all();
                return;
            }
            std::lock_guard lock(mutex);
            lines[i] = std::move(line);
        }
    };
    const auto helper = [&] {
        PrepareCrashStackForThread();
        tesseract::TessBaseAPI api;
        if (!InitEngine(api, path, languages)) {
            noEngine = true;
            failed = true;
            found.notify_all();
            return;
        }
        SetLastAction("ocr: recognise");
        readLines(api);
        api.End();
    };
    std::vector<std::thread> threads;
    for (int i = 1; i < workers; ++i)
        threads.emplace_back(helper);
    {
        tesseract::TessBaseAPI api;
        if (!InitEngine(api, path, languages)) {
            noEngine = true;
            failed = true;
        } else {
            SetLastAction("ocr: recognise");
            for (int b = 0; b < bands.size() && !failed; ++b) {
                if (!share) {
                    if (!ReadBand(api, prepared, bands[b], lines))
                        failed = true;
                    continue;
                }
                const QList<LineTask> more = FindTextLines(api, prepared, bands, b);
                std::lock_guard lock(mutex);
                tasks.append(more);
                lines.resize(tasks.size());
                found.notify_all();
            }
            {
                std::lock_guard lock(mutex);
                layoutDone = true;
            }
            found.notify_all();
            if (share)
                readLines(api);
        }
        api.End();
    }
    for (std::thread& t : threads)
        t.join();
    if (noEngine) {
        result.message = QStringLiteral("Text recognition needs the Tesseract English data (package tesseract-ocr-eng).");
        return result;
    }
    if (failed) {
        result.message = QStringLiteral("Text recognition failed.");
        return result;
    }

    SetLastAction("ocr: read results");
    // Line texts are their words with single spaces; lines the engine found no words on go.
    for (OcrLine& line : lines) {
        if (line.words.isEmpty())
            continue;
        QStringList words;
        for (const OcrWord& w : line.words)
            words << w.text;
        line.text = words.join(QLatin1Char(' '));
        result.lines.append(std::move(line));
    }
    result.success = true;
    return result;
}

int RunOcrProcess(const QString& inPath, const QString& outPath)
{
    SetLastAction("ocr: read request");
    OcrResult result;
    const Result<Raster> image = ReadOcrRequest(inPath);
    if (!image)
        result.message = image.error;
    else
        result = RecognizeImage(image.value);
    if (!result.success && result.message.isEmpty())
        result.message = QStringLiteral("Text recognition failed.");

    // The result goes into the file the caller created for it, never a new one: a helper started
    // with a wrong path cannot make files elsewhere. The caller reads it only after this process
    // has ended and checks it whole, so no temporary name is needed.
    SetLastAction("ocr: write result");
    const QByteArray bytes = EncodeOcrResult(result);
    const int fd = ::open(QFile::encodeName(outPath).constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 3;
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return 3;
        }
        done += n;
    }
    if (::close(fd) != 0)
        return 3;
    return result.success ? 0 : 2;
}
