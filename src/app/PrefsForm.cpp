/*
 * Turns stored settings into the values the preferences controls hold and back again, and judges
 * hotkey presses and the capture folder. FormFromSettings and SettingsFromForm walk the same row
 * tables, so index i means the same setting in both directions. The form keeps only positions for
 * devices, so both calls need the same device lists in the same order. Nothing here saves a
 * setting; the caller gets a new Settings, a key result or a Status.
 */
#include "app/PrefsForm.h"

#include "common/FileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>

PrefsForm FormFromSettings(const Settings& s, const PrefsDevices& devices)
{
    PrefsForm f;
    for (size_t i = 0; i < kPrefsHotkeyRows.size(); ++i)
        f.hotkeys[i] = s.*(CommandOf(kPrefsHotkeyRows[i].command).hotkey);
    for (size_t i = 0; i < kPrefsCheckRows.size(); ++i)
        f.checks[i] = s.*(kPrefsCheckRows[i].setting);
    f.folder = s.Folder;
    f.pattern = s.Pattern;
    // The list positions are clamped because loading does not limit them: a stored Format of 7
    // selects entry 2 instead of pointing past the list.
    f.format = std::clamp(s.Format, 0, 2);
    f.jpegQuality = QString::number(s.JpegQuality);
    f.clipMode = std::clamp(s.ClipMode, 0, 2);
    f.afterRecord = std::clamp(s.AfterRecord, 0, 3);
    f.mic = DevicePosition(devices.mics, s.MicId);
    f.output = DevicePosition(devices.outputs, s.SpkId);
    f.camera = DevicePosition(devices.cameras, s.CamId);
    f.camPos = std::clamp(s.CamPos, 0, 3);
    // In-between sizes snap to a step: a stored 20 shows as index 1, which goes back as 22.
    f.camSize = CamSizeIndex(s.CamSize);
    f.noiseReduce = s.NoiseReduce;
    return f;
}

Settings SettingsFromForm(const PrefsForm& f, const Settings& old, const PrefsDevices& devices)
{
    // Starting from the old settings keeps whatever the form has no control for, such as Fps or
    // the last region.
    Settings s = old;
    for (size_t i = 0; i < kPrefsHotkeyRows.size(); ++i)
        s.*(CommandOf(kPrefsHotkeyRows[i].command).hotkey) = f.hotkeys[i];
    // Trimming only decides whether the field counts as empty; the text is stored as typed.
    if (!f.folder.trimmed().isEmpty())
        s.Folder = f.folder;
    if (!f.pattern.trimmed().isEmpty())
        s.Pattern = f.pattern;
    s.Format = std::clamp(f.format, 0, 2);
    s.ClipMode = std::clamp(f.clipMode, 0, 2);
    s.AfterRecord = std::clamp(f.afterRecord, 0, 3);
    s.CamPos = std::clamp(f.camPos, 0, 3);
    s.JpegQuality = JpegQualityFromText(f.jpegQuality);
    s.CamSize = CamSizeOfIndex(f.camSize);
    s.MicId = DeviceIdAt(devices.mics, f.mic);
    s.SpkId = DeviceIdAt(devices.outputs, f.output);
    s.CamId = DeviceIdAt(devices.cameras, f.camera);
    for (size_t i = 0; i < kPrefsCheckRows.size(); ++i)
        s.*(kPrefsCheckRows[i].setting) = f.checks[i];
    s.NoiseReduce = f.noiseReduce;
    return s;
}

int JpegQualityFromText(const QString& text)
{
    // The cap at 1000 after each digit keeps a very long number from overflowing. "85%" gives 85,
    // "1x5" gives 15, and an empty text gives 0, which the clamp raises to 10.
    qint64 n = 0;
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            n = std::min<qint64>(n * 10 + (c.unicode() - '0'), 1000);
    return int(std::clamp<qint64>(n, 10, 100));
}

int CamSizeIndex(int camSize)
{
    return camSize <= 16 ? 0 : camSize <= 24 ? 1 : 2;
}

int CamSizeOfIndex(int index)
{
    constexpr int kSizes[] = {16, 22, 30};
    return kSizes[std::clamp(index, 0, 2)];
}

int DevicePosition(const std::vector<PrefsDevice>& list, const QString& id)
{
    if (id.isEmpty())
        return 0;
    // The first match wins when an identifier is listed twice. The result is one higher than the
    // index because position 0 is the default entry.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return int(i) + 1;
    return 0;
}

QString DeviceIdAt(const std::vector<PrefsDevice>& list, int position)
{
    if (position < 1 || size_t(position) > list.size())
        return QString();
    return list[size_t(position) - 1].id;
}

Status CheckCaptureFolder(const QString& folder)
{
    if (!folder.startsWith(QLatin1Char('/')))
        return Status::Fail(QStringLiteral("The capture folder must be a full path (starting with /): %1").arg(folder));
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return Status::Fail(QStringLiteral("The capture folder %1 is a file, not a folder.").arg(folder));
    // mkpath also makes missing parent folders, and they stay even when the write test below
    // fails.
    if (!info.exists() && !QDir().mkpath(folder))
        return Status::Fail(QStringLiteral("The capture folder %1 can't be created. Pick a folder you can write to.").arg(folder));
    // Writing is tried, not guessed from the permission bits: a read-only mount or an access
    // list says no where the bits say yes.
    QTemporaryFile probe(folder + QStringLiteral("/.orvello-write-test-XXXXXX"));
    // Opening creates a uniquely named file; it is removed again when probe goes out of scope.
    if (!probe.open())
        return Status::Fail(QStringLiteral("Orvello can't write into the capture folder %1 (%2). Pick a folder you can write to.")
                                .arg(folder, probe.errorString()));
    return Status::Ok();
}

namespace {

// What Shift makes of the keys of a US keyboard's top rows: such a press names the key itself,
// as a hotkey is the key with its modifiers, not the character it types.
constexpr struct { quint32 shifted, base; } kShiftedSymbols[] = {
    {'!', '1'}, {'@', '2'}, {'#', '3'}, {'$', '4'}, {'%', '5'}, {'^', '6'}, {'&', '7'}, {'*', '8'},
    {'(', '9'}, {')', '0'}, {'_', '-'}, {'+', '='}, {'{', '['}, {'}', ']'}, {'|', '\\'}, {':', ';'},
    {'"', '\''}, {'>', '.'}, {'?', '/'}, {'~', '`'},
};

} // namespace

HotkeyKeyResult HotkeyFromKeyPress(quint32 keysym, int qtKey, Qt::KeyboardModifiers modifiers)
{
    using A = HotkeyKeyAction;
    int word = 0;
    if (modifiers & Qt::ShiftModifier)
        word |= HotkeyShift;
    if (modifiers & Qt::ControlModifier)
        word |= HotkeyCtrl;
    if (modifiers & Qt::AltModifier)
        word |= HotkeyAlt;
    // Super has no bit in the word, so it has to be tested separately here.
    const bool plain = word == 0 && !(modifiers & Qt::MetaModifier);
    if (plain && (qtKey == Qt::Key_Tab || qtKey == Qt::Key_Backtab || qtKey == Qt::Key_Escape ||
                  qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter))
        return {A::PassOn, 0};
    // Shift+Tab arrives as Backtab with Shift set, so it is not plain and needs its own test to
    // keep moving the focus backwards.
    if ((word == HotkeyShift) && qtKey == Qt::Key_Backtab)
        return {A::PassOn, 0};
    if (plain && (qtKey == Qt::Key_Backspace || qtKey == Qt::Key_Delete))
        return {A::Clear, 0};
    // Storing the press without Super would record a different hotkey from the one pressed.
    if (modifiers & Qt::MetaModifier)
        return {A::Ignore, 0};
    int vk = KeysymToVirtualKey(int(keysym));
    // Shift+1 produces the keysym of '!', which has no virtual key of its own; the table leads
    // back to '1', so the word becomes Shift with 0x31. A keysym that was found directly is left
    // as it is.
    if (vk == 0 && (modifiers & Qt::ShiftModifier)) {
        for (const auto& s : kShiftedSymbols)
            if (s.shifted == keysym)
                vk = KeysymToVirtualKey(int(s.base));
    }
    if (vk == 0)
        return {A::Ignore, 0};
    return {A::Set, word | vk};
}

QString HotkeyConflictText(const QString& conflicts)
{
    // Each conflict entry begins with its own line break, so nothing is put between the colon and
    // the list.
    return QStringLiteral("These hotkeys are in use by another program and couldn't be registered:") + conflicts +
           QStringLiteral("\n\nPick different keys, or free them in the program or desktop settings that hold them.");
}
