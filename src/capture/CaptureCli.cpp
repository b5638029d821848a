/*
 * Takes one screenshot from the command line and turns the outcome into an exit code.
 * RunCaptureCommand parses the arguments, loads the settings, opens the screen platform, works out
 * and checks a rectangle, and grabs it. With --output it then writes that one file and ends;
 * otherwise it shares SaveCaptureToFolder and PlanClipboard with the window program. Parsing needs
 * neither settings nor a screen, so bad arguments end the run before a display is looked for. The
 * capture steps print only the saved path to stdout and send their messages to stderr, which lets
 * scripts read the path.
 */
#include "capture/CaptureCli.h"

#include "settings/Settings.h"
#include "capture/AfterCapture.h"
#include "capture/ClipboardKeeper.h"
#include "common/ImageFiles.h"
#include "common/base/Limits.h"
#include "platform/ScreenPlatform.h"

#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>

namespace {


// regionText: the "X,Y,W,H" after "region=".
bool ParseRegion(const QString& regionText, QRect& out)
{
    // split keeps empty parts, so "1,,2,3" has four parts and fails at toInt. Each part is
    // trimmed, so "10, 20, 300, 200" is accepted.
    const QStringList parts = regionText.split(QLatin1Char(','));
    if (parts.size() != 4)
        return false;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts.at(i).trimmed().toInt(&ok);
        if (!ok)
            return false;
    }
    // Only the size must be positive. X and Y may be negative here; RunCaptureCommand later
    // compares the rectangle with the screen.
    if (v[2] <= 0 || v[3] <= 0)
        return false;
    // Written only on success, so a bad text leaves the caller's rectangle as it was.
    out = QRect(v[0], v[1], v[2], v[3]);
    return true;
}

// Returns the code it was given, so an error exit is a single return statement.
int Fail(int code, const QString& text)
{
    std::fprintf(stderr, "orvello: %s\n", qUtf8Printable(text));
    return code;
}

} // namespace

// Takes args.at(0) to be the switch itself and doesn't look at it. Parsing stops at the first
// problem, so the other fields count only while error is empty. When --output is repeated, the
// last one wins.
CaptureCommand ParseCaptureCommand(const QStringList& args)
{
    CaptureCommand c;
    if (args.size() < 2) {
        c.error = QStringLiteral("--capture needs an area: full, monitor, last or region=X,Y,W,H");
        return c;
    }
    const QString& area = args.at(1);
    if (area == QLatin1String("full"))
        c.area = CaptureCommand::Area::Full;
    else if (area == QLatin1String("monitor"))
        c.area = CaptureCommand::Area::Monitor;
    else if (area == QLatin1String("last"))
        c.area = CaptureCommand::Area::Last;
    else if (area.startsWith(QLatin1String("region="))) {
        c.area = CaptureCommand::Area::Region;
        // 7 is the length of "region=", so "region=0,0,640,480" passes on "0,0,640,480".
        if (!ParseRegion(area.mid(7), c.region)) {
            c.error = QStringLiteral("bad region \"%1\": expected region=X,Y,W,H with whole numbers and W, H above 0")
                          .arg(area.mid(7));
            return c;
        }
    } else {
        c.error = QStringLiteral("unknown capture area \"%1\": expected full, monitor, last or region=X,Y,W,H").arg(area);
        return c;
    }
    for (int i = 2; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--cursor")) {
            c.cursor = true;
        } else if (a == QLatin1String("--output") || a.startsWith(QLatin1String("--output="))) {
            if (a == QLatin1String("--output")) {
                if (i + 1 >= args.size()) {
                    c.error = QStringLiteral("--output needs a file path");
                    return c;
                }
                // The increment consumes the path, so the loop doesn't read it as an option.
                // Whatever follows is taken, even a word that starts with dashes.
                c.output = args.at(++i);
            } else {
                c.output = a.mid(9);
            }
            // Catches both "--output=" with nothing behind it and an empty argument after
            // "--output".
            if (c.output.isEmpty()) {
                c.error = QStringLiteral("--output needs a file path");
                return c;
            }
        } else {
            c.error = QStringLiteral("unknown option \"%1\" for --capture").arg(a);
            return c;
        }
    }
    return c;
}

int RunCaptureCommand(const QStringList& args)
{
    // Must come before parsing: ParseCaptureCommand ignores the first argument and would read the
    // keeper's second one as a capture area.
    if (!args.isEmpty() && args.first() == QLatin1String("--hold-clipboard"))
        return RunClipboardKeeper(args);

    const CaptureCommand cmd = ParseCaptureCommand(args);
    if (!cmd.error.isEmpty())
        return Fail(2, cmd.error);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return Fail(1, QStringLiteral("no display: screen capture needs an X11 session (DISPLAY is not set)"));

    // Has to run before the copy below is taken, since the last region, the JPEG quality and the
    // save and copy choices are all read from that copy.
    LoadSettings();
    const Settings s = TheSettings();

    const std::unique_ptr<ScreenPlatform> platform = CreateScreenPlatform(GrabUse::Once);
    if (!platform || platform->name() != QLatin1String("x11"))
        return Fail(1, QStringLiteral("no display: the X server at DISPLAY=%1 cannot be reached")
                           .arg(qEnvironmentVariable("DISPLAY")));

    QRect rect;
    switch (cmd.area) {
    case CaptureCommand::Area::Full:
        rect = platform->virtualScreenRect();
        break;
    case CaptureCommand::Area::Monitor:
        // The monitor is the one at the mouse pointer when the command runs.
        rect = platform->monitorRectAt(platform->cursorPos());
        break;
    case CaptureCommand::Area::Last:
        // Right and bottom are exclusive edges, so equal edges already mean an empty region.
        if (s.LastR <= s.LastL || s.LastB <= s.LastT)
            return Fail(1, QStringLiteral("there is no last region to repeat (stored: left %1, top %2, right %3, bottom %4)")
                               .arg(s.LastL).arg(s.LastT).arg(s.LastR).arg(s.LastB));
        // A QRect built from two points includes both corners, hence the minus 1: left 100 and
        // right 300 cover x 100 to 299, a width of 200.
        rect = QRect(QPoint(s.LastL, s.LastT), QPoint(s.LastR - 1, s.LastB - 1));
        break;
    case CaptureCommand::Area::Region:
        rect = cmd.region;
        break;
    }
    if (rect.isEmpty())
        return Fail(1, QStringLiteral("the area to capture is empty"));
    // A partial overlap is enough. On a 1920×1080 screen at 0,0 a 100×100 region at -50,0 passes,
    // while one at 1920,0 is refused.
    if (!rect.intersects(platform->virtualScreenRect()))
        return Fail(1, QStringLiteral("the area %1,%2 %3×%4 lies outside the screen")
                           .arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()));
    // Widened before multiplying, because 70000 × 70000 is 4,900,000,000 and doesn't fit a 32-bit
    // int.
    if (qint64(rect.width()) * rect.height() > kMaxImagePixels)
        return Fail(1, QStringLiteral("the area %1×%2 is too large").arg(rect.width()).arg(rect.height()));

    auto grabbed = platform->grabScreen(rect, cmd.cursor);
    if (!grabbed.ok())
        return Fail(1, QStringLiteral("the screen could not be captured: %1").arg(grabbed.error));
    const Raster image = std::move(grabbed.value);

    if (!cmd.output.isEmpty()) {
        const Status saved = SaveImageFile(cmd.output, image, s.JpegQuality);
        if (!saved.ok())
            return Fail(1, saved.error);
        // Printed as an absolute path, so it still works for a reader in another directory.
        std::printf("%s\n", qUtf8Printable(QFileInfo(cmd.output).absoluteFilePath()));
        return 0;
    }

    // Saved as the settings say; with both saving and copying switched off the capture is still
    // saved, since a command that keeps nothing would lose it.
    QString savedPath;
    QString saveError;
    QByteArray png;
    if (s.AutoSave || !s.Clipboard) {
        // There is no CaptureState or window here, so the title is empty and the counter is fixed
        // at 1.
        auto saved = SaveCaptureToFolder(s, image, QString(), QDateTime::currentDateTime(), 1, &png);
        if (saved.ok())
            savedPath = saved.value;
        else
            saveError = saved.error;
    }
    bool copied = false;
    QString copyError;
    const ClipboardPlan plan = PlanClipboard(s, savedPath);
    if (plan.copy) {
        // On X11 the clipboard's content is served by the process that owns it, and this one is
        // about to exit, so a keeper takes it over.
        const Status st = HandClipboardToKeeper(plan.withImage ? image : Raster(), plan.filePath, plan.pathAsText, png);
        copied = st.ok();
        copyError = st.error;
    }

    if (!savedPath.isEmpty())
        std::printf("%s\n", qUtf8Printable(savedPath));
    // Pushes the path out before the stderr messages, which would otherwise overtake it when
    // stdout is buffered.
    std::fflush(stdout);
    if (copied)
        std::fprintf(stderr, "orvello: copied to the clipboard\n");
    if (!copyError.isEmpty())
        std::fprintf(stderr, "orvello: couldn't copy to the clipboard: %s\n", qUtf8Printable(copyError));
    // A failed save gives 1 even when the copy worked; a failed copy beside a saved file is only
    // reported.
    if (!saveError.isEmpty())
        return Fail(1, QStringLiteral("couldn't save capture: %1").arg(saveError));
    // With no save error left, 1 means that copying was the only thing asked for and it failed.
    return savedPath.isEmpty() && !copied ? 1 : 0;
}
