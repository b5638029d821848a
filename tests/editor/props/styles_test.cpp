// Saved styles and quick colours: the value format and its reading back (also from damaged
// values), what a style and a quick colour change on each kind, the names styles are stored under,
// and styles.ini written without touching anything else in it, read within its limits, and
// surviving hostile contents.
#include "editor/model/Document.h"
#include "editor/model/Limits.h"
#include "editor/model/ToolState.h"
#include "editor/props/Styles.h"
#include "settings/IniFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// An unopenable file yields the same empty array as an empty one, so a test that must tell a
// missing file apart asks QFile::exists instead.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failed open
// therefore ends only this helper, and the calling test runs on with the failure recorded. The
// QFile destructor closes the file, so the bytes are on disk before the caller reads them back.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The fields a saved style carries, for comparing two objects.
std::vector<QString> savedFields(const Obj& o)
{
    // The fields stand in the same order as the parts of the saved value. Kind, position, text,
    // step number and stamp are left out, as a style does not carry them. A field added to the
    // format must be added here too, or the round trip will not notice its loss.
    return {QString::number(o.strokeColor, 16), QString::number(o.fillColor, 16), QString::number(o.textColor, 16),
            QString::number(o.width), QString::number(o.opacity), QString::number(o.shadow),
            QString::number(o.shapeStyle), QString::number(o.startHead), QString::number(o.endHead),
            QString::number(o.tapered), QString::number(o.dash), QString::number(o.highlighter),
            QString::number(o.fontSize), QString::number(o.bold), QString::number(o.italic),
            QString::number(o.stepStyle), QString::number(o.blurMode), QString::number(o.strength),
            QString::number(o.zoom), o.fontName};
}

TEST(Styles, ValueFormat)
{
    const auto styles = defaultToolStyles();
    // A round trip alone would still pass if writer and reader changed together, so the text
    // itself is pinned. The twenty parts begin with three colours as eight hex digits, then width
    // 6 and opacity 1, and end with strength 12, zoom 2 and the font.
    EXPECT_EQ(formatStyle(styles[size_t(Tool::Arrow)]), QStringLiteral("FFE53935|00000000|FF000000|6|1|1|1|0|1|0|0|0|22|1|0|0|0|12|2|Segoe UI"));
    EXPECT_EQ(formatStyle(styles[size_t(Tool::Highlight)]),
              QStringLiteral("FFFDD835|00000000|FF000000|20|0.45|0|1|0|1|0|0|1|22|1|0|0|0|12|2|Segoe UI"));
    // Every tool's style, and one with odd values, reads back as it was saved.
    std::vector<Obj> all(styles.begin(), styles.end());
    // Starts from the defaults and moves several fields to values the tools do not need to have,
    // among them fractions and a fully transparent stroke.
    Obj odd;
    odd.strokeColor = 0x00000000;
    odd.fillColor = 0x80FF00FF;
    odd.width = 2.5f;
    odd.opacity = 0.3f;
    odd.zoom = 1.5f;
    odd.fontSize = 13.5f;
    odd.italic = true;
    odd.stepStyle = 3;
    // The name holds the separator itself. It survives only because the font is the last part, so
    // everything after the nineteenth bar belongs to it.
    odd.fontName = QStringLiteral("Noto Sans | Display \u00E9");
    all.push_back(odd);
    for (const Obj& o : all) {
        const std::optional<Obj> back = parseStyle(formatStyle(o));
        ASSERT_TRUE(back) << formatStyle(o).toStdString();
        EXPECT_EQ(savedFields(*back), savedFields(o)) << formatStyle(o).toStdString();
    }
}

TEST(Styles, DamagedValues)
{
    EXPECT_FALSE(parseStyle(QStringLiteral("FF000000|0|0|1|1|0|0|0|0|0|0|0|22|0|0|0|0|12|2")));   // 19 parts
    EXPECT_FALSE(parseStyle(QString()));

    // The closing bar makes a twentieth part that is present but empty. That is enough to accept
    // the value, and the font falls back to the default, whereas the 19 parts above are refused
    // outright.
    const std::optional<Obj> noFont = parseStyle(QStringLiteral("FF000000|0|0|1|1|0|0|0|0|0|0|0|22|0|0|0|0|12|2|"));
    ASSERT_TRUE(noFont);
    EXPECT_EQ(noFont->fontName, QStringLiteral("Segoe UI"));

    // Numbers that are not numbers, or out of any sensible range, end up within the document's
    // limits instead of reaching the renderer.
    const std::optional<Obj> wild = parseStyle(
        QStringLiteral("zz|-1|FFFFFFFFFFFF|nan|1e999|7|99999999999|-5|x|2|9|1|-3|1|1|8|5|100000|inf|") + QString(5000, 'F'));
    // All twenty parts are there, so the value is accepted and each bad part is repaired on its
    // own.
    ASSERT_TRUE(wild);
    EXPECT_EQ(wild->strokeColor, 0u);
    // Twelve hex digits do not fit in 32 bits. The result is the largest value, not the low bits
    // of some wrapped number.
    EXPECT_EQ(wild->textColor, 0xFFFFFFFFu);
    EXPECT_TRUE(std::isfinite(wild->width));
    // The opacity part is 1e999, beyond what a double can hold. A NaN would fail both comparisons,
    // so the pair also proves that the result is a number.
    EXPECT_GE(wild->opacity, 0.0f);
    EXPECT_LE(wild->opacity, 1.0f);
    EXPECT_GE(wild->fontSize, kMinFontSize);
    EXPECT_LE(wild->strength, kMaxBlurStrength);
    EXPECT_GE(wild->zoom, kMinZoom);
    EXPECT_LE(wild->fontName.size(), kMaxFontNameUnits);
    // 99999999999 is held at the largest 32-bit integer, 2147483647, instead of wrapping round to
    // an arbitrary or negative one.
    EXPECT_EQ(wild->shapeStyle, INT32_MAX);
}

TEST(Styles, SavedStyleKeepsWhatMakesTheObject)
{
    Obj style = defaultToolStyles()[size_t(Tool::Callout)];
    style.fontSize = 40;
    style.fontName = QStringLiteral("DejaVu Serif");
    // Both kinds take the style's colours and font name, but they differ in font size, which is
    // why one kind would not be enough.
    for (Kind kind : {Kind::Callout, Kind::Step}) {
        Obj target;
        target.kind = kind;
        target.x1 = 5, target.y1 = 6, target.x2 = 50, target.y2 = 60;
        target.text = QStringLiteral("keep");
        target.stepNumber = 7;
        target.stamp = 3;
        target.fontSize = 18;
        applySavedStyle(target, style);
        EXPECT_EQ(target.kind, kind);
        EXPECT_EQ(target.x2, 50);
        EXPECT_EQ(target.text, QStringLiteral("keep"));
        EXPECT_EQ(target.stepNumber, 7);
        EXPECT_EQ(target.stamp, 3);
        EXPECT_EQ(target.fillColor, style.fillColor);
        EXPECT_EQ(target.fontName, style.fontName);
        // A step keeps its own size of 18, while a callout takes the 40 of the style.
        EXPECT_EQ(target.fontSize, kind == Kind::Step ? 18.0f : 40.0f);
    }
}

TEST(Styles, QuickColours)
{
    // The indexes tie the test to the order of the palette, so reordering kQuickColours breaks the
    // rows below.
    const uint32_t yellow = kQuickColours[2].argb, blue = kQuickColours[4].argb, white = kQuickColours[7].argb;
    struct Case {
        Kind kind;
        uint32_t fill;
        float width;
        uint32_t colour;
        uint32_t wantStroke, wantFill, wantText;
    };
    // Three different values, so a field that was left alone, or filled from the wrong one, can be
    // recognised. The fill is half transparent to show whether its alpha survives.
    const uint32_t s0 = 0xFF000001, f0 = 0x80000002, t0 = 0xFF000003;
    // Callouts and steps take the colour as fill and get a text colour to match: dark on yellow
    // and white, white on blue. Text changes only its text colour. A shape recolours its fill only
    // when it has a fill and no outline: 0x80000002 becomes 0x801E88E5. With an outline, or with
    // neither, the stroke changes.
    const Case cases[] = {
        {Kind::Callout, f0, 2, yellow, s0, yellow, kDarkText},
        {Kind::Callout, f0, 2, blue, s0, blue, 0xFFFFFFFF},
        {Kind::Step, f0, 2, white, s0, white, kDarkText},
        {Kind::Text, f0, 0, blue, s0, f0, blue},
        {Kind::Shape, f0, 0, blue, s0, 0x801E88E5, t0},      // a filled shape without outline keeps its fill's alpha
        {Kind::Shape, f0, 3, blue, blue, f0, t0},
        {Kind::Shape, 0, 0, blue, blue, 0, t0},
        {Kind::Arrow, f0, 6, yellow, yellow, f0, t0},
        {Kind::Blur, f0, 0, blue, blue, f0, t0},
    };
    for (const Case& c : cases) {
        Obj o;
        o.kind = c.kind;
        o.strokeColor = s0;
        o.fillColor = c.fill;
        o.textColor = t0;
        o.width = c.width;
        applyQuickColour(o, c.colour);
        EXPECT_EQ(o.strokeColor, c.wantStroke) << kindName(c.kind);
        EXPECT_EQ(o.fillColor, c.wantFill) << kindName(c.kind);
        EXPECT_EQ(o.textColor, c.wantText) << kindName(c.kind);
    }
}

TEST(Styles, StoredNames)
{
    struct Case {
        QString name;
        QString stored;
    };
    // Brackets, equals signs and control characters each become one space, and then the ends are
    // trimmed. Runs are not merged: in "x[1]=y" the "]" and "=" leave two spaces between 1 and y.
    // A name made only of such characters ends up empty.
    const Case cases[] = {
        {QStringLiteral("a=b"), QStringLiteral("a b")},
        {QStringLiteral("[Arrow]"), QStringLiteral("Arrow")},
        {QStringLiteral("x[1]=y"), QStringLiteral("x 1  y")},
        {QStringLiteral("  padded  "), QStringLiteral("padded")},
        {QStringLiteral(";not a comment"), QStringLiteral("not a comment")},
        {QStringLiteral("line\nbreak\ttab"), QStringLiteral("line break tab")},
        {QStringLiteral("Größe 😀 стиль"), QStringLiteral("Größe 😀 стиль")},
        {QStringLiteral("=[]"), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(styleKeyName(c.name), c.stored) << c.name.toStdString();
    // Long names are cut, never inside a surrogate pair.
    EXPECT_EQ(styleKeyName(QString(5000, 'n')).size(), kMaxStyleNameChars);
    // The emoji takes two UTF-16 units. The first falls on the last allowed position and the
    // second just past it, so a plain cut at the limit would leave half a character.
    const QString emoji = QString(kMaxStyleNameChars - 1, 'n') + QStringLiteral("😀tail");
    const QString cut = styleKeyName(emoji);
    // At most, not exactly, the limit: dropping the whole pair leaves the name one unit shorter.
    EXPECT_LE(cut.size(), kMaxStyleNameChars);
    EXPECT_FALSE(cut.back().isHighSurrogate());
}

// GoogleTest builds a new fixture for each test, so each starts with an empty folder and no
// styles.ini.
class StylesFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("styles.ini")); }
};

// Saving and deleting touch only the style's own line: comments, other sections, unknown lines,
// CRLF line ends and a missing final line end stay as they were.
TEST_F(StylesFile, OtherLinesKeptByteForByte)
{
    const QByteArray original = "; my styles\r\n"
                                "[Arrow]\r\n"
                                "Red big=FFE53935|00000000|FF000000|12|1|1|1|0|1|0|0|0|22|1|0|0|0|12|2|Segoe UI\r\n"
                                "garbage line without equals\r\n"
                                "\r\n"
                                "[Unknown Section]\r\n"
                                "weird = \"quoted\"   \r\n"
                                "[Line]\r\n"
                                "thin=FF000000|0|0|1|1|0|0|0|0|0|0|0|22|0|0|0|0|12|2|Arial";
    writeAll(path(), original);

    const Obj style = defaultToolStyles()[size_t(Tool::Arrow)];
    const Result<QString> saved = saveStyle(path(), QStringLiteral("Arrow"), QStringLiteral("a=b"), formatStyle(style));
    ASSERT_TRUE(saved.ok()) << saved.error.toStdString();
    EXPECT_EQ(saved.value, QStringLiteral("a b"));
    const QByteArray afterSave = readAll(path());
    const QByteArray line = "a b=" + formatStyle(style).toUtf8() + "\r\n";
    QByteArray expected = original;
    // The new line belongs right behind the section's last style, ahead of the garbage and blank
    // lines, and ends in CRLF like its neighbours.
    expected.insert(expected.indexOf("garbage"), line);
    EXPECT_EQ(afterSave, expected);

    // The lower-case name must still find [Arrow], and the line without an equals sign must not be
    // listed as a style.
    const Result<std::vector<SavedStyle>> arrows = loadStyles(path(), QStringLiteral("arrow"));
    ASSERT_TRUE(arrows.ok());
    ASSERT_EQ(arrows.value.size(), 2u);
    EXPECT_EQ(arrows.value[0].name, QStringLiteral("Red big"));
    EXPECT_EQ(arrows.value[1].name, QStringLiteral("a b"));
    EXPECT_EQ(arrows.value[1].value, formatStyle(style));
    EXPECT_EQ(loadStyles(path(), QStringLiteral("Line")).value.size(), 1u);

    // Saving the same name again replaces it in place; deleting it restores the original bytes.
    ASSERT_TRUE(saveStyle(path(), QStringLiteral("Arrow"), QStringLiteral("A B"), formatStyle(style)).ok());
    // "A B" matches the stored "a b" regardless of case. A second entry would have made the file
    // longer, so an equal size shows that the line was replaced.
    EXPECT_EQ(readAll(path()).size(), afterSave.size());
    ASSERT_TRUE(deleteStyle(path(), QStringLiteral("Arrow"), QStringLiteral("a b")).ok());
    EXPECT_EQ(readAll(path()), original);

    // A new tool gets a section of its own at the end.
    ASSERT_TRUE(saveStyle(path(), QStringLiteral("Magnify"), QStringLiteral("lens"), QStringLiteral("x")).ok());
    // The original ends without a line end, so one has to be added first, or the new section
    // header would run on from the "thin" line.
    EXPECT_TRUE(readAll(path()).startsWith(original + "\r\n"));
    EXPECT_EQ(loadStyles(path(), QStringLiteral("Magnify")).value.size(), 1u);
}

TEST_F(StylesFile, MissingFileAndUnusableNames)
{
    // A file that does not exist yet counts as having no styles, not as an error.
    const Result<std::vector<SavedStyle>> none = loadStyles(path(), QStringLiteral("Arrow"));
    EXPECT_TRUE(none.ok());
    EXPECT_TRUE(none.value.empty());
    // The name is empty once cleaned, so the save must fail before it creates the file.
    EXPECT_FALSE(saveStyle(path(), QStringLiteral("Arrow"), QStringLiteral(" = "), QStringLiteral("v")).ok());
    EXPECT_FALSE(QFile::exists(path()));
    const QString odd = QStringLiteral("  [Größe] 😀 = ") + QString(3000, 'x');
    const Result<QString> saved = saveStyle(path(), QStringLiteral("Step"), odd, QStringLiteral("value"));
    ASSERT_TRUE(saved.ok());
    const std::vector<SavedStyle> back = loadStyles(path(), QStringLiteral("Step")).value;
    ASSERT_EQ(back.size(), 1u);
    // The caller learns the name actually stored from the result, since it can differ from the one
    // typed in.
    EXPECT_EQ(back[0].name, saved.value);
    EXPECT_TRUE(back[0].name.startsWith(QStringLiteral("Größe  😀   xxx")));
}

// A section is read as far as a buffer of 32 768 characters holds it.
TEST_F(StylesFile, SectionReadWithinItsLimit)
{
    QByteArray bytes = "[Pen]\n";
    const QByteArray value(990, 'v');
    for (int i = 0; i < 40; ++i)
        bytes += "style " + QByteArray::number(i).rightJustified(2, '0') + "=" + value + "\n";   // 1000 characters with the terminator
    writeAll(path(), bytes);
    const std::vector<SavedStyle> styles = loadStyles(path(), QStringLiteral("Pen")).value;
    // 32 entries of 1000 characters take 32 000. A 33rd would need 33 000, so it is dropped whole
    // and not returned with a shortened value.
    EXPECT_EQ(styles.size(), 32u);
    EXPECT_EQ(styles.back().name, QStringLiteral("style 31"));
}

TEST_F(StylesFile, HostileContentsLoadSafely)
{
    QByteArray binary(4096, '\0');
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator rng(7);
    for (char& c : binary)
        c = char(rng.bounded(256));
    // The last two cases pass their length, 14 and 24 bytes, because a QByteArray built from a
    // plain literal stops at the first NUL.
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"no final line end", "[Arrow]\nlast=FF000000|0|0|1|1|0|0|0|0|0|0|0|22|0|0|0|0|12|2|Arial"},
        {"long value", "[Arrow]\nlong=" + QByteArray(30000, '|') + "\n"},
        {"stray brackets", "[Arrow\n]]]\n[Arrow]]\n[=]\n[Arrow]\n=nameless\n[[x]=y\nok=1|2\n"},
        {"binary", "[Arrow]\n" + binary},
        {"nul bytes", QByteArray("[Arrow]\na\0b=c\n", 14)},
        {"utf-16", QByteArray("\xFF\xFE[\0A\0r\0r\0o\0w\0]\0\n\0k\0=\0v\0", 24)},
    };
    for (const auto& [what, bytes] : cases) {
        writeAll(path(), bytes);
        const Result<std::vector<SavedStyle>> loaded = loadStyles(path(), QStringLiteral("Arrow"));
        ASSERT_TRUE(loaded.ok()) << what;
        for (const SavedStyle& s : loaded.value) {
            // Lines such as "=nameless" must not come back as styles without a name.
            EXPECT_FALSE(s.name.isEmpty()) << what;
            parseStyle(s.value);   // whatever is there, reading it is safe
        }
        // Saving into it keeps what was there and adds the style.
        ASSERT_TRUE(saveStyle(path(), QStringLiteral("Arrow"), QStringLiteral("added"), QStringLiteral("v")).ok()) << what;
        const std::vector<SavedStyle> after = loadStyles(path(), QStringLiteral("Arrow")).value;
        EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const SavedStyle& s) { return s.name == QStringLiteral("added"); }))
            << what;
    }
}

// A file too large to read is reported and never overwritten.
TEST_F(StylesFile, OversizedFileIsLeftAlone)
{
    // The filler alone is as long as the limit, so the 15 bytes in front of it push the file over.
    const QByteArray huge = "[Arrow]\nkeep=1\n" + QByteArray(IniFile::kMaxFileBytes, ';');
    writeAll(path(), huge);
    // Must be an error, unlike the empty list of a missing file, so the caller can tell that
    // styles exist but were not read.
    EXPECT_FALSE(loadStyles(path(), QStringLiteral("Arrow")).ok());
    EXPECT_FALSE(saveStyle(path(), QStringLiteral("Arrow"), QStringLiteral("x"), QStringLiteral("v")).ok());
    EXPECT_FALSE(deleteStyle(path(), QStringLiteral("Arrow"), QStringLiteral("keep")).ok());
    EXPECT_EQ(readAll(path()).size(), huge.size());
}

} // namespace
