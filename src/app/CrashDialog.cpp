// The message box shown after a crash. It runs in a process of its own ("--crash-dialog
// <path>"), started by the crash handler, so no window code ever runs inside a dying process.
#include "app/CrashDialog.h"
#include "crash/CrashReport.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>

#include <cstring>
#include <memory>

int RunCrashDialog(int argc, char** argv)
{
    // A crash while showing the box is still reported, but must not open another box.
    SuppressCrashDialog();

    const char* path = nullptr;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--crash-dialog") == 0)
            path = argv[i + 1];
    if (!path)
        return 2;

    // With no screen to show it on, the box could never be seen or closed (and the toolkit would
    // abort trying): the report is written, and that is all there is to do.
    if (!QApplication::instance() && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return 0;
    std::unique_ptr<QApplication> ownApp;
    if (!QApplication::instance())
        ownApp = std::make_unique<QApplication>(argc, argv);
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return 0;

    const QString text = QStringLiteral("Orvello hit an unexpected error and has to close.\n\n"
                                        "A report was saved to:\n") +
                         QFile::decodeName(path) +
                         QStringLiteral("\n\nSending that file helps get it fixed.");
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Orvello"), text, QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
    return 0;
}
