// The Smart Redact detectors and Redact text matching over recognised words.
#include "editor/redact/Redact.h"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>

#include <gtest/gtest.h>

namespace {

// One line of words, word i boxed at (100 i + 0.5, 10.25), 50.25 × 12 pixels, so findings name the
// words they cover and the cutting of union edges to whole pixels shows.
OcrResult Line(const QStringList& words)
{
    OcrLine line;
    line.text = words.join(QLatin1Char(' '));
    for (qsizetype i = 0; i < words.size(); ++i)
        line.words.append(OcrWord{words[i], float(100 * i + 0.5), 10.25f, 50.25f, 12.0f});
    OcrResult r;
    r.success = true;
    r.lines.append(line);
    return r;
}

// A finding as the run of words it covers: [first, first + count).
struct Span {
    int first, count;
    bool operator==(const Span&) const = default;
};

RedactFinding Covering(const OcrResult& r, Span s)
{
    return UnionOfBoxes(r.lines[0].words, s.first, s.count);
}

void ExpectSpans(const OcrResult& r, const QList<RedactFinding>& got, const QList<Span>& want, const QString& what)
{
    QList<RedactFinding> expected;
    for (Span s : want)
        expected.append(Covering(r, s));
    EXPECT_EQ(got, expected) << what.toStdString();
}

} // namespace

TEST(Redact, UnionCutsEdgesToWholePixelsButKeepsASingleBox)
{
    const OcrResult r = Line({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    EXPECT_EQ(UnionOfBoxes(r.lines[0].words, 1, 1), (RedactFinding{100.5f, 10.25f, 50.25f, 12.0f, 12.0f}));
    // left 0.5 → 0, top 10.25 → 10, right 250.75 → 250, bottom 22.25 → 22
    EXPECT_EQ(UnionOfBoxes(r.lines[0].words, 0, 3), (RedactFinding{0, 10, 250, 12, 12.0f}));
}

TEST(Redact, SmartRedactFindsSecretsAndLeavesLookAlikes)
{
    struct Case {
        QStringList words;
        QList<Span> found;
    };
    const QList<Case> cases = {
        // runs of numberish words: 7 digits or more make one box over the run
        {{"call", "+1", "(555)", "123-4567", "now"}, {{1, 3}}},
        {{"555", "1234"}, {{0, 2}}},
        {{"12", "34"}, {}},
        {{"card", "4111", "1111", "1111", "1111"}, {{1, 4}}},
        {{"123456"}, {{0, 1}}},
        {{"12345"}, {}},
        {{"id", "#12/34:56"}, {{1, 1}}},
        // IP addresses
        {{"host", "192.168.1.10"}, {{1, 1}}},
        {{"1.2.3"}, {}},
        {{"1.2.3.x"}, {}},
        // e-mail addresses
        {{"mail", "jane.doe@example.com"}, {{1, 1}}},
        {{"@handle"}, {}},
        {{"user@localhost"}, {}},
        {{"a@b.c"}, {{0, 1}}},
        // links, any case
        {{"see", "https://example.org/x"}, {{1, 1}}},
        {{"HTTP://EXAMPLE.ORG"}, {{0, 1}}},
        {{"Www.Example.org"}, {{0, 1}}},
        {{"www"}, {}},
        // key-like tokens: 20 characters, a letter and 4 digits
        {{"x123400000000000000a"}, {{0, 1}}},   // 20 characters, 2 letters
        {{"a1234bcdefghijklmnop"}, {{0, 1}}},
        {{"a123bcdefghijklmnopq"}, {}},          // 3 digits
        {{"a1234bcdefghijklmno"}, {}},           // 19 characters
        // ordinary text, versions, dates, times, prices and sizes that are not secrets
        {{"Version", "2.4.1", "released", "12:30"}, {}},
        {{"v10.2.3"}, {}},
        {{"May", "17,", "2024"}, {}},
        {{"$19.99", "each"}, {}},
        {{"1920x1080"}, {}},
        {{"Settings", "›", "Privacy", "&", "security"}, {}},
        {{"internationalization"}, {}},          // long but no digits
        {{"10", "items,", "3", "left"}, {}},
        // a numberish run too short for a number is still examined word by word
        {{"1", "1.2.3.4"}, {{1, 1}}},
        {{"12", "34567"}, {{0, 2}}},
    };
    for (const Case& c : cases) {
        const OcrResult r = Line(c.words);
        ExpectSpans(r, FindSensitiveText(r), c.found, c.words.join(QLatin1Char(' ')));
    }
}

TEST(Redact, RedactTextMatchesPhrasesAcrossWords)
{
    const QList<QStringList> phrases = RedactPhrases(QStringLiteral("secret,  Jane Doe , ,"));
    ASSERT_EQ(phrases, (QList<QStringList>{{"secret"}, {"jane", "doe"}}));
    struct Case {
        QStringList words;
        QList<Span> found;
    };
    const QList<Case> cases = {
        {{"top", "SECRETS", "here"}, {{1, 1}}},
        {{"(Jane", "Doe)"}, {{0, 2}}},
        {{"Mary", "Jane", "Doe-Smith"}, {{1, 2}}},
        {{"Jane", "X", "Doe"}, {}},
        {{"Janet", "Doe"}, {}},                 // the first word must end with "jane"
        {{"Jane", "undoe"}, {}},                // the last word must begin with "doe"
        {{"secret", "Jane", "Doe", "secret"}, {{0, 1}, {3, 1}, {1, 2}}}, // phrases in the order typed
    };
    for (const Case& c : cases) {
        const OcrResult r = Line(c.words);
        ExpectSpans(r, FindPhrases(r, phrases), c.found, c.words.join(QLatin1Char(' ')));
    }
    // A middle word must be equal.
    const OcrResult r = Line({QStringLiteral("xa"), QStringLiteral("bb"), QStringLiteral("cx")});
    ExpectSpans(r, FindPhrases(r, RedactPhrases(QStringLiteral("a b c"))), {}, QStringLiteral("a b c"));
    ExpectSpans(r, FindPhrases(r, RedactPhrases(QStringLiteral("a bb c"))), {{0, 3}}, QStringLiteral("a bb c"));
}

TEST(Redact, ObjectBoxesGrowWithTheLineAndStayInThePicture)
{
    struct Case {
        RedactFinding finding;
        int pictureWidth, pictureHeight;
        RedactBox box;
    };
    const Case cases[] = {
        // a small line: 7 pixels left and right, 3 up and down
        {{10, 20, 30, 12, 12}, 100, 100, {3, 17, 47, 35}},
        {{10, 20, 30, 12, 0}, 100, 100, {3, 17, 47, 35}},
        // never less than 3 pixels
        {{10, 20, 30, 4, 4}, 100, 100, {7, 17, 43, 27}},
        // 0.6 and a quarter of the line height, rounded: 22 → 13 and 6, 40 → 24 and 10
        {{50, 40, 100, 16, 22}, 400, 300, {37, 34, 163, 62}},
        {{50, 40, 100, 16, 40}, 400, 300, {26, 30, 174, 66}},
        // a finding taller than its line (a union over two lines' words) counts its own height
        {{50, 40, 100, 40, 20}, 400, 300, {26, 30, 174, 90}},
        // at the edges of the picture the box stops there
        {{1, 2, 30, 20, 20}, 33, 24, {0, 0, 33, 24}},
        {{0, 0, 400, 300, 300}, 400, 300, {0, 0, 400, 300}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RedactionBox(c.finding, c.pictureWidth, c.pictureHeight), c.box)
            << c.finding.x << "," << c.finding.y << " " << c.finding.width << "×" << c.finding.height << " line "
            << c.finding.lineHeight;
}

TEST(Redact, FindingsCarryTheirLineHeight)
{
    // Words of one line at different heights: "g" reaches lower, "T" higher.
    OcrLine line;
    line.words = {OcrWord{QStringLiteral("Ta"), 0, 10, 20, 14}, OcrWord{QStringLiteral("4111111"), 30, 12, 60, 12},
                  OcrWord{QStringLiteral("gap"), 100, 14, 30, 16}};
    OcrResult r;
    r.success = true;
    r.lines.append(line);
    // top 10, bottom 30
    EXPECT_EQ(FindSensitiveText(r), (QList<RedactFinding>{{30, 12, 60, 12, 20}}));
    EXPECT_EQ(FindPhrases(r, RedactPhrases(QStringLiteral("ga"))), (QList<RedactFinding>{{100, 14, 30, 16, 20}}));
}

TEST(Redact, ObjectTexts)
{
    EXPECT_EQ(RedactedStatusText(1),
              QStringLiteral("Redacted 1 item — change the style in the toolbar, or press Delete to undo any of them."));
    EXPECT_TRUE(RedactedStatusText(3).startsWith(QStringLiteral("Redacted 3 items — ")));
    EXPECT_EQ(NothingToRedactText(RedactTextDescription(QStringLiteral("a, b"))),
              QStringLiteral("Nothing to redact was found matching “a, b”."));
}

#ifdef OCR_HELPER_TOOL
TEST(Redact, SmartRedactCoversEveryPlantedSecretOfAScreenshotAndNoLookAlike)
{
    if (!QFile::exists(TessdataFolder() + QStringLiteral("/eng.traineddata")))
        GTEST_SKIP() << "no Tesseract English data";
    int argc = 1;
    char arg0[] = "redact_test";
    char* argv[] = {arg0, nullptr};
    QGuiApplication app(argc, argv);

    // A settings page: each row a label and a value; the values are either secrets or things
    // that only look like them.
    struct Row {
        const char* label;
        const char* value;
        bool secret;
    };
    const Row rows[] = {
        {"E-mail", "jane.doe@example.com", true},
        {"Phone", "+1 (555) 123-4567", true},
        {"Card", "4111 1111 1111 1111", true},
        {"Server", "192.168.10.24", true},
        {"Website", "https://intranet.example.org/login", true},
        {"API key", "sk9F3kQ2x7LmP4vR8tZ1wY6b", true},
        {"Account ID", "00912345", true},
        {"Version", "2.4.1", false},
        {"Updated", "12 May 2024", false},
        {"Price", "$19.99", false},
        {"Screen", "1920x1080", false},
        {"Handle", "@janedoe", false},
        {"Time", "10:42", false},
    };
    QImage shot(900, 40 + 40 * int(std::size(rows)), QImage::Format_RGB32);
    shot.fill(QColor(0xF6, 0xF5, 0xF4));
    QList<QRect> values;
    {
        QPainter p(&shot);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(15);
        p.setFont(f);
        p.setPen(QColor(0x24, 0x1F, 0x31));
        for (int i = 0; i < int(std::size(rows)); ++i) {
            const int y = 20 + 40 * i;
            p.drawText(QRect(20, y, 200, 30), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(rows[i].label));
            QRect box = p.boundingRect(QRect(260, y, 620, 30), Qt::AlignLeft | Qt::AlignVCenter,
                                       QString::fromUtf8(rows[i].value));
            p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(rows[i].value));
            values << box;
        }
    }
    const OcrResult r = RecognizeText(Raster::fromQImage(shot), OcrHelper{QStringLiteral(OCR_HELPER_TOOL), {}, 120000, {}});
    ASSERT_TRUE(r.success) << r.message.toStdString();
    const QList<RedactFinding> found = FindSensitiveText(r);
    for (int i = 0; i < int(std::size(rows)); ++i) {
        // The part of the value the covering objects hide (the text's line box is taller than
        // the letters the engine boxes).
        QRegion covered;
        for (const RedactFinding& f : found) {
            const RedactBox b = RedactionBox(f, shot.width(), shot.height());
            covered += QRectF(b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1).toAlignedRect().intersected(values[i]);
        }
        qint64 area = 0;
        for (const QRect& part : covered)
            area += qint64(part.width()) * part.height();
        const double share = double(area) / (qint64(values[i].width()) * values[i].height());
        if (rows[i].secret)
            EXPECT_GT(share, 0.9) << rows[i].value << "\n" << OcrText(r).toStdString();
        else
            EXPECT_EQ(share, 0.0) << rows[i].value << "\n" << OcrText(r).toStdString();
    }
}
#endif
