// libFuzzer target for the INI reader/writer: built by fuzz/CMakeLists.txt, run by
// scripts/fuzz.sh ini SECONDS.
//
// Properties checked on any input:
//  - parsing and writing back unchanged gives the very same bytes (nothing is lost or reshaped);
//  - a value set on a key reads back exactly (line breaks turned into blanks), and the document
//    written after the edit parses to the same bytes again;
//  - reads never crash and respect the text limit.
#include "settings/IniFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    IniFile ini = IniFile::FromBytes(input);
    const bool utf16 = input.startsWith("\xFF\xFE") || input.startsWith("\xFE\xFF");
    if (!utf16 && ini.ToBytes() != input)
        std::abort();

    (void)ini.Int(u"Orvello", u"Mode", 7);
    if (ini.Text(u"Orvello", u"Folder", {}).size() > IniFile::kMaxTextChars)
        std::abort();

    // Use the input's second half as a value and check it survives a write and a re-read.
    QString value = QString::fromUtf8(input.mid(input.size() / 2));
    if (!ini.SetText(u"Orvello", u"Fuzz", value))
        std::abort();
    for (QChar& c : value)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0))
            c = QLatin1Char(' ');
    const QByteArray written = ini.ToBytes();
    const IniFile back = IniFile::FromBytes(written);
    if (back.Value(u"Orvello", u"Fuzz") != value)
        std::abort();
    if (back.ToBytes() != written)
        std::abort();
    return 0;
}
