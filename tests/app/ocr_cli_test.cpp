// `orvello --ocr IMAGE` through the launcher and the full program's command-line dispatch: the
// recognised lines on stdout, and clear failures for pictures without text and unreadable files.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "RunOrvello.h"

TEST(OcrCli, PrintsOneLinePerLineAndFailsClearly)
{
    int argc = 1;
    char arg0[] = "ocr_cli_test";
    char* argv[] = {arg0, nullptr};
    QGuiApplication app(argc, argv);
    QTemporaryDir home;

    QImage text(700, 120, QImage::Format_RGB32);
    text.fill(Qt::white);
    {
        QPainter p(&text);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(20);
        p.setFont(f);
        p.drawText(20, 40, QStringLiteral("Hello from the text tool"));
        p.drawText(20, 90, QStringLiteral("Second line 2024"));
    }
    const QString textPng = home.filePath(QStringLiteral("text.png"));
    ASSERT_TRUE(text.save(textPng));
    QImage blank(300, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const QString blankPng = home.filePath(QStringLiteral("blank.png"));
    ASSERT_TRUE(blank.save(blankPng));

    const RunResult read = Orvello({QStringLiteral("--ocr"), textPng}, home.path());
    EXPECT_EQ(read.code, 0) << read.err.toStdString();
    EXPECT_EQ(read.out, QStringLiteral("Hello from the text tool\nSecond line 2024\n"));

    const RunResult none = Orvello({QStringLiteral("--ocr"), blankPng}, home.path());
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.out, QString());
    EXPECT_EQ(none.err, QStringLiteral("No text was found in that image.\n"));

    const RunResult missing = Orvello({QStringLiteral("--ocr"), home.filePath(QStringLiteral("nope.png"))}, home.path());
    EXPECT_EQ(missing.code, 2);
    EXPECT_TRUE(missing.err.startsWith(QStringLiteral("Cannot read the image"))) << missing.err.toStdString();

    // Nothing is left in the private temporary folder.
    EXPECT_EQ(QDir(home.filePath(QStringLiteral("runtime/Orvello"))).entryList(QDir::Files | QDir::Hidden), QStringList());
}
