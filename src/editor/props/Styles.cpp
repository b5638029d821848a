/*
 * Turns object styles into one-line text values and back, keeps them in an ini file under one
 * section per tool, and puts preset or stored colours and fields onto objects. Saving runs from
 * formatStyle through saveStyle, which cleans the name and rewrites the file; reading runs from
 * loadStyles through stylesOfTool to parseStyle, whose result applySavedStyle copies onto an
 * object. The field order in formatStyle and the part numbers in parseStyle are one contract and
 * must change together. No state is kept between calls: the file is loaded afresh for each load,
 * save or delete.
 */
#include "editor/props/Styles.h"

#include "editor/model/Limits.h"
#include "platform/Paths.h"
#include "settings/IniFile.h"

#include <QRegularExpression>

namespace {

// Shared by the quick colour table and the test for light colours in applyQuickColour, so the two
// match exactly.
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kYellow = 0xFFFDD835;

// The leading hexadecimal number of `s` (blanks and "0x" allowed first); saturates at 0xFFFFFFFF
// and reads as 0 when there are no digits.
uint32_t parseHex(QStringView s)
{
    s = s.trimmed();
    if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        s = s.mid(2);
    // 64 bits wide, so that v * 16 + d cannot overflow before it is capped. "1FFFFFFFF" passes the
    // cap at its ninth digit and stays at 0xFFFFFFFF instead of wrapping.
    uint64_t v = 0;
    for (QChar c : s) {
        const int d = c.isDigit() ? c.unicode() - '0'
                      : (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')) ? c.toLower().unicode() - 'a' + 10
                                                                                             : -1;
        if (d < 0)
            break;
        v = std::min<uint64_t>(v * 16 + uint64_t(d), 0xFFFFFFFFull);
    }
    return uint32_t(v);
}

// The leading decimal number of `s` ("12", "-0.5", "1e3", ".25"), 0 when there is none.
double parseDecimal(QStringView s)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
    const QRegularExpressionMatch m = number.match(s.toString());
    return m.hasMatch() ? m.captured(0).trimmed().toDouble() : 0.0;
}

int parseInt(QStringView s) { return IniFile::ParseInt(s); }

bool isCommentStart(QChar c) { return c == QLatin1Char(';') || c == QLatin1Char('#'); }

} // namespace

// The position in this table is the offset i of the menu id, so reordering entries changes what an
// id means.
const std::array<QuickColour, 8> kQuickColours{{
    {"Red", 0xFFE53935},
    {"Orange", 0xFFFB8C00},
    {"Yellow", kYellow},
    {"Green", 0xFF43A047},
    {"Blue", 0xFF1E88E5},
    {"Purple", 0xFF8E24AA},
    {"Black", 0xFF212121},
    {"White", kWhite},
}};

// The light test is an exact match including alpha, so a near-white colour still gets white text.
void applyQuickColour(Obj& o, uint32_t c)
{
    const bool light = c == kWhite || c == kYellow;
    switch (o.kind) {
    case Kind::Callout:
    case Kind::Step:
        o.fillColor = c;
        o.textColor = light ? kDarkText : kWhite;
        return;
    case Kind::Text:
        o.textColor = c;
        return;
    case Kind::Shape:
        // A fill of 0x01000000 or more has some alpha, so it is visible. With no outline, red
        // turns a fill of 0x80FFFFFF into 0x80E53935; a Shape with an outline falls through to
        // strokeColor.
        if (o.fillColor >= 0x01000000u && o.width <= 0) {
            o.fillColor = (o.fillColor & 0xFF000000u) | (c & 0x00FFFFFFu);
            return;
        }
        break;
    default:
        break;
    }
    o.strokeColor = c;
}

// The font name goes last because it is the one field that may itself contain a bar. %g can write
// small numbers with an exponent, which parseDecimal accepts.
QString formatStyle(const Obj& s)
{
    return QString::asprintf("%08X|%08X|%08X|%g|%g|%d|%d|%d|%d|%d|%d|%d|%g|%d|%d|%d|%d|%d|%g|", s.strokeColor,
                             s.fillColor, s.textColor, double(s.width), double(s.opacity), int(s.shadow),
                             int(s.shapeStyle), int(s.startHead), int(s.endHead), int(s.tapered), int(s.dash),
                             int(s.highlighter), double(s.fontSize), int(s.bold), int(s.italic), int(s.stepStyle),
                             int(s.blurMode), int(s.strength), double(s.zoom))
           + s.fontName;
}

std::optional<Obj> parseStyle(const QString& value)
{
    const QList<QStringView> parts = QStringView(value).split(QLatin1Char('|'));
    // Twenty parts mean at least 19 bars, which the search for the font name below relies on: a
    // missing bar would make indexOf return -1 and restart it from 0. Further parts are allowed,
    // as they belong to the font name.
    if (parts.size() < 20)
        return std::nullopt;
    Obj s;
    s.strokeColor = parseHex(parts[0]);
    s.fillColor = parseHex(parts[1]);
    s.textColor = parseHex(parts[2]);
    s.width = float(parseDecimal(parts[3]));
    s.opacity = float(parseDecimal(parts[4]));
    s.shadow = parseInt(parts[5]) != 0;
    s.shapeStyle = parseInt(parts[6]);
    s.startHead = parseInt(parts[7]);
    s.endHead = parseInt(parts[8]);
    s.tapered = parseInt(parts[9]) != 0;
    s.dash = parseInt(parts[10]);
    s.highlighter = parseInt(parts[11]);
    s.fontSize = float(parseDecimal(parts[12]));
    s.bold = parseInt(parts[13]) != 0;
    s.italic = parseInt(parts[14]) != 0;
    s.stepStyle = parseInt(parts[15]);
    s.blurMode = parseInt(parts[16]);
    s.strength = parseInt(parts[17]);
    s.zoom = float(parseDecimal(parts[18]));
    // Everything after the 19th bar, so a font name with a bar in it stays whole.
    qsizetype at = 0;
    for (int i = 0; i < 19; ++i)
        at = value.indexOf(QLatin1Char('|'), at) + 1;
    s.fontName = value.mid(at);
    if (s.fontName.isEmpty())
        s.fontName = QStringLiteral("Segoe UI");
    // Must follow the last assignment, since the parsers let through any number the text holds.
    clampToLimits(s);
    return s;
}

void applySavedStyle(Obj& t, const Obj& s)
{
    t.strokeColor = s.strokeColor;
    t.fillColor = s.fillColor;
    t.textColor = s.textColor;
    t.width = s.width;
    t.opacity = s.opacity;
    t.shadow = s.shadow;
    t.shapeStyle = s.shapeStyle;
    t.startHead = s.startHead;
    t.endHead = s.endHead;
    t.tapered = s.tapered;
    t.dash = s.dash;
    t.highlighter = s.highlighter;
    t.fontName = s.fontName;
    // A Step's box is sized from its font size, and geometry is not touched here, so a new size
    // would no longer fit the box.
    if (t.kind != Kind::Step)
        t.fontSize = s.fontSize;
    t.bold = s.bold;
    t.italic = s.italic;
    t.stepStyle = s.stepStyle;
    t.blurMode = s.blurMode;
    t.strength = s.strength;
    t.zoom = s.zoom;
}

QString styleKeyName(const QString& name)
{
    QString key = name;
    for (QChar& c : key)
        if (c == QLatin1Char('=') || c == QLatin1Char('[') || c == QLatin1Char(']') || c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    key = key.trimmed();
    // Repeats because removing one mark can expose another: "; #Note" becomes "#Note", then
    // "Note". A name made only of such marks ends up empty.
    while (!key.isEmpty() && isCommentStart(key.front()))
        key = key.mid(1).trimmed();
    // Trimmed again after the cut, which may leave a blank at the end. If the character at index
    // 999 is the first half of a pair, 999 characters are kept.
    if (key.size() > kMaxStyleNameChars) {
        // Never between the halves of a surrogate pair.
        const int n = key.at(kMaxStyleNameChars - 1).isHighSurrogate() ? kMaxStyleNameChars - 1 : kMaxStyleNameChars;
        key = key.left(n).trimmed();
    }
    return key;
}

std::vector<SavedStyle> stylesOfTool(const IniFile& file, const QString& toolName)
{
    std::vector<SavedStyle> out;
    // A fixed buffer holds "name=value" and a terminator per entry, and one more terminator.
    qsizetype used = 1;
    // An entry "A" with a 60-character value adds 1 + 1 + 60 + 1 = 63. A total of exactly
    // kStyleSectionChars still fits; the first entry beyond it ends the reading, even if a later,
    // shorter one would fit.
    for (auto& [name, value] : file.Keys(toolName)) {
        used += name.size() + 1 + value.size() + 1;
        if (used > kStyleSectionChars)
            break;
        out.push_back({name, value});
    }
    return out;
}

QString stylesFilePath() { return DataFolder() + QStringLiteral("/styles.ini"); }

Result<std::vector<SavedStyle>> loadStyles(const QString& path, const QString& toolName)
{
    IniFile file;
    const Status s = file.Load(path);
    if (!s)
        return Result<std::vector<SavedStyle>>::Fail(s.error);
    return Result<std::vector<SavedStyle>>::Ok(stylesOfTool(file, toolName));
}

// Different names can share a key: "a=b" and "a b" are both stored as "a b", so the second save
// replaces the first. Callers should go on with the returned key, not the name they passed.
Result<QString> saveStyle(const QString& path, const QString& toolName, const QString& name, const QString& value)
{
    const QString key = styleKeyName(name);
    if (key.isEmpty())
        return Result<QString>::Fail(QStringLiteral("The style name \"%1\" has no letters that can be stored.").arg(name));
    IniFile file;
    // An unreadable file is never overwritten: the styles in it would be lost.
    if (const Status s = file.Load(path); !s)
        return Result<QString>::Fail(s.error);
    if (const Status s = file.SetText(toolName, key, value); !s)
        return Result<QString>::Fail(s.error);
    if (const Status s = file.Save(path); !s)
        return Result<QString>::Fail(s.error);
    return Result<QString>::Ok(key);
}

// The name is used as it stands, without styleKeyName, so pass the stored name as saveStyle or
// loadStyles returned it. A name that is not there counts as success and leaves the file
// unwritten.
Status deleteStyle(const QString& path, const QString& toolName, const QString& name)
{
    IniFile file;
    if (const Status s = file.Load(path); !s)
        return s;
    if (!file.RemoveKey(toolName, name))
        return Status::Ok();
    return file.Save(path);
}
