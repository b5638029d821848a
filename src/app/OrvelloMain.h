#pragma once
// The main window: the hub every request reaches (hand-overs from a second start, the tray menu,
// global hotkeys, the capture window's own buttons) and, shown, the capture window. It owns the
// tray icon, the hotkeys and the last capture. Closing it only hides it; "Exit Orvello" ends the
// program.
#include "capture/CaptureCommands.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QSystemTrayIcon;
class QMenu;
class QMessageBox;
class SingleInstance;
class DesktopNotifier;
class ScreenPlatform;
class HotkeyRegistrar;
class CaptureWindow;
class QScrollArea;
class Raster;
struct CaptureState;
struct CaptureContext;
struct RecorderEnv;

class OrvelloMain : public QWidget {
    Q_OBJECT
public:
    // platform: the screen to capture; hotkeys: the global hotkeys to hold; neither owned.
    // Without a platform the window uses a screen-less one of its own (captures then see a plain
    // grey screen); without hotkeys it makes the session's own when it first registers them.
    explicit OrvelloMain(ScreenPlatform* platform = nullptr, HotkeyRegistrar* hotkeys = nullptr,
                         QWidget* parent = nullptr);
    ~OrvelloMain() override;

    // Adds the tray icon when a tray host exists; false when there is none.
    bool addTrayIcon();
    void removeTrayIcon();

    // Shows the window normally, restoring it when minimised and raising it.
    void showMain();
    // Shows the window without taking the focus when ReshowMain is set and brings it above the
    // other windows once, shortly after (used when an editor window opens over it).
    void reshowMain();
    // Takes the requests second starts hand over to instance from now on.
    void acceptHandOvers(SingleInstance& instance);
    // Handles a request handed over by a second start. Call it from the event loop, never from
    // inside the socket's handling: opening a file may take a while.
    void handOver(const QString& text);
    // Opens an image or project file in an editor window; reports "Couldn't open …" when it cannot. Failures are
    // collected in one box that stays open without blocking anything, so a burst of bad
    // requests never stacks windows and a good one that follows is still opened.
    void openPath(const QString& path);
    // The open box listing the files that could not be opened, or nullptr.
    QMessageBox* openErrorBox() const;
    // A desktop notification, or a tray balloon when no notification server answers. With a
    // folder, clicking the notification opens it (where the server supports clicks).
    void notify(const QString& title, const QString& text, const QString& folderToOpen = QString());

    // Places the window, frame included, with its bottom-right corner 24 pixels in from the
    // bottom-right of the primary screen's work area. On a screen too short for the window it is
    // made as tall as fits, its contents scroll, and its title bar stays on the screen.
    void placeAtStart();

    // Takes the global hotkeys 1-7 from the settings again. Returns the conflict text: for each
    // hotkey that could not be taken "\n• " + its name + " (" + key name + ")"; empty when all
    // were free.
    QString registerHotkeys();
    // The notice for hotkeys that were taken: "Some hotkeys are taken" / "Another app is using:"
    // + conflicts + "\nChange them in Preferences."; clicking it opens the preferences. Nothing
    // when conflicts is empty.
    void notifyHotkeyConflicts(const QString& conflicts);

    // Opens the preferences window over `owner` (or without one), or raises the open one.
    void showPreferences(QWidget* owner);

    // Queues a capture request. It is carried out from the event loop; a request arriving while
    // a capture runs is dropped.
    void postCapture(CaptureRequest request);
    bool captureBusy() const;
    // Carries out a command of the tray menu, the capture window or a hotkey.
    void runCommand(CommandId id);

    // A fresh tray menu for the current state (the tray builds one each time it opens).
    QMenu* buildTrayMenu(QWidget* parent = nullptr);

    CaptureWindow* captureWindow() const { return capture_; }
    const CaptureState& captureState() const;

signals:
    void exitRequested();
    // Every notification shown, whichever way it reached the desktop.
    void notified(const QString& title, const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // A notification that runs onClick when clicked (where the server supports clicks).
    void notifyThen(const QString& title, const QString& text, std::function<void()> onClick);
    // Adds `path` to the box of files that could not be opened, showing it when it is not up yet.
    void showOpenFailure(const QString& path);
    void onCaptureMessage(CaptureRequest request);
    void notAvailable(const QString& feature);
    void openEditorOn(const Raster& image, const QString& savedPath, const QString& title);
    void openLatestCapture();
    void openRecorder(bool isGif);
    void fillTrayMenu(QMenu* menu);
    void showMessage(const QString& text);

    std::unique_ptr<ScreenPlatform> ownPlatform_;
    ScreenPlatform* platform_ = nullptr;
    std::unique_ptr<HotkeyRegistrar> ownHotkeys_;
    HotkeyRegistrar* hotkeys_ = nullptr;
    CaptureWindow* capture_ = nullptr;
    QScrollArea* scroll_ = nullptr; // scrolls the capture window on screens too short for it
    std::unique_ptr<CaptureState> state_;
    std::unique_ptr<CaptureContext> ctx_;
    std::unique_ptr<RecorderEnv> recorderEnv_;
    QSystemTrayIcon* tray_ = nullptr;
    QPointer<QMenu> trayMenu_;
    DesktopNotifier* notifier_ = nullptr;
    QHash<uint, std::function<void()>> clickOfNotification_;
    std::function<void()> balloonClick_;
    bool hotkeysConnected_ = false;
    QPointer<QMessageBox> openErrorBox_;
    QStringList openErrors_;   // the newest paths the open box lists
    int openFailures_ = 0;     // the paths it counts
};
