#pragma once
// What happens once a recording has ended: the "Recording saved" notice and the after-recording
// action, or the error, or (discarded) nothing.
#include "recording/RecordingWorker.h"
#include "settings/Settings.h"

#include <QString>
#include <functional>

struct RecorderHooks {
    std::function<void(const QString& title, const QString& text, const QString& folder)> notify;
    std::function<void(const QString& path)> openFile;      // with the desktop's default handler
    std::function<void(const QString& path)> openInViewer;  // in the program's own viewer (a GIF's)
    std::function<void(const QString& path)> showInFolder;
    std::function<void()> libraryChanged;                   // the capture folder has a new file
    std::function<void(const QString& text)> showError;     // an error box titled "Orvello"
};

enum class AfterRecordingStep { OpenInViewer, OpenFile, ShowInFolder, Nothing };
// The AfterRecord setting as a step: 0 opens the file in the program's own viewer (openInViewer,
// else with the desktop's default handler), 1 with the desktop's default handler, 2 shows it in
// its folder.
AfterRecordingStep AfterRecordingStepOf(int afterRecord);

// The text of the "Recording saved" notice: the file name, then the message on a line of its own.
QString RecordingSavedText(const QString& path, const QString& message);

// Runs on the main thread when the worker has reported.
void FinishRecording(const RecordingOutcome& outcome, bool discarded, const Settings& settings,
                     const RecorderHooks& hooks);
