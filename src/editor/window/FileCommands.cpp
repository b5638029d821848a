// The File menu.
#include "common/Clipboard.h"
#include "editor/canvas/tools/Commands.h"
#include "editor/model/Document.h"
#include "editor/window/CommandHost.h"
#include "editor/window/EditorHooks.h"
#include "editor/window/EditorWindows.h"
#include "editor/window/OVEditor.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QUrl>

namespace {

// Null when the host is not an OVEditor, so callers have to allow for that.
OVEditor* editorOf(CommandHost& host) { return dynamic_cast<OVEditor*>(&host); }

// Minimizes the window, waits, then runs the capture hook. Without a hook the user is told so
// before the window is touched.
void newCapture(CommandHost& host)
{
    const EditorHooks& hooks = editorHooks();
    if (!hooks.newCapture) {
        host.notAvailable(QStringLiteral("New capture"));
        return;
    }
    // Events run during the wait and the capture's own steps may close the window; the QPointer
    // then turns null, which the check after the capture relies on.
    QPointer<QWidget> w = host.window();
    w->showMinimized();
    // Let the window manager take the window away before the screen is grabbed.
    QElapsedTimer t;
    t.start();
    // Events have to keep running for the minimizing to take effect, so this polls for 300 ms
    // instead of sleeping through it. The short sleep keeps the loop from spinning.
    while (t.elapsed() < 300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    // The target is set only around the hook, so a capture shown meanwhile prefers this window to
    // the one activated last. Clearing it afterwards returns later captures to the usual choice.
    setCaptureTarget(editorOf(host));
    const bool delivered = hooks.newCapture();
    setCaptureTarget(nullptr);
    // Without a delivered capture nothing else would bring the minimized window back.
    if (!delivered && w) {
        w->showNormal();
        w->raise();
        w->activateWindow();
    }
}

void newFromClipboard(CommandHost& host)
{
    auto image = ReadImageFromClipboard();
    // A failed read and an empty picture get the same message.
    if (!image.ok() || image.value.isEmpty()) {
        ShowMessageBox(host.window(), BoxIcon::Information, QStringLiteral("There's no image on the clipboard."));
        return;
    }
    // With no path, the first Save of the new document asks for a name.
    createEditorWindow(image.value, QString(), QString());
}

void newBlank(CommandHost& host)
{
    std::vector<PromptField> fields{
        {QStringLiteral("Width (px)"), QStringLiteral("1280"), PromptField::Text, {}},
        {QStringLiteral("Height (px)"), QStringLiteral("720"), PromptField::Text, {}},
        {QStringLiteral("Background"), QStringLiteral("0"), PromptField::Choice,
         {QStringLiteral("White"), QStringLiteral("Transparent"), QStringLiteral("Black")}},
    };
    if (!ShowPrompt(host.window(), QStringLiteral("New image"), fields, QString()))
        return;
    bool okW = false, okH = false;
    // There is no fallback to the suggested size here: an entry that is not a whole number clears
    // its flag, and no window is made.
    const int w = fields[0].value.trimmed().toInt(&okW);
    const int h = fields[1].value.trimmed().toInt(&okH);
    // Sizes outside 1–20 000 make no image, as the form's limits say.
    if (!okW || !okH || w < 1 || h < 1 || w > 20000 || h > 20000)
        return;
    // ARGB values in the same order as the Background choices above; the two lists must change
    // together.
    static constexpr uint32_t kColours[] = {0xFFFFFFFFu, 0x00000000u, 0xFF000000u};
    const int choice = fields[2].value.toInt();
    // An unknown choice becomes white; text that is not a number already reads as 0.
    const uint32_t colour = kColours[choice >= 0 && choice < 3 ? choice : 0];
    createEditorWindow(Raster(w, h, colour), QString(), QString());
}

void openDialog(CommandHost& host)
{
    const FileFilters filters{
        {QStringLiteral("Images and projects"), QStringLiteral("*.png *.jpg *.jpeg *.bmp *.gif *.tif *.tiff *.orvp")},
        {QStringLiteral("All files"), QStringLiteral("*")},
    };
    const QString path = AskOpenPath(host.window(), filters, TheSettings().Folder);
    // An empty path means the dialog was cancelled. openFile reports its own failures, so its
    // result is not needed.
    if (!path.isEmpty())
        openFile(path);
}

void openCaptureFolder()
{
    if (editorHooks().openCaptureFolder) {
        editorHooks().openCaptureFolder();
        return;
    }
    const QString folder = TheSettings().Folder;
    // The folder may not exist yet, so it is created before the file manager is asked to show it.
    QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace

void onNewCapture(CommandHost& host, Cmd) { newCapture(host); }
void onNewFromClipboard(CommandHost& host, Cmd) { newFromClipboard(host); }
void onNewBlank(CommandHost& host, Cmd) { newBlank(host); }
void onOpen(CommandHost& host, Cmd) { openDialog(host); }

void onSave(CommandHost& host, Cmd)
{
    // saveDocument needs a real editor window; with another kind of host the command does nothing.
    if (OVEditor* w = editorOf(host))
        saveDocument(*w);
}

void onSaveAs(CommandHost& host, Cmd) { host.saveDocumentAs(); }
void onOpenCaptureFolder(CommandHost&, Cmd) { openCaptureFolder(); }
// Goes through the window's close handling, which may refuse, rather than deleting it.
void onClose(CommandHost& host, Cmd) { host.window()->close(); }
