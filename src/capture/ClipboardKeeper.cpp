/*
 * Keeps copied data available after the copying program has ended: on X11 the clipboard's content
 * is served by the process that owns it, so a separate process takes over that role. The two
 * hand-over functions put the data into temporary files, start a detached process with
 * --hold-clipboard and wait for its answer on a pipe. RunClipboardKeeper is the other end: it
 * reads the files, takes the clipboard, answers "ok" and stays in the event loop. Both ends must
 * agree on the option names and the stream version.
 */
#include "capture/ClipboardKeeper.h"

#include "common/Clipboard.h"
#include "common/FileNames.h"
#include "common/ImageFiles.h"
#include "common/TempFiles.h"
#include "platform/QuitSignals.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kReadyTimeoutMs = 30000;
// 86,400,000 milliseconds, which still fits a 32-bit int.
constexpr int kHoldLimitMs = 24 * 60 * 60 * 1000;

// True only for a file directly in the private temporary folder, with links in the folder path
// resolved. The keeper deletes its input only then, so an image named by hand on the command line
// stays.
bool InsidePrivateTemp(const QString& file)
{
    const auto folder = PrivateTempFolder();
    if (!folder.ok())
        return false;
    const QString dir = QFileInfo(file).absoluteDir().canonicalPath();
    // canonicalPath is empty for a folder that does not exist; without the first test two missing
    // folders would compare equal.
    return !dir.isEmpty() && dir == QDir(folder.value).canonicalPath();
}

// Forks a detached grandchild in its own session with stdio on /dev/null and the pipe's write
// end as descriptor 3. Returns the read end, or -1.
int SpawnDetached(const QString& program, const QStringList& args, QString& error)
{
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the new program, except for the copy made on
    // descriptor 3.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = QStringLiteral("Couldn't create a pipe: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return -1;
    }
    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    std::vector<QByteArray> store;
    store.push_back(FileNameBytes(program.isEmpty() ? QCoreApplication::applicationFilePath() : program));
    for (const QString& a : args)
        store.push_back(FileNameBytes(a));
    // argv points into the buffers of store, so it is filled only when store is complete, and
    // store must live until execv.
    std::vector<char*> argv;
    for (QByteArray& b : store)
        argv.push_back(b.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) {
        error = QStringLiteral("Couldn't start the clipboard keeper: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (child == 0) {
        // The new session detaches the keeper from the terminal. The middle process exits at once,
        // so the keeper is reparented and never becomes a zombie of this program.
        setsid();
        const pid_t grandchild = fork();
        if (grandchild != 0)
            _exit(grandchild < 0 ? 1 : 0);
        const int nul = open("/dev/null", O_RDWR);
        if (nul >= 0) {
            dup2(nul, 0);
            dup2(nul, 1);
            dup2(nul, 2);
        }
        // dup2 of a descriptor onto itself does nothing and would leave close-on-exec set, so the
        // flag is cleared by hand in that case.
        if (fds[1] == 3)
            fcntl(3, F_SETFD, 0);
        else
            dup2(fds[1], 3); // the copy does not inherit close-on-exec
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent; the pipe closes without an answer, which StartKeeper reports as a
        // keeper that did not start.
        _exit(127);
    }
    // The reader sees the end of the pipe only when no process holds the write end, so the
    // parent's copy has to go.
    close(fds[1]);
    int status = 0;
    // Reaps the middle process, which exits right after its fork, so this wait is short. A signal
    // only restarts it.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return fds[0];
}

// Reads the keeper's answer: everything until it closes the pipe or the time runs out.
QByteArray ReadAnswer(int fd)
{
    QByteArray answer;
    int left = kReadyTimeoutMs;
    while (left > 0) {
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, 100);
        if (r < 0 && errno != EINTR)
            break;
        if (r > 0) {
            char buf[512];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) {
                answer.append(buf, int(n));
                continue;
            }
            if (n == 0 || errno != EINTR)
                break;
        }
        // Each pass without data costs 100 ms of the budget, so a silent keeper is given up after
        // 300 passes, about 30 seconds. Passes that read data cost nothing.
        left -= 100;
    }
    close(fd);
    return answer;
}

// Writes bytes to a new file in the private temporary folder; its name, or an error.
Result<QString> WriteTemp(const QString& suffix, const QByteArray& bytes)
{
    auto temp = CreateTempFile(QStringLiteral("clipboard-"), suffix);
    if (!temp.ok())
        return temp;
    QFile f(temp.value);
    // QFile buffers writes, so a full disk may show up only at flush; a partly written file is
    // removed.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush()) {
        f.remove();
        return Result<QString>::Fail(QStringLiteral("Couldn't write %1: %2").arg(temp.value, f.errorString()));
    }
    return temp;
}

// Starts the keeper with PNG bytes (may be empty), a file path, further formats (may be empty),
// and waits until it owns the clipboard.
Status StartKeeper(const QString& program, const QByteArray& png, const QString& filePath, bool pathAsText,
                   const QList<QPair<QString, QByteArray>>& formats)
{
    QStringList temps;
    const auto removeTemps = [&temps] {
        for (const QString& t : temps)
            QFile::remove(t);
    };
    // "-" tells RunClipboardKeeper that there is no image file.
    QString imageArg = QStringLiteral("-");
    if (!png.isEmpty()) {
        auto temp = WriteTemp(QStringLiteral(".png"), png);
        if (!temp.ok())
            return Status::Fail(temp.error);
        temps << temp.value;
        imageArg = temp.value;
    }
    QStringList args{QStringLiteral("--hold-clipboard"), imageArg};
    if (!filePath.isEmpty())
        args << QStringLiteral("--path") << filePath;
    if (pathAsText)
        args << QStringLiteral("--as-text");
    if (!formats.isEmpty()) {
        QByteArray packed;
        QDataStream out(&packed, QIODevice::WriteOnly);
        // Must match the version set in ReadFormats, or the list may not read back.
        out.setVersion(QDataStream::Qt_6_0);
        out << formats;
        auto temp = WriteTemp(QStringLiteral(".formats"), packed);
        if (!temp.ok()) {
            removeTemps();
            return Status::Fail(temp.error);
        }
        temps << temp.value;
        args << QStringLiteral("--formats") << temp.value;
    }
    // 3 is the descriptor on which SpawnDetached places the pipe's write end.
    args << QStringLiteral("--ready-fd") << QStringLiteral("3");

    QString error;
    const int fd = SpawnDetached(program, args, error);
    if (fd < 0) {
        removeTemps();
        return Status::Fail(error);
    }
    // The answer ends with a newline, so "ok\n" becomes "ok". Any other text is the keeper's error
    // message and is passed on.
    const QByteArray answer = ReadAnswer(fd).trimmed();
    if (answer == "ok")
        return Status::Ok();
    // The keeper deletes the files itself once it has read them; this covers a keeper that never ran.
    removeTemps();
    if (answer.isEmpty())
        return Status::Fail(QStringLiteral("The clipboard keeper did not start."));
    return Status::Fail(QString::fromUtf8(answer));
}

// The further formats of a keeper's --formats file; false when it is damaged.
bool ReadFormats(const QString& file, QList<QPair<QString, QByteArray>>& formats)
{
    // 2^31 does not fit a 32-bit int, hence the 64-bit shift.
    const auto bytes = ReadWholeFile(file, qint64(1) << 31);
    if (!bytes.ok())
        return false;
    QDataStream in(bytes.value);
    in.setVersion(QDataStream::Qt_6_0);
    in >> formats;
    // Bytes left over after the list also count as damage.
    return in.status() == QDataStream::Ok && in.atEnd();
}

} // namespace

Status HandClipboardToKeeper(const Raster& image, const QString& filePath, bool pathAsText, const QByteArray& pngBytes)
{
    if (image.isEmpty() && filePath.isEmpty())
        return Status::Fail(QStringLiteral("There is nothing to copy."));
    QByteArray png;
    if (!image.isEmpty()) {
        // Bytes supplied by the caller are used as they are and save encoding the image again;
        // they are not compared with it.
        auto encoded = pngBytes.isEmpty() ? EncodePng(image) : Result<QByteArray>::Ok(pngBytes);
        if (!encoded.ok())
            return Status::Fail(encoded.error);
        png = std::move(encoded.value);
    }
    return StartKeeper({}, png, filePath, pathAsText, {});
}

Status HandClipboardDataToKeeper(const QMimeData& data, const QString& keeper)
{
    const QString kPng = QStringLiteral("image/png"), kBmp = QStringLiteral("image/bmp");
    // An image of ours goes as its PNG bytes; the keeper makes the bitmap when it is asked for.
    const auto* image = dynamic_cast<const ImageMimeData*>(&data);
    const QByteArray png = image && data.hasFormat(kPng) ? data.data(kPng) : QByteArray();
    QList<QPair<QString, QByteArray>> formats;
    for (const QString& format : data.formats()) {
        // These two are left out only when the PNG travels in its own file. For any other data
        // they stay in the list like every other format.
        if (!png.isEmpty() && (format == kPng || format == kBmp))
            continue;
        formats.append({format, data.data(format)});
    }
    if (png.isEmpty() && formats.isEmpty())
        return Status::Fail(QStringLiteral("There is nothing to copy."));
    return StartKeeper(keeper, png, {}, false, formats);
}

int RunClipboardKeeper(const QStringList& args)
{
    QString imageFile, path, formatsFile;
    bool asText = false;
    int readyFd = -1;
    // args[0] is the --hold-clipboard option itself and args[1] the image, so options start at
    // index 2. An option whose value is missing falls through to the last branch and ends the
    // loop.
    bool argsOk = args.size() >= 2;
    for (int i = 2; argsOk && i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--path") && i + 1 < args.size())
            path = args.at(++i);
        else if (a == QLatin1String("--as-text"))
            asText = true;
        else if (a == QLatin1String("--formats") && i + 1 < args.size())
            formatsFile = args.at(++i);
        else if (a == QLatin1String("--ready-fd") && i + 1 < args.size())
            readyFd = args.at(++i).toInt(&argsOk);
        else
            argsOk = false;
    }
    auto answer = [&](const QString& text) {
        if (readyFd >= 0) {
            const QByteArray b = text.toUtf8() + '\n';
            [[maybe_unused]] ssize_t n = write(readyFd, b.constData(), size_t(b.size()));
            // Closing gives ReadAnswer its end of file, so the waiting program goes on at once
            // instead of using up its time limit. With readyFd at -1, a second answer could not
            // write to a closed descriptor.
            close(readyFd);
            readyFd = -1;
        }
        if (text != QLatin1String("ok"))
            std::fprintf(stderr, "orvello: %s\n", qUtf8Printable(text));
    };
    if (!argsOk) {
        answer(QStringLiteral("usage: orvello --hold-clipboard IMAGE|- [--path P] [--as-text] [--formats F]"));
        return 2;
    }
    imageFile = args.at(1);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        answer(QStringLiteral("no display: the clipboard needs an X11 session (DISPLAY is not set)"));
        return 1;
    }

    Raster image;
    QByteArray png;
    if (imageFile != QLatin1String("-")) {
        auto loaded = LoadImageFile(imageFile);
        if (loaded.ok()) {
            QFile f(imageFile);
            // peek does not move the read position, so readAll still returns the whole file
            // including the signature. A file in another format leaves png empty.
            if (f.open(QIODevice::ReadOnly) && f.peek(8) == QByteArray("\x89PNG\r\n\x1a\n", 8))
                png = f.readAll();
        }
        // Comes after both reads and before the error return, so the temporary file goes away even
        // when the image cannot be loaded.
        if (InsidePrivateTemp(imageFile))
            QFile::remove(imageFile);
        if (!loaded.ok()) {
            answer(loaded.error);
            return 1;
        }
        image = loaded.value;
    }
    QList<QPair<QString, QByteArray>> formats;
    if (!formatsFile.isEmpty()) {
        const bool read = ReadFormats(formatsFile, formats);
        if (InsidePrivateTemp(formatsFile))
            QFile::remove(formatsFile);
        if (!read) {
            answer(QStringLiteral("Couldn't read the clipboard's formats from %1.").arg(formatsFile));
            return 1;
        }
    }
    if (image.isEmpty() && path.isEmpty() && formats.isEmpty()) {
        answer(QStringLiteral("There is nothing to copy."));
        return 1;
    }

    QClipboard* cb = QGuiApplication::clipboard();
    QMimeData* mime = MakeCaptureMimeData(image, path, asText, png);
    for (const auto& [format, bytes] : formats)
        mime->setData(format, bytes);
    // The clipboard takes ownership of mime, so it is not deleted here.
    cb->setMimeData(mime);
    if (!cb->ownsClipboard()) {
        answer(QStringLiteral("Couldn't take the clipboard."));
        return 1;
    }
    // Ends as soon as another program owns the clipboard; our own setMimeData also reports a
    // change, while we still own it.
    QObject::connect(cb, &QClipboard::changed, cb, [cb](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !cb->ownsClipboard())
            QCoreApplication::exit(0);
    });
    QTimer::singleShot(kHoldLimitMs, qApp, [] { QCoreApplication::exit(0); });
    InstallQuitSignals([](int) { QCoreApplication::exit(0); });
    // Sent only once the clipboard is owned and the ways to end are set up, because the waiting
    // program may exit as soon as it reads this. Requests for the data are then served by the
    // event loop below.
    answer(QStringLiteral("ok"));
    return QCoreApplication::exec();
}
