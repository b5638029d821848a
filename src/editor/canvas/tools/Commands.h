#pragma once
// Editor command ids. The numbers are the ones menus, files and messages have always used; the
// table of what each command is (text, keys, when it can be chosen, what runs it) belongs to the
// editor window (editor/window/EditorCommands.h). The canvas sits below the window, so it learns
// which Ctrl combination stands for which command from its host (ToolHost::commandForKey).
#include <QString>
#include <Qt>

#include <functional>

enum class Cmd : int {
    None = 0,
    NewBlank = 40001,
    NewFromClipboard = 40002,
    Open = 40003,
    Save = 40004,
    SaveAs = 40005,
    Print = 40006,
    Close = 40007,
    OpenCaptureFolder = 40008,
    NewCapture = 40009,
    Undo = 40010,
    Redo = 40011,
    Cut = 40012,
    Copy = 40013,
    CopyAll = 40014,
    Paste = 40015,
    Delete = 40016,
    SelectAll = 40017,
    Deselect = 40018,
    Duplicate = 40019,
    BringToFront = 40020,
    SendToBack = 40021,
    Flatten = 40022,
    EditText = 40023,
    CropToSelection = 40024,
    AutoTrim = 40025,
    Resize = 40026,
    CanvasSize = 40027,
    ExpandCanvas = 40028,
    RotateLeft = 40029,     // the five turns in the order RotateDoc takes them
    RotateRight = 40030,
    Rotate180 = 40031,
    FlipHorizontal = 40032,
    FlipVertical = 40033,
    CanvasColour = 40034,
    InvertSelection = 40035,
    FillSelection = 40036,
    Border = 40037,
    DropShadow = 40038,
    TornBottom = 40039,     // the six edges: torn, wave, sawtooth × (bottom, all sides)
    TornAll = 40040,
    WaveBottom = 40041,
    WaveAll = 40042,
    SawtoothBottom = 40043,
    SawtoothAll = 40044,
    RoundedCorners = 40045,
    Caption = 40046,
    Watermark = 40047,
    Grayscale = 40048,      // the nine colour filters in the order ColourFilter takes them
    Sepia = 40049,
    InvertColours = 40050,
    Brighten = 40051,
    Darken = 40052,
    MoreContrast = 40053,
    LessContrast = 40054,
    Saturate = 40055,
    Sharpen = 40056,
    Email = 40057,
    OpenWith = 40058,
    ShowInFolder = 40059,
    SaveCopyToDesktop = 40060,
    ZoomIn = 40061,
    ZoomOut = 40062,
    ActualSize = 40063,
    FitToWindow = 40064,
    ShowStrip = 40065,
    About = 40066,
    KeyboardShortcuts = 40067,
    Feedback = 40068,
    CheckUpdates = 40070,
    SmartRedact = 40080,
    RedactText = 40081,
    GrabText = 40082,
    ReadQr = 40083,
    InsertImage = 40084,
    InsertQr = 40085,
    Beautify = 40086,
    Pin = 40087,
    SearchImage = 40088,
    Upload = 40089,
    UploadSettings = 40090,
    DarkMode = 40093,
    CustomizeTools = 40094,
};

// The command's number, as menus' action data and messages carry it.
constexpr int commandNumber(Cmd c) { return int(c); }
// Where `id` falls in the run of commands from `first` to `last`, or -1 outside it.
constexpr int indexIn(Cmd id, Cmd first, Cmd last)
{
    return id >= first && id <= last ? int(id) - int(first) : -1;
}

// The command a Ctrl combination stands for (`key` a Qt::Key, `mods` the modifiers held), or
// Cmd::None when it is not one of them.
using CommandKeyLookup = std::function<Cmd(int key, Qt::KeyboardModifiers mods)>;
// A command's menu text and the shortcut shown after it ("Ctrl+C", "Del", or empty); both empty
// for a command the table does not have.
struct CommandLabel {
    QString text;
    QString shortcut;
};
using CommandTextLookup = std::function<CommandLabel(Cmd id)>;
