#pragma once
// A small INI document that reads the way the classic private-profile functions do and writes
// without losing anything it did not understand.
//
// Reading: section and key names match case-insensitively; blanks around names and values are
// trimmed; one pair of matching quotes around a value is removed; only the first section of a
// name is consulted, and the first key of a name inside it. CRLF and LF line ends are both
// accepted. The text is UTF-8 (a UTF-8 byte order mark is kept; a UTF-16 file with a byte order
// mark is read and saved back as UTF-8; a line that is not valid UTF-8 is read as Latin-1).
//
// Writing: a key that exists is rewritten in its own line; a missing key is added after the last
// key of its section; a missing section is appended at the end. Every other line (comments, blank
// lines, unknown keys and sections) stays byte for byte as it was. Save() replaces the file
// atomically, so a failure mid-way leaves the previous file whole.
#include "common/Status.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

class IniFile {
public:
    // Files larger than this are refused rather than loaded (a settings file is a few kilobytes).
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
    // Classic text reads go through a 1024-character buffer: at most 1023 characters come back.
    static constexpr int kMaxTextChars = 1023;

    IniFile() = default;

    // Reads the file. A missing file is not an error: the document is simply empty. A file that
    // exists but cannot be read, or is too large, gives a failure and leaves the document empty;
    // callers must not save over such a file.
    Status Load(const QString& path);
    // Replaces the file with this document (temporary file + rename).
    Status Save(const QString& path) const;

    static IniFile FromBytes(const QByteArray& bytes);
    QByteArray ToBytes() const;

    // The value as stored (trimmed, unquoted, not shortened), or nothing when the key is absent.
    std::optional<QString> Value(QStringView section, QStringView key) const;
    // Text read: the value cut to kMaxTextChars, or def when the key is absent. A present but
    // empty value reads as empty.
    QString Text(QStringView section, QStringView key, const QString& def) const;
    // Integer read: leading decimal digits with an optional sign; a value that does not start
    // with a number reads as 0; an absent or empty value reads as def.
    int Int(QStringView section, QStringView key, int def) const;

    // Sets a key, creating the section and key as needed. Line breaks in the value become blanks
    // (a value cannot span lines); a value with blanks at either end, or one already wrapped in
    // quotes, is written in double quotes so it reads back unchanged. Fails only on a key name
    // that could not be read back (empty, with '=', a line break, '[' or ';' first, or blanks at
    // either end) or an equally unusable section name.
    Status SetText(QStringView section, QStringView key, const QString& value);
    Status SetInt(QStringView section, QStringView key, int value);
    // Deletes the key's line (the first of that name in the section's first header); every other
    // line stays. False when there was no such key.
    bool RemoveKey(QStringView section, QStringView key);
    // Every key of the section with its value, in file order; a name that occurs again in the
    // section is listed once, with its first value (the one Value() reads).
    std::vector<std::pair<QString, QString>> Keys(QStringView section) const;

    // The integer rule of Int() applied to a bare value.
    static int ParseInt(QStringView value);

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        QByteArray bytes; // the line as found or written, without its line end
        QByteArray eol;   // "\r\n", "\n", "\r" or empty for a last line without one
        Kind kind = Kind::Other;
        QString name;     // section or key name, trimmed
        QString value;    // key value, trimmed and unquoted
    };

    static Line ParseLine(QByteArray bytes, QByteArray eol);
    int FindSection(QStringView section) const;          // index of the header line or -1
    int FindKey(int sectionLine, QStringView key) const; // index of the key line or -1
    QByteArray LineEnd() const;

    std::vector<Line> m_lines;
    bool m_bom = false;
};
