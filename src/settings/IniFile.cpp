/*
 * Keeps an INI text as a list of lines, each holding its raw bytes and line end beside the section
 * or key parsed from them, so that saving is plain concatenation. FromBytes() cuts the input and
 * ParseLine() classifies each piece; lookups go through FindSection() and FindKey(), whose indexes
 * hold only until m_lines changes. Value() is the base of the text and integer reads. Changes stay
 * in memory until Save() is called.
 */
#include "settings/IniFile.h"

#include "common/SaveFile.h"

#include <QFile>
#include <QSet>
#include <QFileInfo>
#include <QStringDecoder>

#include <limits>

namespace {

QString DecodeLine(const QByteArray& bytes)
{
    // Bad bytes become U+FFFD: a lone E9 does, and is then read again as Latin-1 é. A line that
    // really contains U+FFFD in its bytes keeps the UTF-8 reading.
    QString text = QString::fromUtf8(bytes);
    // Not UTF-8 (for instance a file written in a legacy 8-bit code page): read the bytes as
    // Latin-1 so nothing turns into replacement characters.
    if (text.contains(QChar::ReplacementCharacter) && !bytes.contains("\xEF\xBF\xBD"))
        text = QString::fromLatin1(bytes);
    return text;
}

bool IsQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

bool WrappedInQuotes(QStringView v)
{
    return v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front();
}

bool HasLineBreak(QStringView s)
{
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')) || s.contains(QChar(0));
}

bool UsableSectionName(QStringView s)
{
    // Rejects what ParseLine() would read back differently: a name a]b would come back as a, and
    // blanks at the ends would be trimmed.
    return !s.isEmpty() && s.trimmed() == s && !s.contains(QLatin1Char(']')) && !HasLineBreak(s);
}

bool UsableKeyName(QStringView s)
{
    // A key a=b set to 1 would be read back as key a with value b=1; a leading # would make the
    // line a comment.
    return !s.isEmpty() && s.trimmed() == s && !s.contains(QLatin1Char('=')) && !HasLineBreak(s)
           && s.front() != QLatin1Char('[') && s.front() != QLatin1Char(';') && s.front() != QLatin1Char('#');
}

} // namespace

IniFile::Line IniFile::ParseLine(QByteArray bytes, QByteArray eol)
{
    Line line;
    line.bytes = std::move(bytes);
    line.eol = std::move(eol);
    const QString text = DecodeLine(line.bytes).trimmed();
    if (text.isEmpty() || text.front() == QLatin1Char(';') || text.front() == QLatin1Char('#'))
        return line;
    if (text.front() == QLatin1Char('[')) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        line.kind = Kind::Section;
        // Without a closing bracket the rest of the line is the name, so [Video and [Video] are
        // the same section. Text after the bracket is ignored.
        line.name = text.mid(1, close < 0 ? -1 : close - 1).trimmed();
        return line;
    }
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return line;
    const QString name = text.left(eq).trimmed();
    if (name.isEmpty())
        return line;
    // Only the first equals sign splits, and there are no trailing comments: a = 1 ; x has the
    // value 1 ; x.
    QString value = text.mid(eq + 1).trimmed();
    if (WrappedInQuotes(value))
        value = value.mid(1, value.size() - 2);
    line.kind = Kind::Key;
    line.name = name;
    line.value = value;
    return line;
}

IniFile IniFile::FromBytes(const QByteArray& input)
{
    IniFile ini;
    QByteArray bytes = input;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        ini.m_bom = true;
        bytes.remove(0, 3);
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // The splitting below looks for single bytes, so UTF-16 text is turned into UTF-8 first.
        // m_bom stays false here, so no mark is written on saving.
        QStringDecoder decode(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        const QString text = decode(QByteArrayView(bytes).sliced(2));
        bytes = text.toUtf8();
    }

    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype nl = bytes.indexOf('\n', start);
        if (nl < 0) {
            ini.m_lines.push_back(ParseLine(bytes.mid(start), {}));
            break;
        }
        qsizetype end = nl;
        QByteArray eol("\n");
        // A CR elsewhere than directly before the LF stays in the line's bytes. The first test
        // keeps an empty line from looking before its start.
        if (end > start && bytes.at(end - 1) == '\r') {
            --end;
            eol = "\r\n";
        }
        ini.m_lines.push_back(ParseLine(bytes.mid(start, end - start), eol));
        start = nl + 1;
    }
    return ini;
}

QByteArray IniFile::ToBytes() const
{
    QByteArray out;
    if (m_bom)
        out += "\xEF\xBB\xBF";
    for (const Line& line : m_lines) {
        out += line.bytes;
        out += line.eol;
    }
    return out;
}

Status IniFile::Load(const QString& path)
{
    *this = IniFile();
    const QFileInfo info(path);
    if (!info.exists())
        return Status::Ok();
    if (!info.isFile())
        return Status::Fail(QStringLiteral("%1 is not a regular file").arg(path));
    if (info.size() > kMaxFileBytes)
        return Status::Fail(QStringLiteral("%1 is too large to be a settings file").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Status::Fail(QStringLiteral("Couldn't read %1: %2").arg(path, file.errorString()));
    // Asks for one byte beyond the limit, so a file that grew after the size check above is still
    // caught.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return Status::Fail(QStringLiteral("Couldn't read %1: %2").arg(path, file.errorString()));
    if (bytes.size() > kMaxFileBytes)
        return Status::Fail(QStringLiteral("%1 is too large to be a settings file").arg(path));
    *this = FromBytes(bytes);
    return Status::Ok();
}

Status IniFile::Save(const QString& path) const
{
    return WriteFileAtomically(path, ToBytes());
}

int IniFile::FindSection(QStringView section) const
{
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == Kind::Section && QStringView(m_lines[i].name).compare(section, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int IniFile::FindKey(int sectionLine, QStringView key) const
{
    // Callers must rule out -1 first: adding 1 would wrap to 0 and search the keys ahead of the
    // first header.
    for (size_t i = size_t(sectionLine) + 1; i < m_lines.size() && m_lines[i].kind != Kind::Section; ++i)
        if (m_lines[i].kind == Kind::Key && QStringView(m_lines[i].name).compare(key, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

QByteArray IniFile::LineEnd() const
{
    for (const Line& line : m_lines)
        if (!line.eol.isEmpty())
            return line.eol;
    return QByteArray("\n");
}

std::optional<QString> IniFile::Value(QStringView section, QStringView key) const
{
    const int s = FindSection(section);
    if (s < 0)
        return std::nullopt;
    const int k = FindKey(s, key);
    if (k < 0)
        return std::nullopt;
    return m_lines[size_t(k)].value;
}

QString IniFile::Text(QStringView section, QStringView key, const QString& def) const
{
    const std::optional<QString> v = Value(section, key);
    if (!v)
        return def;
    if (v->size() <= kMaxTextChars)
        return *v;
    // Cut like a fixed buffer would, but never between the halves of a surrogate pair.
    const int n = v->at(kMaxTextChars - 1).isHighSurrogate() ? kMaxTextChars - 1 : kMaxTextChars;
    return v->left(n);
}

int IniFile::Int(QStringView section, QStringView key, int def) const
{
    const std::optional<QString> v = Value(section, key);
    if (!v || v->isEmpty())
        return def;
    return ParseInt(*v);
}

int IniFile::ParseInt(QStringView value)
{
    qsizetype i = 0;
    while (i < value.size() && value[i].isSpace())
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == QLatin1Char('+') || value[i] == QLatin1Char('-'))) {
        negative = value[i] == QLatin1Char('-');
        ++i;
    }
    qint64 n = 0;
    for (; i < value.size() && value[i] >= QLatin1Char('0') && value[i] <= QLatin1Char('9'); ++i) {
        n = n * 10 + (value[i].unicode() - '0');
        // The cap is 2147483648, one above the largest int, because its negative is the smallest
        // int. Capping inside the loop also keeps n from overflowing on long digit runs.
        if (n > qint64(std::numeric_limits<int>::max()) + 1) // saturate instead of wrapping
            n = qint64(std::numeric_limits<int>::max()) + 1;
    }
    if (negative)
        n = -n;
    // 9999999999 was capped to 2147483648 and becomes 2147483647 here, while -9999999999 ends as
    // -2147483648 and fits.
    if (n > std::numeric_limits<int>::max())
        n = std::numeric_limits<int>::max();
    return int(n);
}

Status IniFile::SetText(QStringView section, QStringView key, const QString& value)
{
    if (!UsableSectionName(section))
        return Status::Fail(QStringLiteral("Unusable INI section name \"%1\"").arg(section.toString()));
    if (!UsableKeyName(key))
        return Status::Fail(QStringLiteral("Unusable INI key name \"%1\"").arg(key.toString()));

    QString stored = value;
    for (QChar& c : stored)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0))
            c = QLatin1Char(' ');
    // stored is what Value() returns, written is what the file gets. A value that already has
    // quotes around it is written with a second pair, of which ParseLine() removes one.
    QString written = stored;
    if (stored.trimmed() != stored || WrappedInQuotes(stored))
        written = QLatin1Char('"') + stored + QLatin1Char('"');

    const QByteArray eol = LineEnd();
    const int s = FindSection(section);
    if (s >= 0) {
        const int k = FindKey(s, key);
        if (k >= 0) {
            // Rewrite in place; the key keeps the spelling it had in the file.
            Line& line = m_lines[size_t(k)];
            // Blanks around the equals sign are lost, and a name read as Latin-1 is written in
            // UTF-8 from now on; the line end is left as it was.
            line.bytes = line.name.toUtf8() + '=' + written.toUtf8();
            line.value = stored;
            return Status::Ok();
        }
    }

    Line line;
    line.kind = Kind::Key;
    line.name = key.toString();
    line.value = stored;
    line.bytes = line.name.toUtf8() + '=' + written.toUtf8();
    line.eol = eol;

    size_t at = m_lines.size();
    if (s >= 0) {
        // After the section's last key, so comments that lead into the next section stay there.
        at = size_t(s) + 1;
        // With the header at 4, keys at 5 and 7 and the next header at 9, at ends as 8. A section
        // without keys gets the new one right below its header.
        for (size_t i = size_t(s) + 1; i < m_lines.size() && m_lines[i].kind != Kind::Section; ++i)
            if (m_lines[i].kind == Kind::Key)
                at = i + 1;
    } else {
        if (!m_lines.empty()) {
            // The old last line must be ended first, or the new header would run on from it.
            if (m_lines.back().eol.isEmpty())
                m_lines.back().eol = eol;
            if (!DecodeLine(m_lines.back().bytes).trimmed().isEmpty())
                m_lines.push_back(ParseLine({}, eol));
        }
        m_lines.push_back(ParseLine('[' + section.toString().toUtf8() + ']', eol));
        at = m_lines.size();
    }
    // Applies when an existing section ends the file without a line end; the added key would
    // otherwise join that line.
    if (at > 0 && m_lines[at - 1].eol.isEmpty())
        m_lines[at - 1].eol = eol;
    m_lines.insert(m_lines.begin() + qsizetype(at), std::move(line));
    return Status::Ok();
}

bool IniFile::RemoveKey(QStringView section, QStringView key)
{
    const int s = FindSection(section);
    const int k = s < 0 ? -1 : FindKey(s, key);
    if (k < 0)
        return false;
    // If the section holds the name twice, the later line is now the one Value() finds.
    m_lines.erase(m_lines.begin() + k);
    return true;
}

std::vector<std::pair<QString, QString>> IniFile::Keys(QStringView section) const
{
    std::vector<std::pair<QString, QString>> keys;
    const int s = FindSection(section);
    if (s < 0)
        return keys;
    QSet<QString> seen;
    for (size_t i = size_t(s) + 1; i < m_lines.size() && m_lines[i].kind != Kind::Section; ++i) {
        const Line& line = m_lines[i];
        // Names are compared case-folded, as the lookups ignore case too: Mic and mic give one
        // entry, spelled as the first.
        if (line.kind == Kind::Key && !seen.contains(line.name.toCaseFolded())) {
            seen.insert(line.name.toCaseFolded());
            keys.emplace_back(line.name, line.value);
        }
    }
    return keys;
}

Status IniFile::SetInt(QStringView section, QStringView key, int value)
{
    return SetText(section, key, QString::number(value));
}
