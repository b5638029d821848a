#pragma once
// Editor command ids (menus, keys, the canvas's context menu) and the keys of an editor window.
#include <Qt>

struct Cmd {
    static constexpr int NewFromClipboard = 40002;
    static constexpr int Open = 40003;
    static constexpr int Save = 40004;
    static constexpr int SaveAs = 40005;
    static constexpr int Print = 40006;
    static constexpr int Close = 40007;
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
    static constexpr int Resize = 40026;
    static constexpr int InvertSelection = 40035;
    static constexpr int FillSelection = 40036;
    static constexpr int ZoomIn = 40061;
    static constexpr int ZoomOut = 40062;
    static constexpr int ActualSize = 40063;
    static constexpr int FitToWindow = 40064;
    static constexpr int SearchImage = 40088;
    static constexpr int Upload = 40089;
};

// The command a Ctrl combination stands for in an editor window, or 0 when it is not one of
// them (then it is not handled). `key` is a Qt::Key, `mods` the modifiers held.
int commandForKey(int key, Qt::KeyboardModifiers mods);
