#pragma once
// The editor's commands as data: numeric ids, the menu bar's structure, item texts and shortcuts.
// Menus, the canvas's context menu, the keyboard and the tools bar all dispatch by these ids.
#include <QRect>
#include <QString>
#include <vector>

struct Cmd {
    static constexpr int NewBlank = 40001;
    static constexpr int NewFromClipboard = 40002;
    static constexpr int Open = 40003;
    static constexpr int Save = 40004;
    static constexpr int SaveAs = 40005;
    static constexpr int Print = 40006;
    static constexpr int Close = 40007;
    static constexpr int OpenCaptureFolder = 40008;
    static constexpr int NewCapture = 40009;
    static constexpr int Undo = 40010;
    static constexpr int Redo = 40011;
    static constexpr int Cut = 40012;
    static constexpr int Copy = 40013;
    static constexpr int CopyAll = 40014;
    static constexpr int Paste = 40015;
    static constexpr int Delete = 40016;
    static constexpr int SelectAll = 40017;
    static constexpr int Deselect = 40018;
    static constexpr int Duplicate = 40019;
    static constexpr int BringToFront = 40020;
    static constexpr int SendToBack = 40021;
    static constexpr int Flatten = 40022;
    static constexpr int EditText = 40023;
    static constexpr int CropToSelection = 40024;
    static constexpr int AutoTrim = 40025;
    static constexpr int ResizeImage = 40026;
    static constexpr int CanvasSize = 40027;
    static constexpr int ExpandCanvas = 40028;
    static constexpr int RotateLeft = 40029;   // … 40033 in rotation order
    static constexpr int FlipVertical = 40033;
    static constexpr int CanvasColour = 40034;
    static constexpr int InvertImageSelection = 40035;
    static constexpr int FillImageSelection = 40036;
    static constexpr int Border = 40037;
    static constexpr int DropShadow = 40038;
    static constexpr int TornBottom = 40039;   // … 40044: torn, wave, sawtooth × (bottom, all sides)
    static constexpr int SawtoothAll = 40044;
    static constexpr int RoundedCorners = 40045;
    static constexpr int Caption = 40046;
    static constexpr int Watermark = 40047;
    static constexpr int FilterFirst = 40048;  // … 40056 in colour-filter order
    static constexpr int FilterLast = 40056;
    static constexpr int Email = 40057;
    static constexpr int OpenWith = 40058;
    static constexpr int ShowInFolder = 40059;
    static constexpr int SaveCopyToDesktop = 40060;
    static constexpr int ZoomIn = 40061;
    static constexpr int ZoomOut = 40062;
    static constexpr int ActualSize = 40063;
    static constexpr int FitToWindow = 40064;
    static constexpr int ShowStrip = 40065;
    static constexpr int About = 40066;
    static constexpr int KeyboardShortcuts = 40067;
    static constexpr int Feedback = 40068;
    static constexpr int CheckUpdates = 40070;
    static constexpr int SmartRedact = 40080;
    static constexpr int RedactText = 40081;
    static constexpr int GrabText = 40082;
    static constexpr int ReadQr = 40083;
    static constexpr int InsertImage = 40084;
    static constexpr int InsertQr = 40085;
    static constexpr int Beautify = 40086;
    static constexpr int Pin = 40087;
    static constexpr int ImageSearch = 40088;
    static constexpr int Upload = 40089;
    static constexpr int UploadSettings = 40090;
    static constexpr int DarkMode = 40093;
    static constexpr int CustomizeTools = 40094;
};

struct EditorCommand {
    int id;
    const char* text;       // menu text with its & mnemonic, without the shortcut
    const char* shortcut;   // as shown after the tab ("Ctrl+Shift+N", "Del", "Esc"), or empty
};

struct MenuEntry {
    enum Kind { Item, Separator, Submenu };
    Kind kind = Item;
    int id = 0;                  // Item
    const char* title = "";      // Submenu
    std::vector<int> ids;        // Submenu items
};

struct MenuSpec {
    const char* title;   // with its & mnemonic
    std::vector<MenuEntry> entries;
};

// The menu bar, left to right.
const std::vector<MenuSpec>& editorMenus();
// Every command with a text: the menu items and the canvas-only "Edit text".
const std::vector<EditorCommand>& editorCommands();
// The command with `id`, or null.
const EditorCommand* findEditorCommand(int id);
// The item text as the menu shows it: the text, then a tab and the shortcut when there is one.
QString menuItemText(const EditorCommand& c);
// True for the commands that commit an open in-place text edit before they run.
bool commitsOpenEdit(int id);

// The Help › Keyboard shortcuts text.
QString keyboardShortcutsText();

// The window title: "• " when dirty, the file name of `filePath` or "Untitled", " — Orvello Editor".
QString editorTitle(const QString& filePath, bool dirty);

// Where a new editor window goes inside `workArea` (logical pixels): at most 1280 × 860 and 40
// less than the work area each way, centred, then moved 24 × `cascade` (0–5) right and down.
QRect editorPlacement(const QRect& workArea, int cascade);
