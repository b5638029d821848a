#pragma once
// What happens to every image capture once it is taken: it becomes the last capture, is saved
// into the capture folder, goes to the clipboard in the chosen form, and then the editor, the
// quick actions or a notification follows. Main thread only.
#include "settings/Settings.h"
#include "common/Raster.h"
#include "common/Status.h"

#include <QDateTime>
#include <QString>
#include <functional>

struct CaptureState {
    Raster lastCapture;     // empty until the first capture
    QString lastTitle;      // window title of the last capture, empty for full screen etc.
    QString lastSavedPath;  // where the last capture was saved, empty when it was not
    int counter = 0;        // handled captures; callers compare it before and after
};

// How the window layer shows the outcome. Any hook may be empty; a missing quick-actions hook
// falls back to the editor hook.
struct AfterCaptureHooks {
    // folderToOpen: the folder a click on the notification should open (may be empty).
    std::function<void(const QString& title, const QString& text, const QString& folderToOpen)> notify;
    // A notification whose click opens the preferences, for failures the user fixes there; when
    // unset, notify is used with the folder concerned.
    std::function<void(const QString& title, const QString& text)> notifyToPreferences;
    std::function<void(const Raster& image, const QString& savedPath, const QString& title)> openEditor;
    std::function<void(const Raster& image, const QString& savedPath, const QString& title)> showQuickActions;
    std::function<void()> libraryChanged;
};

// What follows an image capture (the AfterCapture setting; the values are the stored ones).
enum class AfterCaptureMode : int {
    Editor = 0,
    QuickActions = 1,
    JustSave = 2,
};
// What the clipboard gets (the ClipMode setting; the values are the stored ones).
enum class ClipboardMode : int {
    Image = 0,
    PathAndFile = 1,  // the file, and its path as text
    ImageAndFile = 2,
};
// The stored settings as modes. A stored number the program does not know counts as the first
// mode (the editor; the image), so a capture is never left without a follow-up.
AfterCaptureMode AfterCaptureModeOf(const Settings& s);
ClipboardMode ClipboardModeOf(const Settings& s);
// Stores the mode, and OpenEditor (its older form) with it.
void SetAfterCaptureMode(Settings& s, AfterCaptureMode mode);

// Runs every after-capture step with the settings s. An empty image is ignored. The capture is
// never lost: when it could be neither saved nor copied the editor opens on it, and it stays in
// state.lastCapture whatever happens.
void HandleCapture(const Settings& s, const Raster& image, const QString& title, CaptureState& state,
                   const AfterCaptureHooks& hooks);

// Creates the capture folder of s if needed and opens it in the file manager.
void OpenCaptureFolder(const Settings& s);

// "Open Editor": the newest *.png directly in the capture folder of s, or a blank white
// 1280 × 720 image when there is none or it cannot be read.
void OpenLatestCapture(const Settings& s, const AfterCaptureHooks& hooks);

// ---- Steps shared with the command-line capture ----

// Saves the image under a new name in the capture folder (format from the settings). Returns the
// path, or a message that names the folder when the folder cannot be made or the file written.
// When the file is saved and `png` is given, it receives the file's bytes if they are a PNG (the
// clipboard serves those instead of encoding the picture again), else it is left empty.
Result<QString> SaveCaptureToFolder(const Settings& s, const Raster& image, const QString& title,
                                    const QDateTime& now, int counter, QByteArray* png = nullptr);

// What goes on the clipboard: nothing when Clipboard is off; else the image, and for the
// path-and-file and image-and-file modes the saved file too. Those fall back to the image alone
// when nothing was saved.
struct ClipboardPlan {
    bool copy = false;
    bool withImage = false;
    QString filePath;
    bool pathAsText = false;
};
ClipboardPlan PlanClipboard(const Settings& s, const QString& savedPath);

// The *.png directly in the folder with the latest modification time (the first listed wins a
// tie); empty when there is none.
QString LatestPngIn(const QString& folder);
