#include "app/ToolCommands.h"

#include <QGuiApplication>

#include <cstdio>

namespace {

void EnsureGuiApplication(int& argc, char** argv, std::unique_ptr<QGuiApplication>& app)
{
    // Commands that draw or encode need a QGuiApplication (fonts, image plugins) but no screen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QGuiApplication>(argc, argv);
}

} // namespace

int RunToolCommand(int argc, char** argv, const QStringList& args)
{
    std::unique_ptr<QGuiApplication> app;
    EnsureGuiApplication(argc, argv, app);
    const QString& command = args.first();
    std::fprintf(stderr, "orvello: %s is not available in this build yet.\n", qUtf8Printable(command));
    return 2;
}
