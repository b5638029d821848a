// The text result window: which texts are links, the buttons, and "Copy all".
#include "tools/ScreenTools.h"
#include "tools/TextResultWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

// Checks the link rule on a table of texts, then drives one window with plain text and one with a
// link, and finally the module size chosen for a QR code. The window test creates its own
// QApplication, so its widgets have to be gone before that test returns.
TEST(TextResult, LinksAreWholeTextsThatStartLikeOne)
{
    struct Case {
        const char* text;
        const char* link;
    };
    const Case cases[] = {
        {"www.example.org  ", "https://www.example.org"},
        {"HTTPS://Example.org/a?b=c", "HTTPS://Example.org/a?b=c"},
        {"http://x.y\t\n", "http://x.y"},
        {"see https://example.org", ""},
        {"https://example.org\nmore text", ""},
        {"https://exa mple.org", ""},
        {"ftp://example.org", ""},
        {"wwwexample.org", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextResultLink(QString::fromUtf8(c.text)), QString::fromUtf8(c.link)) << c.text;
}

TEST(TextResult, WindowShowsOneLinePerLineAndCopiesWhatTheBoxHolds)
{
    int argc = 1;
    // QApplication keeps referring to argc and argv, so both are declared before it and outlive
    // it.
    char arg0[] = "text_result_test";
    char* argv[] = {arg0, nullptr};
    QApplication app(argc, argv);

    TextResultWindow* w = ShowTextResult(QStringLiteral("Grabbed text"), QStringLiteral("one\r\ntwo\nthree"));
    EXPECT_EQ(w->objectName(), QStringLiteral("OVTextResult"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Grabbed text — Orvello"));
    // "\r\n" has to count as a single break, or the box would hold a blank fourth line.
    EXPECT_EQ(w->editor()->document()->blockCount(), 3);
    EXPECT_FALSE(w->linkButton()->isVisible());
    EXPECT_TRUE(w->copyButton()->isDefault());
    // Buttons stand at the bottom right: Close, then Copy all, 8 pixels apart.
    EXPECT_EQ(w->copyButton()->geometry(), QRect(w->width() - 12 - 96 - 8 - 96, w->height() - 44, 96, 32));

    w->editor()->setPlainText(QStringLiteral("edited"));
    w->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("edited"));
    EXPECT_EQ(w->copyButton()->text(), QStringLiteral("Copied ✓"));
    w->close(); // deletes itself

    TextResultWindow* link = ShowTextResult(QStringLiteral("QR code"), QStringLiteral("www.example.org  "));
    EXPECT_TRUE(link->linkButton()->isVisible());
    EXPECT_EQ(link->link(), QStringLiteral("https://www.example.org"));
    // QRect::right() is left + width - 1, so the 1 restores the true edge before the gap of 8: a
    // 96 wide button at 100 has right() 195, putting the next at 204.
    EXPECT_EQ(link->linkButton()->geometry().right() + 1 + 8, link->copyButton()->geometry().left());
    delete link;

    EXPECT_EQ(QrModuleForChoice(0), 6);
    EXPECT_EQ(QrModuleForChoice(1), 10);
    // A choice as high as 7 still yields a size.
    EXPECT_EQ(QrModuleForChoice(7), 16);
}
