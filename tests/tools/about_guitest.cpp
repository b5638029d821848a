// The About window and "Send feedback…" on a real X display: one window at a time, "Copy notices"
// copies what the box shows, and without a web browser the feedback address ends up on the
// clipboard with a box saying so.
#include "tools/AboutText.h"
#include "tools/AboutWindow.h"

#include "common/dialogs/DialogOverrides.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include "PrivateHomeMain.h"
#include "WaitFor.h"

namespace {

int AboutWindowsShown()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += w->objectName() == QLatin1String("OVAbout") && w->isVisible();
    return n;
}

class AboutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetAboutNotifier([this](const QString& title, const QString& text) { notices << title + QLatin1Char('|') + text; });
        QApplication::clipboard()->setText(QStringLiteral("before"));
    }
    void TearDown() override
    {
        delete CurrentAboutWindow();
        SetAboutNotifier({});
        SetDialogOverrides({});
    }
    QStringList notices;
};

TEST_F(AboutTest, SecondRequestRaisesTheOpenWindowAndEscapeClosesIt)
{
    ShowAbout(nullptr);
    AboutWindow* first = CurrentAboutWindow();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(waitFor([&] { return first->windowHandle() && first->windowHandle()->isExposed(); }));

    ShowAbout(nullptr);
    EXPECT_EQ(CurrentAboutWindow(), first);
    EXPECT_EQ(AboutWindowsShown(), 1);

    QPointer<AboutWindow> gone = first;
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(first->focusWidget() ? first->focusWidget() : first, &esc);
    ASSERT_TRUE(waitFor([&] { return gone.isNull(); }));
    EXPECT_EQ(CurrentAboutWindow(), nullptr);
    EXPECT_EQ(AboutWindowsShown(), 0);

    // Once closed, a new request opens a new window; OK closes that one.
    ShowAbout(nullptr);
    ASSERT_NE(CurrentAboutWindow(), nullptr);
    gone = CurrentAboutWindow();
    CurrentAboutWindow()->okButton()->click();
    ASSERT_TRUE(waitFor([&] { return gone.isNull(); }));
}

TEST_F(AboutTest, CopyNoticesCopiesExactlyTheBoxText)
{
    ShowAbout(nullptr);
    AboutWindow* w = CurrentAboutWindow();
    ASSERT_NE(w, nullptr);
    const QString shown = w->notices()->toPlainText();
    EXPECT_EQ(shown, QString::fromUtf8(kThirdPartyNotices));

    w->copyButton()->click();
    ASSERT_TRUE(waitFor([] { return QApplication::clipboard()->text() != QLatin1String("before"); }));
    EXPECT_EQ(QApplication::clipboard()->text(), shown);
    EXPECT_EQ(notices, QStringList{QStringLiteral("Copied|The third-party notices are on your clipboard.")});
}

TEST_F(AboutTest, FeedbackWithoutBrowserLeavesTheAddressOnTheClipboard)
{
    QStringList boxes;
    DialogOverrides answers;
    answers.messageBox = [&boxes](BoxIcon, const QString& title, const QString& text) { boxes << title << text; };
    SetDialogOverrides(answers);

    // Both entries: the command and the About window's button.
    for (bool fromWindow : {false, true}) {
        QApplication::clipboard()->setText(QStringLiteral("before"));
        boxes.clear();
        if (fromWindow) {
            ShowAbout(nullptr);
            ASSERT_NE(CurrentAboutWindow(), nullptr);
            CurrentAboutWindow()->feedbackButton()->click();
        } else {
            SendFeedback();
        }
        EXPECT_EQ(QApplication::clipboard()->text(), FeedbackAddress()) << fromWindow;
        EXPECT_EQ(boxes, (QStringList{QStringLiteral("Orvello"),
                                      QStringLiteral("Couldn't open your web browser. The feedback address has been "
                                                     "copied to your clipboard:\n\n")
                                          + FeedbackAddress()}))
            << fromWindow;
    }
    EXPECT_TRUE(FeedbackAddress().startsWith(QStringLiteral("https://")));
}

} // namespace

int main(int argc, char** argv)
{
    // No web browser: nothing to find on PATH (xdg-open, browsers) and no browser named by the
    // environment or the desktop.
    QTemporaryDir empty;
    qputenv("PATH", empty.filePath(QStringLiteral("bin")).toUtf8());
    for (const char* name : {"BROWSER", "DEFAULT_BROWSER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                             "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
        qunsetenv(name);
    return RunTestsWithPrivateHome(argc, argv);
}
