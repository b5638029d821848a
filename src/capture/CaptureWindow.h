#pragma once
// The capture window's content: mode tabs (Image, Video, GIF), how the area is chosen, the
// countdown, what happens after a capture, the options of the mode, the round Capture button, the
// hotkey line, the screen tools and the shortcuts at the bottom. Every control mirrors a setting
// and every change is saved at once. Its buttons take their texts from the command table and
// only pass command ids on (the Capture button the command of the current mode); the main window
// carries them out.
#include "capture/CaptureCommands.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;

// A mode tab drawn by the program: a rounded rectangle, filled blue when current.
class ModeTab : public QAbstractButton {
    Q_OBJECT
public:
    ModeTab(const QString& text, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The round Capture button with its camera (Image) or record dot (Video, GIF).
class CaptureButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CaptureButton(QWidget* parent);
    void setRecording(bool recording);
    bool recording() const { return recording_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool recording_ = false;
};

class CaptureWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 430;
    static constexpr int kHeight = 780;

    explicit CaptureWindow(QWidget* parent = nullptr);

    // Sets every control from the settings (at start-up and whenever the mode changes).
    void fillFromSettings();
    // Copies every control into the settings and saves them. Does nothing while filling.
    void readOptions();
    // Positions the controls for the current mode and shows or hides them.
    void layoutControls();

    // Shows "Install on this PC…" (only when the program does not run from its installed place).
    void setInstallOffered(bool offered);

signals:
    // A button or menu item was chosen.
    void command(CommandId id);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void setMode(int mode);
    void selectionChosen(int position);
    void afterOrFpsChosen(int position);
    QPushButton* commandButton(CommandId id, const char* name);
    QPushButton* toolButton(CommandId id, const char* name);
    void placeTool(QPushButton* b);

    bool filling_ = false;
    QList<ModeTab*> tabs_;
    QLabel* selectionLabel_ = nullptr;
    QComboBox* selection_ = nullptr;
    QLabel* sizeLabel_ = nullptr;
    QLineEdit* fixedW_ = nullptr;
    QLabel* times_ = nullptr;
    QLineEdit* fixedH_ = nullptr;
    QCheckBox* countdown_ = nullptr;
    QSpinBox* seconds_ = nullptr;
    QLabel* secondsLabel_ = nullptr;
    QLabel* afterLabel_ = nullptr;
    QComboBox* after_ = nullptr;
    QLabel* section_ = nullptr;
    QList<QCheckBox*> checks_;   // in the order of kChecks in the .cpp
    CaptureButton* capture_ = nullptr;
    QLabel* hotkeyLine_ = nullptr;
    QLabel* toolsLabel_ = nullptr;
    QList<QPushButton*> tools_;
    QList<QPushButton*> bottom_;
    QPushButton* install_ = nullptr;
    QMenu* qrMenu_ = nullptr;
};
