/*
 * Turns a key pressed with Ctrl into the number of an editor command. The lookup rejects
 * unsuitable modifiers first, then walks a constant table and returns the first row whose key and
 * Shift state both match. It holds no state, and 0 stands for no command.
 */
#include "editor/canvas/tools/Commands.h"

#include <array>

namespace {

struct KeyCommand {
    int key;
    bool shift;
    int command;
};

// Ctrl+key (and Ctrl+Shift+key where shift is set).
constexpr std::array<KeyCommand, 30> kCtrlKeys{{
    {Qt::Key_0, false, Cmd::FitToWindow},
    {Qt::Key_1, false, Cmd::ActualSize},
    {Qt::Key_A, false, Cmd::SelectAll},
    {Qt::Key_C, false, Cmd::Copy},
    {Qt::Key_C, true, Cmd::CopyAll},
    {Qt::Key_D, false, Cmd::Duplicate},
    {Qt::Key_E, false, Cmd::Flatten},
    {Qt::Key_G, false, Cmd::SearchImage},
    {Qt::Key_N, false, Cmd::NewFromClipboard},
    {Qt::Key_N, true, Cmd::NewCapture},
    {Qt::Key_O, false, Cmd::Open},
    {Qt::Key_P, false, Cmd::Print},
    {Qt::Key_R, false, Cmd::Resize},
    {Qt::Key_S, false, Cmd::Save},
    {Qt::Key_S, true, Cmd::SaveAs},
    {Qt::Key_U, false, Cmd::Upload},
    {Qt::Key_V, false, Cmd::Paste},
    {Qt::Key_W, false, Cmd::Close},
    {Qt::Key_X, false, Cmd::Cut},
    {Qt::Key_Z, false, Cmd::Undo},
    {Qt::Key_Z, true, Cmd::Redo},
    {Qt::Key_Y, false, Cmd::Redo},
    {Qt::Key_Equal, false, Cmd::ZoomIn},
    {Qt::Key_Plus, false, Cmd::ZoomIn},
    {Qt::Key_Plus, true, Cmd::ZoomIn},      // Ctrl+Shift+= on layouts where + needs Shift
    {Qt::Key_Minus, false, Cmd::ZoomOut},
    {Qt::Key_Underscore, true, Cmd::ZoomOut},
    {Qt::Key_BracketLeft, false, Cmd::SendToBack},
    {Qt::Key_BracketRight, false, Cmd::BringToFront},
    {Qt::Key_Equal, true, Cmd::ZoomIn},
}};

} // namespace

int commandForKey(int key, Qt::KeyboardModifiers mods)
{
    // AltGr arrives as Ctrl+Alt on Windows, so refusing Alt keeps characters typed with it from
    // running commands.
    if (!(mods & Qt::ControlModifier) || (mods & (Qt::AltModifier | Qt::MetaModifier)))
        return 0;
    // Shift must match exactly: Ctrl+Shift+Z finds Redo, while Ctrl+Shift+A finds no row and gives
    // 0. Other modifiers, such as the keypad flag, are ignored, so the keypad's plus zooms too.
    const bool shift = mods & Qt::ShiftModifier;
    for (const KeyCommand& k : kCtrlKeys)
        if (k.key == key && k.shift == shift)
            return k.command;
    return 0;
}
