// The About window's texts: the notices name every outside library the program links or loads,
// only Linux components, and carry the QR code generator's licence as its own header states it.
#include "tools/AboutText.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

namespace {

QString Notices()
{
    return QString::fromUtf8(kThirdPartyNotices);
}

// Comment markers and line breaks gone, runs of white space made one space.
QString Flattened(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("(^|\\n)\\s*/?\\*+/?")));
    return text.simplified();
}

} // namespace

TEST(AboutText, NoticesNameEveryLibraryWithItsLicence)
{
    struct Library {
        const char* name;
        const char* licence;
    };
    const Library libraries[] = {
        {"QR Code generator library (C++)", "(MIT License)"},
        {"Qt 6", "LGPL 3"},
        {"FFmpeg", "LGPL 2.1 or later"},
        {"x264", "GPL 2 or later"},
        {"Tesseract", "Apache License 2.0"},
        {"Leptonica", "BSD 2-Clause"},
        {"libdeflate", "MIT License"},
        {"PulseAudio client library", "LGPL 2.1 or later"},
        {"libxcb", "MIT/X11"},
    };
    const QString notices = Notices();
    for (const Library& l : libraries) {
        const qsizetype at = notices.indexOf(QString::fromUtf8(l.name));
        ASSERT_GE(at, 0) << l.name;
        // The licence follows the name before the next library is named.
        const qsizetype licence = notices.indexOf(QString::fromUtf8(l.licence), at);
        EXPECT_GE(licence, 0) << l.name;
        EXPECT_LT(licence - at, 120) << l.name;
    }
    for (const char* absent : {"Windows", "GDI", "Media Foundation", "WinHTTP", "curl", "OpenSSL", "\r"})
        EXPECT_FALSE(notices.contains(QString::fromUtf8(absent))) << absent;
    EXPECT_TRUE(QString::fromUtf8(kAboutDescription).endsWith(QStringLiteral("for Linux.")));
    EXPECT_EQ(QString::fromUtf8(kAboutVersionLine), QStringLiteral("Version " ORVELLO_VERSION));
}

TEST(AboutText, QrCodeGeneratorNoticeIsTheOneInItsHeader)
{
    QFile header(QStringLiteral(QRCODEGEN_HEADER));
    ASSERT_TRUE(header.open(QIODevice::ReadOnly)) << QRCODEGEN_HEADER;
    const QString text = QString::fromUtf8(header.read(4096));
    const QString licence = Flattened(text.left(text.indexOf(QStringLiteral("*/"))));

    // The notice's block from the library's name to the end of the licence, as one flat text.
    const QString notices = Notices();
    const qsizetype from = notices.indexOf(QStringLiteral("QR Code generator library"));
    const qsizetype to = notices.indexOf(QStringLiteral("\n\n"), notices.indexOf(QStringLiteral("Permission")));
    ASSERT_GE(from, 0);
    ASSERT_GT(to, from);
    QStringList lines = notices.mid(from, to - from).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    for (const QString& line : lines)
        EXPECT_TRUE(licence.contains(line.simplified(), Qt::CaseInsensitive)) << line.toStdString();
}
