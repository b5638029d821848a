// Text recognition: the files exchanged with the helper, the image preparation, the caller's
// handling of helpers that fail in every way, and real recognition of rendered interface text.
#include "recognition/Ocr.h"

#include "common/TempFiles.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cmath>
#include <limits>

namespace {

// One QGuiApplication serves the whole suite, because fonts, text drawn with QPainter and the
// event loop need a running application, and Qt allows a single instance at a time.
class OcrTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QGuiApplication keeps a reference to argc and to the argv array, so these are static and
        // outlive SetUpTestSuite.
        static int argc = 1;
        static char arg0[] = "ocr_test";
        static char* argv[] = {arg0, nullptr};
        app_ = new QGuiApplication(argc, argv);
    }
    static void TearDownTestSuite() { delete app_; }
    static QGuiApplication* app_;
};
QGuiApplication* OcrTest::app_ = nullptr;

// A result with the awkward parts of the format in it: characters outside ASCII, a clef that takes
// two UTF-16 units, and a second line with neither text nor words. The scale and the box values
// are exact in binary, so the round trip can be compared with ==.
OcrResult Sample()
{
    OcrResult r;
    r.success = true;
    r.scale = 2.5;
    r.message = QStringLiteral("ok");
    r.lines = {OcrLine{QStringLiteral("Grüße 𝄞"), {OcrWord{QStringLiteral("Grüße"), 1.5f, 2, 30.25f, 12},
                                                  OcrWord{QStringLiteral("𝄞"), 40, 2, 8, 12}}},
               OcrLine{QString(), {}}};
    return r;
}

// Files the helper processes left in the private folder.
QStringList LeftoverFiles()
{
    // The file names carry the id of this process, so files of another test run at the same time
    // are not counted.
    const Result<QString> folder = PrivateTempFolder();
    return QDir(folder.value).entryList({QStringLiteral("orvello-ocr-%1-*").arg(QCoreApplication::applicationPid())},
                                        QDir::Files | QDir::Hidden);
}

// With sh -c, the word after the script becomes $0, so arguments appended by the caller start at
// $1. The scripts below use "$2" as the result file.
OcrHelper ShellHelper(const QString& script, int timeoutMs = 60000)
{
    return OcrHelper{QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("helper")}, timeoutMs,
                     QStringLiteral("/data/crash.log")};
}

OcrHelper RealHelper()
{
    // Real recognition gets 120000 ms before it counts as hanging. The last field, which
    // ShellHelper fills with the crash log path, stays empty.
    return OcrHelper{QStringLiteral(OCR_HELPER_TOOL), {}, 120000, {}};
}

// Tests that read real text skip themselves when this is false, since without the data they would
// fail on account of the machine and not of the code.
bool HaveEnglishData()
{
    return QFile::exists(TessdataFolder() + QStringLiteral("/eng.traineddata"));
}

// Edit distance: the fewest single insertions, deletions and replacements that turn a into b,
// counted in UTF-16 units. Two rows of the table are enough, as a cell needs just the row above
// and its left neighbour. "cat" against "cart" gives 1.
int Distance(const QString& a, const QString& b)
{
    QList<int> prev(b.size() + 1), cur(b.size() + 1);
    // Row 0: building the first j units of b from nothing takes j insertions. When a is empty this
    // row is already the answer.
    for (int j = 0; j <= b.size(); ++j)
        prev[j] = j;
    for (int i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        // The three candidates delete a[i - 1], insert b[j - 1], or go on from the diagonal, which
        // costs nothing when the two units match.
        for (int j = 1; j <= b.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        // After the swap prev holds row i, which is why the result is read from prev. The old row
        // left in cur is overwritten in full on the next pass.
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

// Trims the ends and turns runs of whitespace into one space, so a wider gap between words does
// not count as an error.
QString Normalised(const QString& s)
{
    return s.simplified();
}

// Errors per expected character: 2 wrong letters in a text of 44 give 0.045. The divisor is at
// least 1, so an empty expected text does not divide by zero. Surplus text in got can push the
// rate above 1.
double ErrorRate(const QString& expected, const QString& got)
{
    return double(Distance(Normalised(expected), Normalised(got))) / std::max<qsizetype>(1, Normalised(expected).size());
}

} // namespace

// A round trip alone would also pass if encoder and decoder shared a mistake, so fixed offsets are
// checked as well.
TEST_F(OcrTest, ResultFileLayoutRoundTrips)
{
    const QByteArray bytes = EncodeOcrResult(Sample());
    const Result<OcrResult> back = DecodeOcrResult(bytes);
    ASSERT_TRUE(back.ok()) << back.error.toStdString();
    EXPECT_EQ(back.value, Sample());

    // The layout itself: success, scale, message, line count, then the first line.
    ASSERT_GE(bytes.size(), 38);
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData()), 1);
    // The double starts at offset 4, which is not aligned for its type; qFromLittleEndian reads
    // from raw bytes and does not need it to be.
    EXPECT_EQ(qFromLittleEndian<double>(bytes.constData() + 4), 2.5);
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + 12), 2); // "ok": two UTF-16 units
    EXPECT_EQ(bytes.mid(16, 4), QByteArray("o\0k\0", 4));
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + 20), 2); // lines
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + 24), 8); // "Grüße 𝄞": 6 + a surrogate pair
    // the first word's box follows its text: "Grüße" (5 units) after the line's word count
    const qsizetype box = 28 + 16 + 4 + 4 + 10;
    // The offset comes to 62: the line's text starts at 28 and takes 16 bytes, then the word count
    // and the word's length take 4 bytes each, then come 10 bytes of word text.
    EXPECT_EQ(qFromLittleEndian<float>(bytes.constData() + box), 1.5f);
    // The box is stored as floats in the order x, y, width, height, so the width lies 8 bytes in.
    EXPECT_EQ(qFromLittleEndian<float>(bytes.constData() + box + 8), 30.25f);
}

TEST_F(OcrTest, DamagedOrHostileResultFilesAreRefused)
{
    const QByteArray good = EncodeOcrResult(Sample());
    // Every cut-short file, and one with a byte too many.
    for (qsizetype n = 0; n < good.size(); ++n)
        EXPECT_FALSE(DecodeOcrResult(good.left(n)).ok()) << "cut at " << n;
    EXPECT_FALSE(DecodeOcrResult(good + '\0').ok());

    // These writers build a file field by field, so that a case can hold a count that disagrees
    // with what follows it.
    const auto i32 = [](qint32 v) { QByteArray b(4, 0); qToLittleEndian(v, b.data()); return b; };
    const auto f64 = [](double v) { QByteArray b(8, 0); qToLittleEndian(v, b.data()); return b; };
    const auto f32 = [](float v) { QByteArray b(4, 0); qToLittleEndian(v, b.data()); return b; };
    // Sixteen valid bytes: success, a scale of 1.0 and an empty message. The line count comes
    // next.
    const QByteArray head = i32(1) + f64(1.0) + i32(0);
    // An empty text and a box of 1 by 1 at the origin, 20 bytes in all, the least that a word
    // takes.
    const QByteArray word = i32(0) + f32(0) + f32(0) + f32(1) + f32(1);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // NaN compares false with every number, so a check such as scale <= 0 does not catch it and it
    // needs a case of its own. Counts fail in two ways: 100000 lines break the limit itself, while
    // 99999 are within it and must be refused because the few bytes left cannot hold them.
    const QList<Case> cases = {
        {"success neither 0 nor 1", i32(2) + f64(1.0) + i32(0) + i32(0)},
        {"scale not a number", i32(1) + f64(std::nan("")) + i32(0) + i32(0)},
        {"scale zero", i32(1) + f64(0.0) + i32(0) + i32(0)},
        {"scale negative", i32(1) + f64(-2.0) + i32(0) + i32(0)},
        {"negative string length", i32(1) + f64(1.0) + i32(-1) + i32(0)},
        {"string beyond the limit", i32(1) + f64(1.0) + i32(16777217) + i32(0)},
        {"string longer than the file", i32(1) + f64(1.0) + i32(1000) + i32(0)},
        {"negative line count", head + i32(-5)},
        {"line count beyond the limit", head + i32(100000)},
        {"more lines than bytes", head + i32(99999) + i32(0) + i32(0)},
        {"more words than bytes", head + i32(1) + i32(0) + i32(99999) + word},
        {"word box infinite", head + i32(1) + i32(0) + i32(1) + i32(0) + f32(0) + f32(INFINITY) + f32(1) + f32(1)},
        {"word box not a number", head + i32(1) + i32(0) + i32(1) + i32(0) + f32(NAN) + f32(0) + f32(1) + f32(1)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(DecodeOcrResult(c.bytes).ok()) << c.what;
    // The smallest well-formed files are accepted.
    EXPECT_TRUE(DecodeOcrResult(head + i32(0)).ok());
    // One line with an empty text and one word. As head and word pass here, the refusals above
    // come from the altered field and not from the building blocks.
    EXPECT_TRUE(DecodeOcrResult(head + i32(1) + i32(0) + i32(1) + word).ok());
}

TEST_F(OcrTest, RequestFileCarriesThePixels)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.in"));
    Raster image(3, 2, 0x80112233);
    image.setPixel(2, 1, 0xFFABCDEF);
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    // WriteOcrRequest needs the file to exist, as the last check of this test shows.
    QFile(path).open(QIODevice::WriteOnly);
    ASSERT_TRUE(WriteOcrRequest(path, image).ok());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    // Width and height take 4 bytes each and the six pixels 4 bytes each, 32 in all.
    ASSERT_EQ(bytes.size(), 8 + 6 * 4);
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData()), 3);
    // Pixels are stored row by row, so (2, 1) in an image 3 wide is number 1 * 3 + 2 = 5, the last
    // one, at offset 28.
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 8 + 5 * 4), 0xFFABCDEFu);
    const Result<Raster> back = ReadOcrRequest(path);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value, image);

    // Sizes that disagree with the file, or are not positive, are refused.
    for (const QByteArray& bad : {bytes.left(bytes.size() - 1), bytes + 'x', QByteArray(8, '\0'), QByteArray()}) {
        // The contents are one byte short, one byte too long, a header of 0 by 0, and nothing at
        // all. The 0 by 0 header agrees with its file's size, so it takes a check for positive
        // sizes to refuse it.
        QFile w(path);
        ASSERT_TRUE(w.open(QIODevice::WriteOnly | QIODevice::Truncate));
        w.write(bad);
        w.close();
        EXPECT_FALSE(ReadOcrRequest(path).ok()) << bad.size();
    }
    // Nor does the caller write a request into a file it did not create first.
    EXPECT_FALSE(WriteOcrRequest(dir.filePath(QStringLiteral("missing.in")), image).ok());
}

TEST_F(OcrTest, PreparationEnlargesSmallPicturesAndReadsDarkAsLight)
{
    struct Case {
        int w, h, maxSide;
        int ew, eh;
    };
    // The factor is 1200 divided by the longer side, held between 1 and 3: 300 would need 4 and
    // gets 3, 600 gets 2, and 1920 stays as it is. The third case shrinks by 2600 / 5000 = 0.52,
    // which turns 3000 into 1560.
    const QList<Case> cases = {
        {300, 100, 8192, 900, 300},     // threefold at most
        {600, 400, 8192, 1200, 800},    // toward 1200 on the longer side
        {5000, 3000, 2600, 2600, 1560}, // reduced to the largest side
        {1920, 1080, 8192, 1920, 1080}, // as it is
        {500, 9000, 8192, 500, 9000}   , // tall pictures are read in bands, not shrunk
        {1, 1, 8192, 3, 3},
    };
    for (const Case& c : cases) {
        const OcrPrepared p = PrepareForOcr(Raster(c.w, c.h, 0xFFFFFFFF), c.maxSide);
        EXPECT_EQ(p.grey.size(), QSize(c.ew, c.eh)) << c.w << "x" << c.h;
        // The scale is prepared size over original size, so dividing by it leads from prepared
        // pixels back to the picture's own.
        EXPECT_DOUBLE_EQ(p.scale, double(c.ew) / c.w);
    }
    // Transparent pixels are white; a dark background is inverted so that text is dark on light.
    struct Tone {
        uint32_t background, ink;
        bool inverted;
    };
    // The first background is black with an alpha of 0: taken without its alpha it would look dark
    // and be inverted by mistake. The last pair is yellow on navy, so the choice has to work for
    // colours and not just for greys.
    for (const Tone& t : {Tone{0x00000000, 0xFF000000, false}, Tone{0xFFFFFFFF, 0xFF202020, false},
                          Tone{0xFF1E1E1E, 0xFFE0E0E0, true}, Tone{0xFF000080, 0xFFFFFF00, true}}) {
        // A width of 1200 gives a scale of 1, so the ink at (10, 10) and the background at (500,
        // 50) keep their places in the prepared image.
        Raster r(1200, 100, t.background);
        r.setPixel(10, 10, t.ink);
        const OcrPrepared p = PrepareForOcr(r);
        EXPECT_EQ(p.inverted, t.inverted) << std::hex << t.background;
        EXPECT_GT(qGray(p.grey.pixel(500, 50)), 200) << std::hex << t.background;
        EXPECT_LT(qGray(p.grey.pixel(10, 10)), qGray(p.grey.pixel(500, 50)));
    }
}

TEST_F(OcrTest, LanguagesFollowTheLocaleWhenInstalled)
{
    QTemporaryDir dir;
    // Empty files will do, because the expected answers depend on which names are present and not
    // on their content.
    for (const char* name : {"eng", "deu", "chi_tra"})
        QFile(dir.filePath(QStringLiteral("%1.traineddata").arg(QLatin1String(name)))).open(QIODevice::WriteOnly);
    struct Case {
        QStringList ui;
        const char* languages;
    };
    // "de-DE" and "de" both lead to deu, which appears once, and "en-US" adds eng after it in the
    // order of the locales. Traditional Chinese alone gives chi_tra without eng; English is the
    // fallback when no locale has its data installed.
    const QList<Case> cases = {
        {{"de-DE", "de", "en-US"}, "deu+eng"},
        {{"fr-FR"}, "eng"},   // not installed
        {{}, "eng"},
        {{"zh-Hant-TW"}, "chi_tra"},
        {{"zh-CN"}, "eng"},   // simplified Chinese is not installed here
    };
    for (const Case& c : cases)
        EXPECT_EQ(OcrLanguages(dir.path(), c.ui), QLatin1String(c.languages)) << c.ui.join(',').toStdString();
}

TEST_F(OcrTest, FailingHelpersGiveClearMessagesAndLeaveNoFiles)
{
    const Raster image(4, 4, 0xFFFFFFFF);
    struct Case {
        const char* what;
        OcrHelper helper;
        const char* message; // the start of the expected message
    };
    // Exit code 2 with a readable result is a failure that the helper reports itself; without the
    // file, or with code 5, it counts as a crash. The hanging script uses exec so that sleep takes
    // over the shell's process, and stopping the helper leaves no child behind. The 20 bytes of
    // the case without a message are success 0, scale 1.0 (the octal 360 077 are its two highest
    // bytes), an empty message and no lines.
    const QList<Case> cases = {
        {"exits with an unknown code", ShellHelper(QStringLiteral("exit 5")),
         "Text recognition crashed (error exit code 5). Orvello is still running.\n\nDetails were added to:\n"
         "/data/crash.log"},
        {"dies by a signal", ShellHelper(QStringLiteral("kill -SEGV $$")), "Text recognition crashed (error signal 11)"},
        {"hangs", ShellHelper(QStringLiteral("exec sleep 60"), 200), "Text recognition took too long and was stopped."},
        {"writes nothing", ShellHelper(QStringLiteral("exit 0")), "Text recognition crashed (error 0"},
        {"writes a truncated result", ShellHelper(QStringLiteral("printf '\\001\\000\\000\\000' > \"$2\"")),
         "Text recognition crashed (error 0: the result file is damaged)"},
        {"writes a result larger than the image justifies",
         ShellHelper(QStringLiteral("head -c 1000000 /dev/zero > \"$2\"")),
         "Text recognition crashed (error 0: the result file is larger than the image can need)"},
        {"writes its result somewhere else", ShellHelper(QStringLiteral("rm \"$2\"; exit 2")),
         "Text recognition crashed (error 2"},
        {"fails without a message",
         ShellHelper(QStringLiteral("printf '\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\360\\077\\0\\0\\0\\0\\0\\0\\0\\0' > \"$2\"; exit 2")),
         "Text recognition failed."},
        {"cannot be started", OcrHelper{QStringLiteral("/nonexistent/orvello"), {}, 1000, {}},
         "Couldn't start text recognition."},
    };
    for (const Case& c : cases) {
        const OcrResult r = RecognizeText(image, c.helper);
        EXPECT_FALSE(r.success) << c.what;
        EXPECT_TRUE(r.lines.isEmpty()) << c.what;
        EXPECT_TRUE(r.message.startsWith(QLatin1String(c.message))) << c.what << ": " << r.message.toStdString();
        // Checked after each helper, so that a file left behind is blamed on the case that left
        // it.
        EXPECT_EQ(LeftoverFiles(), QStringList()) << c.what;
    }
    // This script leaves no result and would be reported as a crash, as in "writes nothing" above,
    // so the message shows that the empty picture is what decides.
    EXPECT_EQ(RecognizeText(Raster(), ShellHelper(QStringLiteral("exit 0"))).message, QStringLiteral("Nothing to read."));
}

TEST_F(OcrTest, HelperKilledMidJobIsACrashNotAHang)
{
    if (!HaveEnglishData())
        GTEST_SKIP() << "no Tesseract English data";
    Raster image(1600, 1200, 0xFFFFFFFF);
    {
        QImage q = image.toQImage();
        QPainter p(&q);
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
        for (int y = 20; y < 1200; y += 20)
            p.drawText(10, y, QStringLiteral("The quick brown fox jumps over the lazy dog %1").arg(y));
    }
    OcrJob job(RealHelper());
    OcrResult r;
    // The job may finish inside start(), before the loop runs. A quit() sent then has no effect
    // and exec() would wait forever, so the loop is entered only while done is false.
    bool done = false;
    QEventLoop loop;
    // SIGKILL cannot be caught, so the helper gets no chance to write a result or a message. The
    // signal is sent as soon as the job announces the process, when its id is known.
    QObject::connect(&job, &OcrJob::helperStarted, &job, [&job] { ::kill(pid_t(job.helperPid()), SIGKILL); });
    // The loop is the context object and is destroyed before r and done, which ends the connection
    // before the variables captured by reference go away.
    QObject::connect(&job, &OcrJob::finished, &loop, [&](const OcrResult& result) {
        r = result;
        done = true;
        loop.quit();
    });
    job.start(image);
    if (!done)
        loop.exec();
    EXPECT_FALSE(r.success);
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("Text recognition crashed (error signal 9)"))) << r.message.toStdString();
    // A process killed this way cleans up nothing, so removing the files is up to the calling
    // side.
    EXPECT_EQ(LeftoverFiles(), QStringList());
}

TEST_F(OcrTest, TallScrollingCapturesAreReadWholeWithBoxesInPlace)
{
    if (!HaveEnglishData())
        GTEST_SKIP() << "no Tesseract English data";
    // Read in bands: a line that straddles a band's natural end is moved whole into the next one.
    QImage tall(600, 30000, QImage::Format_RGB32);
    tall.fill(Qt::white);
    struct Drawn {
        int top;
        QString text;
    };
    // The middle text is placed so that a band would end within its height; the other two lie near
    // the top and the bottom of the page.
    const QList<Drawn> lines = {{40, QStringLiteral("First line of the page")},
                                {4086, QStringLiteral("Across the band edge")},
                                {29900, QStringLiteral("Last line of the page")}};
    {
        // The painter lives in a scope of its own, so that it has finished with the image before
        // the image is converted and read.
        QPainter p(&tall);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(18);
        p.setFont(f);
        for (const Drawn& d : lines)
            p.drawText(QRect(20, d.top, 560, 30), Qt::AlignLeft | Qt::AlignTop, d.text);
    }
    const OcrResult r = RecognizeText(Raster::fromQImage(tall), RealHelper());
    ASSERT_TRUE(r.success) << r.message.toStdString();
    EXPECT_DOUBLE_EQ(r.scale, 1.0);
    // A line read in two bands would raise the count and a line lost between them would lower it.
    // The loop below indexes by it, hence the ASSERT.
    ASSERT_EQ(r.lines.size(), lines.size()) << OcrText(r).toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(r.lines[i].text, lines[i].text);
        // Letters begin a little below the top of their text box, so y may lie from 2 above to 10
        // below the drawn top. For the last line this also shows that the start of its band has
        // been added to y.
        EXPECT_NEAR(r.lines[i].words.first().y, lines[i].top + 4, 6) << lines[i].text.toStdString();
    }
}

TEST_F(OcrTest, ReadsRenderedInterfaceTextInEveryThemeFontAndSize)
{
    if (!HaveEnglishData())
        GTEST_SKIP() << "no Tesseract English data";
    // One panel per font and theme with a line of text at each size, as a dialog or a menu would
    // show them. Each line is looked for where it was drawn.
    const QStringList texts = {
        QStringLiteral("Save changes to the document before closing?"),
        QStringLiteral("File Edit View Insert Format Tools Help"),
        QStringLiteral("Download complete: 42 files (3.5 MB) in 12 seconds"),
        QStringLiteral("Connect to server at 192.168.0.12 on port 8080"),
        QStringLiteral("Show hidden files and folders in the sidebar"),
        QStringLiteral("Your password must contain 8 characters"),
        QStringLiteral("Automatically check for updates every week"),
    };
    // sizes and texts run in parallel, seven entries each: text i is drawn at size i.
    const QList<int> sizes = {9, 10, 11, 12, 14, 16, 20};
    const QStringList fonts = {QStringLiteral("DejaVu Sans"), QStringLiteral("Nimbus Sans"),
                               QStringLiteral("DejaVu Sans Mono")};
    struct Theme {
        const char* name;
        QColor background, ink;
    };
    const QList<Theme> themes = {{"light", QColor(0xF6, 0xF5, 0xF4), QColor(0x24, 0x1F, 0x31)},
                                 {"dark", QColor(0x24, 0x24, 0x24), QColor(0xDE, 0xDD, 0xDA)}};
    int fontsRead = 0;
    for (const QString& family : fonts) {
        // Fonts with several foundries are listed as "Family [foundry]".
        const QStringList installed = QFontDatabase::families();
        // The pattern wants " [" right after the family name, so an installed "DejaVu Sans Mono"
        // does not pass for "DejaVu Sans".
        if (!installed.contains(family) && installed.filter(QRegularExpression(QStringLiteral("^%1 \\[").arg(family))).isEmpty())
            continue;
        ++fontsRead;
        for (const Theme& theme : themes) {
            // Seven rows of 36 pixels and a margin of 20 above and below make a height of 292. The
            // tallest font is 20 pixels, so neighbouring rows stay apart.
            QImage panel(900, 40 + 36 * sizes.size(), QImage::Format_ARGB32);
            panel.fill(theme.background);
            QList<QRect> drawn;
            {
                QPainter p(&panel);
                p.setPen(theme.ink);
                int y = 20;
                for (qsizetype i = 0; i < sizes.size(); ++i) {
                    QFont font(family);
                    font.setPixelSize(sizes[i]);
                    p.setFont(font);
                    // The box is shrunk to the text itself and kept in drawn, as the place where
                    // the words are looked for later.
                    const QRect box = p.boundingRect(QRect(16, y, 880, 36), Qt::AlignLeft | Qt::AlignTop, texts[i]);
                    p.drawText(box, Qt::AlignLeft | Qt::AlignTop, texts[i]);
                    drawn << box;
                    y += 36;
                }
            }
            const OcrResult r = RecognizeText(Raster::fromQImage(panel), RealHelper());
            ASSERT_TRUE(r.success) << r.message.toStdString();
            for (qsizetype i = 0; i < sizes.size(); ++i) {
                // The words whose boxes centre inside the drawn line, in reading order.
                QStringList words;
                // The centre decides and not the whole box, so a word box that sticks out by a few
                // pixels still counts. The boxes are compared without scaling, so they have to be
                // in the panel's own pixels.
                for (const OcrLine& line : r.lines)
                    for (const OcrWord& w : line.words)
                        if (drawn[i].contains(QPointF(w.x + w.width / 2, w.y + w.height / 2).toPoint()))
                            words << w.text;
                // A line that was missed altogether leaves words empty and gets a rate of 1.
                const double cer = ErrorRate(texts[i], words.join(QLatin1Char(' ')));
                // Small text is legitimately harder; neither size may lose more than a few letters.
                if (qEnvironmentVariableIsSet("OCR_TEST_VERBOSE"))
                    std::printf("%s %s %dpx %.3f \"%s\"\n", qPrintable(family), theme.name, sizes[i], cer,
                                qPrintable(words.join(QLatin1Char(' '))));
                // At 9 pixels the text has 44 characters, so 4 wrong letters (0.091) pass and 5
                // fail. At 11 pixels it has 50, so 2 (0.04) pass and 3 fail.
                EXPECT_LE(cer, sizes[i] < 11 ? 0.10 : 0.05)
                    << family.toStdString() << " " << theme.name << " " << sizes[i] << "px: \""
                    << words.join(QLatin1Char(' ')).toStdString() << "\"";
            }
        }
    }
    // Missing fonts are skipped above, so without this check a machine with none of them would
    // pass without reading anything.
    EXPECT_GE(fontsRead, 2) << "the test needs at least two of its fonts installed";
}

TEST_F(OcrTest, FullPagesReadLineByLineKeepBoxesAndOrder)
{
    if (!HaveEnglishData())
        GTEST_SKIP() << "no Tesseract English data";
    // A settings window: a sidebar and a column of rows, enough text for the page to be shared out
    // line by line between engines. Every line is found where it was drawn, in reading order
    // within its column.
    QImage page(1920, 1080, QImage::Format_RGB32);
    page.fill(QColor(0xF6, 0xF5, 0xF4));
    struct Drawn {
        QRect box;
        QString text;
        // 0 for the sidebar and 1 for the rows; it is the index into lastIndex below.
        int column;
    };
    QList<Drawn> drawn;
    {
        QPainter p(&page);
        p.fillRect(0, 0, 300, 1080, QColor(0xEB, 0xEA, 0xE8));
        p.setPen(QColor(0x24, 0x1F, 0x31));
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(14);
        p.setFont(f);
        const auto line = [&](int x, int y, const QString& text, int column) {
            const QRect box = p.boundingRect(QRect(x, y, 1400, 30), Qt::AlignLeft | Qt::AlignTop, text);
            p.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
            drawn.append({box, text, column});
        };
        const QStringList side = {"General", "Appearance", "Notifications", "Privacy", "Keyboard", "Displays",
                                  "Sound", "Power", "Network", "Printers", "Users", "About"};
        for (qsizetype i = 0; i < side.size(); ++i)
            line(24, 40 + int(i) * 40, side[i], 0);
        // The first twelve rows share their heights with the sidebar entries, so reading straight
        // across the page would mix the two columns.
        for (int i = 0; i < 24; ++i)
            line(340, 40 + i * 40,
                 QStringLiteral("Row %1 keeps recently used files for %2 days before removing them").arg(i + 1).arg(10 + i), 1);
    }
    const OcrResult r = RecognizeText(Raster::fromQImage(page), RealHelper());
    ASSERT_TRUE(r.success) << r.message.toStdString();
    EXPECT_DOUBLE_EQ(r.scale, 1.0);
    QList<int> lastIndex = {-1, -1}; // per column, the result line the previous drawn line was in
    for (const Drawn& d : drawn) {
        QStringList words;
        int index = -1;
        for (qsizetype i = 0; i < r.lines.size(); ++i)
            for (const OcrWord& w : r.lines[i].words)
                if (d.box.adjusted(-2, -4, 2, 4).contains(QPointF(w.x + w.width / 2, w.y + w.height / 2).toPoint())) {
                    words << w.text;
                    // Keeps the first result line that holds a word of this text, or -1 when there
                    // is none.
                    index = index < 0 ? int(i) : index;
                }
        EXPECT_LE(ErrorRate(d.text, words.join(QLatin1Char(' '))), 0.05)
            << d.text.toStdString() << ": \"" << words.join(QLatin1Char(' ')).toStdString() << "\"";
        // Strictly greater, so two drawn lines of a column can neither swap places nor be merged
        // into one result line. A text that was not found has -1 and fails as well, even as the
        // first of its column.
        EXPECT_GT(index, lastIndex[d.column]) << d.text.toStdString();
        lastIndex[d.column] = index;
    }
}
