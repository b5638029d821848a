// The caller side of text recognition: one helper process per job, watched through QProcess's
// signals so the caller's event loop keeps running, with a time bound and the two temporary
// files removed whatever happens.
#include "recognition/Ocr.h"

#include "common/ImageFiles.h"
#include "common/TempFiles.h"
#include "common/base/Limits.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <cstdio>

namespace {

// Built on first use and shared by the three functions below, which read or replace the helper
// through this reference.
OcrHelper& DefaultHelperSlot()
{
    static OcrHelper helper;
    return helper;
}

QString CrashedMessage(const QString& error, const QString& crashLog)
{
    QString text = QStringLiteral("Text recognition crashed (error %1). Orvello is still running.").arg(error);
    if (!crashLog.isEmpty())
        text += QStringLiteral("\n\nDetails were added to:\n%1").arg(crashLog);
    return text;
}

} // namespace

OcrHelper DefaultOcrHelper()
{
    // Works on a copy: the fallback, this same executable run with "/ocr", is handed to the caller
    // but not stored. DefaultOcrHelperInstalled() therefore stays false until a helper with a
    // program has been set.
    OcrHelper helper = DefaultHelperSlot();
    if (helper.program.isEmpty()) {
        helper.program = QCoreApplication::applicationFilePath();
        helper.arguments = {QStringLiteral("/ocr")};
    }
    return helper;
}

void SetDefaultOcrHelper(const OcrHelper& helper)
{
    DefaultHelperSlot() = helper;
}

bool DefaultOcrHelperInstalled()
{
    return !DefaultHelperSlot().program.isEmpty();
}

// State of the current job. A non-null process is what marks the job as running, and the handlers
// compare against it to ignore signals from a process that is no longer current.
struct OcrJob::Private {
    OcrHelper helper;
    QProcess* process = nullptr;
    QTimer timer;
    QString inPath, outPath;
    qint64 maxResultBytes = 0;
    bool timedOut = false;

    // An empty path means that no file is held. Clearing both makes a repeated call, such as the
    // destructor's after a finished job, do nothing.
    void removeFiles()
    {
        if (!inPath.isEmpty())
            QFile::remove(inPath);
        if (!outPath.isEmpty())
            QFile::remove(outPath);
        inPath.clear();
        outPath.clear();
    }
};

OcrJob::OcrJob(OcrHelper helper, QObject* parent) : QObject(parent), d(std::make_unique<Private>())
{
    d->helper = std::move(helper);
    d->timer.setSingleShot(true);
    connect(&d->timer, &QTimer::timeout, this, [this] {
        if (!d->process)
            return;
        // Set before the kill, because a killed process ends as a crash and only this flag lets
        // the finished handler report a timeout instead.
        d->timedOut = true;
        d->process->kill(); // finished() follows once the process is gone
    });
}

OcrJob::~OcrJob()
{
    if (d->process) {
        // Cut the signals first: the kill below would otherwise run the finished handler and emit
        // from an object being destroyed.
        d->process->disconnect(this);
        d->process->kill();
        // Gives the helper up to two seconds to go away before its files are removed.
        d->process->waitForFinished(2000);
        delete d->process;
    }
    d->removeFiles();
}

bool OcrJob::running() const
{
    return d->process != nullptr;
}

qint64 OcrJob::helperPid() const
{
    return d->process ? d->process->processId() : 0;
}

void OcrJob::start(const Raster& image)
{
    const auto failNow = [this](const QString& message) {
        d->removeFiles();
        // The queued call holds its own copy of the result, and having this job as its context it
        // is dropped if the job is destroyed first.
        OcrResult r;
        r.message = message;
        // Always after start() has returned, as for a job that ran.
        QTimer::singleShot(0, this, [this, r] { emit finished(r); });
    };
    if (d->process)
        return failNow(QStringLiteral("Text recognition is already running."));
    if (image.isEmpty())
        return failNow(QStringLiteral("Nothing to read."));
    if (qint64(image.pixelCount()) >= kMaxImagePixels)
        return failNow(QStringLiteral("The image is too large for text recognition."));

    // Both names are taken exclusively in the private folder: the helper writes only into a
    // file that already exists, and no one else can have put one there.
    const Result<QString> in = CreateTempFile(QStringLiteral("orvello-ocr"), QStringLiteral(".in"));
    if (!in)
        return failNow(QStringLiteral("Couldn't write a temporary file for text recognition."));
    // Stored at once, so that a failure to create the second file still removes this one.
    d->inPath = in.value;
    const Result<QString> out = CreateTempFile(QStringLiteral("orvello-ocr"), QStringLiteral(".out"));
    if (!out)
        return failNow(QStringLiteral("Couldn't write a temporary file for text recognition."));
    d->outPath = out.value;
    if (const Status written = WriteOcrRequest(d->inPath, image); !written)
        return failNow(written.error);
    // The size of a believable result follows from the image, so the bound is fixed here and
    // applied when the helper's file is read back.
    d->maxResultBytes = MaxOcrResultBytes(image.width(), image.height());
    d->timedOut = false;

    auto* p = new QProcess(this);
    // Must be set before p->start(), since a start failure can be signalled from inside that call
    // and its handler checks this pointer.
    d->process = p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // One OpenMP thread: the engine's own threading costs more than it gains on small machines,
    // and the program keeps a core for the user.
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    p->setProcessEnvironment(env);
    // Results travel only through the two files, so the helper's streams are discarded and nothing
    // has to drain them.
    p->setStandardInputFile(QProcess::nullDevice());
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    p->setProgram(d->helper.program);
    // The paths follow the helper's own arguments, input first: the default helper is run as "/ocr
    // IN OUT".
    p->setArguments(d->helper.arguments + QStringList{d->inPath, d->outPath});

    // The time limit counts from the moment the helper runs, so a slow launch doesn't use it up.
    connect(p, &QProcess::started, this, [this] {
        d->timer.start(d->helper.timeoutMs);
        emit helperStarted();
    });
    connect(p, &QProcess::errorOccurred, this, [this, p](QProcess::ProcessError e) {
        // Only a failed start is handled here, as no finished() follows it. After a crash
        // finished() does come, and reporting both would end the job twice.
        if (e != QProcess::FailedToStart || d->process != p)
            return;
        d->process = nullptr;
        p->deleteLater();
        d->removeFiles();
        OcrResult r;
        r.message = QStringLiteral("Couldn't start text recognition.");
        emit finished(r);
    });
    connect(p, &QProcess::finished, this, [this, p](int code, QProcess::ExitStatus status) {
        if (d->process != p)
            return;
        d->timer.stop();
        // Cleared before the result is emitted, so a slot sees running() as false and may start
        // the next job. The process is the sender of this signal, hence deleteLater() and not
        // delete.
        d->process = nullptr;
        p->deleteLater();
        OcrResult r;
        if (d->timedOut) {
            r.message = QStringLiteral("Text recognition took too long and was stopped.");
        } else if (status == QProcess::NormalExit && (code == 0 || code == 2)) {
            // Exit codes 0 and 2 both promise a result file, and the success flag inside it
            // decides the outcome. Any other ending is reported as a crash without reading the
            // file.
            Result<OcrResult> read = ReadOcrResult(d->outPath, d->maxResultBytes);
            if (read) {
                r = std::move(read.value);
                // Normalises the result: a failure carries a message and no lines, a success
                // carries no message.
                if (!r.success) {
                    r.lines.clear();
                    if (r.message.isEmpty())
                        r.message = QStringLiteral("Text recognition failed.");
                } else {
                    r.message.clear();
                }
            } else {
                // The exit code is kept beside the read error, giving for example "error 0:
                // <reason>" when the helper ended normally but left no usable result.
                r.message = CrashedMessage(QStringLiteral("%1: %2").arg(code).arg(read.error), d->helper.crashLog);
            }
        } else {
            // A helper killed by a signal reports the signal as its exit code.
            r.message = CrashedMessage(status == QProcess::CrashExit ? QStringLiteral("signal %1").arg(code)
                                                                     : QStringLiteral("exit code %1").arg(code),
                                       d->helper.crashLog);
        }
        d->removeFiles();
        emit finished(r);
    });
    p->start();
}

// Blocks the caller by running a local event loop until the job reports, since the job's timer and
// process signals need a loop to be delivered.
OcrResult RecognizeText(const Raster& image, const OcrHelper& helper)
{
    OcrJob job(helper);
    OcrResult result;
    bool done = false;
    QEventLoop loop;
    QObject::connect(&job, &OcrJob::finished, &loop, [&](const OcrResult& r) {
        result = r;
        done = true;
        loop.quit();
    });
    job.start(image);
    // The flag matters because a quit() issued before exec() is lost, and the loop would then
    // never end. User input is held back while it runs, but timers and process events still
    // arrive.
    if (!done) // a helper that cannot be started may be reported inside start()
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return result;
}

// Returns 0 when text was printed, 1 when recognition failed or found nothing, and 2 for wrong
// arguments or an unreadable image.
int RunOcrCommand(const QStringList& args)
{
    const auto print = [](FILE* to, const QString& text) {
        const QByteArray bytes = text.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
        std::fflush(to);
    };
    if (args.size() != 2) {
        print(stderr, QStringLiteral("Usage: --ocr IMAGE"));
        return 2;
    }
    const Result<Raster> image = LoadImageFile(args[1], kOcrWorkingCopies);
    if (!image) {
        print(stderr, QStringLiteral("Cannot read the image %1: %2").arg(args[1], image.error));
        return 2;
    }
    const OcrResult result = RecognizeText(image.value);
    if (!result.success) {
        print(stderr, result.message);
        return 1;
    }
    const QString text = OcrText(result);
    if (text.isEmpty()) {
        print(stderr, QStringLiteral("No text was found in that image."));
        return 1;
    }
    print(stdout, text);
    return 0;
}
