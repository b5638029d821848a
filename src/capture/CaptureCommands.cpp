/*
 * Keeps every command as a row of one compile-time table and answers lookups from it. A row's
 * position equals the value of its CommandId, so CommandOf can index directly, and a static_assert
 * stops the build when the order is broken. The lookups by hotkey and by request scan for the
 * first matching row instead. What they return points into the constant array, so it stays valid
 * for the whole run and nothing has to be freed. The last functions word the notice for commands
 * that carry a notAvailable name.
 */
#include "capture/CaptureCommands.h"

#include <array>

namespace {

using C = CommandId;
using R = CaptureRequest;
using S = Settings;

// One row per command, in CommandId order (checked below).
constexpr std::array kCommands{
    Command{.id = C::CaptureImage, .menuText = "Capture image", .buttonText = "Capture", .request = R::Image,
            .hotkeyId = 1, .hotkey = &S::HkImage, .hotkeyName = "Image capture", .menuShowsHotkey = true},
    Command{.id = C::RecordVideo, .menuText = "Record video", .buttonText = "Capture", .request = R::Video,
            .hotkeyId = 2, .hotkey = &S::HkVideo, .hotkeyName = "Video capture", .menuShowsHotkey = true},
    Command{.id = C::RecordGif, .menuText = "Record GIF", .buttonText = "Capture", .request = R::Gif,
            .hotkeyId = 3, .hotkey = &S::HkGif, .hotkeyName = "GIF capture", .menuShowsHotkey = true},
    Command{.id = C::CaptureFullScreen, .menuText = "Capture full screen", .request = R::FullScreen,
            .hotkeyId = 4, .hotkey = &S::HkFull, .hotkeyName = "Full screen", .menuShowsHotkey = true},
    Command{.id = C::RepeatLastRegion, .menuText = "Repeat last region", .request = R::RepeatLast,
            .hotkeyId = 5, .hotkey = &S::HkLast, .hotkeyName = "Repeat last", .menuShowsHotkey = true},
    Command{.id = C::GrabText, .menuText = "Grab text from screen", .buttonText = "Grab Text", .request = R::GrabText,
            .hotkeyId = 6, .hotkey = &S::HkText, .hotkeyName = "Grab Text", .menuShowsHotkey = true},
    Command{.id = C::StepCapture, .menuText = "Step capture", .buttonText = "Step Capture", .request = R::StepCapture,
            .hotkeyId = 7, .hotkey = &S::HkStep, .hotkeyName = "Step Capture", .notAvailable = "Step capture"},
    Command{.id = C::ScreenRuler, .menuText = "Screen ruler", .buttonText = "Screen Ruler", .request = R::ScreenRuler,
            .notAvailable = "The screen ruler"},
    Command{.id = C::ReadQr, .menuText = "Read QR code from screen", .buttonText = "Read a QR code on screen",
            .request = R::ReadQr},
    Command{.id = C::CreateQr, .menuText = "Create QR code…", .buttonText = "Create a QR code…"},
    Command{.id = C::PinLast, .menuText = "Pin last capture to screen", .buttonText = "Pin Last Capture",
            .needsLastCapture = true, .notAvailable = "Pinning a capture to the screen"},
    Command{.id = C::TrimVideo, .menuText = "Trim a video…", .buttonText = "Trim a Video",
            .notAvailable = "The video trimmer"},
    Command{.id = C::SearchArea, .menuText = "Search Google for an area of the screen", .buttonText = "Search Google",
            .request = R::SearchArea, .notAvailable = "Searching Google for an area"},
    Command{.id = C::SearchLast, .menuText = "Search Google for last capture", .needsLastCapture = true,
            .notAvailable = "Searching Google"},
    Command{.id = C::UploadLast, .menuText = "Upload last capture and copy link", .buttonText = "Upload Last",
            .needsLastCapture = true, .notAvailable = "Uploading"},
    Command{.id = C::UploadSettings, .menuText = "Upload settings…", .buttonText = "Upload Settings",
            .notAvailable = "Uploading"},
    Command{.id = C::ShowMain, .menuText = "Show capture window"},
    Command{.id = C::ToggleDock, .menuText = "Show capture dock on screen edge", .notAvailable = "The capture dock"},
    Command{.id = C::CheckUpdates, .menuText = "Check for updates…", .notAvailable = "Checking for updates"},
    Command{.id = C::SendFeedback, .menuText = "Send feedback…"},
    Command{.id = C::About, .menuText = "About Orvello"},
    Command{.id = C::OpenEditor, .menuText = "Open editor", .buttonText = "Open Editor"},
    Command{.id = C::CaptureFolder, .menuText = "Open capture folder", .buttonText = "Capture Folder"},
    Command{.id = C::Preferences, .menuText = "Preferences…", .buttonText = "Preferences"},
    Command{.id = C::Install, .buttonText = "Install on this PC…", .notAvailable = "Installing"},
    Command{.id = C::Exit, .menuText = "Exit Orvello"},
};

// Checks at compile time that each row's id equals its index and that the table is complete. A new
// command therefore needs its row at the same position as its enumerator.
constexpr bool InIdOrder()
{
    for (size_t i = 0; i < kCommands.size(); ++i)
        if (kCommands[i].id != CommandId(i))
            return false;
    // The loop alone would accept a table cut short: without the last row, rows 0 to 24 still
    // match, yet CommandOf(CommandId::Exit) would read index 25. Exit must stay the last
    // enumerator, since this line takes it as the end.
    return kCommands.back().id == CommandId::Exit;
}
static_assert(InIdOrder(), "one row per CommandId, in its order");

} // namespace

std::span<const Command> Commands()
{
    return kCommands;
}

// id must be a named CommandId, as it is used as an index without a range check. GrabText, for
// example, reads row 5.
const Command& CommandOf(CommandId id)
{
    return kCommands[size_t(id)];
}

const Command* CommandForHotkey(int hotkeyId)
{
    // 0 marks a row without a hotkey, so it must not match: a lookup of 0 would otherwise return
    // ScreenRuler, the first such row. The ids 1 to 7 each occur once, so 5 gives RepeatLastRegion
    // and 9 gives nullptr.
    for (const Command& c : kCommands)
        if (hotkeyId != 0 && c.hotkeyId == hotkeyId)
            return &c;
    return nullptr;
}

const Command* CommandForRequest(CaptureRequest request)
{
    // Rows without a request hold an empty optional, which never equals a value, so CreateQr and
    // its like are passed over. Each request occurs in one row, so the first match is the only
    // one.
    for (const Command& c : kCommands)
        if (c.request == request)
            return &c;
    return nullptr;
}

// Returns a reference because there is always a row to give: mode 0 has no case of its own and
// reaches the default together with unknown numbers such as 9.
const Command& CommandForMode(int mode)
{
    switch (mode) {
    case 1: return CommandOf(CommandId::RecordVideo);
    case 2: return CommandOf(CommandId::RecordGif);
    default: return CommandOf(CommandId::CaptureImage);
    }
}

QString NotAvailableTitle()
{
    return QStringLiteral("Not available yet");
}

// The feature name opens the sentence, so it needs a capital and must suit "is": "The screen
// ruler" gives "The screen ruler is not available in this version of Orvello yet."
QString NotAvailableText(const QString& feature)
{
    return QStringLiteral("%1 is not available in this version of Orvello yet.").arg(feature);
}

// Names no feature, so the same text fits every control that is switched off.
QString NotAvailableTip()
{
    return QStringLiteral("Not available yet in this version of Orvello");
}
