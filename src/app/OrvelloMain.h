#pragma once
// The main window: the hub every request reaches (hand-overs from a second start, the tray menu)
// and, shown, the capture window. It owns the tray icon. Closing it only hides it; "Exit Orvello"
// ends the program.
#include <QPointer>
#include <QWidget>

class QSystemTrayIcon;
class QMenu;
class DesktopNotifier;

class OrvelloMain : public QWidget {
    Q_OBJECT
public:
    explicit OrvelloMain(QWidget* parent = nullptr);
    ~OrvelloMain() override;

    // Adds the tray icon when a tray host exists; false when there is none.
    bool addTrayIcon();
    void removeTrayIcon();
    bool hasTrayIcon() const;

    // Shows the window normally, restoring it when minimised and raising it.
    void showMain();
    // Handles a request handed over by a second start.
    void handOver(const QString& text);
    // Opens an image or project file; reports "Couldn't open …" when it cannot.
    void openPath(const QString& path);
    // A desktop notification, or a tray balloon when no notification server answers.
    void notify(const QString& title, const QString& text);

    // Places the window with its bottom-right corner 24 pixels in from the primary screen's
    // work area.
    void placeAtStart();

signals:
    void exitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QMenu* buildTrayMenu();

    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    DesktopNotifier* notifier_ = nullptr;
};
