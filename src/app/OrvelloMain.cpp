#include "app/OrvelloMain.h"

#include "app/CommandLine.h"
#include "settings/Settings.h"
#include "app/ImageViewer.h"
#include "capture/AfterCapture.h"
#include "capture/CaptureWindow.h"
#include "capture/RunCapture.h"
#include "common/ImageFiles.h"
#include "platform/NullScreenPlatform.h"
#include "platform/Hotkeys.h"
#include "platform/Notifications.h"
#include "platform/ScreenPlatform.h"

#include <QApplication>

#include <algorithm>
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

struct HotkeyEntry {
    int id;
    int Settings::*word;
    const char* name;
    int type;
};
// Ids 1-7; the name is how a conflict is listed.
constexpr HotkeyEntry kHotkeys[] = {
    {1, &Settings::HkImage, "Image capture", CaptureImage},
    {2, &Settings::HkVideo, "Video capture", CaptureVideo},
    {3, &Settings::HkGif, "GIF capture", CaptureGif},
    {4, &Settings::HkFull, "Full screen", CaptureFullScreen},
    {5, &Settings::HkLast, "Repeat last", CaptureRepeatLast},
    {6, &Settings::HkText, "Grab Text", CaptureGrabText},
    {7, &Settings::HkStep, "Step Capture", CaptureStepCapture},
};

QString WithKey(const QString& text, int word)
{
    return text + QLatin1Char('\t') + HotkeyName(word);
}

void OpenFolder(const QString& folder)
{
    if (folder.isEmpty()) {
        OpenCaptureFolder();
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
      ctx_(std::make_unique<CaptureContext>())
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
    connect(capture_, &CaptureWindow::captureRequested, this, &OrvelloMain::postCapture);
    connect(capture_, &CaptureWindow::command, this, &OrvelloMain::onCommand);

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
    ctx_->hooks.libraryChanged = [] {};
}

OrvelloMain::~OrvelloMain()
{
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
            for (const HotkeyEntry& h : kHotkeys)
                if (h.id == id)
                    postCapture(h.type);
        });
        hotkeysConnected_ = true;
    }
    const Settings& s = TheSettings();
    QList<QPair<int, int>> words;
    for (const HotkeyEntry& h : kHotkeys)
        words.append({h.id, s.*(h.word)});
    const QList<int> failed = registrar->registerHotkeys(words);
    QString conflicts;
    for (const HotkeyEntry& h : kHotkeys) {
        if (failed.contains(h.id))
            conflicts += QStringLiteral("\n• %1 (%2)").arg(QLatin1String(h.name), HotkeyName(s.*(h.word)));
    }
    return conflicts;
}

void OrvelloMain::notifyHotkeyConflicts(const QString& conflicts)
{
    if (!conflicts.isEmpty())
        notify(QStringLiteral("Some hotkeys are taken"),
               QStringLiteral("Another app is using:") + conflicts + QStringLiteral("\nChange them in Preferences."));
}

void OrvelloMain::postCapture(int type)
{
    QMetaObject::invokeMethod(this, [this, type] { onCaptureMessage(type); }, Qt::QueuedConnection);
}

void OrvelloMain::onCaptureMessage(int type)
{
    switch (type) {
    case CaptureGrabText: notAvailable(QStringLiteral("Grab text")); return;
    case CaptureStepCapture: notAvailable(QStringLiteral("Step capture")); return;
    case CaptureScreenRuler: notAvailable(QStringLiteral("The screen ruler")); return;
    case CaptureReadQr: notAvailable(QStringLiteral("Reading QR codes from the screen")); return;
    case CaptureSearchArea: notAvailable(QStringLiteral("Searching Google for an area")); return;
    default: RunCapture(type, *ctx_); return;
    }
}

void OrvelloMain::notAvailable(const QString& feature)
{
    notify(QStringLiteral("Not available yet"),
           QStringLiteral("%1 is not available in this version of Orvello yet.").arg(feature));
}

void OrvelloMain::openEditorOn(const Raster& image, const QString& savedPath, const QString& title)
{
    // The editor is not part of this build: the plain viewer shows the capture instead.
    const QString name = !savedPath.isEmpty() ? savedPath : !title.isEmpty() ? title : QStringLiteral("Capture");
    auto* viewer = new ImageViewer(name, image);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    reshowMain();
}

void OrvelloMain::pinOrUploadLast(bool pin)
{
    if (state_->lastCapture.isEmpty()) {
        QMessageBox::information(isVisible() ? this : nullptr, QStringLiteral("Orvello"),
                                 pin ? QStringLiteral("Take a capture first — then you can pin it on top of other windows.")
                                     : QStringLiteral("Take a capture first — then you can upload it and get a link."));
        return;
    }
    notAvailable(pin ? QStringLiteral("Pinning a capture to the screen") : QStringLiteral("Uploading"));
}

void OrvelloMain::onCommand(CaptureWindowCommand cmd)
{
    switch (cmd) {
    case CaptureWindowCommand::OpenEditor: OpenLatestCapture(*state_, ctx_->hooks); break;
    case CaptureWindowCommand::CaptureFolder: OpenCaptureFolder(); break;
    case CaptureWindowCommand::Preferences: notAvailable(QStringLiteral("The preferences window")); break;
    case CaptureWindowCommand::PinLast: pinOrUploadLast(true); break;
    case CaptureWindowCommand::UploadLast: pinOrUploadLast(false); break;
    case CaptureWindowCommand::UploadSettings: notAvailable(QStringLiteral("Uploading")); break;
    case CaptureWindowCommand::TrimVideo: notAvailable(QStringLiteral("The video trimmer")); break;
    case CaptureWindowCommand::CreateQr: notAvailable(QStringLiteral("Creating QR codes")); break;
    case CaptureWindowCommand::Install: notAvailable(QStringLiteral("Installing")); break;
    }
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
    auto request = [this](QMenu* m, const QString& text, int type) {
        return m->addAction(text, this, [this, type] { postCapture(type); });
    };
    auto later = [this](QMenu* m, const QString& text, const QString& feature) {
        QAction* a = m->addAction(text, this, [this, feature] { notAvailable(feature); });
        a->setToolTip(CaptureWindow::notAvailableTip());
        return a;
    };

    request(menu, WithKey(QStringLiteral("Capture image"), s.HkImage), CaptureImage);
    request(menu, WithKey(QStringLiteral("Record video"), s.HkVideo), CaptureVideo);
    request(menu, WithKey(QStringLiteral("Record GIF"), s.HkGif), CaptureGif);
    request(menu, WithKey(QStringLiteral("Capture full screen"), s.HkFull), CaptureFullScreen);
    request(menu, WithKey(QStringLiteral("Repeat last region"), s.HkLast), CaptureRepeatLast);

    QMenu* tools = menu->addMenu(QStringLiteral("Tools"));
    request(tools, WithKey(QStringLiteral("Grab text from screen"), s.HkText), CaptureGrabText);
    request(tools, QStringLiteral("Step capture"), CaptureStepCapture);
    request(tools, QStringLiteral("Screen ruler"), CaptureScreenRuler);
    request(tools, QStringLiteral("Read QR code from screen"), CaptureReadQr);
    later(tools, QStringLiteral("Create QR code…"), QStringLiteral("Creating QR codes"));
    later(tools, QStringLiteral("Pin last capture to screen"), QStringLiteral("Pinning a capture to the screen"))
        ->setEnabled(haveLast);
    later(tools, QStringLiteral("Trim a video…"), QStringLiteral("The video trimmer"));
    tools->addSeparator();
    request(tools, QStringLiteral("Search Google for an area of the screen"), CaptureSearchArea);
    later(tools, QStringLiteral("Search Google for last capture"), QStringLiteral("Searching Google"))->setEnabled(haveLast);
    later(tools, QStringLiteral("Upload last capture and copy link"), QStringLiteral("Uploading"))->setEnabled(haveLast);
    later(tools, QStringLiteral("Upload settings…"), QStringLiteral("Uploading"));
    tools->setToolTipsVisible(true);

    menu->addSeparator();
    QAction* show = menu->addAction(QStringLiteral("Show capture window"), this, &OrvelloMain::showMain);
    menu->setDefaultAction(show);
    QAction* dock = menu->addAction(QStringLiteral("Show capture dock on screen edge"), this, [this] {
        TheSettings().ShowDock = !TheSettings().ShowDock;
        SaveSettings();
        if (TheSettings().ShowDock)
            notAvailable(QStringLiteral("The capture dock"));
    });
    dock->setCheckable(true);
    dock->setChecked(s.ShowDock);
    later(menu, QStringLiteral("Check for updates…"), QStringLiteral("Checking for updates"));
    later(menu, QStringLiteral("Send feedback…"), QStringLiteral("Sending feedback"));
    later(menu, QStringLiteral("About Orvello"), QStringLiteral("The About window"));
    menu->addAction(QStringLiteral("Open editor"), this, [this] { OpenLatestCapture(*state_, ctx_->hooks); });
    menu->addAction(QStringLiteral("Open capture folder"), this, [] { OpenCaptureFolder(); });
    later(menu, QStringLiteral("Preferences…"), QStringLiteral("The preferences window"));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Exit Orvello"), this, &OrvelloMain::exitRequested);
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

bool OrvelloMain::hasTrayIcon() const
{
    return tray_ != nullptr;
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
    switch (ClassifyHandOver(text)) {
    case HandOverAction::Show: showMain(); break;
    case HandOverAction::Nothing: break;
    case HandOverAction::Open: showMain(); openPath(text); break;
    }
}

void OrvelloMain::openPath(const QString& path)
{
    auto loaded = LoadImageFile(path);
    if (!loaded.ok()) {
        QMessageBox::warning(isVisible() ? this : nullptr, QStringLiteral("Orvello"),
                             QStringLiteral("Couldn't open %1").arg(path));
        return;
    }
    auto* viewer = new ImageViewer(path, loaded.value);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

void OrvelloMain::notify(const QString& title, const QString& text, const QString& folderToOpen)
{
    const QString t = title.left(63), body = text.left(255);
    emit notified(t, body);
    if (const uint id = notifier_->notify(t, body, !folderToOpen.isEmpty()); id != 0) {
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
}

void OrvelloMain::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}
