#pragma once
// Editor command ids (menus, keys, the canvas's context menu) and the keys of an editor window.
#include <Qt>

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
    static constexpr int Resize = 40026;
    static constexpr int CanvasSize = 40027;
    static constexpr int ExpandCanvas = 40028;
    static constexpr int RotateLeft = 40029;   // … 40033 in rotation order
    static constexpr int FlipVertical = 40033;
    static constexpr int CanvasColour = 40034;
    static constexpr int InvertSelection = 40035;
    static constexpr int FillSelection = 40036;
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
    static constexpr int SearchImage = 40088;
    static constexpr int Upload = 40089;
    static constexpr int UploadSettings = 40090;
    static constexpr int DarkMode = 40093;
    static constexpr int CustomizeTools = 40094;
};

// The command a Ctrl combination stands for in an editor window, or 0 when it is not one of
// them (then it is not handled). `key` is a Qt::Key, `mods` the modifiers held.
int commandForKey(int key, Qt::KeyboardModifiers mods);
