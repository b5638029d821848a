#pragma once
// Saved styles and quick colours of the properties bar's "Styles ▾" menu.
//
// styles.ini (in the data folder) holds one section per tool, named by the tool ("Arrow", "Line",
// …, "Magnify"), and one key per saved style: the style's name, then the style's fields as
//   stroke|fill|text|width|opacity|shadow|shape|start|end|tapered|dash|highlighter|fontSize|
//   bold|italic|stepStyle|blurMode|strength|zoom|fontName
// with the colours as 8 hexadecimal digits. The file is read like the classic profile functions
// read a section (at most kStyleSectionChars characters of it) and written through IniFile, which
// keeps every line it did not write byte for byte and replaces the file atomically.
#include "common/Status.h"
#include "editor/model/Obj.h"

#include <QString>
#include <array>
#include <optional>
#include <vector>

class IniFile;

// Quick colours (menu ids 46000 + i), in menu order.
struct QuickColour {
    const char* name;
    uint32_t argb;
};
extern const std::array<QuickColour, 8> kQuickColours;
// Text on a light quick colour (White, Yellow) is dark, else white.
constexpr uint32_t kDarkText = 0xFF212121;

// Menu ids of the styles menu.
constexpr int kQuickColourMenuId = 46000;  // + i
constexpr int kSavedStyleMenuId = 46100;   // + i
constexpr int kDeleteStyleMenuId = 46200;  // + i
constexpr int kSaveStyleMenuId = 40095;
// At most this many saved styles are offered in the menu.
constexpr int kMaxMenuStyles = 90;
// A tool's section is read up to this many characters (each entry counted as "name=value" and a
// terminator), as a fixed buffer would hold it; entries past it are not read.
constexpr int kStyleSectionChars = 32768;
// Longer style names are cut when saved, so one entry can never fill a section on its own.
constexpr int kMaxStyleNameChars = 1000;

// Applies quick colour `argb` the way its kind shows colour best: a Callout or Step gets it as
// fill with a readable text colour, a Text as text colour, a Shape with a fill and no outline as
// fill (keeping the fill's alpha), anything else as outline colour.
void applyQuickColour(Obj& o, uint32_t argb);

// The saved form of `style`'s fields (see above).
QString formatStyle(const Obj& style);
// The fields of a saved value, on an Obj with defaults elsewhere and every value within the
// document limits; nothing when the value has fewer than 20 parts. An empty font name reads as
// "Segoe UI".
std::optional<Obj> parseStyle(const QString& value);
// Copies the saved fields of `style` onto `target`; kind, geometry, text, step number and stamp
// stay, and a Step keeps its font size.
void applySavedStyle(Obj& target, const Obj& style);

// The name a style is stored under: "=", "[", "]", line breaks and other control characters
// become spaces, blanks at either end go (as reading would drop them), a leading ";" or "#"
// (which would read back as a comment) becomes a space too, and the name is cut to
// kMaxStyleNameChars. Empty when nothing usable remains.
QString styleKeyName(const QString& name);

struct SavedStyle {
    QString name;
    QString value;
};
// The saved styles of `toolName` in file order, within kStyleSectionChars.
std::vector<SavedStyle> stylesOfTool(const IniFile& file, const QString& toolName);

// DataFolder() + "/styles.ini".
QString stylesFilePath();
// Reads the saved styles of a tool from `path`. A missing file gives none; an unreadable one an
// error (and none).
Result<std::vector<SavedStyle>> loadStyles(const QString& path, const QString& toolName);
// Stores `value` under styleKeyName(name) in the tool's section (replacing a style of the same
// name) and writes the file; fails without writing when the file cannot be read or the name has
// nothing usable. The stored name is returned.
Result<QString> saveStyle(const QString& path, const QString& toolName, const QString& name, const QString& value);
// Removes the style `name` from the tool's section and writes the file.
Status deleteStyle(const QString& path, const QString& toolName, const QString& name);
