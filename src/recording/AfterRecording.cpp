/*
 * Turns the outcome of a finished recording into calls on the hooks. A discarded recording ends at
 * once; a failed one, or a missing or empty file, reaches only showError. Otherwise libraryChanged
 * and notify run first, then the action the AfterRecord setting selects. Hooks left empty are
 * skipped.
 */
#include "recording/AfterRecording.h"

#include <QFileInfo>

AfterRecordingStep AfterRecordingStepOf(int afterRecord)
{
    switch (afterRecord) {
    case 0: return AfterRecordingStep::OpenInViewer;
    case 1: return AfterRecordingStep::OpenFile;
    case 2: return AfterRecordingStep::ShowInFolder;
    // A value other than 0, 1 or 2, negative ones included, means no action.
    default: return AfterRecordingStep::Nothing;
    }
}

QString RecordingSavedText(const QString& path, const QString& message)
{
    const QString name = QFileInfo(path).fileName();
    return message.isEmpty() ? name : name + QLatin1Char('\n') + message;
}

void FinishRecording(const RecordingOutcome& outcome, bool discarded, const Settings& settings,
                     const RecorderHooks& hooks)
{
    if (discarded)
        return;
    // Never announce a file that is not there (or holds nothing).
    const QFileInfo file(outcome.path);
    // The file itself is checked as well as ok, so a reported success with a zero-byte file still
    // ends in showError.
    if (!outcome.ok || !file.isFile() || file.size() == 0) {
        if (hooks.showError)
            hooks.showError(outcome.message.isEmpty() ? QStringLiteral("The recording couldn't be saved.")
                                                      : outcome.message);
        return;
    }
    if (hooks.libraryChanged)
        hooks.libraryChanged();
    if (hooks.notify)
        hooks.notify(QStringLiteral("Recording saved"), RecordingSavedText(outcome.path, outcome.message),
                     file.absolutePath());
    switch (AfterRecordingStepOf(settings.AfterRecord)) {
    case AfterRecordingStep::OpenInViewer:
        if (hooks.openInViewer) {
            hooks.openInViewer(outcome.path);
            break;
        }
        // Without a viewer hook, step 0 opens the file as step 1 would.
        [[fallthrough]];
    case AfterRecordingStep::OpenFile:
        if (hooks.openFile)
            hooks.openFile(outcome.path);
        break;
    case AfterRecordingStep::ShowInFolder:
        if (hooks.showInFolder)
            hooks.showInFolder(outcome.path);
        break;
    case AfterRecordingStep::Nothing: break;
    }
}
