#pragma once
// What a command handler needs from the editor window it runs in. The window implements it; the
// handlers are grouped by menu in their own files, so a test can run them, through the same
// router as the window (routeEditorCommand), against a small host without the whole window.
#include "editor/canvas/tools/Commands.h"

#include <QString>

struct Document;
class OVCanvas;
class QWidget;

class CommandHost {
public:
    virtual ~CommandHost() = default;
    virtual Document& document() = 0;
    virtual OVCanvas& canvas() = 0;
    // The parent for dialogs and message boxes.
    virtual QWidget* window() = 0;
    // The status bar's message part.
    virtual void showMessage(const QString& text) = 0;
    // Runs another command of this window (the bar's buttons, "Copy to clipboard", ...).
    virtual void runCommand(Cmd id) = 0;
    // Title, properties bar and status bar after a change made outside the canvas's tools.
    virtual void refreshAll() = 0;
    // Asks for a name and saves; false when cancelled or failed.
    virtual bool saveDocumentAs() = 0;
    // Says plainly that `feature` is not part of this build yet (a notification or a box).
    virtual void notAvailable(const QString& feature) = 0;
};

// The handlers of the command table (EditorCommands.cpp), grouped by the menu whose file holds them.
// File
void onNewCapture(CommandHost& host, Cmd id);
void onNewFromClipboard(CommandHost& host, Cmd id);
void onNewBlank(CommandHost& host, Cmd id);
void onOpen(CommandHost& host, Cmd id);
void onSave(CommandHost& host, Cmd id);
void onSaveAs(CommandHost& host, Cmd id);
void onOpenCaptureFolder(CommandHost& host, Cmd id);
void onClose(CommandHost& host, Cmd id);
// Edit, beyond the canvas's own
void onSmartRedact(CommandHost& host, Cmd id);
void onRedactText(CommandHost& host, Cmd id);
// Image
void onCropToSelection(CommandHost& host, Cmd id);
void onAutoTrim(CommandHost& host, Cmd id);
void onResize(CommandHost& host, Cmd id);
void onCanvasSize(CommandHost& host, Cmd id);
void onExpandCanvas(CommandHost& host, Cmd id);
void onCanvasColour(CommandHost& host, Cmd id);
void onGrabText(CommandHost& host, Cmd id);
void onReadQr(CommandHost& host, Cmd id);
void onTurn(CommandHost& host, Cmd id);          // the rotations and flips
// Insert
void onInsertImage(CommandHost& host, Cmd id);
void onInsertQr(CommandHost& host, Cmd id);
// Effects
void onBeautify(CommandHost& host, Cmd id);
void onBorder(CommandHost& host, Cmd id);
void onDropShadow(CommandHost& host, Cmd id);
void onRoundedCorners(CommandHost& host, Cmd id);
void onCaption(CommandHost& host, Cmd id);
void onWatermark(CommandHost& host, Cmd id);
void onEdges(CommandHost& host, Cmd id);         // torn, wave and sawtooth edges
void onColourFilter(CommandHost& host, Cmd id);  // the colour filters
// Share
void onOpenWith(CommandHost& host, Cmd id);
void onSaveCopyToDesktop(CommandHost& host, Cmd id);
void onShowInFolder(CommandHost& host, Cmd id);
// View
void onShowStrip(CommandHost& host, Cmd id);
void onDarkMode(CommandHost& host, Cmd id);
void onCustomizeTools(CommandHost& host, Cmd id);
// Help
void onKeyboardShortcuts(CommandHost& host, Cmd id);
void onFeedback(CommandHost& host, Cmd id);
void onAbout(CommandHost& host, Cmd id);
// The commands the canvas runs itself (undo, the clipboard, selection, order, zoom, ...).
void onCanvasCommand(CommandHost& host, Cmd id);
