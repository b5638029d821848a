#pragma once
// The commands the tray menu, the capture window and the global hotkeys offer, in one table:
// what each is called in each place, the hotkey that starts it, the capture request it makes
// and, for what this build cannot do yet, the name the "not available" notice gives it. The
// front ends read the table and pass command ids on; the main window carries them out.
//
// The shape is the one every command table of the program takes: a plain array of records, one
// per command, and lookup functions over it. Nothing else keeps a second copy of a label, a key
// or a notice text.
#include "settings/Settings.h"

#include <QString>

#include <optional>
#include <span>

// What a capture request asks for: the value the main window's capture message carries. Image,
// Video and Gif are also the capture window's modes (the Mode setting stores 0-2).
enum class CaptureRequest : int {
    Image = 0,
    Video = 1,
    Gif = 2,
    FullScreen = 3,
    RepeatLast = 4,
    GrabText = 10,
    StepCapture = 11,
    ScreenRuler = 12,
    ReadQr = 13,
    SearchArea = 14,
};

enum class CommandId {
    CaptureImage,
    RecordVideo,
    RecordGif,
    CaptureFullScreen,
    RepeatLastRegion,
    GrabText,
    StepCapture,
    ScreenRuler,
    ReadQr,
    CreateQr,
    PinLast,
    TrimVideo,
    SearchArea,
    SearchLast,
    UploadLast,
    UploadSettings,
    ShowMain,
    ToggleDock,
    CheckUpdates,
    SendFeedback,
    About,
    OpenEditor,
    CaptureFolder,
    Preferences,
    Install,
    Exit,
};

struct Command {
    CommandId id;
    const char* menuText = nullptr;    // its item in the tray menu; nullptr: not in the menu
    const char* buttonText = nullptr;  // its button (or button menu item) in the capture window
    std::optional<CaptureRequest> request = std::nullopt; // the capture request it posts, if any
    int hotkeyId = 0;                  // the id its global hotkey is registered under (1-7), 0 none
    int Settings::*hotkey = nullptr;   // the setting holding that hotkey's word
    const char* hotkeyName = nullptr;  // how a hotkey conflict lists it
    bool menuShowsHotkey = false;      // the menu item names the hotkey after a tab
    bool needsLastCapture = false;     // greyed in the tray menu until there is a last capture
    const char* notAvailable = nullptr; // the feature's name in the "not available yet" notice;
                                        // nullptr when this build has it
};

// Every command, in CommandId order.
std::span<const Command> Commands();
// The row of id.
const Command& CommandOf(CommandId id);
// The command a global hotkey id starts, the one making a capture request, the one of a capture
// window mode (0 image, 1 video, 2 GIF; others count as image); nullptr where there is none.
const Command* CommandForHotkey(int hotkeyId);
const Command* CommandForRequest(CaptureRequest request);
const Command& CommandForMode(int mode);

// The "not available yet" notice for a command of the table (or any other feature name), and
// the tooltip of controls whose command is not available.
QString NotAvailableTitle();
QString NotAvailableText(const QString& feature);
QString NotAvailableTip();
