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

OcrResult RecognizeImage(const Raster& image)
{
    OcrResult result;
    if (image.isEmpty()) {
        result.message = QStringLiteral("Nothing to read.");
        return result;
    }
    SetLastAction("ocr: engine init");
    const QString datapath = TessdataFolder();
    const QString languages = OcrLanguages(datapath, QLocale::system().uiLanguages());
    tesseract::TessBaseAPI api;
    if (api.Init(QFile::encodeName(datapath).constData(), languages.toUtf8().constData(),
                 tesseract::OEM_LSTM_ONLY) != 0) {
        result.message = QStringLiteral("Text recognition needs the Tesseract English data (package tesseract-ocr-eng).");
        return result;
    }
    api.SetVariable("debug_file", "/dev/null");
    api.SetPageSegMode(tesseract::PSM_AUTO);

    SetLastAction("ocr: prepare image");
    const OcrPrepared prepared = PrepareForOcr(image);
    if (prepared.grey.isNull()) {
        result.message = QStringLiteral("Couldn't prepare the image for text recognition.");
        return result;
    }
    result.scale = prepared.scale;
    const QImage& grey = prepared.grey;
    for (int start = 0; start < grey.height();) {
        const int end = grey.height() - start > kBandRows ? BandEnd(grey, start, start + kBandRows) : grey.height();
        SetLastAction("ocr: recognise");
        api.SetImage(grey.constScanLine(start), grey.width(), end - start, 1, int(grey.bytesPerLine()));
        // Screens are about 96 dots per inch; telling the engine so spares it a guess (and a warning).
        api.SetSourceResolution(int(96 * prepared.scale + 0.5));
        if (api.Recognize(nullptr) != 0) {
            result.lines.clear();
            result.message = QStringLiteral("Text recognition failed.");
            return result;
        }
        SetLastAction("ocr: read results");
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (it && !it->Empty(tesseract::RIL_WORD)) {
            OcrLine* line = nullptr;
            do {
                if (it->Empty(tesseract::RIL_WORD))
                    continue;
                if (!line || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                    result.lines.append(OcrLine{});
                    line = &result.lines.last();
                }
                const QString text = FromUtf8(std::unique_ptr<char[]>(it->GetUTF8Text(tesseract::RIL_WORD)));
                if (text.isEmpty())
                    continue;
                int l = 0, t = 0, r = 0, b = 0;
                it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b);
                const double s = prepared.scale;
                line->words.append(OcrWord{text, float(l / s), float((t + start) / s), float((r - l) / s),
                                           float((b - t) / s)});
            } while (it->Next(tesseract::RIL_WORD));
        }
        start = end;
    }
    // Line texts are their words with single spaces; lines the engine found no words on go.
    QList<OcrLine> lines;
    for (OcrLine& line : result.lines) {
        if (line.words.isEmpty())
            continue;
        QStringList words;
        for (const OcrWord& w : line.words)
            words << w.text;
        line.text = words.join(QLatin1Char(' '));
        lines.append(std::move(line));
    }
    result.lines = std::move(lines);
    result.success = true;
    api.End();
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
