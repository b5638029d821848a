#include "app/OrvelloMain.h"

#include "app/CommandLine.h"
#include "settings/Settings.h"
#include "capture/AfterCapture.h"
#include "capture/CaptureNaming.h"
#include "capture/CaptureWindow.h"
#include "capture/RunCapture.h"
#include "platform/ShowInFolder.h"
#include "recording/windows/Recorder.h"
#include "tools/ScreenTools.h"
#include "common/ImageFiles.h"
#include "common/base/Trace.h"
#include "editor/window/EditorHooks.h"
#include "editor/window/EditorWindows.h"
#include "common/LibraryChanged.h"
#include "recording/ServerAudioFeed.h"
#include "editor/window/OVEditor.h"
#include "gif/viewer/OVGifView.h"
#include "library/strip/StripPane.h"
#include "platform/NullScreenPlatform.h"
#include "platform/Hotkeys.h"
#include "platform/Notifications.h"
#include "platform/ScreenPlatform.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

// The tray menu's layout; the items' texts and states come from the command table.
constexpr CommandId kTrayCaptures[] = {CommandId::CaptureImage, CommandId::RecordVideo, CommandId::RecordGif,
                                       CommandId::CaptureFullScreen, CommandId::RepeatLastRegion};
constexpr CommandId kTrayTools[] = {CommandId::GrabText, CommandId::StepCapture, CommandId::ScreenRuler,
                                    CommandId::ReadQr, CommandId::CreateQr, CommandId::PinLast, CommandId::TrimVideo};
constexpr CommandId kTraySearchAndUpload[] = {CommandId::SearchArea, CommandId::SearchLast, CommandId::UploadLast,
                                              CommandId::UploadSettings};
constexpr CommandId kTrayWindows[] = {CommandId::ShowMain, CommandId::ToggleDock, CommandId::CheckUpdates,
                                      CommandId::SendFeedback, CommandId::About, CommandId::OpenEditor,
                                      CommandId::CaptureFolder, CommandId::Preferences};

// How many of the failed paths the open box lists; the rest are counted.
constexpr int kListedOpenFailures = 10;

// A path as the open box shows it: very long ones keep their start and their file name.
QString ShownPath(const QString& path)
{
    constexpr int kMax = 240;
    if (path.size() <= kMax)
        return path;
    return path.left(kMax / 2) + QStringLiteral("…") + path.right(kMax / 2);
}

// "Couldn't open " + the path, or for several failures the newest ones (paths), one per line.
QString OpenFailureText(const QStringList& paths, int failures)
{
    if (failures == 1)
        return QStringLiteral("Couldn't open ") + ShownPath(paths.value(0));
    QString text = QStringLiteral("Couldn't open these %1 files:").arg(failures);
    if (failures > paths.size())
        text += QStringLiteral("\n… %1 more").arg(failures - paths.size());
    for (const QString& path : paths)
        text += QLatin1Char('\n') + ShownPath(path);
    return text;
}

void OpenFolder(const QString& folder)
{
    if (folder.isEmpty()) {
        OpenCaptureFolder(TheSettings());
        return;
    }
    QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace

OrvelloMain::OrvelloMain(ScreenPlatform* platform, HotkeyRegistrar* hotkeys, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      state_(std::make_unique<CaptureState>()),
      ctx_(std::make_unique<CaptureContext>()),
      recorderEnv_(std::make_unique<RecorderEnv>())
{
    if (!platform) {
        ownPlatform_ = std::make_unique<NullScreenPlatform>();
        platform = ownPlatform_.get();
    }
    platform_ = platform;
    hotkeys_ = hotkeys;

    setObjectName(QStringLiteral("OrvelloMain"));
    setWindowTitle(QStringLiteral("Orvello"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("camera-photo"), style()->standardIcon(QStyle::SP_DesktopIcon)));
    setFixedSize(CaptureWindow::kWidth, CaptureWindow::kHeight);

    capture_ = new CaptureWindow(this);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(capture_);
    scroll_->setGeometry(rect());
    connect(capture_, &CaptureWindow::command, this, &OrvelloMain::runCommand);

    notifier_ = new DesktopNotifier(this);
    connect(notifier_, &DesktopNotifier::activated, this, [this](uint id) {
        if (folderOfNotification_.contains(id))
            OpenFolder(folderOfNotification_.take(id));
    });

    ctx_->platform = platform_;
    ctx_->state = state_.get();
    ctx_->window = this;
    ctx_->notAvailable = [this](const QString& feature) { notAvailable(feature); };
    ctx_->hooks.notify = [this](const QString& title, const QString& text, const QString& folder) {
        notify(title, text, folder);
    };
    ctx_->hooks.openEditor = [this](const Raster& image, const QString& savedPath, const QString& title) {
        openEditorOn(image, savedPath, title);
    };
    // Until the quick actions card exists, its captures go to the editor (never lost).
    ctx_->hooks.showQuickActions = ctx_->hooks.openEditor;
    ctx_->hooks.libraryChanged = [] { BroadcastLibraryChanged(); };

    EditorHooks& editor = editorHooks();
    editor.newCapture = [this] {
        if (ctx_->busy)
            return false;
        const int before = state_->counter;
        onCaptureMessage(CaptureRequest::Image);
        return state_->counter != before;
    };
    editor.reshowCaptureWindow = [this] { reshowMain(); };
    editor.openCaptureFolder = [] { OpenCaptureFolder(TheSettings()); };
    editor.newFileName = [] {
        return CaptureBaseName(TheSettings().Pattern, QString(), QDateTime::currentDateTime());
    };
    editor.notAvailable = [this](const QString& feature) { notAvailable(feature); };
    editor.makeLibraryPane = makeStripPane;
    editor.openAnimatedGif = OpenAnimatedGif;

    // Recordings take their sound from the desktop's sound server.
    UseServerAudioForRecordings();
    recorderEnv_->platform = platform_;
    recorderEnv_->hooks.notify = ctx_->hooks.notify;
    recorderEnv_->hooks.libraryChanged = [this] { ctx_->hooks.libraryChanged(); };
    recorderEnv_->hooks.openFile = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    // GIF recordings open in the GIF viewer; until the trimmer exists, videos play in the
    // desktop's own player.
    recorderEnv_->hooks.openInViewer = [](const QString& path) {
        if (ExtensionOf(path) == QLatin1String(".gif"))
            OpenGifViewer(path);
        else
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    recorderEnv_->hooks.showInFolder = [](const QString& path) { ShowInFolder(path); };
    recorderEnv_->hooks.showError = [this](const QString& text) {
        auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Orvello"), text, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
        box->show();
    };
}

OrvelloMain::~OrvelloMain()
{
    // A recording still running is closed as it stands (the file stays playable).
    delete Recorder::current();
    editorHooks() = EditorHooks();
    removeTrayIcon();
    if (hotkeysConnected_ && hotkeys_)
        hotkeys_->unregisterAll();
}

const CaptureState& OrvelloMain::captureState() const
{
    return *state_;
}

bool OrvelloMain::captureBusy() const
{
    return ctx_->busy;
}

void OrvelloMain::placeAtStart()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect work = screen->availableGeometry();
    constexpr int kMargin = 24;
    // The decorations are only known once the window manager has framed the window; until then
    // allow for a usual title bar.
    QSize decor = frameGeometry().size() - size();
    if (decor.height() <= 0)
        decor = QSize(0, 32);
    const int roomH = work.height() - 2 * kMargin - decor.height();
    const bool tooShort = roomH < CaptureWindow::kHeight;
    const int h = tooShort ? std::max(roomH, 240) : CaptureWindow::kHeight;
    const int w = CaptureWindow::kWidth + (tooShort ? scroll_->verticalScrollBar()->sizeHint().width() : 0);
    setFixedSize(w, h);
    scroll_->setGeometry(rect());
    const QSize frame = size() + decor;
    move(std::max(work.left(), work.right() + 1 - kMargin - frame.width()),
         std::max(work.top(), work.bottom() + 1 - kMargin - frame.height()));
}

// ---- Hotkeys and capture requests ----

QString OrvelloMain::registerHotkeys()
{
    if (!hotkeys_) {
        ownHotkeys_ = CreateHotkeyRegistrar();
        hotkeys_ = ownHotkeys_.get();
    }
    HotkeyRegistrar* registrar = hotkeys_;
    if (!hotkeysConnected_) {
        connect(registrar, &HotkeyRegistrar::hotkeyPressed, this, [this](int id) {
            if (const Command* c = CommandForHotkey(id))
                runCommand(c->id);
        });
        hotkeysConnected_ = true;
    }
    const Settings& s = TheSettings();
    QList<QPair<int, int>> words;
    for (const Command& c : Commands())
        if (c.hotkeyId != 0)
            words.append({c.hotkeyId, s.*(c.hotkey)});
    const QList<int> failed = registrar->registerHotkeys(words);
    // Listed in the order of the ids.
    QString conflicts;
    for (int id = 1; const Command* c = CommandForHotkey(id); ++id) {
        if (failed.contains(id))
            conflicts += QStringLiteral("\n• %1 (%2)").arg(QString::fromUtf8(c->hotkeyName), HotkeyName(s.*(c->hotkey)));
    }
    return conflicts;
}

void OrvelloMain::notifyHotkeyConflicts(const QString& conflicts)
{
    if (!conflicts.isEmpty())
        notify(QStringLiteral("Some hotkeys are taken"),
               QStringLiteral("Another app is using:") + conflicts + QStringLiteral("\nChange them in Preferences."));
}

void OrvelloMain::postCapture(CaptureRequest request)
{
    TraceStep("request-queued");
    QMetaObject::invokeMethod(this, [this, request] { onCaptureMessage(request); }, Qt::QueuedConnection);
}

void OrvelloMain::onCaptureMessage(CaptureRequest request)
{
    if (const Command* c = CommandForRequest(request); c && c->notAvailable) {
        notAvailable(QString::fromUtf8(c->notAvailable));
        return;
    }
    TraceStep("request-run");
    // While a recorder is open, every capture request only brings its bar forward.
    if (Recorder* r = Recorder::current(); r && !ctx_->busy) {
        r->raiseBar();
        return;
    }
    switch (request) {
    case CaptureRequest::Video: openRecorder(false); return;
    case CaptureRequest::Gif: openRecorder(true); return;
    case CaptureRequest::GrabText: GrabText(*ctx_); return;
    case CaptureRequest::ReadQr: ReadQrFromScreen(*ctx_); return;
    default: RunCapture(request, *ctx_); return;
    }
}

void OrvelloMain::runCommand(CommandId id)
{
    const Command& c = CommandOf(id);
    if (c.request) {
        postCapture(*c.request);
        return;
    }
    switch (id) {
    case CommandId::ShowMain: showMain(); return;
    case CommandId::OpenEditor: openLatestCapture(); return;
    case CommandId::CaptureFolder: OpenCaptureFolder(TheSettings()); return;
    case CommandId::Exit:
        // Unsaved annotations are never dropped on the way out: each editor asks first, and
        // keeping one open keeps the program running.
        if (closeAllEditorWindows())
            emit exitRequested();
        return;
    case CommandId::CreateQr: CreateQrCode(isVisible() ? this : nullptr, *ctx_); return;
    case CommandId::ToggleDock:
        TheSettings().ShowDock = !TheSettings().ShowDock;
        SaveSettings();
        if (!TheSettings().ShowDock)
            return;
        break;
    case CommandId::PinLast:
    case CommandId::UploadLast:
        if (state_->lastCapture.isEmpty()) {
            showMessage(id == CommandId::PinLast
                            ? QStringLiteral("Take a capture first — then you can pin it on top of other windows.")
                            : QStringLiteral("Take a capture first — then you can upload it and get a link."));
            return;
        }
        break;
    default: break;
    }
    if (c.notAvailable)
        notAvailable(QString::fromUtf8(c.notAvailable));
}

void OrvelloMain::openRecorder(bool isGif)
{
    if (ctx_->busy)
        return;
    ctx_->busy = true;
    // The capture window stays out of the frozen picture and the recording.
    const bool wasVisible = isVisible();
    if (wasVisible)
        hide();
    recorderEnv_->hotkeys = hotkeys_;
    const bool opened = Recorder::Open(isGif, *recorderEnv_);
    ctx_->busy = false;
    if (!opened) {
        if (wasVisible)
            show();
        return;
    }
    if (wasVisible)
        connect(Recorder::current(), &Recorder::finished, this, [this] { show(); });
}

void OrvelloMain::notAvailable(const QString& feature)
{
    notify(NotAvailableTitle(), NotAvailableText(feature));
}

void OrvelloMain::showMessage(const QString& text)
{
    // Not modal: a box with an event loop of its own would hold up every request behind it.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Orvello"), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void OrvelloMain::openEditorOn(const Raster& image, const QString& savedPath, const QString& title)
{
    // The editor shows the capture and then lets the capture window come back when it should.
    showCapture(image, savedPath, title);
}

void OrvelloMain::openLatestCapture()
{
    // The newest PNG of the capture folder in its own window (or the one showing it already);
    // without one, a blank page to draw on.
    const QString latest = LatestPngIn(CaptureFolder(TheSettings()));
    if (!latest.isEmpty() && openFileQuietly(latest).ok())
        return;
    createEditorWindow(Raster(1280, 720, 0xFFFFFFFFu), QString(), QString());
}

// ---- Tray ----

QMenu* OrvelloMain::buildTrayMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent ? parent : this);
    fillTrayMenu(menu);
    return menu;
}

void OrvelloMain::fillTrayMenu(QMenu* menu)
{
    // Submenus of an earlier fill are children of the menu; clear() leaves them behind.
    for (QMenu* old : menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    menu->clear();
    const Settings& s = TheSettings();
    const bool haveLast = !state_->lastCapture.isEmpty();
    auto add = [this, &s, haveLast](QMenu* m, CommandId id) {
        const Command& c = CommandOf(id);
        QString text = QString::fromUtf8(c.menuText);
        if (c.menuShowsHotkey)
            text += QLatin1Char('\t') + HotkeyName(s.*(c.hotkey));
        QAction* a = m->addAction(text, this, [this, id] { runCommand(id); });
        if (c.notAvailable)
            a->setToolTip(NotAvailableTip());
        if (c.needsLastCapture)
            a->setEnabled(haveLast);
        return a;
    };

    for (CommandId id : kTrayCaptures)
        add(menu, id);
    if (Recorder* r = Recorder::current()) {
        menu->addAction(r->hasBegun() ? QStringLiteral("Stop recording") : QStringLiteral("Cancel recording"), this,
                        [] {
                            if (Recorder* now = Recorder::current())
                                now->stopOrCancel();
                        });
    }
    QMenu* tools = menu->addMenu(QStringLiteral("Tools"));
    for (CommandId id : kTrayTools)
        add(tools, id);
    tools->addSeparator();
    for (CommandId id : kTraySearchAndUpload)
        add(tools, id);
    tools->setToolTipsVisible(true);

    menu->addSeparator();
    for (CommandId id : kTrayWindows) {
        QAction* a = add(menu, id);
        if (id == CommandId::ShowMain)
            menu->setDefaultAction(a);
        if (id == CommandId::ToggleDock) {
            a->setCheckable(true);
            a->setChecked(s.ShowDock);
        }
    }
    menu->addSeparator();
    add(menu, CommandId::Exit);
    menu->setToolTipsVisible(true);
}

bool OrvelloMain::addTrayIcon()
{
    if (tray_)
        return true;
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    tray_ = new QSystemTrayIcon(windowIcon(), this);
    tray_->setToolTip(QStringLiteral("Orvello — %1 to capture").arg(HotkeyName(TheSettings().HkImage)).left(127));
    // The menu is built anew each time it opens, so it always shows the current state.
    trayMenu_ = new QMenu(this);
    fillTrayMenu(trayMenu_);
    connect(trayMenu_, &QMenu::aboutToShow, this, [this] { fillTrayMenu(trayMenu_); });
    tray_->setContextMenu(trayMenu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            showMain();
    });
    connect(tray_, &QSystemTrayIcon::messageClicked, this, [this] { OpenFolder(balloonFolder_); });
    tray_->show();
    return true;
}

void OrvelloMain::removeTrayIcon()
{
    if (tray_) {
        tray_->hide();
        delete tray_;
        tray_ = nullptr;
    }
    delete trayMenu_;
}

// ---- Showing the window and notifications ----

void OrvelloMain::showMain()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void OrvelloMain::reshowMain()
{
    if (!TheSettings().ReshowMain)
        return;
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    QTimer::singleShot(250, this, [this] {
        if (isVisible())
            raise();
    });
}

void OrvelloMain::handOver(const QString& text)
{
    TraceStep("hand-over");
    switch (ClassifyHandOver(text)) {
    case HandOverAction::Show: showMain(); break;
    case HandOverAction::Nothing: break;
    // A file opens in the editor only: the capture window stays as it was.
    case HandOverAction::Open: openPath(text); break;
    }
}

void OrvelloMain::acceptHandOvers(SingleInstance& instance)
{
    // The instance has answered the sender before it delivers the text, from the event loop.
    connect(&instance, &SingleInstance::received, this, &OrvelloMain::handOver);
}

void OrvelloMain::openPath(const QString& path)
{
    TraceStep("open-request");
    // A picture decodes on a worker thread while its window is made; failures are known later.
    openFileInBackground(path, [main = QPointer<OrvelloMain>(this), path](const Result<OVEditor*>& opened) {
        if (main && !opened.ok())
            main->showOpenFailure(path);
    });
}

void OrvelloMain::showOpenFailure(const QString& path)
{
    // One box for all failures since it was last closed; it never blocks, so the requests
    // behind this one are carried out while it is open.
    const bool fresh = !openErrorBox_;
    if (fresh) {
        openErrors_.clear();
        openFailures_ = 0;
        openErrorBox_ = new QMessageBox(QMessageBox::Critical, QStringLiteral("Orvello"), QString(),
                                        QMessageBox::Ok, this);
        openErrorBox_->setObjectName(QStringLiteral("openErrors"));
        openErrorBox_->setAttribute(Qt::WA_DeleteOnClose);
        openErrorBox_->setWindowModality(Qt::NonModal);
    }
    // A listed path that fails again moves to the end instead of counting twice.
    if (!openErrors_.removeOne(path))
        ++openFailures_;
    openErrors_.append(path);
    if (openErrors_.size() > kListedOpenFailures)
        openErrors_.removeFirst();
    openErrorBox_->setText(OpenFailureText(openErrors_, openFailures_));
    openErrorBox_->show();
    if (fresh) {
        // Over the main window, its title bar on the screen (allowing for one the window
        // manager has not added yet); later failures only make it taller.
        const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect();
        constexpr int kTitleBar = 32;
        QRect box(QPoint(), openErrorBox_->size());
        box.moveCenter(isVisible() ? geometry().center() : area.center());
        openErrorBox_->move(std::clamp(box.x(), area.left(), std::max(area.left(), area.right() - box.width())),
                            std::clamp(box.y(), area.top() + kTitleBar,
                                       std::max(area.top() + kTitleBar, area.bottom() - box.height())));
    }
    openErrorBox_->raise();
}

QMessageBox* OrvelloMain::openErrorBox() const
{
    return openErrorBox_;
}

void OrvelloMain::notify(const QString& title, const QString& text, const QString& folderToOpen)
{
    const QString t = title.left(63), body = text.left(255);
    emit notified(t, body);
    notifier_->notify(t, body, !folderToOpen.isEmpty(), [this, t, body, folderToOpen](uint id) {
        if (id != 0) {
            if (!folderToOpen.isEmpty())
                folderOfNotification_.insert(id, folderToOpen);
            return;
        }
        if (tray_) {
            balloonFolder_ = folderToOpen;
            tray_->showMessage(t, body, QSystemTrayIcon::Information);
            return;
        }
        qInfo("%s: %s", qUtf8Printable(t), qUtf8Printable(body));
    });
}

void OrvelloMain::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}
