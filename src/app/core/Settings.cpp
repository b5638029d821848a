/*
 * Keeps the program's settings in an INI file and translates hotkeys between stored words, key
 * names and X keysyms. One table, kKeys, ties each key name to a Settings member; FromIni walks it
 * to load and SaveSettingsFile walks it to save. The program shares the single object behind
 * TheSettings, which LoadSettings fills and SaveSettings writes out. The functions for single
 * values go straight to the file and leave that object alone. All writing passes through
 * UpdateFile, which loads the file before changing it.
 */
#include "app/core/Settings.h"

#include "app/core/IniFile.h"
#include "platform/Hotkeys.h"

#include <QDebug>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <array>

namespace {

// Loading and saving both use this one section, so with another name the values in existing files
// would no longer be found and defaults would apply.
const QString kSection = QStringLiteral("Orvello");

// One row per key, in the order load reads and save writes them.
struct KeySpec {
    // Says which of the three member pointers below is set. A Bool is kept in the file as a
    // number, 0 or 1.
    enum Kind { Int, Bool, Text };
    const char* name;
    Kind kind;
    // One of these three is set in each row and the others stay null, so a row must be read
    // through the pointer its kind names.
    int Settings::*i = nullptr;
    bool Settings::*b = nullptr;
    QString Settings::*t = nullptr;
};

// These builders keep kind and pointer in step; a row written by hand with the wrong pair would
// make load and save go through a null member pointer.
constexpr KeySpec I(const char* n, int Settings::*m) { return {n, KeySpec::Int, m, nullptr, nullptr}; }
constexpr KeySpec B(const char* n, bool Settings::*m) { return {n, KeySpec::Bool, nullptr, m, nullptr}; }
constexpr KeySpec T(const char* n, QString Settings::*m) { return {n, KeySpec::Text, nullptr, nullptr, m}; }

using S = Settings;
// Order matters for two pairs: Delay must come before CapCountdown and OpenEditor before
// AfterCapture, because FromIni derives the later one's default from the earlier one. The names
// are what existing files contain, so renaming one loses its stored value.
constexpr std::array kKeys{
    I("Mode", &S::Mode),
    I("Selection", &S::Selection),
    I("FixedW", &S::FixedW),
    I("FixedH", &S::FixedH),
    I("Delay", &S::Delay),
    B("Cursor", &S::Cursor),
    B("Clipboard", &S::Clipboard),
    B("OpenEditor", &S::OpenEditor),
    B("AutoSave", &S::AutoSave),
    T("Folder", &S::Folder),
    T("Pattern", &S::Pattern),
    I("Format", &S::Format),
    I("JpegQuality", &S::JpegQuality),
    I("Fps", &S::Fps),
    B("Mic", &S::Mic),
    B("SysAudio", &S::SysAudio),
    B("Clicks", &S::Clicks),
    B("RecCountdown", &S::RecCountdown),
    I("RecDelay", &S::RecDelay),
    B("CheckUpdates", &S::CheckUpdates),
    B("ReshowMain", &S::ReshowMain),
    T("SkipVersion", &S::SkipVersion),
    B("CapCountdown", &S::CapCountdown),
    B("RecCursor", &S::RecCursor),
    I("GifFps", &S::GifFps),
    I("AfterRecord", &S::AfterRecord),
    I("HkImage", &S::HkImage),
    I("HkVideo", &S::HkVideo),
    I("HkGif", &S::HkGif),
    I("HkFull", &S::HkFull),
    I("HkLast", &S::HkLast),
    I("LastL", &S::LastL),
    I("LastT", &S::LastT),
    I("LastR", &S::LastR),
    I("LastB", &S::LastB),
    B("AskedInstall", &S::AskedInstall),
    B("StartWithWindows", &S::StartWithWindows),
    B("ShowMainOnStart", &S::ShowMainOnStart),
    B("ShowStrip", &S::ShowStrip),
    I("AfterCapture", &S::AfterCapture),
    I("ClipMode", &S::ClipMode),
    B("Webcam", &S::Webcam),
    T("CamId", &S::CamId),
    T("MicId", &S::MicId),
    T("SpkId", &S::SpkId),
    I("CamPos", &S::CamPos),
    I("CamSize", &S::CamSize),
    B("NoiseReduce", &S::NoiseReduce),
    B("CursorHalo", &S::CursorHalo),
    I("UploadHost", &S::UploadHost),
    I("UploadExpiry", &S::UploadExpiry),
    T("CatboxHash", &S::CatboxHash),
    T("CustomUrl", &S::CustomUrl),
    T("CustomField", &S::CustomField),
    T("CustomExtra", &S::CustomExtra),
    T("CustomJsonKey", &S::CustomJsonKey),
    I("UploadConfirmed", &S::UploadConfirmed),
    B("ShowDock", &S::ShowDock),
    I("DockEdge", &S::DockEdge),
    I("DockPos", &S::DockPos),
    I("DockMonX", &S::DockMonX),
    I("DockMonY", &S::DockMonY),
    B("DarkMode", &S::DarkMode),
    I("HiddenTools", &S::HiddenTools),
    I("HkText", &S::HkText),
    I("HkStep", &S::HkStep),
};
// Adding or removing a row means changing this number too, so a row lost by accident stops the
// build.
static_assert(kKeys.size() == 66);

// Starts from the defaults of Settings and passes each member's present value as the fallback, so
// an absent key keeps its default. The few keys with special rules are handled inside the loop,
// and ranges are applied after it.
Settings FromIni(const IniFile& ini)
{
    Settings s;
    // Remembered because a Folder key that is present but empty replaces the default in s; it is
    // put back after the loop.
    const QString folderDefault = s.Folder;
    // The delay as stored, before the limits below. CapCountdown needs it, since a stored 0 is
    // later turned into 3 and would then look like a countdown.
    int rawDelay = s.Delay;
    for (const KeySpec& k : kKeys) {
        const QString name = QLatin1String(k.name);
        if (k.b == &S::CapCountdown) {
            // An absent switch (older files) follows the stored delay: a delay meant a countdown.
            const int v = ini.Int(kSection, name, -1);
            // Without the switch, a stored Delay of 5 turns the countdown on and a Delay of 0
            // turns it off. A negative stored value counts as absent.
            s.CapCountdown = v < 0 ? rawDelay > 0 : v != 0;
            continue;
        }
        if (k.i == &S::AfterCapture) {
            // A file without AfterCapture follows its OpenEditor switch: 0 when that is on, 2 when
            // it is off.
            s.AfterCapture = ini.Int(kSection, name, s.OpenEditor ? 0 : 2);
            continue;
        }
        switch (k.kind) {
        case KeySpec::Int: s.*k.i = ini.Int(kSection, name, s.*k.i); break;
        case KeySpec::Bool: s.*k.b = ini.Int(kSection, name, s.*k.b ? 1 : 0) != 0; break;
        case KeySpec::Text: s.*k.t = ini.Text(kSection, name, s.*k.t); break;
        }
        // Taken as soon as the Delay row is read, so that the CapCountdown row further down sees
        // the file's value and not the default.
        if (k.i == &S::Delay)
            rawDelay = s.Delay;
    }
    // A delay of 0 or less becomes 3 and one of 90 becomes 60. Whether there is a countdown at all
    // is carried by CapCountdown, so Delay no longer needs a zero.
    s.Delay = rawDelay <= 0 ? 3 : std::min(rawDelay, 60);
    if (s.Folder.isEmpty())
        s.Folder = folderDefault;
    // Only these rates and delays are limited on loading. Others, such as Format or CamPos, arrive
    // as stored, and code that uses them as an index has to clamp them, as FormFromSettings does.
    s.Fps = std::clamp(s.Fps, 5, 60);
    s.GifFps = std::clamp(s.GifFps, 2, 30);
    s.RecDelay = std::clamp(s.RecDelay, 1, 60);
    return s;
}

// Reads the file, applies fn to it and writes it back. A file that exists but cannot be read is
// never overwritten: what is in it would be lost.
template <class Fn>
Status UpdateFile(const QString& path, Fn&& fn)
{
    IniFile ini;
    if (Status st = ini.Load(path); !st)
        return Status::Fail(st.error + QStringLiteral(" (left unchanged)"));
    // Kept in serialised form so that the state after fn can be compared with it as a whole.
    const QByteArray before = ini.ToBytes();
    // When fn fails, its changes exist only in ini and are dropped with it; the file stays as it
    // was.
    if (Status st = fn(ini); !st)
        return st;
    // An empty starting state is excluded, so a first save goes through to the disk.
    if (ini.ToBytes() == before && !before.isEmpty())
        return Status::Ok(); // nothing changed: spare the disk a rewrite
    return ini.Save(path);
}

// Unlike UpdateFile, a failed load here is only logged, and the caller goes on with whatever ini
// holds. That is acceptable for reading because nothing is written back.
IniFile ReadIni(const QString& path)
{
    IniFile ini;
    if (Status st = ini.Load(path); !st)
        qWarning().noquote() << st.error;
    return ini;
}

// Virtual-key codes with their display names and the X keysyms that produce them.
struct KeyName {
    // The code stored in a hotkey word; keysym is what X reports for the key.
    int vk;
    int keysym;
    const char* name;
};

// Digits, letters and F1-F24 are missing because the functions below compute them. Lookups take
// the first matching row, so order counts where a keysym appears twice, as Shift_L does under 0x10
// and 0xA0.
constexpr KeyName kNamedKeys[] = {
    {0x03, XKB_KEY_Break, "Break"},
    {0x08, XKB_KEY_BackSpace, "Backspace"},
    {0x09, XKB_KEY_Tab, "Tab"},
    {0x0C, XKB_KEY_Clear, "Clear"},
    {0x0D, XKB_KEY_Return, "Enter"},
    {0x10, XKB_KEY_Shift_L, "Shift"},
    {0x11, XKB_KEY_Control_L, "Ctrl"},
    {0x12, XKB_KEY_Alt_L, "Alt"},
    {0x13, XKB_KEY_Pause, "Pause"},
    {0x14, XKB_KEY_Caps_Lock, "Caps Lock"},
    {0x1B, XKB_KEY_Escape, "Esc"},
    {0x20, XKB_KEY_space, "Space"},
    {0x21, XKB_KEY_Prior, "Page Up"},
    {0x22, XKB_KEY_Next, "Page Down"},
    {0x23, XKB_KEY_End, "End"},
    {0x24, XKB_KEY_Home, "Home"},
    {0x25, XKB_KEY_Left, "Left"},
    {0x26, XKB_KEY_Up, "Up"},
    {0x27, XKB_KEY_Right, "Right"},
    {0x28, XKB_KEY_Down, "Down"},
    {0x29, XKB_KEY_Select, "Select"},
    {0x2B, XKB_KEY_Execute, "Execute"},
    {0x2C, XKB_KEY_Print, "Print Screen"},
    {0x2D, XKB_KEY_Insert, "Insert"},
    {0x2E, XKB_KEY_Delete, "Delete"},
    {0x2F, XKB_KEY_Help, "Help"},
    {0x5B, XKB_KEY_Super_L, "Super"},
    {0x5C, XKB_KEY_Super_R, "Right Super"},
    {0x5D, XKB_KEY_Menu, "Menu"},
    {0x5F, XKB_KEY_XF86Sleep, "Sleep"},
    {0x60, XKB_KEY_KP_0, "Num 0"},
    {0x61, XKB_KEY_KP_1, "Num 1"},
    {0x62, XKB_KEY_KP_2, "Num 2"},
    {0x63, XKB_KEY_KP_3, "Num 3"},
    {0x64, XKB_KEY_KP_4, "Num 4"},
    {0x65, XKB_KEY_KP_5, "Num 5"},
    {0x66, XKB_KEY_KP_6, "Num 6"},
    {0x67, XKB_KEY_KP_7, "Num 7"},
    {0x68, XKB_KEY_KP_8, "Num 8"},
    {0x69, XKB_KEY_KP_9, "Num 9"},
    {0x6A, XKB_KEY_KP_Multiply, "Num *"},
    {0x6B, XKB_KEY_KP_Add, "Num +"},
    {0x6C, XKB_KEY_KP_Separator, "Num ,"},
    {0x6D, XKB_KEY_KP_Subtract, "Num -"},
    {0x6E, XKB_KEY_KP_Decimal, "Num ."},
    {0x6F, XKB_KEY_KP_Divide, "Num /"},
    {0x90, XKB_KEY_Num_Lock, "Num Lock"},
    {0x91, XKB_KEY_Scroll_Lock, "Scroll Lock"},
    {0xA0, XKB_KEY_Shift_L, "Shift"},
    {0xA1, XKB_KEY_Shift_R, "Right Shift"},
    {0xA2, XKB_KEY_Control_L, "Ctrl"},
    {0xA3, XKB_KEY_Control_R, "Right Ctrl"},
    {0xA4, XKB_KEY_Alt_L, "Alt"},
    {0xA5, XKB_KEY_Alt_R, "Right Alt"},
    {0xA6, XKB_KEY_XF86Back, "Browser Back"},
    {0xA7, XKB_KEY_XF86Forward, "Browser Forward"},
    {0xA8, XKB_KEY_XF86Refresh, "Browser Refresh"},
    {0xA9, XKB_KEY_XF86Stop, "Browser Stop"},
    {0xAA, XKB_KEY_XF86Search, "Browser Search"},
    {0xAB, XKB_KEY_XF86Favorites, "Browser Favorites"},
    {0xAC, XKB_KEY_XF86HomePage, "Browser Home"},
    {0xAD, XKB_KEY_XF86AudioMute, "Volume Mute"},
    {0xAE, XKB_KEY_XF86AudioLowerVolume, "Volume Down"},
    {0xAF, XKB_KEY_XF86AudioRaiseVolume, "Volume Up"},
    {0xB0, XKB_KEY_XF86AudioNext, "Next Track"},
    {0xB1, XKB_KEY_XF86AudioPrev, "Previous Track"},
    {0xB2, XKB_KEY_XF86AudioStop, "Stop Media"},
    {0xB3, XKB_KEY_XF86AudioPlay, "Play/Pause"},
    {0xB4, XKB_KEY_XF86Mail, "Mail"},
    {0xB5, XKB_KEY_XF86AudioMedia, "Media"},
    {0xB6, XKB_KEY_XF86MyComputer, "Launch App 1"},
    {0xB7, XKB_KEY_XF86Calculator, "Calculator"},
    {0xBA, XKB_KEY_semicolon, ";"},
    {0xBB, XKB_KEY_equal, "="},
    {0xBC, XKB_KEY_comma, ","},
    {0xBD, XKB_KEY_minus, "-"},
    {0xBE, XKB_KEY_period, "."},
    {0xBF, XKB_KEY_slash, "/"},
    {0xC0, XKB_KEY_grave, "`"},
    {0xDB, XKB_KEY_bracketleft, "["},
    {0xDC, XKB_KEY_backslash, "\\"},
    {0xDD, XKB_KEY_bracketright, "]"},
    {0xDE, XKB_KEY_apostrophe, "'"},
    {0xE2, XKB_KEY_less, "<"},
};

// Keysyms that reach the same virtual key as another keysym: keypad keys with NumLock off and
// the shifted forms X reports for some keys.
constexpr std::pair<int, int> kKeysymAliases[] = {
    {XKB_KEY_KP_Insert, 0x2D}, {XKB_KEY_KP_Delete, 0x2E}, {XKB_KEY_KP_Home, 0x24},
    {XKB_KEY_KP_End, 0x23},    {XKB_KEY_KP_Prior, 0x21},  {XKB_KEY_KP_Next, 0x22},
    {XKB_KEY_KP_Left, 0x25},   {XKB_KEY_KP_Up, 0x26},     {XKB_KEY_KP_Right, 0x27},
    {XKB_KEY_KP_Down, 0x28},   {XKB_KEY_KP_Begin, 0x0C},  {XKB_KEY_KP_Enter, 0x0D},
    {XKB_KEY_ISO_Left_Tab, 0x09}, {XKB_KEY_Sys_Req, 0x2C}, {XKB_KEY_Meta_L, 0xA4},
    {XKB_KEY_Meta_R, 0xA5},    {XKB_KEY_ISO_Level3_Shift, 0xA5},
};

// Returns a pointer into the constant table, so nobody has to free it, or nullptr for a code
// without a row, which includes digits, letters and function keys.
const KeyName* FindVk(int vk)
{
    for (const KeyName& k : kNamedKeys)
        if (k.vk == vk)
            return &k;
    return nullptr;
}

} // namespace

// Created with default values on the first call and the same object ever after, so references to
// it stay valid across LoadSettings. SaveSettings must not run before LoadSettings, or the
// defaults would replace the user's file.
Settings& TheSettings()
{
    static Settings settings;
    return settings;
}

void LoadSettings()
{
    // Replaces the whole object, so changes in memory that were not saved are lost.
    TheSettings() = LoadSettingsFile(SettingsPath());
}

Status SaveSettings()
{
    Status st = SaveSettingsFile(SettingsPath(), TheSettings());
    // The failure is logged here as well as returned, so callers that ignore the result, as the
    // shutdown does, still leave a trace.
    if (!st)
        qWarning().noquote() << "Settings not saved:" << st.error;
    return st;
}

// Has no way to report a failure: an unreadable file leads to a logged warning, and a Settings
// comes back all the same.
Settings LoadSettingsFile(const QString& path)
{
    return FromIni(ReadIni(path));
}

Status SaveSettingsFile(const QString& path, const Settings& s)
{
    // One atomic replacement holding every key: a crash or a full disk leaves either the old
    // file or the new one, never a mix.
    return UpdateFile(path, [&](IniFile& ini) {
        // The keys are set on the file's loaded contents, not on an empty file.
        for (const KeySpec& k : kKeys) {
            const QString name = QLatin1String(k.name);
            Status st;
            switch (k.kind) {
            case KeySpec::Int: st = ini.SetInt(kSection, name, s.*k.i); break;
            case KeySpec::Bool: st = ini.SetInt(kSection, name, s.*k.b ? 1 : 0); break;
            case KeySpec::Text: st = ini.SetText(kSection, name, s.*k.t); break;
            }
            // The first key that cannot be set ends the save; UpdateFile then returns before
            // writing, so no half-updated set reaches the disk.
            if (!st)
                return st;
        }
        return Status::Ok();
    });
}

// Loads the file anew on each call and returns the raw value, without FromIni's rules: a stored
// Delay of 0 reads as 0 here but as 3 through LoadSettingsFile.
int ReadSettingInt(const QString& path, const QString& key, int def)
{
    return ReadIni(path).Int(kSection, key, def);
}

QString ReadSettingText(const QString& path, const QString& key, const QString& def)
{
    return ReadIni(path).Text(kSection, key, def);
}

// Changes the file only, not TheSettings. For a key listed in kKeys the next SaveSettings puts the
// value in memory back over it, so such a member has to be changed there too.
Status WriteSettingInt(const QString& path, const QString& key, int value)
{
    return UpdateFile(path, [&](IniFile& ini) { return ini.SetInt(kSection, key, value); });
}

Status WriteSettingText(const QString& path, const QString& key, const QString& value)
{
    return UpdateFile(path, [&](IniFile& ini) { return ini.SetText(kSection, key, value); });
}

int ReadSettingInt(const QString& key, int def)
{
    return ReadSettingInt(SettingsPath(), key, def);
}

// The number of arguments alone picks the overload: three strings are path, key and default, two
// are key and default in the program's own file.
QString ReadSettingText(const QString& key, const QString& def)
{
    return ReadSettingText(SettingsPath(), key, def);
}

Status WriteSettingInt(const QString& key, int value)
{
    return WriteSettingInt(SettingsPath(), key, value);
}

Status WriteSettingText(const QString& key, const QString& value)
{
    return WriteSettingText(SettingsPath(), key, value);
}

// Builds the text shown for a hotkey, with modifiers in the fixed order Ctrl, Shift, Alt. A word
// holding Ctrl, Shift and 0x2C gives "Ctrl+Shift+Print Screen".
QString HotkeyName(int word)
{
    const int vk = HotkeyKeyCode(word);
    // Modifiers without a key are no hotkey, so they too read "None".
    if (vk == 0)
        return QStringLiteral("None");
    QString name;
    if (word & HotkeyCtrl)
        name += QStringLiteral("Ctrl+");
    if (word & HotkeyShift)
        name += QStringLiteral("Shift+");
    if (word & HotkeyAlt)
        name += QStringLiteral("Alt+");
    // Virtual keys for digits and capital letters equal their character codes, so the code is the
    // name. Function keys count up from 0x70: 0x74 gives 0x74 - 0x70 + 1, "F5". A code known
    // nowhere shows as "?".
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        name += QChar(vk);
    else if (vk >= 0x70 && vk <= 0x87)
        name += QStringLiteral("F%1").arg(vk - 0x70 + 1);
    else if (const KeyName* k = FindVk(vk))
        name += QLatin1String(k->name);
    else
        name += QLatin1Char('?');
    return name;
}

namespace {

// Maps a keysym to its virtual key by ranges first, then the named keys, then the aliases; 0 means
// none was found. It does not ask whether the key can serve as a hotkey, which KeysymToVirtualKey
// adds.
int KeysymToAnyVirtualKey(int keysym)
{
    if (keysym >= XKB_KEY_0 && keysym <= XKB_KEY_9)
        return '0' + (keysym - XKB_KEY_0);
    // Both letter cases lead to the same code, since Shift or Caps Lock changes the keysym but not
    // the key: 'a' and 'A' both give 0x41.
    if (keysym >= XKB_KEY_a && keysym <= XKB_KEY_z)
        return 'A' + (keysym - XKB_KEY_a);
    if (keysym >= XKB_KEY_A && keysym <= XKB_KEY_Z)
        return 'A' + (keysym - XKB_KEY_A);
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F24)
        return 0x70 + (keysym - XKB_KEY_F1);
    // A modifier keysym maps to its sided code (0xA0-0xA5), not the generic 0x10-0x12.
    for (const KeyName& k : kNamedKeys)
        if (k.keysym == keysym && !(k.vk >= 0x10 && k.vk <= 0x12))
            return k.vk;
    // Tried last, for keysyms without a row of their own: keypad Home with NumLock off gives 0x24,
    // the same as the Home key.
    for (const auto& [sym, vk] : kKeysymAliases)
        if (sym == keysym)
            return vk;
    return 0;
}

} // namespace

int KeysymToVirtualKey(int keysym)
{
    // Only keys the hotkey grabber can take back to a keysym; the rest would be dead hotkeys.
    const int vk = KeysymToAnyVirtualKey(keysym);
    // A key that cannot be mapped back gives 0, just like an unknown one, and HotkeyFromKeyPress
    // then ignores the press.
    return vk != 0 && VirtualKeyToKeysym(vk) != 0 ? vk : 0;
}
