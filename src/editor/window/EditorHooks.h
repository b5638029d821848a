#pragma once
// What editor windows need from outside the editor: the program's capture and folder functions
// and the library strip (set by the application at start-up, so the editor never depends on the
// capture code or the library). The boxes and file dialogs are the shared ones (common/dialogs),
// which tests answer through SetDialogOverrides.
#include "common/Raster.h"
#include "common/Status.h"
#include "common/dialogs/FileDialogs.h"
#include "common/dialogs/MessageBox.h"
#include "common/dialogs/Prompt.h"
#include "editor/window/LibraryPane.h"

#include <QString>
#include <functional>
#include <vector>

class QWidget;

struct EditorHooks {
    // Runs the default capture now (its own modal steps included) and returns whether a capture
    // was delivered. Empty: "New capture" says it is not available.
    std::function<bool()> newCapture;
    // Shows the capture window again over a new editor window (when the settings ask for it).
    std::function<void()> reshowCaptureWindow;
    // Creates the capture folder when needed and opens it in the file manager.
    std::function<void()> openCaptureFolder;
    // A file name without extension for a new document ("Orvel 2024-03-01 at 09.05.07").
    std::function<QString()> newFileName;
    // Says plainly that a feature is not part of this build yet.
    std::function<void(const QString& feature)> notAvailable;
    // Makes the library strip of a new window (LibraryPane.h). Empty: windows have no strip.
    LibraryPaneFactory makeLibraryPane;
    // Opens an animated GIF in a GIF viewer window of its own; the error says why it cannot be
    // shown. Empty: the editor opens the GIF's first frame.
    std::function<Status(const QString& path)> openAnimatedGif;
};
// Process-wide, main thread only.
EditorHooks& editorHooks();
