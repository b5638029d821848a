/*
 * Moves the preference record to and from one section of an ini file. One table pairs each key
 * with a pointer to its member, and loading and saving both walk it, so a row added there takes
 * part in both. Loading starts from the record's defaults, reads the keys and then corrects
 * ranges. Writes go through UpdateFile, which loads the file, changes it in memory and saves it.
 * The single-key functions bypass TheSettings(): a value they write does not reach the record in
 * memory, and the next SaveSettings puts the record's value back for a key in the table.
 */
#include "settings/Settings.h"

#include "settings/IniFile.h"

#include <QDebug>


#include <algorithm>
#include <array>

namespace {

const QString kSection = QStringLiteral("Orvello");

// One row per key, in the order load reads and save writes them.
struct KeySpec {
    // Says which one of the three member pointers is set. The other two stay null, so code must
    // choose by kind before it dereferences one.
    enum Kind { Int, Bool, Text };
    const char* name;
    Kind kind;
    int Settings::*i = nullptr;
    bool Settings::*b = nullptr;
    QString Settings::*t = nullptr;
};

// These makers keep kind and pointer in step: a row built through them cannot name one type and
// point at another, since the compiler rejects a mismatched member.
constexpr KeySpec I(const char* n, int Settings::*m) { return {n, KeySpec::Int, m, nullptr, nullptr}; }
constexpr KeySpec B(const char* n, bool Settings::*m) { return {n, KeySpec::Bool, nullptr, m, nullptr}; }
constexpr KeySpec T(const char* n, QString Settings::*m) { return {n, KeySpec::Text, nullptr, nullptr, m}; }

using S = Settings;
// Order matters to FromIni: Delay must come before CapCountdown and OpenEditor before
// AfterCapture, because the later key takes its default from the earlier one.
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
// Stops a row from being dropped or added unnoticed; change the number together with the table.
static_assert(kKeys.size() == 66);

Settings FromIni(const IniFile& ini)
{
    Settings s;
    const QString folderDefault = s.Folder;
    // The delay as stored, before it is corrected below, since CapCountdown has to tell a stored 0
    // from a real delay.
    int rawDelay = s.Delay;
    for (const KeySpec& k : kKeys) {
        const QString name = QLatin1String(k.name);
        // Rows of another kind hold a null pointer here, which never equals a real member's, so
        // one comparison is enough to find the row.
        if (k.b == &S::CapCountdown) {
            // An absent switch (older files) follows the stored delay: a delay meant a countdown.
            const int v = ini.Int(kSection, name, -1);
            // A negative value counts as absent too. With no switch, Delay=5 turns the countdown
            // on, while Delay=0 leaves it off even though s.Delay ends up as 3.
            s.CapCountdown = v < 0 ? rawDelay > 0 : v != 0;
            continue;
        }
        if (k.i == &S::AfterCapture) {
            // OpenEditor has been read by now: when AfterCapture is absent, OpenEditor=0 gives 2
            // and OpenEditor=1 gives 0.
            s.AfterCapture = ini.Int(kSection, name, s.OpenEditor ? 0 : 2);
            continue;
        }
        switch (k.kind) {
        case KeySpec::Int: s.*k.i = ini.Int(kSection, name, s.*k.i); break;
        case KeySpec::Bool: s.*k.b = ini.Int(kSection, name, s.*k.b ? 1 : 0) != 0; break;
        case KeySpec::Text: s.*k.t = ini.Text(kSection, name, s.*k.t); break;
        }
        if (k.i == &S::Delay)
            rawDelay = s.Delay;
    }
    // Done after the loop so that CapCountdown has seen the raw value: 0 becomes 3, 45 stays, 90
    // becomes 60. The next save stores the corrected number, with CapCountdown written beside it,
    // so the zero is no longer needed.
    s.Delay = rawDelay <= 0 ? 3 : std::min(rawDelay, 60);
    // The key can be present but empty. The default was set aside before the loop because reading
    // the row overwrites s.Folder.
    if (s.Folder.isEmpty())
        s.Folder = folderDefault;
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
    // The comparison below is between two serialised forms of the same object, so differences
    // between the file's own layout and ToBytes() do not count as a change.
    const QByteArray before = ini.ToBytes();
    // When fn fails halfway, its earlier changes exist just in ini and vanish with it; the file is
    // untouched.
    if (Status st = fn(ini); !st)
        return st;
    // If there was nothing in it before, Save still runs, even when fn changed nothing.
    if (ini.ToBytes() == before && !before.isEmpty())
        return Status::Ok(); // nothing changed: spare the disk a rewrite
    return ini.Save(path);
}

// For readers, a failed load is logged and not passed on; they carry on with their defaults.
// Writers must not use this, as they would then save over a file they could not read.
IniFile ReadIni(const QString& path)
{
    IniFile ini;
    if (Status st = ini.Load(path); !st)
        qWarning().noquote() << st.error;
    return ini;
}

} // namespace

Settings& TheSettings()
{
    // Built at the first call, so the default folder is looked up then and not during static
    // initialisation.
    static Settings settings;
    return settings;
}

void LoadSettings()
{
    // Assigns over the whole record: unsaved changes in memory are lost, but references to the
    // record stay valid.
    TheSettings() = LoadSettingsFile(SettingsPath());
}

Status SaveSettings()
{
    Status st = SaveSettingsFile(SettingsPath(), TheSettings());
    if (!st)
        qWarning().noquote() << "Settings not saved:" << st.error;
    return st;
}

Settings LoadSettingsFile(const QString& path)
{
    return FromIni(ReadIni(path));
}

Status SaveSettingsFile(const QString& path, const Settings& s)
{
    // One atomic replacement holding every key: a crash or a full disk leaves either the old
    // file or the new one, never a mix.
    return UpdateFile(path, [&](IniFile& ini) {
        for (const KeySpec& k : kKeys) {
            const QString name = QLatin1String(k.name);
            Status st;
            switch (k.kind) {
            case KeySpec::Int: st = ini.SetInt(kSection, name, s.*k.i); break;
            case KeySpec::Bool: st = ini.SetInt(kSection, name, s.*k.b ? 1 : 0); break;
            case KeySpec::Text: st = ini.SetText(kSection, name, s.*k.t); break;
            }
            // The first refused value ends the loop and UpdateFile then skips the save, so one bad
            // value means that no key is stored.
            if (!st)
                return st;
        }
        return Status::Ok();
    });
}

int ReadSettingInt(const QString& path, const QString& key, int def)
{
    // Loads and parses the file on each call; for many keys, LoadSettingsFile does it once.
    return ReadIni(path).Int(kSection, key, def);
}

QString ReadSettingText(const QString& path, const QString& key, const QString& def)
{
    return ReadIni(path).Text(kSection, key, def);
}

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
