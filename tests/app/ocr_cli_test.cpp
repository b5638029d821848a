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

// Recognition and the QR reader read the picture's size first: a picture whose sides are too long
// is refused for that reason, and one whose working copies do not fit the memory budget is
// refused before it is decoded, with a message that says so; small pictures still go through.
TEST(OcrCli, PicturesAreBoundedByTheirSizeBeforeTheyAreDecoded)
{
    int argc = 1;
    char arg0[] = "ocr_cli_test";
    char* argv[] = {arg0, nullptr};
    QGuiApplication app(argc, argv);
    QTemporaryDir home;

    QImage thin(1, 200000, QImage::Format_Grayscale8);
    thin.fill(0);
    const QString thinPng = home.filePath(QStringLiteral("thin.png"));
    ASSERT_TRUE(thin.save(thinPng));
    QImage big(8192, 8192, QImage::Format_Grayscale8);
    big.fill(255);
    const QString bigPng = home.filePath(QStringLiteral("big.png"));
    ASSERT_TRUE(big.save(bigPng));
    big = QImage();
    QImage small(200, 100, QImage::Format_RGB32);
    small.fill(Qt::white);
    const QString smallPng = home.filePath(QStringLiteral("small.png"));
    ASSERT_TRUE(small.save(smallPng));

    // A budget the big picture's working copies exceed (256 MiB decoded) but small ones fit in.
    qputenv("ORVELLO_PICTURE_MEMORY_MB", "400");
    for (const char* command : {"--ocr", "--read-qr"}) {
        SCOPED_TRACE(command);
        const RunResult tooThin = Orvello({QString::fromLatin1(command), thinPng}, home.path());
        EXPECT_EQ(tooThin.code, 2);
        EXPECT_TRUE(tooThin.err.contains(QStringLiteral("1 × 200000 pixels, and its sides may be at most"))) << tooThin.err.toStdString();
        EXPECT_FALSE(tooThin.err.contains(QStringLiteral("memory"))) << tooThin.err.toStdString();

        const RunResult tooBig = Orvello({QString::fromLatin1(command), bigPng}, home.path());
        EXPECT_EQ(tooBig.code, 2);
        EXPECT_TRUE(tooBig.err.contains(QStringLiteral("not enough memory for a picture of 8192 × 8192 pixels")))
            << tooBig.err.toStdString();

        const RunResult fine = Orvello({QString::fromLatin1(command), smallPng}, home.path());
        EXPECT_EQ(fine.code, 1) << fine.err.toStdString(); // read, and nothing found
    }
    qunsetenv("ORVELLO_PICTURE_MEMORY_MB");
}
