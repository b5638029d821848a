#pragma once
// The preferences window: the hotkeys, start-up and dock behaviour, the capture folder and file
// names, image format, clipboard form, what follows a recording, the recording devices and the
// webcam. OK checks, applies and saves everything at once; Cancel, Esc and closing the window
// change nothing. One window at a time: a second request raises the open one. The window does
// not block: requests (hand-overs, notifications, the tray) keep being carried out while it is
// open, except the global hotkeys, which are released so that the keys typed into the hotkey
// fields do not start captures.
#include "app/PrefsForm.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class HotkeyEdit;
class QCheckBox;
class QComboBox;
class QLineEdit;

// What the window asks of the program around it.
struct PrefsHooks {
    std::function<void()> releaseHotkeys;          // when it opens
    std::function<QString()> registerHotkeys;      // on OK and Cancel; the conflicts (registerHotkeys' form)
    std::function<Status(bool on)> applyAutostart; // start at sign-in on or off
    std::function<void(const Settings& before)> applied; // after OK saved the new settings
    std::function<PrefsDevices()> listDevices;     // on a worker thread; may take a while
};

// The microphones and outputs of the sound server and the cameras (empty lists where there are
// none or no server answers).
PrefsDevices ListPrefsDevices();

class OVPrefs : public QDialog {
    Q_OBJECT
public:
    // Opens the window over `owner` (or without one), or raises the one that is open.
    static OVPrefs* Open(QWidget* owner, PrefsHooks hooks);
    static OVPrefs* current();
    ~OVPrefs() override;

    PrefsForm form() const;
    void setForm(const PrefsForm& form);
    // The device lists have been read (the lists show the devices).
    bool devicesListed() const { return devicesListed_; }

    // Cuts the window off from the program (no hook is called any more): for a program that is
    // ending while the window is open.
    void detachFromProgram() { hooks_ = PrefsHooks(); }

    void accept() override;
    void reject() override;

signals:
    void devicesArrived();

private:
    OVPrefs(QWidget* owner, PrefsHooks hooks);
    void build();
    void setDevices(const PrefsDevices& devices);
    void browseFolder();
    void placeOnScreen();

    PrefsHooks hooks_;
    PrefsDevices devices_;
    bool devicesListed_ = false;
    bool finished_ = false;
    std::array<HotkeyEdit*, 7> hotkeys_{};
    std::array<QCheckBox*, 6> checks_{};
    QLineEdit* folder_ = nullptr;
    QLineEdit* pattern_ = nullptr;
    QComboBox* format_ = nullptr;
    QLineEdit* jpegQuality_ = nullptr;
    QComboBox* clipMode_ = nullptr;
    QComboBox* afterRecord_ = nullptr;
    QComboBox* mic_ = nullptr;
    QComboBox* output_ = nullptr;
    QComboBox* camera_ = nullptr;
    QComboBox* camPos_ = nullptr;
    QComboBox* camSize_ = nullptr;
    QCheckBox* noiseReduce_ = nullptr;
};
