#pragma once
// How a start of the program reads its command line. Only the first argument selects what
// happens; the switches are matched exactly and case-sensitively. On Linux an absolute path also
// starts with "/", so a "/word" that is not one of the switches counts as a path when such a file
// exists or when it has further parts ("/no/such/file.png": no switch looks like that, and the
// user then hears that the file could not be opened); otherwise it acts like "/show".
#include <QString>
#include <QStringList>
#include <functional>

enum class StartRole {
    Primary,      // the normal program (or a second start that hands its request over)
    TextHelper,   // "/ocr IN OUT": one recognition job, then exit
    Uninstall,    // "/uninstall"
    Tool,         // "--convert", "--capture", "--read-qr", ...: a one-shot command without windows
    CrashDialog,  // private: "--crash-dialog PATH" shows the crash message box
    Help,
    Version,
    BadOption,    // an unknown "--option"
};

enum class FirstArg {
    None,       // no arguments
    Tray,       // "/tray"
    Show,       // "/show" and every unknown one-part "/word" that is not a file
    Installed,  // "/installed"
    Updated,    // "/updated"
    Preferences, // "/preferences"
    Path,       // a file to open
};

struct StartRequest {
    StartRole role = StartRole::Primary;
    FirstArg first = FirstArg::None;
    QString path;      // absolute, for FirstArg::Path
    QStringList args;  // every argument after the program name
};

// args: the arguments without the program name; cwd: the folder relative paths are resolved
// against; exists: whether a path names an existing file (injected for tests).
StartRequest ParseCommandLine(const QStringList& args, const QString& cwd,
                              const std::function<bool(const QString&)>& exists);

// What a second start sends to the running instance: "/show", "/tray", "/preferences" or the
// absolute path.
QString HandOverText(const StartRequest& request);

enum class HandOverAction { Show, Nothing, Open, Preferences };
// What the running instance does with a hand-over: "" or "/show" shows the window, "/tray" does
// nothing, "/preferences" opens the preferences window, anything else is a path to open.
HandOverAction ClassifyHandOver(const QString& text);

QString UsageText();
