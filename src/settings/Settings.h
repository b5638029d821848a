#pragma once
// The user's preferences: one process-wide record, loaded from settings.ini at start-up and
// written back whole whenever a preference changes. Every field is named after its key in the
// file, and the file keeps the hotkeys as Windows-style virtual-key words so it stays portable.
#include "common/HotkeyWord.h"
#include "common/Status.h"
#include "platform/Paths.h"

#include <QString>

struct Settings {
    int Mode = 0;               // capture window tab: 0 image, 1 video, 2 GIF
    int Selection = 0;          // selection kind 0-7 of the capture window
    int FixedW = 800;
    int FixedH = 600;
    int Delay = 0;              // countdown seconds before an image capture; load makes it 1-60
                                // (0 or less becomes 3), and the raw 0 keeps CapCountdown off
    bool Cursor = false;
    bool Clipboard = true;
    bool OpenEditor = true;     // older form of AfterCapture, kept equal to (AfterCapture == 0)
    bool AutoSave = true;
    QString Folder = DefaultCaptureFolder();
    QString Pattern = QStringLiteral("Orvel {date} at {time}");
    int Format = 0;             // 0 PNG, 1 JPEG, 2 BMP
    int JpegQuality = 90;
    int Fps = 30;               // 5-60
    bool Mic = false;
    bool SysAudio = true;
    bool Clicks = true;
    bool RecCountdown = true;
    int RecDelay = 3;           // 1-60
    bool CheckUpdates = true;
    bool ReshowMain = true;
    QString SkipVersion;
    bool CapCountdown = false;
    bool RecCursor = true;
    int GifFps = 10;            // 2-30
    int AfterRecord = 0;        // 0 trimmer, 1 default player, 2 show in folder, 3 nothing
    int HkImage = 0x02C;        // Print Screen
    int HkVideo = 0x12C;        // Shift+Print Screen
    int HkGif = 0x32C;          // Ctrl+Shift+Print Screen
    int HkFull = 0x22C;         // Ctrl+Print Screen
    int HkLast = 0x52C;         // Shift+Alt+Print Screen
    int LastL = 0;              // last captured rectangle, virtual-screen coordinates,
    int LastT = 0;              // right and bottom exclusive
    int LastR = 0;
    int LastB = 0;
    bool AskedInstall = false;
    bool StartWithWindows = false; // start at sign-in
    bool ShowMainOnStart = true;
    bool ShowStrip = true;
    int AfterCapture = 0;       // 0 editor, 1 quick actions, 2 just save / copy
    int ClipMode = 0;           // 0 image, 1 file path (and file), 2 image + file
    bool Webcam = false;
    QString CamId;
    QString MicId;
    QString SpkId;
    int CamPos = 0;             // 0 bottom right, 1 bottom left, 2 top right, 3 top left
    int CamSize = 22;           // 16 small, 22 medium, 30 large
    bool NoiseReduce = true;
    bool CursorHalo = false;
    int UploadHost = 0;         // 0 Litterbox, 1 Catbox, 2 custom
    int UploadExpiry = 3;
    QString CatboxHash;
    QString CustomUrl;
    QString CustomField = QStringLiteral("file");
    QString CustomExtra;
    QString CustomJsonKey;
    int UploadConfirmed = 0;    // bit n: first upload to service n confirmed
    bool ShowDock = true;
    int DockEdge = 2;           // 0 left, 1 top, 2 right, 3 bottom
    int DockPos = 350;
    int DockMonX = 0;
    int DockMonY = 0;
    bool DarkMode = false;
    int HiddenTools = 0;
    int HkText = 0x62C;         // Ctrl+Alt+Print Screen
    int HkStep = 0;             // none

    bool operator==(const Settings&) const = default;
};

// The process-wide record. Main thread only; workers get a copy.
Settings& TheSettings();

// Fills TheSettings() from SettingsPath(). A missing or unreadable file leaves the defaults.
void LoadSettings();
// Writes TheSettings() to SettingsPath(). Callers may ignore the result (the values in memory
// stay in effect), but a failure is always reported, never hidden.
Status SaveSettings();

// The same for an explicit file. Loading applies the load-time rules: a countdown switch that
// is absent follows the stored delay, Delay becomes 1-60 (0 or less means 3), Fps 5-60,
// GifFps 2-30, RecDelay 1-60, an empty Folder the default capture folder, and an absent
// AfterCapture follows OpenEditor.
Settings LoadSettingsFile(const QString& path);
// Writes every key in the file's fixed order, in one atomic replacement of the file. Keys,
// sections and comments the program does not know (UpdateApi among them) are kept. A file that
// exists but cannot be read is left alone and reported.
Status SaveSettingsFile(const QString& path, const Settings& settings);

// Single-key access to section Orvello of settings.ini. Reads never fail: an absent key gives
// def; an int that is not a number reads as 0; a text comes back cut to 1023 characters.
int ReadSettingInt(const QString& key, int def);
QString ReadSettingText(const QString& key, const QString& def);
Status WriteSettingInt(const QString& key, int value);
Status WriteSettingText(const QString& key, const QString& value);
int ReadSettingInt(const QString& path, const QString& key, int def);
QString ReadSettingText(const QString& path, const QString& key, const QString& def);
Status WriteSettingInt(const QString& path, const QString& key, int value);
Status WriteSettingText(const QString& path, const QString& key, const QString& value);
