#pragma once
// What the preferences window's controls hold, and the rules between them and the settings:
// which control shows which setting, how a key press becomes a hotkey word, what OK stores. No
// window here, so every rule is tested without one (the window, OVPrefs, only shows the form).
#include "capture/CaptureCommands.h"
#include "settings/Settings.h"

#include <QString>
#include <Qt>

#include <array>
#include <vector>

// The seven hotkey rows, top to bottom: the label and the command whose hotkey it sets.
// Each control is named after the settings key it stores (its object name in the window).
struct PrefsHotkeyRow {
    const char* label;
    CommandId command;
    const char* key;
};
inline constexpr std::array<PrefsHotkeyRow, 7> kPrefsHotkeyRows{{
    {"Image capture", CommandId::CaptureImage, "HkImage"},
    {"Video capture", CommandId::RecordVideo, "HkVideo"},
    {"GIF capture", CommandId::RecordGif, "HkGif"},
    {"Full screen image", CommandId::CaptureFullScreen, "HkFull"},
    {"Repeat last region", CommandId::RepeatLastRegion, "HkLast"},
    {"Grab Text", CommandId::GrabText, "HkText"},
    {"Step Capture", CommandId::StepCapture, "HkStep"},
}};

// The "General" check boxes, top to bottom.
struct PrefsCheckRow {
    const char* label;
    bool Settings::*setting;
    const char* key;
};
inline constexpr std::array<PrefsCheckRow, 6> kPrefsCheckRows{{
    {"Start Orvello when I sign in", &Settings::StartWithWindows, "StartWithWindows"},
    {"Show the capture window when Orvello starts", &Settings::ShowMainOnStart, "ShowMainOnStart"},
    {"Keep the capture window open when the editor opens", &Settings::ReshowMain, "ReshowMain"},
    {"Dark mode in the editor", &Settings::DarkMode, "DarkMode"},
    {"Show the capture dock on the screen edge", &Settings::ShowDock, "ShowDock"},
    {"Check for updates when Orvello starts", &Settings::CheckUpdates, "CheckUpdates"},
}};

// One entry of a device list: what it is called and the identifier the setting stores.
struct PrefsDevice {
    QString name;
    QString id;
};
struct PrefsDevices {
    std::vector<PrefsDevice> mics, outputs, cameras;
};

// The controls' values. Lists hold positions; the device lists' position 0 is the default entry
// ("System default", "First camera found"), position p the device p - 1.
struct PrefsForm {
    std::array<int, 7> hotkeys{};
    std::array<bool, 6> checks{};
    QString folder, pattern;
    int format = 0;         // "PNG", "JPEG", "BMP"
    QString jpegQuality;    // the field's text
    int clipMode = 0;       // "The image", "The file path (and file)", "Image + file"
    int afterRecord = 0;    // trimmer, default player, folder, nothing
    int mic = 0, output = 0, camera = 0;
    int camPos = 0;         // bottom right, bottom left, top right, top left
    int camSize = 1;        // Small, Medium, Large
    bool noiseReduce = false;

    bool operator==(const PrefsForm&) const = default;
};

// The form for the stored settings. A device whose identifier is not in its list shows the
// default entry.
PrefsForm FormFromSettings(const Settings& s, const PrefsDevices& devices);
// What OK stores: `old` with the form's values. An emptied folder or pattern field keeps the old
// value; the JPEG quality's digits (others dropped, none read as 0) are clamped to 10-100; an
// impossible device position stores an empty identifier.
Settings SettingsFromForm(const PrefsForm& form, const Settings& old, const PrefsDevices& devices);

int JpegQualityFromText(const QString& text);
// Small when size <= 16, Medium when <= 24, else Large; and the size each stores.
int CamSizeIndex(int camSize);
int CamSizeOfIndex(int index);
int DevicePosition(const std::vector<PrefsDevice>& list, const QString& id);
QString DeviceIdAt(const std::vector<PrefsDevice>& list, int position);

// Whether `folder` can take captures: a full path that exists or can be created, and in which a
// file can be made. Creates the folder. The failure is a sentence for the user.
Status CheckCaptureFolder(const QString& folder);

// What a key press in a hotkey field does. `keysym` is the X keysym the key produced (the
// event's native virtual key), `qtKey` the toolkit's key. Presses of modifier keys alone are
// ignored (the field waits for the key), as are keys that cannot be held as hotkeys and presses
// with the Super key. Without modifiers, Tab, Esc and Enter keep their meaning in the window
// (moving on, Cancel, OK) and Backspace or Delete clear the field.
enum class HotkeyKeyAction { Ignore, PassOn, Clear, Set };
struct HotkeyKeyResult {
    HotkeyKeyAction action = HotkeyKeyAction::Ignore;
    int word = 0;
};
HotkeyKeyResult HotkeyFromKeyPress(quint32 keysym, int qtKey, Qt::KeyboardModifiers modifiers);

// The warning after OK when hotkeys could not be taken (conflicts as registerHotkeys lists them).
QString HotkeyConflictText(const QString& conflicts);
