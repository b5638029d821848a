#include "editor/window/EditorWindows.h"

#include "common/base/Trace.h"

#include "common/ImageFiles.h"
#include "common/LibraryChanged.h"
#include "editor/canvas/Canvas.h"
#include "editor/canvas/ReducedCopy.h"
#include "editor/model/Document.h"
#include "editor/project/DocumentFiles.h"
#include "editor/project/Project.h"
#include "editor/window/EditorCommands.h"
#include "editor/window/EditorHooks.h"
#include "editor/window/OVEditor.h"
#include "settings/Settings.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QThreadPool>
#include <QUrl>

#include <map>

namespace {

int& cascadeCounter()
{
    static int cascade = 0;
    return cascade;
}

QString samePathKey(const QString& path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

OVEditor* windowShowing(const QString& path)
{
    const QString key = samePathKey(path);
    for (OVEditor* w : editorWindows())
        if (!key.isEmpty() && samePathKey(w->document().filePath) == key)
            return w;
    return nullptr;
}

// The writers name the file in their messages ("Couldn't write <path>: why"); the box names it
// already, so only the why is kept.
QString reasonOnly(const QString& error, const QString& path)
{
    const QString marker = path + QStringLiteral(": ");
    const int at = error.indexOf(marker);
    if (error.startsWith(QLatin1String("Couldn't")) && at >= 0)
        return error.mid(at + marker.size());
    return error;
}

void tellFailure(OVEditor& w, const QString& text)
{
    ShowMessageBox(&w, BoxIcon::Error, text);
}

// Where the next new window goes (centred, cascaded).
QRect nextPlacement()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 860);
    int& cascade = cascadeCounter();
    const QRect placed = editorPlacement(work, cascade);
    cascade = (cascade + 1) % 6;
    return placed;
}

OVEditor* createPlacedWindow(std::unique_ptr<Document> doc, const QRect& placement, bool waiting = false,
                             Tool firstTool = Tool::Arrow)
{
    if (!doc)
        return nullptr;
    auto* w = new OVEditor(std::move(doc), firstTool);
    w->setGeometry(placement);
    if (waiting)
        w->waitForPicture();
    w->show();
    w->canvas().fitToWindow();
    w->refreshAll();
    w->bringToFront();
    return w;
}

// A picture decoded off the UI thread, with its reduced copy for the fitted view.
struct DecodedPicture {
    Result<Raster> image;
    QImage reduced;
};

// Windows waiting for a picture, by the number their decoding carries.
std::map<uint64_t, QPointer<OVEditor>>& waitingWindows()
{
    static std::map<uint64_t, QPointer<OVEditor>> waiting;
    return waiting;
}

void pictureArrived(uint64_t ticket, const QString& path, DecodedPicture decoded,
                    const std::function<void(const Result<OVEditor*>&)>& finished)
{
    TraceStep("open-picture-arrived");
    auto& waiting = waitingWindows();
    const auto it = waiting.find(ticket);
    QPointer<OVEditor> w = it == waiting.end() ? nullptr : it->second;
    if (it != waiting.end())
        waiting.erase(it);
    // A window the library has given another document meanwhile is left with it.
    const bool stillWaiting = w && w->waitingForPicture() && samePathKey(w->document().filePath) == samePathKey(path);
    Result<Raster>& loaded = decoded.image;
    if (!loaded.ok() || loaded.value.isEmpty()) {
        if (stillWaiting) {
            w->hide();
            delete w.data();
        }
        finished(Result<OVEditor*>::Fail(loaded.ok() ? QStringLiteral("empty image") : loaded.error));
        return;
    }
    if (!stillWaiting) {
        finished(Result<OVEditor*>::Ok(nullptr));
        return;
    }
    w->installPicture(MakeRasterPtr(std::move(loaded.value)), std::move(decoded.reduced));
    finished(Result<OVEditor*>::Ok(w.data()));
}

} // namespace

OVEditor* createEditorWindow(std::unique_ptr<Document> doc)
{
    return createPlacedWindow(std::move(doc), nextPlacement());
}

OVEditor* createEditorWindow(const Raster& image, const QString& filePath, const QString& captureTitle)
{
    return createEditorWindow(newDocument(image, filePath, captureTitle));
}

OVEditor* createEditorWindowWithObjects(const Raster& image, std::vector<Obj> objects, const QString& captureTitle)
{
    auto doc = newDocument(image, QString(), captureTitle);
    if (!doc)
        return nullptr;
    doc->objects = std::move(objects);
    doc->dirty = true;
    OVEditor* w = createPlacedWindow(std::move(doc), nextPlacement(), false, Tool::Move);
    if (editorHooks().reshowCaptureWindow)
        editorHooks().reshowCaptureWindow();
    return w;
}

OVEditor* showCapture(const Raster& image, const QString& filePath, const QString& captureTitle)
{
    if (image.isEmpty())
        return nullptr;
    OVEditor* target = captureTarget() ? captureTarget() : lastActivatedEditor();
    if (!target && !editorWindows().empty())
        target = editorWindows().back();
    if (target && target->askingToClose())
        target = nullptr;
    // The window's library sets its document aside when that holds work; a window without a
    // library could only throw it away, so the capture gets a window of its own there.
    if (target && target->replaceDocument(MakeRasterPtr(image), {}, filePath, captureTitle))
        target->bringToFront();
    else
        target = createEditorWindow(image, filePath, captureTitle);
    if (editorHooks().reshowCaptureWindow)
        editorHooks().reshowCaptureWindow();
    return target;
}

Result<OVEditor*> openFileQuietly(const QString& path)
{
    using R = Result<OVEditor*>;
    const OpenKind kind = classifyOpenPath(path);
    if (kind == OpenKind::Video) {
        if (!QFileInfo(path).isFile() || !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            return R::Fail(QStringLiteral("no program to play it"));
        return R::Ok(nullptr);
    }
    // Each request opens a viewer window of its own, as a file opened from the desktop would.
    if (kind == OpenKind::AnimatedGif && editorHooks().openAnimatedGif) {
        const Status shown = editorHooks().openAnimatedGif(path);
        if (!shown)
            return R::Fail(shown.error);
        return R::Ok(nullptr);
    }
    if (OVEditor* open = windowShowing(path)) {
        open->bringToFront();
        return R::Ok(open);
    }
    if (kind == OpenKind::Project) {
        auto project = readProject(path);
        if (!project.ok())
            return R::Fail(project.error);
        const bool damaged = project.value.damaged;
        const QString damage = project.value.damage;
        auto doc = editorFromProject(std::move(project.value), path);
        if (!doc)
            return R::Fail(QStringLiteral("no image"));
        if (damaged) {
            // What could be read is shown, but never saved over the damaged file by a plain Save.
            doc->filePath.clear();
            doc->dirty = true;
        }
        OVEditor* w = createEditorWindow(std::move(doc));
        if (w && damaged)
            w->showMessage(QStringLiteral("Part of %1 could not be read (%2); the rest is shown as a new document.")
                               .arg(FileNameOf(path), damage));
        return R::Ok(w);
    }
    auto loaded = LoadImageFile(path);
    TraceStep("open-loaded");
    if (!loaded.ok())
        return R::Fail(loaded.error);
    OVEditor* w = createEditorWindow(loaded.value, path, QString());
    TraceStep("open-window-made");
    if (!w)
        return R::Fail(QStringLiteral("empty image"));
    // Without a viewer the editor shows the first frame.
    if (kind == OpenKind::AnimatedGif)
        w->showMessage(QStringLiteral("This GIF is animated: the editor shows its first frame, and Save asks for a new name so the other frames are kept."));
    return R::Ok(w);
}

void openFileInBackground(const QString& path, std::function<void(const Result<OVEditor*>&)> finished)
{
    // Only plain pictures are worth a window before they are read; a missing file fails at once.
    if (classifyOpenPath(path) != OpenKind::Image || windowShowing(path) || !QFileInfo(path).isFile()) {
        finished(openFileQuietly(path));
        return;
    }
    static uint64_t lastTicket = 0;
    const uint64_t ticket = ++lastTicket;
    const QRect placement = nextPlacement();
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The reduced copy has to cover the picture fitted into the canvas, which is smaller than
    // the window: the window's size is a safe bound known before the window exists.
    const QSize area = (QSizeF(placement.size()) * (screen ? screen->devicePixelRatio() : 1.0)).toSize();
    QThreadPool::globalInstance()->start([ticket, path, area, finished = std::move(finished)] {
        DecodedPicture decoded{LoadImageFile(path), {}};
        TraceStep("open-loaded");
        if (decoded.image.ok())
            decoded.reduced = reducedCopyFor(decoded.image.value, area);
        TraceStep("open-reduced");
        // Handed to the UI thread, which owns the windows and documents, as a posted event.
        QMetaObject::invokeMethod(qApp, [ticket, path, decoded = std::move(decoded), finished]() mutable {
            pictureArrived(ticket, path, std::move(decoded), finished);
        }, Qt::QueuedConnection);
    });
    // The window is made and shown while the picture decodes: the window manager maps it and the
    // bars paint meanwhile. A 1 × 1 stand-in keeps the document valid until the picture comes.
    auto doc = newDocument(Raster(1, 1), path, QString());
    if (OVEditor* w = createPlacedWindow(std::move(doc), placement, true))
        waitingWindows()[ticket] = w;
    TraceStep("open-window-made");
}

OVEditor* openFile(const QString& path)
{
    auto opened = openFileQuietly(path);
    if (!opened.ok()) {
        ShowMessageBox(lastActivatedEditor(), BoxIcon::Error, QStringLiteral("Couldn't open ") + path);
        return nullptr;
    }
    return opened.value;
}

bool saveDocument(OVEditor& w)
{
    const QString& path = w.document().filePath;
    if (!path.isEmpty() && canSaveInPlace(path))
        return saveTo(w, path);
    return saveDocumentAs(w);
}

bool saveDocumentAs(OVEditor& w)
{
    const Document& doc = w.document();
    QString proposed;
    if (!doc.filePath.isEmpty())
        proposed = QFileInfo(doc.filePath).completeBaseName();
    else if (editorHooks().newFileName)
        proposed = editorHooks().newFileName();
    if (proposed.isEmpty())
        proposed = QStringLiteral("Untitled");
    FileFilters filters;
    for (const SaveFormat& f : saveFormats())
        filters.emplace_back(QString::fromUtf8(f.text), QStringLiteral("*") + QLatin1String(f.extension));
    int filterIndex = saveFilterIndexFor(doc.filePath);
    const QString chosen = AskSavePath(&w, filters, QString(), proposed, TheSettings().Folder, &filterIndex);
    if (chosen.isEmpty())
        return false;
    return saveTo(w, withFilterExtension(chosen, filterIndex));
}

bool saveTo(OVEditor& w, const QString& path)
{
    Document& doc = w.document();
    w.canvas().tools().commitTextEdit();
    GrownAnswer answer = GrownAnswer::NotAsked;
    const QString question = grownFormatQuestion(doc, path);
    if (!question.isEmpty()) {
        switch (AskQuestion(&w, BoxIcon::Question, question, false)) {
        case BoxAnswer::Yes: answer = GrownAnswer::SavePng; break;
        case BoxAnswer::No: answer = GrownAnswer::FillWhite; break;
        default: return false;
        }
    }
    auto written = writeDocument(doc, path, answer, TheSettings().JpegQuality);
    if (!written.ok()) {
        const QString target = answer == GrownAnswer::SavePng ? pngPathFor(path) : path;
        const QString reason = reasonOnly(written.error, target);
        tellFailure(w, QStringLiteral("Couldn't save to\n%1\n\n%2").arg(target, reason));
        w.showMessage(reason);
        return false;
    }
    notifyChanged(doc, DocChange::History);
    w.refreshTitle();
    w.documentSaved(doc.filePath);
    BroadcastLibraryChanged();
    return true;
}

bool closeAllEditorWindows()
{
    // A copy: each window leaves the list as it closes.
    const std::vector<OVEditor*> windows = editorWindows();
    for (OVEditor* w : windows) {
        QPointer<OVEditor> alive(w);
        if (alive && !alive->close())
            return false;
    }
    return true;
}
