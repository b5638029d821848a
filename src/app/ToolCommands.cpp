#include "app/ToolCommands.h"

#include "app/Features.h"

#include <QGuiApplication>

#include <cstdio>
#include <memory>

#ifdef ORV_HAVE_RECOGNITION
#include "recognition/QrCli.h"
#endif
#ifdef ORV_HAVE_EDITOR_RENDER
#include "editor/render/ConvertCli.h"
#endif
#ifdef ORV_HAVE_CAPTURE
#include "capture/CaptureCli.h"
#endif

int RunToolCommand(int argc, char** argv, const QStringList& args)
{
    const QString& command = args.first();
#ifdef ORV_HAVE_CAPTURE
    // A one-shot capture draws nothing and leaves the clipboard to a separate keeper process, so
    // it skips the GUI start-up cost, which would otherwise dominate its run time.
    if (command == QLatin1String("--capture")) {
        QCoreApplication app(argc, argv);
        InstallFeatureServices();
        return RunCaptureCommand(args);
    }
#endif
    // Commands that draw or encode need a QGuiApplication (fonts, image plugins) but no screen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    InstallFeatureServices();

#ifdef ORV_HAVE_RECOGNITION
    if (command == QLatin1String("--read-qr") || command == QLatin1String("--make-qr"))
        return RunQrCommand(args);
#endif
#ifdef ORV_HAVE_EDITOR_RENDER
    if (command == QLatin1String("--convert"))
        return RunConvertCommand(args);
#endif
#ifdef ORV_HAVE_CAPTURE
    if (command == QLatin1String("--capture") || command == QLatin1String("--hold-clipboard"))
        return RunCaptureCommand(args);
#endif
    std::fprintf(stderr, "orvello: %s is not available in this build yet.\n", qUtf8Printable(command));
    return 2;
}
