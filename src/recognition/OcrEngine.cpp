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
#include <thread>
#include <vector>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kEnlargeToward = 1200; // small pictures are enlarged toward this longer side
constexpr double kMaxEnlarge = 3.0;
// Tall pictures (scrolling captures) are read in bands of at most this many rows, so the engine's
// memory stays bounded whatever the height.
constexpr int kBandRows = 4096;
// Pictures are read on up to this many threads, in bands of at least kMinRowsToSplit rows.
constexpr int kMaxWorkers = 4;
constexpr int kMinRowsToSplit = 300;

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

// The rows the picture is read in: bands of at most kBandRows, ended where a row varies least
// (between lines of text). A picture tall enough is also cut into one band per worker, but only
// at a row of one colour, so no line of text is ever cut.
QList<std::pair<int, int>> Bands(const QImage& grey, int workers)
{
    QList<int> cuts;
    const int h = grey.height();
    for (int start = 0; h - start > kBandRows;) {
        start = BandEnd(grey, start, start + kBandRows);
        cuts << start;
    }
    if (cuts.isEmpty() && workers > 1 && h >= kMinRowsToSplit * workers) {
        const auto flat = [&grey](int y) {
            const uchar* row = grey.constScanLine(y);
            const auto [lo, hi] = std::minmax_element(row, row + grey.width());
            return *lo == *hi;
        };
        // Each cut at the row of one colour nearest to an even share of the height, searched
        // within a quarter share either way; without one there, no cut.
        for (int part = 1; part < workers; ++part) {
            const int target = h * part / workers;
            const int reach = h / (4 * workers);
            for (int d = 0; d <= reach; ++d) {
                const int y = flat(target - d) ? target - d : flat(target + d) ? target + d : -1;
                if (y > 0) {
                    cuts << y;
                    break;
                }
            }
        }
    }
    QList<std::pair<int, int>> bands;
    int start = 0;
    for (int cut : cuts) {
        if (cut > start)
            bands.append({start, cut});
        start = cut;
    }
    bands.append({start, h});
    return bands;
}

struct BandResult {
    QList<OcrLine> lines;
    bool failed = false;
};

// Reads rows [start, end) of the prepared picture with an engine of this thread's own.
void ReadBand(tesseract::TessBaseAPI& api, const OcrPrepared& prepared, int start, int end, BandResult& out)
{
    const QImage& grey = prepared.grey;
    api.SetImage(grey.constScanLine(start), grey.width(), end - start, 1, int(grey.bytesPerLine()));
    // Screens are about 96 dots per inch; telling the engine so spares it a guess.
    api.SetSourceResolution(int(96 * prepared.scale + 0.5));
    if (api.Recognize(nullptr) != 0) {
        out.failed = true;
        return;
    }
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it || it->Empty(tesseract::RIL_WORD))
        return;
    OcrLine* line = nullptr;
    do {
        if (it->Empty(tesseract::RIL_WORD))
            continue;
        if (!line || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            out.lines.append(OcrLine{});
            line = &out.lines.last();
        }
        const QString text = FromUtf8(std::unique_ptr<char[]>(it->GetUTF8Text(tesseract::RIL_WORD)));
        if (text.isEmpty())
            continue;
        int l = 0, t = 0, r = 0, b = 0;
        it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b);
        const double s = prepared.scale;
        line->words.append(OcrWord{text, float(l / s), float((t + start) / s), float((r - l) / s), float((b - t) / s)});
    } while (it->Next(tesseract::RIL_WORD));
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
    // reading bands of the picture side by side instead, each with an engine of its own.
    const int workers = std::clamp(int(std::thread::hardware_concurrency()), 1, kMaxWorkers);
    const QList<std::pair<int, int>> bands = Bands(prepared.grey, workers);
    QList<BandResult> read(bands.size());
    std::atomic<int> next{0};
    std::atomic<bool> noEngine{false};
    const auto work = [&] {
        PrepareCrashStackForThread();
        tesseract::TessBaseAPI api;
        if (!InitEngine(api, path, languages)) {
            noEngine = true;
            return;
        }
        SetLastAction("ocr: recognise");
        for (int i = next++; i < bands.size() && !noEngine; i = next++)
            ReadBand(api, prepared, bands[i].first, bands[i].second, read[i]);
        api.End();
    };
    std::vector<std::thread> threads;
    for (int i = 1; i < std::min(workers, int(bands.size())); ++i)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();
    if (noEngine) {
        result.message = QStringLiteral("Text recognition needs the Tesseract English data (package tesseract-ocr-eng).");
        return result;
    }

    SetLastAction("ocr: read results");
    // Line texts are their words with single spaces; lines the engine found no words on go.
    for (BandResult& band : read) {
        if (band.failed) {
            result.lines.clear();
            result.message = QStringLiteral("Text recognition failed.");
            return result;
        }
        for (OcrLine& line : band.lines) {
            if (line.words.isEmpty())
                continue;
            QStringList words;
            for (const OcrWord& w : line.words)
                words << w.text;
            line.text = words.join(QLatin1Char(' '));
            result.lines.append(std::move(line));
        }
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
