// Capture file names: pattern tokens, portable names, length limits and uniqueness in the folder.
#include "capture/CaptureNaming.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks capture names in stages: the extension chosen from Settings, the base name
// CaptureBaseName makes from pattern and title, and the full path from CaptureFilePath. The fixed
// kNow is shared by the tests that build names, which keeps the expected date and time text
// constant. The path tests depend on call order: they create entries in a temporary folder between
// calls, because the number added to a name follows from what already exists there.
const QDateTime kNow(QDate(2024, 3, 1), QTime(9, 5, 7));

// The 4 equals the length of an extension such as .png and is the same 4 that the length test
// subtracts from 255.
QString Name(const QString& pattern, const QString& title = {}) { return CaptureBaseName(pattern, title, kNow, 4); }

// Half a surrogate pair has no UTF-8 form, so a split emoji comes back from the round trip
// changed. U+FFFD itself would survive the trip and is therefore looked for separately.
bool IsCleanUtf8Name(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    return QString::fromUtf8(utf8) == name && !name.contains(QChar(0xFFFD));
}

} // namespace

TEST(CaptureNaming, ExtensionFollowsFormat)
{
    // Formats outside 0 to 2, here 3 and -1, fall back to PNG.
    const std::pair<int, const char*> cases[] = {{0, ".png"}, {1, ".jpg"}, {2, ".bmp"}, {3, ".png"}, {-1, ".png"}};
    for (auto [format, ext] : cases) {
        Settings s;
        s.Format = format;
        EXPECT_EQ(CaptureExtension(s), QString::fromLatin1(ext)) << format;
    }
}

TEST(CaptureNaming, ExpandsTokensAndMakesNamesPortable)
{
    const QString sixty(60, QLatin1Char('a'));
    struct Case { QString pattern, title, want; };
    // Each unwanted character becomes one underscore instead of being dropped, so the eight in the
    // punctuation row give eight underscores. A leading dot is replaced too, while outer spaces
    // are trimmed.
    const Case cases[] = {
        {"", "", "Orvel 2024-03-01 at 09.05.07"},
        {"Orvel {date} at {time}", "", "Orvel 2024-03-01 at 09.05.07"},
        {"{date}{date}_{time}", "", "2024-03-012024-03-01_09.05.07"},
        {"{title}", "a/b: c?", "a_b_ c_"},
        // cut to 60 characters first, then cleaned: the '/' at position 61 never appears
        {"{title}", QString(59, 'a') + "/" + QString(40, 'b'), QString(59, 'a') + "_"},
        {"{title}", sixty + "/tail", sixty},
        // inserted text is not searched again
        {"{title}", "{title} {date}", "{title} {date}"},
        {"{time} {title}", "{time}", "09.05.07 {time}"},
        // tokens are case-sensitive
        {"{Date} {TIME}", "", "{Date} {TIME}"},
        {"\\:*?\"<>|", "", "________"},
        {"tab\there\x01x\x7f", "", "tab_here_x_"},
        {"  spaced  ", "", "spaced"},
        {".", "", "_"},
        {"..", "", "__"},
        {".hidden {date}", "", "_hidden 2024-03-01"},
        // names that end up empty fall back to the default pattern
        {"{title}", "", "Orvel 2024-03-01 at 09.05.07"},
        {"   ", "", "Orvel 2024-03-01 at 09.05.07"},
        {"{title}", "   ", "Orvel 2024-03-01 at 09.05.07"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Name(c.pattern, c.title), c.want) << qPrintable(c.pattern) << " / " << qPrintable(c.title);
}

TEST(CaptureNaming, LongNamesStayWithinTheFileNameLimitOnWholeCharacters)
{
    const QString cjk(60, QChar(0x65E5));                      // 3 bytes each in UTF-8
    QString emoji;
    for (int i = 0; i < 40; ++i)
        emoji += QString::fromUtf8("\xF0\x9F\x98\x80");       // 4 bytes, two UTF-16 units
    struct Case { QString pattern, title; };
    // Each row is well over the limit before cutting. In the emoji rows a title is cut to 30
    // emoji, or 120 bytes, and five of them make 600; the leading z shifts every 4-byte boundary
    // by one, so the cut meets a different remainder.
    const Case cases[] = {
        {QString(300, 'x'), ""},
        {"{title} {title} {title} {title} {title}", cjk},
        {"{title}{title}{title}{title}{title}", emoji},
        {"z{title}{title}{title}{title}{title}", emoji},
        {"{title}{title}{title}", QString(300, QChar(0x00E9))},
    };
    for (const Case& c : cases) {
        const QString name = Name(c.pattern, c.title);
        // 255 bytes is the usual file name limit. Of these, 4 stay free for the extension and 8
        // for more text such as " (13)", which leaves 243.
        EXPECT_LE(name.toUtf8().size(), 255 - 8 - 4) << qPrintable(c.pattern);
        // A UTF-8 character has at most 4 bytes, so leaving out the one that does not fit wastes
        // at most 3. Sixty emoji take 240 of the 243 bytes, and a 61st would need 244.
        EXPECT_GE(name.toUtf8().size(), 255 - 8 - 4 - 3) << "cut more than one character";
        EXPECT_TRUE(IsCleanUtf8Name(name)) << "a character was split";
    }
    // A 60-emoji title is cut at 60 UTF-16 units without splitting a pair.
    EXPECT_EQ(Name("{title}", emoji), emoji.left(60));
    // The x leaves 59 units, an odd number, so the last pair is dropped whole: 29 emoji, or 58
    // units, remain.
    EXPECT_EQ(Name("{title}", "x" + emoji), "x" + emoji.left(58));
}

TEST(CaptureNaming, PathIsUniqueInTheFolderAndCreatesTheFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    Settings s;
    // The trailing slash must not show up doubled in the result, and neither shots nor 2024 exists
    // yet.
    s.Folder = tmp.path() + "/shots/2024/";
    s.Pattern = "";
    const QString folder = tmp.path() + "/shots/2024";
    const QString first = CaptureFilePath(s, ".png", "", kNow, 1);
    EXPECT_EQ(first, folder + "/Orvel 2024-03-01 at 09.05.07.png");
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_FALSE(QFileInfo::exists(first)) << "nothing is created at the path";

    // Taken by a file, then a folder, then a dangling link: each moves on to the next number.
    QFile(first).open(QIODevice::WriteOnly);
    EXPECT_EQ(CaptureFilePath(s, ".png", "", kNow, 2), folder + "/Orvel 2024-03-01 at 09.05.07 (2).png");
    QDir(folder).mkdir("Orvel 2024-03-01 at 09.05.07 (2).png");
    // The target is never created. QFileInfo::exists follows links and returns false for such a
    // link, so an existence check alone would hand out a name that is already taken.
    QFile::link(folder + "/gone", folder + "/Orvel 2024-03-01 at 09.05.07 (3).png");
    // The 3 passed last is not the number in the name: (2) and (3) are taken, so (4) comes out.
    EXPECT_EQ(CaptureFilePath(s, ".png", "", kNow, 3), folder + "/Orvel 2024-03-01 at 09.05.07 (4).png");
    // Another extension is a different name.
    EXPECT_EQ(CaptureFilePath(s, ".jpg", "", kNow, 4), folder + "/Orvel 2024-03-01 at 09.05.07.jpg");
}

TEST(CaptureNaming, NumberedLongNamesFitTheLimit)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    Settings s;
    s.Folder = tmp.path();
    s.Pattern = QString(400, QChar(0x65E5));
    // Every round creates its file, so the next call finds that name taken and has to fit a number
    // into the same limit.
    for (int i = 0; i < 12; ++i) {
        const QString path = CaptureFilePath(s, ".jpg", "", kNow, i);
        const QString name = QFileInfo(path).fileName();
        ASSERT_LE(name.toUtf8().size(), 255) << i;
        ASSERT_TRUE(name.endsWith(".jpg"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << "the file system refused " << qPrintable(name);
    }
    // The loop left the plain name and (2) to (12), twelve files in all, so 13 is the next free
    // number.
    EXPECT_TRUE(CaptureFilePath(s, ".jpg", "", kNow, 13).endsWith(" (13).jpg"));
}
