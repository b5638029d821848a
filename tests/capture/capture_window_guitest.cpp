// The capture window's controls show the settings, and every change the user makes is in the
// settings file at once. Runs on its own display with a private settings folder.
#include "settings/Settings.h"
#include "capture/CaptureWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "PrivateHomeMain.h"

namespace {

Settings OnDisk()
{
    return LoadSettingsFile(SettingsPath());
}

template <class T>
T* Child(QWidget& w, const char* name)
{
    T* c = w.findChild<T*>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// What a user's choice in a list does: the current item changes, then activated() fires.
void Choose(QComboBox* box, int index)
{
    box->setCurrentIndex(index);
    emit box->activated(index);
}

class CaptureWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TheSettings() = Settings{};
        ASSERT_TRUE(SaveSettings().ok());
    }
};

TEST_F(CaptureWindowTest, ImageModeControlsShowTheSettings)
{
    Settings& s = TheSettings();
    s.Selection = 4;
    s.FixedW = 321;
    s.FixedH = 123;
    s.CapCountdown = true;
    s.Delay = 7;
    s.AfterCapture = 1;
    s.Cursor = true;
    s.Clipboard = false;
    CaptureWindow w;
    w.show();

    EXPECT_EQ(Child<QComboBox>(w, "selection")->count(), 8);
    EXPECT_EQ(Child<QComboBox>(w, "selection")->currentIndex(), 4);
    EXPECT_TRUE(Child<QLineEdit>(w, "fixedW")->isVisible()) << "the size row belongs to the fixed-size kind";
    EXPECT_EQ(Child<QLineEdit>(w, "fixedW")->text(), QStringLiteral("321"));
    EXPECT_EQ(Child<QLineEdit>(w, "fixedH")->text(), QStringLiteral("123"));
    EXPECT_TRUE(Child<QCheckBox>(w, "countdown")->isChecked());
    EXPECT_EQ(Child<QSpinBox>(w, "countdownSeconds")->value(), 7);
    EXPECT_EQ(Child<QComboBox>(w, "afterCapture")->currentIndex(), 1);
    EXPECT_TRUE(Child<QCheckBox>(w, "Cursor")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(w, "Clipboard")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(w, "Mic")->isVisible());
    EXPECT_EQ(w.findChild<QWidget*>(QStringLiteral("hotkeyLine"))->property("text").toString(),
              QStringLiteral("Hotkey: Print Screen   •   Full screen: Ctrl+Print Screen"));

    // Another kind hides the size row.
    Choose(Child<QComboBox>(w, "selection"), 2);
    EXPECT_EQ(OnDisk().Selection, 2);
    EXPECT_FALSE(Child<QLineEdit>(w, "fixedW")->isVisible());
}

TEST_F(CaptureWindowTest, EveryChangeIsSavedAtOnce)
{
    CaptureWindow w;
    w.show();

    Child<QCheckBox>(w, "Cursor")->setChecked(true);
    EXPECT_TRUE(OnDisk().Cursor);
    Child<QCheckBox>(w, "AutoSave")->setChecked(false);
    EXPECT_FALSE(OnDisk().AutoSave);

    // The seconds follow the countdown switch; the number is stored as the image delay.
    auto* seconds = Child<QSpinBox>(w, "countdownSeconds");
    EXPECT_FALSE(seconds->isEnabled());
    Child<QCheckBox>(w, "countdown")->setChecked(true);
    EXPECT_TRUE(seconds->isEnabled());
    seconds->setValue(12);
    EXPECT_TRUE(OnDisk().CapCountdown);
    EXPECT_EQ(OnDisk().Delay, 12);

    Choose(Child<QComboBox>(w, "afterCapture"), 2);
    EXPECT_EQ(OnDisk().AfterCapture, 2);
    EXPECT_FALSE(OnDisk().OpenEditor);

    // Fixed size: a positive number is taken, anything else keeps the stored value.
    Choose(Child<QComboBox>(w, "selection"), 4);
    auto* fw = Child<QLineEdit>(w, "fixedW");
    for (const auto& [typed, stored] : {std::pair{"640", 640}, {"0", 640}, {"", 640}, {"1024", 1024}}) {
        fw->setText(QLatin1String(typed));
        emit fw->textEdited(fw->text());
        EXPECT_EQ(OnDisk().FixedW, stored) << "typed " << typed;
    }
}

TEST_F(CaptureWindowTest, RecordingModesMapSelectionAndFrameRate)
{
    TheSettings().Selection = 7; // quick region has no recording counterpart
    TheSettings().Fps = 25;      // not in the list
    TheSettings().GifFps = 7;
    CaptureWindow w;
    w.show();
    QList<int> requests;
    QObject::connect(&w, &CaptureWindow::captureRequested, [&](int t) { requests << t; });

    Child<QAbstractButton>(w, "modeVideo")->click();
    EXPECT_EQ(OnDisk().Mode, 1);
    auto* sel = Child<QComboBox>(w, "selection");
    EXPECT_EQ(sel->count(), 5);
    EXPECT_EQ(sel->currentIndex(), 0);
    EXPECT_EQ(Child<QComboBox>(w, "afterCapture")->currentText(), QStringLiteral("30 fps"));
    EXPECT_TRUE(Child<QCheckBox>(w, "Mic")->isVisible());
    EXPECT_FALSE(Child<QCheckBox>(w, "Cursor")->isVisible());

    // The last position is "Repeat last region", stored as kind 5, and shown there again.
    Choose(sel, 4);
    EXPECT_EQ(OnDisk().Selection, 5);
    Choose(Child<QComboBox>(w, "afterCapture"), 4);
    EXPECT_EQ(OnDisk().Fps, 60);

    // The countdown in recording modes is the recording countdown.
    const bool imageCountdown = TheSettings().CapCountdown;
    Child<QCheckBox>(w, "countdown")->setChecked(!TheSettings().RecCountdown);
    EXPECT_EQ(OnDisk().RecCountdown, !Settings{}.RecCountdown);
    EXPECT_EQ(OnDisk().CapCountdown, imageCountdown);

    Child<QAbstractButton>(w, "modeGIF")->click();
    EXPECT_EQ(sel->currentIndex(), 4);
    EXPECT_EQ(Child<QComboBox>(w, "afterCapture")->currentText(), QStringLiteral("5 fps"));
    EXPECT_FALSE(Child<QCheckBox>(w, "Mic")->isVisible());
    EXPECT_TRUE(Child<QCheckBox>(w, "Webcam")->isVisible());

    // The Capture button asks for the current mode.
    Child<QAbstractButton>(w, "captureButton")->click();
    EXPECT_EQ(requests, QList<int>{2});
}

TEST_F(CaptureWindowTest, LaterFeaturesSayTheyAreNotAvailable)
{
    CaptureWindow w;
    for (const char* name : {"toolGrabText", "toolStepCapture", "toolScreenRuler", "toolQrCode", "toolPinLast",
                             "toolTrimVideo", "toolSearchGoogle", "toolUploadLast", "toolUploadSettings"}) {
        auto* b = Child<QPushButton>(w, name);
        EXPECT_EQ(b->toolTip(), CaptureWindow::notAvailableTip()) << name;
    }
}

} // namespace

int main(int argc, char** argv)
{
    return RunTestsWithPrivateHome(argc, argv);
}
