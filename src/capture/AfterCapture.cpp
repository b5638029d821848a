/*
 * Carries a finished screenshot through saving, copying and showing, with the settings deciding
 * each step. HandleCapture drives the order: it updates CaptureState, calls SaveCaptureToFolder,
 * feeds the resulting path to PlanClipboard and ends with the follow-up that AfterCaptureModeOf
 * picks. The saved path links the steps: when it is empty there is no file, so the clipboard plan
 * shrinks to the image and the notification text changes. The window layer is reached only through
 * AfterCaptureHooks, and each hook is tested before it is called.
 */
#include "capture/AfterCapture.h"
#include "platform/ShowInFolder.h"

#include "capture/CaptureNaming.h"
#include "common/Clipboard.h"
#include "common/ImageFiles.h"
#include "common/base/Trace.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// Both failure hooks in HandleCapture share these; the specific error is appended on a second
// line.
const QString kSaveFailedTitle = QStringLiteral("Couldn't save capture");
const QString kSaveFailedText = QStringLiteral("Check the capture folder in Preferences.");

void OpenEditorOrNothing(const AfterCaptureHooks& hooks, const Raster& image, const QString& path, const QString& title)
{
    // Calling an empty std::function throws std::bad_function_call, so an unset hook has to be
    // skipped here.
    if (hooks.openEditor)
        hooks.openEditor(image, path, title);
}

} // namespace

// Encodes once and repeats only the write, so a name collision costs a new path and not a second
// encoding. A taken name is the one outcome that leads to another attempt.
Result<QString> SaveCaptureToFolder(const Settings& s, const Raster& image, const QString& title,
                                    const QDateTime& now, int counter, QByteArray* png)
{
    // Cleared ahead of every return, so a reused buffer can't hold the bytes of an earlier capture
    // after a failure.
    if (png)
        png->clear();
    const QString ext = CaptureExtension(s);
    QString path = CaptureFilePath(s, ext, title, now, counter);
    const QString folder = CaptureFolder(s);
    if (!QFileInfo(folder).isDir())
        return Result<QString>::Fail(QStringLiteral("Couldn't create the capture folder %1.").arg(folder));
    TraceStep("encode");
    const auto encoded = EncodeImage(image, ext, s.JpegQuality);
    TraceStep("encoded", ext.toLatin1().constData());
    if (!encoded.ok())
        return Result<QString>::Fail(QStringLiteral("Couldn't save %1: %2").arg(path, encoded.error));
    // Another program (or another capture of this one) may claim the same name between choosing
    // it and writing: the file is only ever added under a free name, never over another capture.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        bool taken = false;
        const Status saved = WriteNewFile(path, encoded.value, taken);
        // A collision is expected as ok() with taken set; a status that is not ok ends the save
        // without trying other names.
        if (!saved.ok())
            return Result<QString>::Fail(saved.error);
        if (!taken) {
            if (png && ext == QLatin1String(".png"))
                *png = encoded.value;
            return Result<QString>::Ok(path);
        }
        // The arguments are the same as before, so a different name depends on CaptureFilePath
        // taking the files now in the folder into account.
        path = CaptureFilePath(s, ext, title, now, counter);
    }
    return Result<QString>::Fail(QStringLiteral("Couldn't find a free name for %1.").arg(path));
}

// Matches the stored number case by case instead of casting it, so the result is a named mode: 1
// gives QuickActions, 2 gives JustSave, and 0, 7 or -1 reach the default.
AfterCaptureMode AfterCaptureModeOf(const Settings& s)
{
    switch (s.AfterCapture) {
    case int(AfterCaptureMode::QuickActions): return AfterCaptureMode::QuickActions;
    case int(AfterCaptureMode::JustSave): return AfterCaptureMode::JustSave;
    default: return AfterCaptureMode::Editor;
    }
}

// PlanClipboard relies on getting a named mode. A plain cast of a stored 5 would pass its "not
// Image" test and produce a file plan with neither the image nor the path as text.
ClipboardMode ClipboardModeOf(const Settings& s)
{
    switch (s.ClipMode) {
    case int(ClipboardMode::PathAndFile): return ClipboardMode::PathAndFile;
    case int(ClipboardMode::ImageAndFile): return ClipboardMode::ImageAndFile;
    default: return ClipboardMode::Image;
    }
}

// OpenEditor is true for the Editor mode alone, so JustSave stores 2 and false. Setting
// AfterCapture directly would let the two drift apart.
void SetAfterCaptureMode(Settings& s, AfterCaptureMode mode)
{
    s.AfterCapture = int(mode);
    s.OpenEditor = mode == AfterCaptureMode::Editor;
}

// Only decides; the callers do the copying. With a saved file, ImageAndFile sets withImage and not
// pathAsText, and PathAndFile does the reverse.
ClipboardPlan PlanClipboard(const Settings& s, const QString& savedPath)
{
    ClipboardPlan plan;
    if (!s.Clipboard)
        return plan;
    plan.copy = true;
    const ClipboardMode mode = ClipboardModeOf(s);
    // filePath is set in this branch only, so HandleCapture can take a non-empty filePath as the
    // sign of a plan with a file.
    if (mode != ClipboardMode::Image && !savedPath.isEmpty()) {
        plan.withImage = mode == ClipboardMode::ImageAndFile;
        plan.filePath = savedPath;
        plan.pathAsText = mode == ClipboardMode::PathAndFile;
    } else {
        plan.withImage = true;
    }
    return plan;
}

void HandleCapture(const Settings& s, const Raster& image, const QString& title, CaptureState& state,
                   const AfterCaptureHooks& hooks)
{
    // Returns before the counter moves, so a caller comparing it sees that nothing was handled.
    if (image.isEmpty())
        return;
    // The state is updated before any step that can fail, so the image stays available as the last
    // capture. Clearing lastSavedPath keeps it from naming the previous capture's file.
    ++state.counter;
    state.lastCapture = image;
    state.lastTitle = title;
    state.lastSavedPath.clear();

    // Everything that announces the capture (the library, the notification) comes after
    // SaveCaptureToFolder has renamed the complete file into place.
    QString savedPath;
    QByteArray png;
    if (s.AutoSave) {
        auto saved = SaveCaptureToFolder(s, image, title, QDateTime::currentDateTime(), state.counter, &png);
        if (saved.ok()) {
            savedPath = saved.value;
            state.lastSavedPath = savedPath;
            TraceStep("saved");
            if (hooks.libraryChanged) {
                hooks.libraryChanged();
                TraceStep("library-broadcast");
            }
        } else if (hooks.notifyToPreferences) {
            // Takes precedence over notify, so a failed save gives one notice at most. Handling
            // then goes on with an empty savedPath.
            hooks.notifyToPreferences(kSaveFailedTitle, kSaveFailedText + QLatin1Char('\n') + saved.error);
        } else if (hooks.notify) {
            hooks.notify(kSaveFailedTitle, kSaveFailedText + QLatin1Char('\n') + saved.error, CaptureFolder(s));
        }
    }

    bool copied = false;
    // Planned after the save, because the plan depends on whether a file exists.
    const ClipboardPlan plan = PlanClipboard(s, savedPath);
    // An empty filePath selects the image-only call. In the other call an empty Raster stands for
    // "no picture", which is the path-and-file case.
    if (plan.copy) {
        // A clipboard that cannot be set is not reported; the capture is kept in other ways.
        const Status st = plan.filePath.isEmpty()
                              ? CopyImageToClipboard(image, png)
                              : CopyCaptureToClipboard(plan.withImage ? image : Raster(), plan.filePath,
                                                       plan.pathAsText, png);
        copied = st.ok();
    }

    switch (AfterCaptureModeOf(s)) {
    case AfterCaptureMode::QuickActions:
        if (hooks.showQuickActions)
            hooks.showQuickActions(image, savedPath, title);
        else
            OpenEditorOrNothing(hooks, image, savedPath, title);
        break;
    case AfterCaptureMode::JustSave:
        // There must be something to announce. Saved and copied reads "a.png • copied to
        // clipboard", saved alone reads "a.png", and with neither the editor opens instead.
        if (!savedPath.isEmpty() || copied) {
            const QString text = savedPath.isEmpty()
                                     ? QStringLiteral("Copied to the clipboard")
                                     : FileNameOf(savedPath) + (copied ? QStringLiteral(" • copied to clipboard") : QString());
            if (hooks.notify)
                hooks.notify(QStringLiteral("Capture taken"), text, CaptureFolder(s));
            else
                OpenEditorOrNothing(hooks, image, savedPath, title);
        } else {
            OpenEditorOrNothing(hooks, image, savedPath, title);
        }
        break;
    case AfterCaptureMode::Editor:
        OpenEditorOrNothing(hooks, image, savedPath, title);
        break;
    }
}

void OpenCaptureFolder(const Settings& s)
{
    const QString folder = CaptureFolder(s);
    // mkpath creates missing parent folders too and succeeds when the folder already exists, so no
    // check comes first.
    QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

QString LatestPngIn(const QString& folder)
{
    const QFileInfoList entries = QDir(folder).entryInfoList({QStringLiteral("*.png")}, QDir::Files,
                                                             QDir::Name);
    QString best;
    QDateTime bestTime;
    for (const QFileInfo& e : entries) {
        const QDateTime t = e.lastModified();
        // The first entry is taken through isEmpty(), as bestTime is not set yet. The strict
        // comparison keeps the earlier name on equal times: a.png at 10:00, b.png and c.png both
        // at 10:05 give b.png.
        if (best.isEmpty() || t > bestTime) {
            best = e.absoluteFilePath();
            bestTime = t;
        }
    }
    return best;
}

void OpenLatestCapture(const Settings& s, const AfterCaptureHooks& hooks)
{
    const QString latest = LatestPngIn(CaptureFolder(s));
    if (!latest.isEmpty()) {
        auto loaded = LoadImageFile(latest);
        if (loaded.ok()) {
            // The title is empty because an image loaded from disk comes with no window title.
            OpenEditorOrNothing(hooks, loaded.value, latest, QString());
            return;
        }
    }
    OpenEditorOrNothing(hooks, Raster(1280, 720, 0xFFFFFFFFu), QString(), QString());
}
