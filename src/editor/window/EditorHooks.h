#pragma once
// What editor windows need from outside the editor: the program's capture and folder functions
// (set by the application at start-up, so the editor never depends on the capture code), and the
// question boxes and file dialogs (the real ones by default; tests put answers in their place).
#include "common/Raster.h"
#include "common/dialogs/FileDialogs.h"
#include "common/dialogs/Prompt.h"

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
};
// Process-wide, main thread only.
EditorHooks& editorHooks();

enum class BoxIcon { Information, Warning, Error, Question };
enum class BoxAnswer { Ok, Yes, No, Cancel };

struct EditorDialogs {
    // A message box with one OK button.
    std::function<void(QWidget* owner, BoxIcon icon, const QString& caption, const QString& text)> message;
    // A question box: Yes/No/Cancel, or OK/Cancel (Cancel the default) when okCancel is set.
    std::function<BoxAnswer(QWidget* owner, BoxIcon icon, const QString& text, bool okCancel)> question;
    // AskSavePath and AskOpenPath, starting in the capture folder.
    std::function<QString(QWidget* owner, const FileFilters& filters, const QString& suggestedName,
                          int* filterIndex)> savePath;
    std::function<QString(QWidget* owner, const FileFilters& filters)> openPath;
    std::function<bool(QWidget* owner, const QString& title, std::vector<PromptField>& fields,
                       const QString& note)> prompt;
};
// Process-wide, main thread only; every member starts as the real dialog.
EditorDialogs& editorDialogs();
// Puts the real dialogs back.
void resetEditorDialogs();
