#include "app/ToolCommands.h"

#include "app/Features.h"
#include "capture/CaptureCli.h"
#include "editor/render/ConvertCli.h"
#include "recognition/Ocr.h"
#include "recognition/QrCli.h"

#include <QGuiApplication>

#include <cstdio>

int RunToolCommand(int argc, char** argv, const QStringList& args)
{
    const QString& command = args.first();
    // A one-shot capture draws nothing and leaves the clipboard to a separate keeper process, so
    // it skips the GUI start-up cost, which would otherwise dominate its run time.
    if (command == QLatin1String("--capture")) {
        QCoreApplication app(argc, argv);
        InstallFeatureServices();
        return RunCaptureCommand(args);
    }
    // Text recognition only decodes the picture and waits for its helper: without the platform
    // plugin and the font database it starts in a fraction of the time, which counts for a short
    // grab of one line.
    if (command == QLatin1String("--ocr")) {
        QCoreApplication app(argc, argv);
        return RunOcrCommand(args);
    }
    // Commands that draw or encode need a QGuiApplication (fonts, image plugins) but no screen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    InstallFeatureServices();

    if (command == QLatin1String("--read-qr") || command == QLatin1String("--make-qr"))
        return RunQrCommand(args);
    if (command == QLatin1String("--convert"))
        return RunConvertCommand(args);
    if (command == QLatin1String("--hold-clipboard"))
        return RunCaptureCommand(args);
    std::fprintf(stderr, "orvello: unknown command %s\n", qUtf8Printable(command));
    return 2;
}
