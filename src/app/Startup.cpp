#include "app/Startup.h"

#include "app/CommandLine.h"
#include "app/CrashDialog.h"
#include "crash/CrashReport.h"
#include "app/Features.h"
#include "app/OrvelloMain.h"
#include "settings/Settings.h"
#include "capture/ClipboardKeeper.h"
#include "capture/RegionSelection.h"
#include "app/ToolCommands.h"
#include "common/FileNames.h"
#include "common/Version.h"
#include "common/dialogs/MessageBox.h"
#include "platform/Autostart.h"
#include "platform/ClipboardManager.h"
#include "platform/Hotkeys.h"
#include "platform/Paths.h"
#include "platform/QuitSignals.h"
#include "platform/ScreenPlatform.h"
#include "platform/SingleInstance.h"
#include "recognition/Ocr.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

QByteArray ExecutablePath(const char* argv0)
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0)
        return QByteArray(buf, int(n));
    return QByteArray(argv0);
}

bool HaveDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// On X11 the program that owns the clipboard serves its contents, so a copy would vanish with
// the program. A clipboard manager, when one runs, takes the contents over as the application
// object ends (Qt follows the SAVE_TARGETS convention); without one a keeper process holds them
// until another program takes the clipboard.
void KeepClipboardAfterExit()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QClipboard* cb = QGuiApplication::clipboard();
    const QMimeData* data = cb->ownsClipboard() ? cb->mimeData() : nullptr;
    if (!data || ClipboardManagerRuns())
        return;
    if (const Status kept = HandClipboardDataToKeeper(*data); !kept)
        std::fprintf(stderr, "orvello: the copy on the clipboard could not be kept: %s\n", qUtf8Printable(kept.error));
}

enum class Settled { Primary, HandedOver, Failed };

// A second start: hand the request to the running instance and leave. "/installed" and
// "/updated" instead wait for the old instance to go away and then start as the primary.
Settled SettleSingleInstance(SingleInstance& instance, const StartRequest& req, QString& error)
{
    if (instance.tryLock())
        return Settled::Primary;
    if (req.first == FirstArg::Installed || req.first == FirstArg::Updated) {
        for (int i = 0; i < 30 && !instance.primaryAnswers(); ++i)
            QThread::msleep(100);
        instance.waitForLock(req.first == FirstArg::Installed ? 3000 : 15000);
        // Whether or not the old instance let go in time, this one starts.
        return Settled::Primary;
    }
    // An instance that does not answer yet is still starting (it listens once its window
    // exists) or is ending (it lets go of the lock last): try again until it answers, or until
    // the lock is free and this start becomes the primary and carries out its own request.
    QElapsedTimer waited;
    waited.start();
    while (true) {
        const Status sent = instance.sendToPrimary(HandOverText(req));
        if (sent.ok())
            return Settled::HandedOver;
        if (instance.tryLock())
            return Settled::Primary;
        if (waited.elapsed() > 15000) {
            error = sent.error;
            return Settled::Failed;
        }
        QThread::msleep(100);
    }
}

} // namespace

int RunOrvello(int argc, char** argv)
{
    // The crash reporter comes first so that every role, the helper included, reports crashes.
    static const QByteArray crashLog = QFile::encodeName(DataFolder() + QStringLiteral("/crash.log"));
    static const QByteArray exe = ExecutablePath(argv[0]);
    InstallCrashReporter(crashLog.constData(), exe.constData());
    // Text recognition runs this same executable as its helper, and names crash.log when the
    // helper dies.
    SetDefaultOcrHelper({QFile::decodeName(exe), {QStringLiteral("/ocr")}, kOcrJobTimeoutMs, QFile::decodeName(crashLog)});

    // Every byte of a name is kept, UTF-8 or not (FileNames.h).
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << FileNameFromBytes(QByteArray(argv[i]));
    const StartRequest req = ParseCommandLine(args, CurrentFolder(), IsRegularFile);

    // Runs without windows tell of a crash on stderr: a message box would keep the caller's
    // output open, and there may be no display to show it on.
    if (req.role != StartRole::Primary && req.role != StartRole::CrashDialog && req.role != StartRole::TextHelper)
        SetCrashRole(CrashRole::CommandLine);

    switch (req.role) {
    case StartRole::Help:
        std::fputs(qUtf8Printable(UsageText()), stdout);
        return 0;
    case StartRole::Version:
        std::puts("Orvello " ORVELLO_VERSION);
        return 0;
    case StartRole::BadOption:
        std::fprintf(stderr, "orvello: unknown option %s\n\n%s", qUtf8Printable(args.first()), qUtf8Printable(UsageText()));
        return 2;
    case StartRole::CrashDialog:
        return RunCrashDialog(argc, argv);
    case StartRole::TextHelper:
        SetCrashRole(CrashRole::TextHelper);
        SetLastAction("ocr: helper");
        return RunOcrProcess(args[1], args[2]);
    case StartRole::Uninstall:
        std::fputs("orvello: uninstalling is not available in this build yet.\n", stderr);
        return 1;
    case StartRole::Tool:
        return RunToolCommand(argc, argv, args);
    case StartRole::Primary:
        break;
    }

    SingleInstance instance;
    QString handOverError;
    switch (SettleSingleInstance(instance, req, handOverError)) {
    case Settled::Primary: break;
    case Settled::HandedOver: return 0;
    case Settled::Failed:
        std::fprintf(stderr, "orvello: the running instance did not take the request: %s\n",
                     qUtf8Printable(handOverError));
        return 1;
    }

    if (!HaveDisplay()) {
        std::fputs("Orvello needs a desktop session, but there is no display (DISPLAY is not set).\n", stderr);
        return 1;
    }
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvello"));
    QApplication::setApplicationVersion(QStringLiteral(ORVELLO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("orvello"));
    QApplication::setQuitOnLastWindowClosed(false);

    InstallFeatureServices();
    LoadSettings();
    // The sign-in entry follows the setting, and names this program where it is now.
    if (const Status st = ApplyAutostart(TheSettings().StartWithWindows, ProgramPath()); !st)
        std::fprintf(stderr, "orvello: the start-at-sign-in entry was not updated: %s\n", qUtf8Printable(st.error));

    const std::unique_ptr<ScreenPlatform> platform = CreateScreenPlatform();
    const std::unique_ptr<HotkeyRegistrar> hotkeys = CreateHotkeyRegistrar();
    OrvelloMain main(platform.get(), hotkeys.get());
    // Every service the lower layers call up into is in place before anything is shown.
    if (const QStringList missing = MissingServices(); !missing.isEmpty()) {
        const QString text = MissingServicesText(missing);
        std::fprintf(stderr, "%s\n", qUtf8Printable(text));
        ShowMessageBox(nullptr, BoxIcon::Error, text);
        return 1;
    }
    main.placeAtStart();
    main.acceptHandOvers(instance);
    if (Status s = instance.listen(); !s.ok())
        std::fprintf(stderr, "orvello: a second start cannot reach this instance: %s\n", qUtf8Printable(s.error));

    main.addTrayIcon();

    // Hotkeys another program holds are listed, one "\n• name (key)" each, in the start-up notice.
    const QString conflicts = main.registerHotkeys();

    const QString key = HotkeyName(TheSettings().HkImage);
    const QString runningText =
        hotkeys->available()
            ? QStringLiteral("Press %1 to capture. Orvello lives in the system tray.").arg(key)
            : QStringLiteral("Global hotkeys are not available on this display. Orvello lives in the system tray.");
    auto startNotice = [&]() {
        if (!conflicts.isEmpty())
            main.notifyHotkeyConflicts(conflicts);
        else
            main.notify(QStringLiteral("Orvello is running"), runningText);
    };
    switch (req.first) {
    case FirstArg::None:
        if (TheSettings().ShowMainOnStart)
            main.show();
        startNotice();
        break;
    case FirstArg::Tray:
        main.notifyHotkeyConflicts(conflicts);
        break;
    case FirstArg::Updated:
        if (TheSettings().ShowMainOnStart)
            main.show();
        main.notify(QStringLiteral("Orvello updated"), QStringLiteral("You're now on version " ORVELLO_VERSION "."));
        break;
    case FirstArg::Installed:
        main.show();
        main.notify(QStringLiteral("Orvello is installed"),
                    QStringLiteral("Find it in your applications menu. Press %1 any time to capture.").arg(key));
        break;
    case FirstArg::Path:
        main.show();
        QTimer::singleShot(0, &main, [&main, path = req.path]() { main.openPath(path); });
        startNotice();
        break;
    case FirstArg::Show:
        main.show();
        startNotice();
        break;
    case FirstArg::Preferences:
        main.notifyHotkeyConflicts(conflicts);
        main.showPreferences(nullptr);
        break;
    }

    // Exit Orvello, SIGTERM/SIGINT/SIGHUP and the end of the session all end the loop the same
    // way, so the shutdown below always runs.
    // exit(), not quit(): quit() first asks every window to close, and the main window only hides.
    QObject::connect(&main, &OrvelloMain::exitRequested, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    InstallQuitSignals([](int) { QCoreApplication::exit(0); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [](QSessionManager&) { SaveSettings(); },
                     Qt::DirectConnection);

    // Once idle, touch the buffers the first capture needs, so it is as quick as the later ones.
    QTimer::singleShot(0, &main, [&platform] {
        platform->prepareCapture();
        PrepareSelectionWindows();
    });

    SetLastAction("idle");
    app.exec();

    SetLastAction("shutdown");
    SaveSettings();
    KeepClipboardAfterExit();
    main.removeTrayIcon();
    // The connections go while the application object still exists; the lock goes last, so a
    // start meanwhile keeps handing over (and waits) instead of becoming a second primary.
    instance.stopListening();
    instance.unlock();
    return 0;
}
