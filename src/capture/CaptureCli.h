#pragma once
// Capture from the command line, without any window:
//   orvello --capture full|monitor|last|region=X,Y,W,H [--cursor] [--output PATH]
// Without --output the capture is saved and copied as the settings say (capture folder, name
// pattern, format, clipboard form); with --output exactly PATH is written (format by its
// extension) and the clipboard is left alone. Prints the saved path. Works whether or not the
// program is running. Also runs the private clipboard keeper ("--hold-clipboard ...").
#include <QRect>
#include <QString>
#include <QStringList>

// Needs a QGuiApplication. Returns the exit code: 0 done, 1 capture or save failed, 2 bad arguments.
int RunCaptureCommand(const QStringList& args);

// The parsed "--capture" arguments (exposed for tests).
struct CaptureCommand {
    enum class Area { Full, Monitor, Last, Region } area = Area::Full;
    QRect region;          // for Region
    bool cursor = false;
    QString output;        // empty: save and copy as the settings say
    QString error;         // non-empty when the arguments are bad
};
CaptureCommand ParseCaptureCommand(const QStringList& args);
