#include "app/OrvelloMain.h"

#include "app/core/CommandLine.h"
#include "app/ImageViewer.h"
#include "common/Fonts.h"
#include "common/ImageFiles.h"
#include "platform/Notifications.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

OrvelloMain::OrvelloMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("OrvelloMain"));
    setWindowTitle(QStringLiteral("Orvello"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("camera-photo"), style()->standardIcon(QStyle::SP_DesktopIcon)));
    setFixedSize(430, 780);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Orvello"));
    title->setFont(UiFont(20, true));
    layout->addWidget(title);
    auto* note = new QLabel(QStringLiteral("Capturing from this window is not available yet."));
    note->setFont(UiFont(12));
    note->setStyleSheet(QStringLiteral("color: #5a5a5a"));
    layout->addWidget(note);
    layout->addStretch(1);

    notifier_ = new DesktopNotifier(this);
}

OrvelloMain::~OrvelloMain()
{
    removeTrayIcon();
}

void OrvelloMain::placeAtStart()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect work = screen->availableGeometry();
    const QSize frame = frameGeometry().size().expandedTo(size());
    move(work.right() + 1 - 24 - frame.width(), work.bottom() + 1 - 24 - frame.height());
}

QMenu* OrvelloMain::buildTrayMenu()
{
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("Show Orvello"), this, &OrvelloMain::showMain);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Exit Orvello"), this, &OrvelloMain::exitRequested);
    return menu;
}

bool OrvelloMain::addTrayIcon()
{
    if (tray_)
        return true;
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    tray_ = new QSystemTrayIcon(windowIcon(), this);
    tray_->setToolTip(QStringLiteral("Orvello"));
    trayMenu_ = buildTrayMenu();
    tray_->setContextMenu(trayMenu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            showMain();
    });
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
}

bool OrvelloMain::hasTrayIcon() const
{
    return tray_ != nullptr;
}

void OrvelloMain::showMain()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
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

void OrvelloMain::notify(const QString& title, const QString& text)
{
    if (notifier_->notify(title, text) != 0)
        return;
    if (tray_) {
        tray_->showMessage(title, text, QSystemTrayIcon::Information);
        return;
    }
    qInfo("%s: %s", qUtf8Printable(title), qUtf8Printable(text));
}

void OrvelloMain::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}
