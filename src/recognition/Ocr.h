#pragma once
// Text recognition. The engine (Tesseract) runs in a helper process, the program itself started
// as "/ocr IN OUT", so that a crash or a runaway allocation inside the engine never takes the
// program down. The image goes to the helper and the result comes back through two files in the
// private temporary folder, in the little-endian layouts below.
//
// Request ("IN"): width (int32), height (int32), then width × height pixels 0xAARRGGBB (uint32).
// Result ("OUT"): success (int32 1 or 0), scale (double), message (string), line count (int32),
// then per line its text (string), word count (int32) and per word its text (string) and its box
// x, y, width, height (four float32, in pixels of the request image). A string is a count of
// UTF-16 code units (int32) followed by those units, without terminator.
#include "common/Raster.h"
#include "common/Status.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

struct OcrWord {
    QString text;
    float x = 0, y = 0, width = 0, height = 0; // pixels of the image given to recognition
    bool operator==(const OcrWord&) const = default;
};

struct OcrLine {
    QString text;
    QList<OcrWord> words;
    bool operator==(const OcrLine&) const = default;
};

struct OcrResult {
    bool success = false;
    QString message;     // why it failed; empty on success
    double scale = 1.0;  // how much the helper resized the image before reading it
    QList<OcrLine> lines; // in reading order
    bool operator==(const OcrResult&) const = default;
};

// The line texts joined with "\n", without a trailing line break.
QString OcrText(const OcrResult& result);

// ---- The files exchanged with the helper ----

// Limits a result must keep to; anything beyond them is a damaged or hostile file.
inline constexpr qint64 kOcrMaxStringUnits = 16777216;
inline constexpr qint64 kOcrMaxCount = 99999;

// Writes a request into the existing file at path.
Status WriteOcrRequest(const QString& path, const Raster& image);
QByteArray EncodeOcrResult(const OcrResult& result);
// Reads a result; fails on anything short, long, out of range or non-finite.
Result<OcrResult> DecodeOcrResult(const QByteArray& bytes);
// The most bytes a result about a width × height image can honestly need: every pixel a character
// stored twice (in its line and its word) plus the per-word overhead, and never above 256 MiB.
// Larger files are refused before they are read.
qint64 MaxOcrResultBytes(int width, int height);

// Pictures of the request's size the recognition holds at its peak (the picture, its prepared
// grey copy and the engine's bands): the request is refused when the program's memory budget
// (common/PictureMemory.h) cannot take that much.
inline constexpr double kOcrWorkingCopies = 2.5;
// Reads a request file; the sizes must be positive, below the image limit, within the memory
// budget (checked from the sizes, before the pixels are read), and the pixels complete.
Result<Raster> ReadOcrRequest(const QString& path);
// Reads a result file of at most maxBytes (checked before anything is allocated).
Result<OcrResult> ReadOcrResult(const QString& path, qint64 maxBytes);

// ---- The helper side ----

// How the helper prepares an image for the engine: flattened onto white and made grey, inverted
// when the background is dark, enlarged toward 1200 pixels when small (at most threefold) and
// reduced when wider than maxSide. Height is not limited: tall pictures are read in bands.
struct OcrPrepared {
    QImage grey;         // Format_Grayscale8, dark text on a light background
    double scale = 1.0;  // grey.width() / the given width
    bool inverted = false;
};
inline constexpr int kOcrMaxSide = 8192;
OcrPrepared PrepareForOcr(const Raster& image, int maxSide = kOcrMaxSide);

// The engine's languages for the user's locale: every language of QLocale::system().uiLanguages()
// whose data is installed in tessdataDir, joined with "+"; "eng" when there is none (also when
// English itself is missing, so the engine reports that).
QString OcrLanguages(const QString& tessdataDir, const QStringList& uiLanguages);
// The folder Tesseract reads its language data from (TESSDATA_PREFIX, else the packaged one).
QString TessdataFolder();

// Recognises the image in the engine, in this process. Used by the helper.
OcrResult RecognizeImage(const Raster& image);

// The body of the "/ocr IN OUT" role: reads IN, recognises it and writes OUT. OUT must already
// exist (the caller creates it exclusively); it is never created here. Returns 0 on success, 2
// when recognition failed (the message is in OUT), 3 when OUT cannot be written.
int RunOcrProcess(const QString& inPath, const QString& outPath);

// ---- The caller side ----

// How long one recognition job may run before its helper is killed: one minute, long enough for
// a tall scrolling capture, short enough that a stuck helper does not hold its caller for long.
constexpr int kOcrJobTimeoutMs = 60000;

struct OcrHelper {
    QString program;          // the program started for each job
    QStringList arguments;    // put before the two file paths
    int timeoutMs = kOcrJobTimeoutMs; // a job running longer is killed
    QString crashLog;         // named in the message about a crashed helper; may be empty
};
// This program as "/ocr" (QCoreApplication::applicationFilePath()), unless SetDefaultOcrHelper
// replaced it.
OcrHelper DefaultOcrHelper();
void SetDefaultOcrHelper(const OcrHelper& helper);
// Whether SetDefaultOcrHelper named a program (the full program checks this at start-up).
bool DefaultOcrHelperInstalled();

// One recognition in the helper process. The owner's thread keeps running its event loop while
// the helper works; finished() comes exactly once per start(), also for a failure found at once.
// Destroying a running job kills its helper. The temporary files are gone by the time finished()
// is emitted.
class OcrJob : public QObject {
    Q_OBJECT
public:
    explicit OcrJob(OcrHelper helper = DefaultOcrHelper(), QObject* parent = nullptr);
    ~OcrJob() override;

    void start(const Raster& image);
    bool running() const;
    // The helper's process id while it runs, else 0.
    qint64 helperPid() const;

signals:
    void helperStarted();
    void finished(const OcrResult& result);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Runs a job and waits for it in a local event loop (for command-line use and tests).
OcrResult RecognizeText(const Raster& image, const OcrHelper& helper = DefaultOcrHelper());

// ---- Command line ----

// "--ocr IMAGE": prints the recognised text, one line per line. 0 when text was read; 1 with the
// message on stderr when nothing was read or recognition failed; 2 for bad arguments or an
// unreadable image.
int RunOcrCommand(const QStringList& args);
