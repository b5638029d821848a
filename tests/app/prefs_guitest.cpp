// The preferences window on a real X display, opened the way a user's second start opens it:
// "orvello /preferences" hands the request to the running program, whose one window comes up
// (a second request raises it instead of opening another) with the global hotkeys let go. A new
// full-screen hotkey typed into its field and confirmed with OK is saved, taken at once (pressing it
// captures), and a key another program holds is reported.
#include "app/HotkeyEdit.h"
#include "app/OVPrefs.h"
#include "app/OrvelloMain.h"
#include "capture/AfterCapture.h"
#include "platform/Hotkeys.h"
#include "platform/ScreenPlatform.h"
#include "platform/SingleInstance.h"
#include "platform/XTestClient.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include "PrivateHomeMain.h"

namespace {

constexpr uint32_t kControlL = 0xFFE3, kF9 = 0xFFC6, kF10 = 0xFFC7;
constexpr int kCtrlF9 = 0x200 | 0x78, kCtrlF10 = 0x200 | 0x79;

int VisiblePrefsWindows()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += qobject_cast<OVPrefs*>(w) && w->isVisible();
    return n;
}

TEST(PrefsWindowOnDisplay, OpenedBySecondStartTakesANewHotkeyOnOk)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString runtime = tmp.filePath(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    TheSettings() = Settings{};
    TheSettings().Folder = tmp.filePath(QStringLiteral("captures"));
    TheSettings().AfterCapture = int(AfterCaptureMode::JustSave);
    TheSettings().Clipboard = false;
    TheSettings().ShowDock = false;
    ASSERT_TRUE(SaveSettings().ok());

    XTestClient other;
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(other.grabKey(kF10, XCB_MOD_MASK_CONTROL)); // another program holds Ctrl+F10

    const std::unique_ptr<ScreenPlatform> platform = CreateScreenPlatform();
    const std::unique_ptr<HotkeyRegistrar> hotkeys = CreateHotkeyRegistrar();
    ASSERT_EQ(hotkeys->name(), QStringLiteral("x11"));
    OrvelloMain main(platform.get(), hotkeys.get());
    ASSERT_EQ(main.registerHotkeys(), QString());
    SingleInstance primary(runtime);
    ASSERT_TRUE(primary.tryLock());
    ASSERT_TRUE(primary.listen().ok());
    main.acceptHandOvers(primary);

    auto secondStart = [&] {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral(ORV_ORVELLO_APP_BIN), {QStringLiteral("/preferences")});
        EXPECT_TRUE(p.waitForStarted());
        EXPECT_TRUE(WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(p.exitCode(), 0);
    };

    secondStart();
    ASSERT_TRUE(WaitUntil([] {
        OVPrefs* w = OVPrefs::current();
        return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed();
    })) << "the running program opens its preferences";
    OVPrefs* prefs = OVPrefs::current();
    EXPECT_EQ(prefs->windowTitle(), QStringLiteral("Orvello Preferences"));
    EXPECT_TRUE(hotkeys->registeredIds().isEmpty()) << "keys typed into the window start no capture";

    secondStart();
    EXPECT_TRUE(WaitUntil([&] { return prefs->isActiveWindow(); }));
    EXPECT_EQ(OVPrefs::current(), prefs);
    EXPECT_EQ(VisiblePrefsWindows(), 1) << "a second request raises the open window";

    // The new full-screen hotkey is typed on the keyboard into its field.
    auto* image = prefs->findChild<HotkeyEdit*>(QStringLiteral("HkFull"));
    ASSERT_TRUE(image);
    prefs->activateWindow();
    image->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return prefs->isActiveWindow() && image->hasFocus(); }));
    other.chord({kControlL, kF9});
    ASSERT_TRUE(WaitUntil([&] { return image->word() == kCtrlF9; })) << image->text().toStdString();
    EXPECT_EQ(image->text(), QStringLiteral("Ctrl+F9"));
    // The repeat-last key is set to the one the other program holds (its grab keeps the press
    // from reaching the window, so the press is handed to the field directly).
    auto* full = prefs->findChild<HotkeyEdit*>(QStringLiteral("HkLast"));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F10, Qt::ControlModifier, 0, kF10, 0);
    QApplication::sendEvent(full, &press);
    ASSERT_EQ(full->word(), kCtrlF10);

    prefs->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    ASSERT_TRUE(WaitUntil([] { return OVPrefs::current() == nullptr; }));
    EXPECT_EQ(ReadSettingInt(SettingsPath(), QStringLiteral("HkFull"), 0), kCtrlF9);
    EXPECT_EQ(ReadSettingInt(SettingsPath(), QStringLiteral("HkLast"), 0), kCtrlF10);

    QMessageBox* box = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("hotkeyConflicts") && w->isVisible())
                box = qobject_cast<QMessageBox*>(w);
        return box != nullptr;
    }));
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("These hotkeys are in use by another program and couldn't be registered:\n• Repeat last (Ctrl+F10)")))
        << box->text().toStdString();
    box->done(0);

    // The new key is held at once: pressing it captures.
    EXPECT_TRUE(hotkeys->registeredIds().contains(4));
    other.chord({kControlL, kF9});
    ASSERT_TRUE(WaitUntil([&] { return main.captureState().counter == 1 && !main.captureBusy(); }));
    EXPECT_EQ(QDir(tmp.filePath(QStringLiteral("captures"))).entryList({QStringLiteral("*.png")}, QDir::Files).size(), 1);
}

// The capture window's button opens the window over it, the tray menu's item raises the same
// one, and a program ending while it is open closes it without it calling back.
TEST(PrefsWindowOnDisplay, ButtonAndTrayMenuOpenOneWindow)
{
    TheSettings() = Settings{};
    TheSettings().ShowDock = false;
    const std::unique_ptr<HotkeyRegistrar> hotkeys = CreateHotkeyRegistrar();
    auto main = std::make_unique<OrvelloMain>(nullptr, hotkeys.get());
    ASSERT_EQ(main->registerHotkeys(), QString());
    main->show();
    ASSERT_TRUE(WaitUntil([&] { return main->windowHandle() && main->windowHandle()->isExposed(); }));

    auto* button = main->findChild<QPushButton*>(QStringLiteral("bottom2"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("Preferences"));
    button->click();
    ASSERT_TRUE(WaitUntil([] { return OVPrefs::current() && OVPrefs::current()->isVisible(); }));
    OVPrefs* prefs = OVPrefs::current();
    EXPECT_EQ(prefs->parentWidget(), main.get()) << "over the capture window";
    EXPECT_EQ(prefs->windowModality(), Qt::WindowModal);

    QMenu* menu = main->buildTrayMenu(); // a child of the main window
    QAction* item = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Preferences…"))
            item = a;
    ASSERT_TRUE(item);
    item->trigger();
    EXPECT_EQ(OVPrefs::current(), prefs);
    EXPECT_EQ(VisiblePrefsWindows(), 1);

    QPointer<OVPrefs> watched = prefs;
    main.reset();
    EXPECT_TRUE(watched.isNull());
    EXPECT_TRUE(hotkeys->registeredIds().isEmpty()) << "nothing taken again on the way out";
}

} // namespace

int main(int argc, char** argv)
{
    return RunTestsWithPrivateHome(argc, argv);
}
