// The message-box role: shows the error box with the report's path, on top of other windows.
#include "app/CrashDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace {

// Filled by the timer in the second test while the box is open and checked after RunCrashDialog
// returns; the defaults mean no box was seen.
struct Seen {
    bool shown = false;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool onTop = false;
};

// Runs before any application object exists: with no display the box cannot be shown, and the
// role ends at once instead of aborting in the toolkit.
TEST(CrashDialog, WithoutADisplayEndsAtOnce)
{
    // Kept so that the next test, which builds a QApplication in this same process, gets its
    // display back.
    const QByteArray display = qgetenv("DISPLAY"), platform = qgetenv("QT_QPA_PLATFORM");
    qunsetenv("DISPLAY");
    qunsetenv("QT_QPA_PLATFORM");
    qunsetenv("WAYLAND_DISPLAY");
    char name[] = "crash_dialog_guitest";
    char flag[] = "--crash-dialog";
    char path[] = "/home/u/.local/share/Orvello/crash.log";
    char* args[] = {name, flag, path, nullptr};
    // The count is 3 because the closing nullptr is not an argument.
    EXPECT_EQ(RunCrashDialog(3, args), 0);
    EXPECT_EQ(QApplication::instance(), nullptr);
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", platform);
}

TEST(CrashDialog, ShowsErrorBoxNamingTheReport)
{
    int argc = 1;
    char name[] = "crash_dialog_guitest";
    char* argv0[] = {name, nullptr};
    QApplication app(argc, argv0);

    Seen seen;
    QTimer poll;
    // RunCrashDialog blocks while the box is open, so the box is read and closed from this timer,
    // which fires in the event loop running inside that call.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A tick that comes before the box is visible does nothing; the next follows 10 ms later.
        if (!box || !box->isVisible())
            return;
        seen.shown = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        poll.stop();
        box->accept();
    });
    poll.start(10);

    char flag[] = "--crash-dialog";
    char path[] = "/home/u/.local/share/Orvello/crash.log";
    char* args[] = {name, flag, path, nullptr};
    EXPECT_EQ(RunCrashDialog(3, args), 0);

    // Stops here if no box was seen, as the other fields would hold only their defaults.
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, "Orvello");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_TRUE(seen.onTop);
    EXPECT_EQ(seen.text, "Orvello hit an unexpected error and has to close.\n\nA report was saved to:\n"
                         "/home/u/.local/share/Orvello/crash.log\n\nSending that file helps get it fixed.");

    // Without a path the exit code is 2; the poll has stopped by now, so nothing would close a box
    // here.
    char* noPath[] = {name, flag, nullptr};
    EXPECT_EQ(RunCrashDialog(2, noPath), 2);
}

} // namespace
