#include "recognition/QrCli.h"

#include "common/ImageFiles.h"
#include "recognition/QrRender.h"

#include <cstdio>

namespace {

constexpr int kDefaultModule = 10;
constexpr int kMaxModule = 100;

void Print(FILE* to, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fputc('\n', to);
    std::fflush(to);
}

int Usage()
{
    Print(stderr, QStringLiteral("Usage: --read-qr IMAGE | --make-qr TEXT OUT.png [--module N]"));
    return 2;
}

int ReadCommand(const QStringList& args)
{
    if (args.size() != 2)
        return Usage();
    // The reader holds about half a picture more (its grey copy) while it looks.
    const Result<Raster> image = LoadImageFile(args[1], 1.5);
    if (!image) {
        Print(stderr, QStringLiteral("Cannot read the image %1: %2").arg(args[1], image.error));
        return 2;
    }
    QString text;
    if (!ReadQrFromRaster(image.value, &text)) {
        Print(stderr, QStringLiteral("No QR code was found"));
        return 1;
    }
    Print(stdout, text);
    return 0;
}

int MakeCommand(const QStringList& args)
{
    int module = kDefaultModule;
    if (args.size() == 5 && args[3] == QLatin1String("--module")) {
        bool ok = false;
        module = args[4].toInt(&ok);
        if (!ok || module < 1 || module > kMaxModule) {
            Print(stderr, QStringLiteral("The module size must be a whole number from 1 to %1.").arg(kMaxModule));
            return 2;
        }
    } else if (args.size() != 3) {
        return Usage();
    }
    // A QR code is a picture: written by the output's extension, and refused before any work
    // when the name promises something else (a project, a text file) or nothing at all.
    const QString ext = ExtensionOf(args[2]);
    if (!IsImageFileExtension(ext)) {
        Print(stderr, QStringLiteral("Cannot write %1: a QR code is saved as a picture; the name must end in %2 "
                                     "(not \"%3\").")
                          .arg(args[2], QLatin1String(kImageExtensionsText),
                               ext.isEmpty() ? QStringLiteral("no extension") : ext));
        return 2;
    }
    if (args[1].isEmpty()) {
        Print(stderr, QStringLiteral("There is no text to encode."));
        return 2;
    }
    const Raster picture = RenderQr(args[1], module);
    if (picture.isEmpty()) {
        Print(stderr, QStringLiteral("That text is too long for a QR code."));
        return 1;
    }
    const Status saved = SaveImageFile(args[2], picture, 90);
    if (!saved) {
        // Write failures name the file already ("Couldn't write <path>: <reason>"); name it once.
        const QString named = QStringLiteral("Couldn't write %1: ").arg(args[2]);
        const QString why = saved.error.startsWith(named) ? saved.error.mid(named.size()) : saved.error;
        Print(stderr, QStringLiteral("Cannot write %1: %2").arg(args[2], why));
        return 2;
    }
    return 0;
}

}  // namespace

int RunQrCommand(const QStringList& args)
{
    if (args.isEmpty())
        return Usage();
    if (args[0] == QLatin1String("--read-qr"))
        return ReadCommand(args);
    if (args[0] == QLatin1String("--make-qr"))
        return MakeCommand(args);
    return Usage();
}
