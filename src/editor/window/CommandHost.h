#pragma once
// What a command handler needs from the editor window it runs in. The window implements it; the
// handlers are grouped by menu in their own files, so a test can run them against a small host
// without the whole window.
#include <QString>

struct Editor;
class OVCanvas;
class QWidget;

class CommandHost {
public:
    virtual ~CommandHost() = default;
    virtual Editor& document() = 0;
    virtual OVCanvas& canvas() = 0;
    // The parent for dialogs and message boxes.
    virtual QWidget* window() = 0;
    // The status bar's message part.
    virtual void showMessage(const QString& text) = 0;
    // Runs another command of this window (the bar's buttons, "Copy to clipboard", ...).
    virtual void runCommand(int id) = 0;
    // Title, properties bar and status bar after a change made outside the canvas's tools.
    virtual void refreshAll() = 0;
    // Asks for a name and saves; false when cancelled or failed.
    virtual bool saveDocumentAs() = 0;
    // Says plainly that `feature` is not part of this build yet (a notification or a box).
    virtual void notAvailable(const QString& feature) = 0;
};

// Handlers grouped by menu. Each returns false when `id` is not one of its commands.
bool runFileCommand(CommandHost& host, int id);     // File
bool runEditCommand(CommandHost& host, int id);     // Edit, beyond what the canvas runs itself
bool runImageCommand(CommandHost& host, int id);    // Image
bool runInsertCommand(CommandHost& host, int id);   // Insert
bool runEffectsCommand(CommandHost& host, int id);  // Effects
bool runShareCommand(CommandHost& host, int id);    // Share
bool runViewCommand(CommandHost& host, int id);     // View
bool runHelpCommand(CommandHost& host, int id);     // Help
