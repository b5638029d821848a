/*
 * Builds the editor window around one Document and keeps its panes, menus, title and library strip
 * in step with it. Commands from the menus and from the canvas and bars meet in runCommand, which
 * hands them to routeEditorCommand. The library swaps the document's content through callbacks:
 * beforeSwap settles the canvas, and documentSwapped then refreshes everything. The process-wide
 * window list and the two remembered windows are maintained by the constructor, the destructor and
 * changeEvent. Work that comes from other windows, library listeners or drops is queued to the
 * event loop rather than run inside the caller.
 */
#include "editor/window/OVEditor.h"

#include "common/FileNames.h"
#include "common/ImageFiles.h"
#include "common/LargeBuffer.h"
#include "common/LibraryChanged.h"
#include "common/base/Trace.h"
#include "editor/canvas/Canvas.h"
#include "editor/model/Document.h"
#include "editor/props/bar/OVProps.h"
#include "editor/project/Project.h"
#include "editor/window/EditorCommands.h"
#include "editor/window/EditorHooks.h"
#include "editor/window/EditorTheme.h"
#include "editor/window/EditorWindows.h"
#include "editor/window/LibraryPane.h"
#include "editor/window/OVStatus.h"
#include "editor/window/OVTools.h"
#include "settings/Settings.h"

#include <QAction>
#include <QCloseEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <iterator>

namespace {

// Fixed sizes for layoutPanes. The properties bar has none here, because its height depends on the
// window's width and is asked for at each layout.
constexpr int kToolsWidth = 128;
constexpr int kStatusHeight = 24;
constexpr int kStripHeight = 104;
constexpr int kMinWidth = 560;
constexpr int kMinHeight = 480;

// A static inside the function is made on first use, so it does not depend on the order in which
// source files are initialised. The pointers do not own the windows: the constructor appends and
// the destructor removes.
std::vector<OVEditor*>& windows()
{
    static std::vector<OVEditor*> list;
    return list;
}
// QPointer turns null by itself when the window is destroyed, so a reader gets a live window or
// null.
QPointer<OVEditor>& lastActivated()
{
    static QPointer<OVEditor> w;
    return w;
}
QPointer<OVEditor>& heldTarget()
{
    static QPointer<OVEditor> w;
    return w;
}

// One local file among the URLs is enough to accept the drag; dropEvent leaves out the others when
// it collects the paths.
bool isLocalFileDrop(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return false;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            return true;
    return false;
}

} // namespace

// ---- Process-wide ----

const std::vector<OVEditor*>& editorWindows() { return windows(); }

OVEditor* lastActivatedEditor() { return lastActivated().data(); }

void setCaptureTarget(OVEditor* w) { heldTarget() = w; }

OVEditor* captureTarget() { return heldTarget().data(); }

void broadcastThemeOrToolsChanged()
{
    // Each call is posted to its window, and Qt discards it if that window is destroyed first.
    // Nothing runs inside this loop that could change the list being walked.
    for (OVEditor* w : windows())
        QMetaObject::invokeMethod(w, &OVEditor::themeOrToolsChanged, Qt::QueuedConnection);
}

// ---- The window ----

OVEditor::OVEditor(std::unique_ptr<Document> doc, Tool firstTool, QWidget* parent)
    : QMainWindow(parent), doc_(std::move(doc))
{
    // Set before buildPanes, since the canvas and both bars are built on this same ToolState. A
    // hidden first tool is replaced there.
    toolState_.tool = firstTool;
    continueStepsOf(toolState_, *doc_);
    setObjectName(QStringLiteral("OVEditor"));
    // An accepted close deletes the object, so the window has to be created with new and not held
    // by value.
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    setMinimumSize(kMinWidth, kMinHeight);
    setWindowTitle(QStringLiteral("Orvello Editor"));
    windows().push_back(this);
    // Every change to the capture folder reaches this window's library, from the event loop.
    libraryListener_ = AddLibraryListener([this] {
        QMetaObject::invokeMethod(this, &OVEditor::libraryChanged, Qt::QueuedConnection);
    });

    // The order matters: the panes need body_ as parent, buildPanes ends in a layout that places
    // status_, the library's callbacks use the canvas, and the theme and strip steps touch all of
    // these.
    buildMenus();
    body_ = new QWidget(this);
    body_->installEventFilter(this);
    setCentralWidget(body_);
    status_ = new OVStatus(body_);
    buildPanes();
    buildLibrary();
    applyTheme();
    applyStripSetting();
    refreshTitle();
}

OVEditor::~OVEditor()
{
    // The listener captures this window, so it is removed before anything it could reach is torn
    // down.
    RemoveLibraryListener(libraryListener_);
    auto& list = windows();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (lastActivated() == this)
        lastActivated() = nullptr;
    if (heldTarget() == this)
        heldTarget() = nullptr;
    if (doc_)
        removeListener(*doc_, listener_);
    // The panes refer to the document (and the library to the canvas): they go before it.
    library_.reset();
    // Deleting a child widget takes it out of its parent, so body_ does not delete these again
    // later. The two bars were given a reference to the canvas, so the canvas goes last.
    delete props_;
    delete tools_;
    delete canvas_;
}

void OVEditor::buildMenus()
{
    QMenuBar* bar = menuBar();
    const auto addItem = [this](QMenu* menu, Cmd id) {
        const EditorCommand* c = findEditorCommand(id);
        if (!c)
            return;
        // The text shows the shortcut after its tab; the keys themselves reach the command through
        // the canvas's keyboard filter, so the action has no shortcut of its own.
        // Item texts have no mnemonics: an "&" in them ("phone & card") is shown as it is.
        QAction* a = menu->addAction(menuItemText(*c).replace(QLatin1Char('&'), QLatin1String("&&")));
        // The number stored here is how updateMenuStates gets from an action back to its command.
        a->setData(commandNumber(id));
        if (id == Cmd::ShowStrip || id == Cmd::DarkMode)
            a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, id] { runCommand(id); });
        // A command may stand in more than one menu. The first action made for it is the one that
        // action(id) returns.
        if (!actions_.contains(commandNumber(id)))
            actions_.insert(commandNumber(id), a);
    };
    for (const MenuSpec& spec : editorMenus()) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(spec.title));
        // Enabled states are worked out when a menu opens, so a document change need not update
        // them. A submenu can only open after its parent, and the update covers submenus too.
        connect(menu, &QMenu::aboutToShow, this, &OVEditor::updateMenuStates);
        for (const MenuEntry& e : spec.entries) {
            switch (e.kind) {
            case MenuEntry::Item: addItem(menu, e.id); break;
            case MenuEntry::Separator: menu->addSeparator(); break;
            case MenuEntry::Submenu: {
                QMenu* sub = menu->addMenu(QString::fromUtf8(e.title));
                for (Cmd id : e.ids)
                    addItem(sub, id);
                break;
            }
            }
        }
    }
}

void OVEditor::updateMenuStates()
{
    // findChildren searches the whole tree, so submenus are included. Separators and submenu
    // titles carry no data, so their number reads as 0.
    for (QMenu* menu : menuBar()->findChildren<QMenu*>())
        for (QAction* a : menu->actions())
            if (const EditorCommand* c = findEditorCommand(Cmd(a->data().toInt())))
                a->setEnabled(enabledFor(c->when, *doc_));
    const Settings& s = TheSettings();
    // Check marks come from the settings, not from the click that toggled the action. setChecked
    // emits toggled but not triggered, so this cannot run the command again.
    for (QAction* a : menuBar()->findChildren<QAction*>()) {
        if (Cmd(a->data().toInt()) == Cmd::ShowStrip)
            a->setChecked(s.ShowStrip);
        else if (Cmd(a->data().toInt()) == Cmd::DarkMode)
            a->setChecked(s.DarkMode);
    }
}

void OVEditor::buildPanes()
{
    canvas_ = new OVCanvas(*doc_, toolState_, body_);
    canvas_->tools().host.commandForKey = commandForKey;
    canvas_->tools().host.commandText = commandText;
    props_ = new OVProps(*doc_, toolState_, *canvas_, body_);
    tools_ = new OVTools(toolState_, *canvas_, body_);
    canvas_->installEventFilter(this); // the first paint (eventFilter)
    connect(canvas_, &OVCanvas::statusChanged, this, &OVEditor::refreshStatus);
    connect(canvas_, &OVCanvas::message, this, &OVEditor::showMessage);
    // Menus, canvas and both bars all send their commands to runCommand, so its check for a
    // waiting picture holds for each of them.
    connect(canvas_, &OVCanvas::commandRequested, this, &OVEditor::runCommand);
    connect(canvas_, &OVCanvas::toolChanged, this, [this] {
        tools_->refresh();
        props_->refreshProperties();
    });
    connect(props_, &OVProps::message, this, &OVEditor::showMessage);
    connect(props_, &OVProps::commandRequested, this, &OVEditor::runCommand);
    connect(props_, &OVProps::heightChanged, this, [this] {
        // The bar took or gave back a row of controls: a picture fitted to the canvas is fitted
        // again to the canvas's new height, so none of it ends up under the status bar.
        const bool fitted = canvas_->view().isFitted();
        layoutPanes();
        // The fitted state was read before the layout because resizing the canvas may end it. A
        // view that was not fitted beforehand keeps its zoom.
        if (fitted && !canvas_->view().isFitted())
            canvas_->fitToWindow();
        update();
    });
    connect(tools_, &OVTools::message, this, &OVEditor::showMessage);
    connect(tools_, &OVTools::commandRequested, this, &OVEditor::runCommand);
    // Of all document changes only those to the history reach the title, which shows the dirty
    // mark. The destructor uses the returned id to remove the listener.
    listener_ = addListener(*doc_, [this](DocChanges what) {
        if (what & DocChange::History)
            refreshTitle();
    });
    // If the starting tool is hidden, the first visible one takes its place; front() needs at
    // least one visible tool. toolChanged is already connected, so the bars hear of the switch.
    const auto visible = visibleTools(uint32_t(TheSettings().HiddenTools));
    if (std::find(visible.begin(), visible.end(), toolState_.tool) == visible.end())
        canvas_->setTool(visible.front());
    for (QWidget* w : {static_cast<QWidget*>(canvas_), static_cast<QWidget*>(props_), static_cast<QWidget*>(tools_)})
        w->show();
    layoutPanes();
}

void OVEditor::buildLibrary()
{
    const LibraryPaneFactory& make = editorHooks().makeLibraryPane;
    // Without a factory library_ and strip_ stay null, which is why later uses test them first.
    if (!make)
        return;
    // Most of these callbacks capture this window and one returns the canvas's view, so the
    // library must be gone before the canvas; the destructor keeps that order.
    LibraryPaneHost host;
    host.view = [this] { return &canvas_->view(); };
    host.beforeSwap = [this] { beforeSwap(); };
    host.documentSwapped = [this](bool viewRestored) { documentSwapped(viewRestored); };
    host.openInNewWindow = [](const QString& path) { openFile(path); };
    host.notAvailable = [this](const QString& feature) { notAvailable(feature); };
    host.saveDocumentAs = [this] { return saveDocumentAs(); };
    host.showError = [this](const QString& text) { ShowMessageBox(this, BoxIcon::Error, text); };
    host.showMessage = [this](const QString& text) { showMessage(text); };
    library_ = make(*doc_, std::move(host), body_);
    if (library_)
        strip_ = library_->widget();
}

bool OVEditor::replaceDocument(RasterPtr image, std::vector<Obj> objects, const QString& filePath,
                               const QString& captureTitle)
{
    if (!library_ || !image || image->isEmpty())
        return false;
    // The library calls back into this window during the swap: beforeSwap before the content
    // changes, documentSwapped afterwards.
    library_->replaceDocument(std::move(image), std::move(objects), filePath, captureTitle);
    return true;
}

void OVEditor::waitForPicture()
{
    // While this is set, runCommand and dropFile return at once, the status parts stay blank and a
    // paint does not count as the window's first.
    canvas_->setWaiting(true);
    refreshStatus();
}

bool OVEditor::waitingForPicture() const { return canvas_->waiting(); }

void OVEditor::installPicture(RasterPtr image, QImage reduced)
{
    // The image goes in first, so that the imageVersion read on the next line is that of the new
    // picture and the reduced copy is matched to it.
    setImage(*doc_, std::move(image));
    canvas_->setReducedCopy(std::move(reduced), doc_->imageVersion);
    // Must come before refreshAll, since refreshStatus shows empty parts for as long as the canvas
    // is waiting.
    canvas_->setWaiting(false);
    // Fitted from where a new window's view starts, as if the picture had been there all along.
    View& view = canvas_->view();
    view.zoom = 1.0f;
    view.offsetX = view.offsetY = 0;
    canvas_->fitToWindow();
    refreshAll();
}

void OVEditor::beforeSwap()
{
    // A document the library brings in replaces the one still waiting for its picture.
    canvas_->setWaiting(false);
    // The typed text belongs to the document that is leaving; a drag cannot go on in another one.
    canvas_->tools().commitTextEdit();
    if (canvas_->tools().dragging())
        canvas_->tools().grabLost();
}

void OVEditor::documentSwapped(bool viewRestored)
{
    // The tool state outlives the swap, so it is brought in line with the incoming document, as
    // the constructor did for the first one.
    continueStepsOf(toolState_, *doc_);
    // The canvas has followed the new image through the document's listeners; its view is either
    // the one the document had when it was set aside or fitted anew.
    if (viewRestored) {
        // The canvas may have changed size since this view was saved, so the view is clamped to
        // what fits now. It is changed directly here, so viewChanged is called by hand.
        canvas_->view().clampView();
        if (canvas_->tools().host.viewChanged)
            canvas_->tools().host.viewChanged();
    } else {
        canvas_->fitToWindow();
    }
    refreshAll();
    canvas_->setFocus(Qt::OtherFocusReason);
}

void OVEditor::documentSaved(const QString& path)
{
    if (library_)
        library_->documentSaved(path);
    libraryChanged();
}

void OVEditor::applyStripSetting()
{
    // Visibility is set before the layout, because layoutPanes reads it from the strip to decide
    // whether to reserve the band.
    if (strip_)
        strip_->setVisible(TheSettings().ShowStrip);
    updateMenuStates();
    layoutPanes();
}

// With a body of 1000 × 700, a properties bar of 60 and the strip shown, the status bar starts at
// 676 and the strip at 572. That leaves 512 for the middle, so the canvas is 872 × 512 at (128,
// 60). With the strip hidden the middle grows to 616.
void OVEditor::layoutPanes()
{
    if (!canvas_)
        return;
    const int w = body_->width(), h = body_->height();
    // The inner max keeps the upper bound at 0 or more when the body is lower than the status bar;
    // std::clamp requires its bounds in order.
    const int propsHeight = std::clamp(props_->barHeight(w), 0, std::max(0, h - kStatusHeight));
    props_->setGeometry(0, 0, w, propsHeight);
    status_->setGeometry(0, h - kStatusHeight, w, kStatusHeight);
    // isVisibleTo tells whether the strip would show once the window does. isVisible would be
    // false while the window is still being built, and the strip would get no height.
    const bool stripShown = strip_ && strip_->isVisibleTo(this);
    const int stripHeight = stripShown ? kStripHeight : 0;
    // In a very low body the middle shrinks to nothing instead of going negative: with a height of
    // 200 and a bar of 120, 200 - 24 - 104 gives 72, so bottom becomes 120 and middle 0.
    const int bottom = std::max(propsHeight, h - kStatusHeight - stripHeight);
    if (strip_)
        strip_->setGeometry(0, bottom, w, stripHeight);
    const int middle = bottom - propsHeight;
    tools_->setGeometry(0, propsHeight, std::min(kToolsWidth, w), middle);
    canvas_->setGeometry(kToolsWidth, propsHeight, std::max(0, w - kToolsWidth), middle);
}

bool OVEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == body_ && event->type() == QEvent::Resize)
        layoutPanes();
    // Once the window's first picture is on the screen (the timer fires when the paint about to
    // run has finished), the program is idle: the memory the next capture or file of this size
    // needs is faulted in then, not while the user waits for it. With tracing on, that moment
    // is also written down.
    if (watched == canvas_ && event->type() == QEvent::Paint && !firstPaintDone_ && !canvas_->waiting()) {
        // Set at once, so that further paints before the timer fires do not start a second one.
        // The timer's function captures nothing and may run after this window has closed.
        firstPaintDone_ = true;
        QTimer::singleShot(0, [] {
            TraceStep("editor-painted");
            WarmSpareBuffers();
        });
    }
    return QMainWindow::eventFilter(watched, event);
}

// Fills parts 0 to 2 only. Part 3 belongs to showMessage, so a message stays until the next one
// replaces it.
void OVEditor::refreshStatus()
{
    // The stand-in image of a waiting window has no size or zoom worth showing.
    const auto parts = canvas_->waiting() ? std::array<QString, 3>{} : canvas_->statusParts();
    for (int i = 0; i < 3; ++i)
        status_->setPart(i, parts[size_t(i)]);
}

void OVEditor::showMessage(const QString& text) { status_->setPart(3, text); }

void OVEditor::refreshTitle() { setWindowTitle(editorTitle(doc_->filePath, doc_->dirty)); }

void OVEditor::refreshAll()
{
    refreshTitle();
    props_->refreshProperties();
    tools_->refresh();
    refreshStatus();
    canvas_->update();
}

void OVEditor::runCommand(Cmd id)
{
    // Closing by command is ignored here too, but the window's own close button goes through
    // closeEvent, which does not look at the waiting state.
    if (canvas_->waiting())
        return;
    // Closing may delete this window once the event loop runs; nothing here touches it after.
    if (!routeEditorCommand(*this, id))
        notAvailable(featureName(id));
}

void OVEditor::notAvailable(const QString& feature)
{
    showMessage(feature + QStringLiteral(" is not available yet."));
    if (editorHooks().notAvailable)
        editorHooks().notAvailable(feature);
}

// The leading :: is needed because this member hides the free function of the same name.
bool OVEditor::saveDocumentAs() { return ::saveDocumentAs(*this); }

void OVEditor::applyTheme()
{
    const bool dark = TheSettings().DarkMode;
    QPalette pal = palette();
    const QColor pane = themeColour(ThemeRole::PaneBackground, dark);
    const QColor text = themeColour(ThemeRole::ControlText, dark);
    pal.setColor(QPalette::Window, pane);
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Base, themeColour(ThemeRole::EditBackground, dark));
    pal.setColor(QPalette::AlternateBase, pane);
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::Button, themeColour(ThemeRole::PropsButton, dark));
    pal.setColor(QPalette::ButtonText, themeColour(ThemeRole::PropsButtonText, dark));
    pal.setColor(QPalette::Highlight, themeColour(ThemeRole::SelectedToolBackground, dark));
    pal.setColor(QPalette::HighlightedText, themeColour(ThemeRole::SelectedToolForeground, dark));
    setPalette(pal);
    menuBar()->setPalette(pal);
    // A QMenu is a window of its own, and Qt does not pass a palette down to child windows, so
    // each menu is given it directly.
    for (QMenu* menu : menuBar()->findChildren<QMenu*>())
        menu->setPalette(pal);
    if (library_)
        library_->setDark(dark);
    canvas_->setBackground(themeColour(ThemeRole::CanvasBackground, dark));
    props_->applyTheme(dark);
    tools_->refresh();
    status_->setDark(dark);
    updateMenuStates();
    update();
}

void OVEditor::themeOrToolsChanged()
{
    // The tool in use may just have been hidden, in which case the first visible one takes over as
    // in buildPanes. The layout comes last, since the refreshed properties bar may want another
    // height.
    const auto visible = visibleTools(uint32_t(TheSettings().HiddenTools));
    if (std::find(visible.begin(), visible.end(), toolState_.tool) == visible.end())
        canvas_->setTool(visible.front());
    applyTheme();
    props_->refreshProperties();
    layoutPanes();
}

void OVEditor::libraryChanged()
{
    // Counted even when the window has no library.
    ++libraryRefreshes_;
    if (library_)
        library_->refresh();
}

void OVEditor::bringToFront()
{
    // showNormal would also undo a maximised window, so it is called only for a minimised one.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    canvas_->setFocus(Qt::OtherFocusReason);
}

bool OVEditor::mayClose()
{
    // Text still being typed becomes part of the document first, so that it counts in the question
    // below.
    canvas_->tools().commitTextEdit();
    // The question runs its own event loop, in which a capture can arrive; the flag is up for
    // exactly that time.
    askingToClose_ = true;
    const bool may = askMayClose();
    askingToClose_ = false;
    return may;
}

bool OVEditor::askMayClose()
{
    // With documents set aside, one question covers them all and the current one. Two set aside
    // beside a current one without unsaved work give "2 captures in this window haven't". Any
    // answer but Ok keeps the window open.
    if (library_ && library_->setAsideCount() > 0) {
        const int n = library_->unsavedCount();
        const QString text = QString::number(n)
                             + (n == 1 ? QStringLiteral(" capture in this window hasn't")
                                       : QStringLiteral(" captures in this window haven't"))
                             + QStringLiteral(" been saved. They're marked UNSAVED or EDITED in the library strip at "
                                              "the bottom.\n\nClose the window and discard them?\n\n(Cancel to go "
                                              "back, then click each one and use Save.)");
        return AskQuestion(this, BoxIcon::Warning, text, true) == BoxAnswer::Ok;
    }
    if (!doc_->dirty)
        return true;
    const QString name = doc_->filePath.isEmpty() ? QStringLiteral("Untitled") : FileNameOf(doc_->filePath);
    switch (AskQuestion(this, BoxIcon::Question,
                         QStringLiteral("Save changes to \"%1\"?").arg(name), false)) {
    // The window closes only if the save succeeds; a save that returns false leaves it open with
    // its work.
    case BoxAnswer::Yes: return saveDocument(*this);
    case BoxAnswer::No: return true;
    default: return false;
    }
}

void OVEditor::closeEvent(QCloseEvent* event)
{
    if (mayClose())
        event->accept();
    else
        event->ignore();
}

void OVEditor::changeEvent(QEvent* event)
{
    // Qt sends this event both when a window gains and when it loses activation; only the gain is
    // recorded. The last editor is therefore still remembered while another program is in front.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        lastActivated() = this;
    QMainWindow::changeEvent(event);
}

void OVEditor::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers a drop only to a widget that accepted the drag, so ignoring it here also keeps
    // dropEvent from being called.
    if (isLocalFileDrop(event->mimeData()))
        event->acceptProposedAction();
}

void OVEditor::dropEvent(QDropEvent* event)
{
    if (!isLocalFileDrop(event->mimeData()))
        return;
    event->acceptProposedAction();
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << LocalFileOfUrl(url); // every byte of the name kept, UTF-8 or not
    // Opening a project may show a box; the drag's source is not kept waiting for it.
    QMetaObject::invokeMethod(this, [w = QPointer<OVEditor>(this), paths] {
        // The pointer is tested for each file, because dropFile can show a box and the window may
        // be closed before the next path is handled.
        for (const QString& path : paths)
            if (w)
                w->dropFile(path);
    }, Qt::QueuedConnection);
}

void OVEditor::dropFile(const QString& path)
{
    if (canvas_->waiting())
        return;
    // A project is handed to openFile, whereas an image file is added to the document already in
    // this window.
    if (isProjectPath(path)) {
        openFile(path);
        return;
    }
    auto loaded = LoadImageFile(path);
    if (!loaded.ok()) {
        ShowMessageBox(this, BoxIcon::Error, QStringLiteral("Couldn't open ") + path);
        return;
    }
    // The picture is wrapped as clipboard data so that it takes the same path as a paste. The
    // position passed is the centre of the view, not the point of the drop, and is the same for
    // each file of one drop.
    QMimeData data;
    data.setImageData(loaded.value.toQImage());
    canvas_->tools().pasteFrom(&data, canvas_->view().toImage(canvas_->view().centre()));
    refreshAll();
}
