// The capture window's controls show the settings, every change the user makes is in the
// settings file at once, and every button asks for its command. Runs on its own display with a
// private settings folder.
#include "capture/CaptureWindow.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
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
    QList<CommandId> chosen;
    QObject::connect(&w, &CaptureWindow::command, [&](CommandId id) { chosen << id; });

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

    // The Capture button asks for the current mode: a GIF recording, capture request 2.
    Child<QAbstractButton>(w, "captureButton")->click();
    ASSERT_EQ(chosen, QList<CommandId>{CommandId::RecordGif});
    EXPECT_EQ(CommandOf(chosen[0]).request, CaptureRequest(2));
}

TEST_F(CaptureWindowTest, StoredValuesTheListsDoNotOfferShowTheFirstEntry)
{
    TheSettings().Selection = 12;
    TheSettings().AfterCapture = -3;
    CaptureWindow w;
    EXPECT_EQ(Child<QComboBox>(w, "selection")->currentIndex(), 0);
    EXPECT_EQ(Child<QComboBox>(w, "afterCapture")->currentIndex(), 0);
    Choose(Child<QComboBox>(w, "afterCapture"), 1);
    EXPECT_EQ(OnDisk().AfterCapture, 1);
    EXPECT_FALSE(OnDisk().OpenEditor);
}

// Each button (and each item of the QR menu) asks for its command; for the screen tools that is
// the capture request with the number the capture message carries. What this build cannot do
// yet says so in its tooltip.
TEST_F(CaptureWindowTest, EveryButtonAsksForItsCommand)
{
    CaptureWindow w;
    w.setInstallOffered(true);
    w.show();
    QList<CommandId> chosen;
    QObject::connect(&w, &CaptureWindow::command, [&](CommandId id) { chosen << id; });

    struct Case {
        const char* button;
        CommandId command;
        int request;  // -1: not a capture request
        bool available;
    };
    const Case cases[] = {
        {"captureButton", CommandId::CaptureImage, 0, true},
        {"toolGrabText", CommandId::GrabText, 10, true},
        {"toolStepCapture", CommandId::StepCapture, 11, false},
        {"toolScreenRuler", CommandId::ScreenRuler, 12, false},
        {"toolSearchGoogle", CommandId::SearchArea, 14, false},
        {"toolPinLast", CommandId::PinLast, -1, false},
        {"toolTrimVideo", CommandId::TrimVideo, -1, false},
        {"toolUploadLast", CommandId::UploadLast, -1, false},
        {"toolUploadSettings", CommandId::UploadSettings, -1, false},
        {"bottom0", CommandId::OpenEditor, -1, true},
        {"bottom1", CommandId::CaptureFolder, -1, true},
        {"bottom2", CommandId::Preferences, -1, true},
        {"install", CommandId::Install, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        auto* b = Child<QAbstractButton>(w, c.button);
        ASSERT_TRUE(b);
        EXPECT_TRUE(b->isVisible());
        chosen.clear();
        b->click();
        ASSERT_EQ(chosen, QList<CommandId>{c.command});
        const Command& command = CommandOf(c.command);
        EXPECT_EQ(command.request ? int(*command.request) : -1, c.request);
        EXPECT_EQ(b->toolTip(), c.available ? QString() : NotAvailableTip());
        if (command.buttonText && c.command != CommandId::CaptureImage) {
            EXPECT_EQ(b->text(), QString::fromUtf8(command.buttonText));
        }
    }

    // "QR Code ▾" opens a menu of the two QR commands.
    auto* qr = Child<QPushButton>(w, "toolQrCode");
    chosen.clear();
    qr->click();
    EXPECT_TRUE(chosen.isEmpty());
    auto* menu = Child<QMenu>(w, "qrMenu");
    ASSERT_TRUE(menu->isVisible());
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Read a QR code on screen"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Create a QR code…"));
    items[0]->trigger();
    items[1]->trigger();
    ASSERT_EQ(chosen, (QList<CommandId>{CommandId::ReadQr, CommandId::CreateQr}));
    EXPECT_EQ(CommandOf(CommandId::ReadQr).request, CaptureRequest(13));
    EXPECT_FALSE(CommandOf(CommandId::CreateQr).request.has_value());
    EXPECT_EQ(qr->toolTip(), QString());
    menu->hide();
}

} // namespace

int main(int argc, char** argv)
{
    return RunTestsWithPrivateHome(argc, argv);
}
