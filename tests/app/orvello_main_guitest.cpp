// The main window on a real X display: capture requests run end to end (window hidden, screen
// frozen, file written), a request arriving during a capture is dropped, the tray menu follows
// the last capture, recording requests open the recorder, and global hotkeys both fire captures and report keys held elsewhere.
#include "app/OrvelloMain.h"
#include "settings/Settings.h"
#include "capture/CaptureWindow.h"
#include "capture/AfterCapture.h"
#include "common/ImageFiles.h"
#include "platform/ScreenPlatform.h"
#include "platform/XTestClient.h"
#include "recording/windows/Recorder.h"
#include "tools/AboutWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include "PrivateHomeMain.h"

namespace {

constexpr uint32_t kPrint = 0xFF61, kControlL = 0xFFE3;
constexpr uint32_t kPatch = 0x00336699;
const QRect kPatchRect(100, 120, 200, 150);

ScreenPlatform& Platform()
{
    static std::unique_ptr<ScreenPlatform> p = CreateScreenPlatform();
    return *p;
}

QStringList Captures(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files);
}

QAction* FindAction(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text)
            return a;
        if (a->menu())
            if (QAction* inner = FindAction(a->menu(), text))
                return inner;
    }
    return nullptr;
}

class OrvelloMainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Platform().name(), QStringLiteral("x11"));
        ASSERT_TRUE(other.ok());
        ASSERT_TRUE(folder.isValid());
        TheSettings() = Settings{};
        TheSettings().Folder = folder.path();
        TheSettings().AfterCapture = int(AfterCaptureMode::JustSave); // no window opens
        TheSettings().Clipboard = false;
        TheSettings().ShowDock = false;
        ASSERT_TRUE(SaveSettings().ok());
        // A patch of known colour another program shows.
        XTestClient::WindowOptions o;
        o.background = kPatch;
        o.overrideRedirect = true;
        other.window(kPatchRect, o);
    }

    XTestClient other;
    QTemporaryDir folder;
};

TEST_F(OrvelloMainTest, FullScreenRequestSavesTheScreenWithoutTheWindowAndDropsARequestMeanwhile)
{
    OrvelloMain main(&Platform());
    main.move(600, 100);
    main.show();
    ASSERT_TRUE(WaitUntil([&] { return main.isVisible() && main.windowHandle() && main.windowHandle()->isExposed(); }));
    QStringList notices;
    QObject::connect(&main, &OrvelloMain::notified, [&](const QString& title, const QString&) { notices << title; });

    main.postCapture(CaptureRequest::FullScreen);
    main.postCapture(CaptureRequest::FullScreen); // arrives while the first capture runs
    ASSERT_TRUE(WaitUntil([&] { return main.captureState().counter >= 1 && !main.captureBusy(); }));
    ASSERT_TRUE(WaitUntil([&] { return main.isVisible(); })) << "shown again after a just-save capture";

    EXPECT_EQ(main.captureState().counter, 1);
    const QStringList files = Captures(folder.path());
    ASSERT_EQ(files.size(), 1) << files.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(notices.contains(QStringLiteral("Capture taken")));

    auto saved = LoadImageFile(folder.filePath(files.first()));
    ASSERT_TRUE(saved.ok()) << saved.error.toStdString();
    const QRect screen = Platform().virtualScreenRect();
    ASSERT_EQ(QSize(saved.value.width(), saved.value.height()), screen.size());
    EXPECT_EQ(saved.value.pixel(kPatchRect.center().x(), kPatchRect.center().y()), 0xFF000000u | kPatch);
    // Where the capture window was, the root's black shows: it was hidden before the grab.
    const QPoint inWindow = main.geometry().center();
    EXPECT_EQ(saved.value.pixel(inWindow.x(), inWindow.y()), 0xFF000000u);
    // A full-screen capture is the last region.
    EXPECT_EQ(QRect(QPoint(TheSettings().LastL, TheSettings().LastT), QPoint(TheSettings().LastR - 1, TheSettings().LastB - 1)),
              screen);
    EXPECT_EQ(LoadSettingsFile(SettingsPath()).LastR, screen.x() + screen.width());
}

// The test screen (800 pixels high) is shorter than the window: it must still fit, title bar on
// the screen, with its contents scrolling down to the last row of buttons.
TEST_F(OrvelloMainTest, FitsAScreenTooShortForItAndScrolls)
{
    OrvelloMain main(&Platform());
    main.placeAtStart();
    main.show();
    ASSERT_TRUE(WaitUntil([&] { return main.windowHandle() && main.windowHandle()->isExposed(); }));
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_LT(work.height(), CaptureWindow::kHeight + 80) << "the test needs a short screen";
    EXPECT_TRUE(work.contains(main.frameGeometry())) << "window " << main.frameGeometry().y() << "+"
                                                     << main.frameGeometry().height();
    auto* scroll = main.findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    QScrollBar* bar = scroll->verticalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), CaptureWindow::kHeight - scroll->viewport()->height());
    bar->setValue(bar->maximum());
    const QPoint lastRow = main.captureWindow()->mapTo(&main, QPoint(0, CaptureWindow::kHeight - 1));
    EXPECT_EQ(lastRow.y(), main.height() - 1) << "the bottom of the window's contents can be reached";
}

TEST_F(OrvelloMainTest, RepeatLastRegionCropsTheStoredRectangle)
{
    OrvelloMain main(&Platform());
    TheSettings().LastL = kPatchRect.x() + 10;
    TheSettings().LastT = kPatchRect.y() + 10;
    TheSettings().LastR = kPatchRect.x() + 60;
    TheSettings().LastB = kPatchRect.y() + 40;
    main.postCapture(CaptureRequest::RepeatLast);
    ASSERT_TRUE(WaitUntil([&] { return main.captureState().counter == 1 && !main.captureBusy(); }));
    const Raster& last = main.captureState().lastCapture;
    ASSERT_EQ(QSize(last.width(), last.height()), QSize(50, 30));
    EXPECT_EQ(last.pixel(0, 0), 0xFF000000u | kPatch);
    EXPECT_EQ(last.pixel(49, 29), 0xFF000000u | kPatch);
    EXPECT_FALSE(main.isVisible()) << "a hidden window stays hidden";
}

TEST_F(OrvelloMainTest, ToolRequestsSayNotAvailableAndLeaveTheWindowAsItWas)
{
    OrvelloMain main(&Platform());
    main.show();
    ASSERT_TRUE(WaitUntil([&] { return main.windowHandle() && main.windowHandle()->isExposed(); }));
    QStringList notices;
    QObject::connect(&main, &OrvelloMain::notified, [&](const QString& title, const QString&) { notices << title; });
    for (int type : {11, 12, 14}) {
        notices.clear();
        main.postCapture(CaptureRequest(type));
        ASSERT_TRUE(WaitUntil([&] { return !notices.isEmpty() && !main.captureBusy(); })) << "type " << type;
        EXPECT_EQ(notices, QStringList{QStringLiteral("Not available yet")}) << "type " << type;
        EXPECT_TRUE(main.isVisible()) << "type " << type;
    }
    EXPECT_EQ(main.captureState().counter, 0);
    EXPECT_TRUE(Captures(folder.path()).isEmpty());
}

// Video and GIF requests open the recorder on the area (here the stored last region); while it
// is open, other capture requests only bring its bar forward, the tray offers "Cancel recording",
// and cancelling brings the capture window back.
TEST_F(OrvelloMainTest, RecordingRequestsOpenTheRecorder)
{
    TheSettings().Selection = 5;
    TheSettings().LastL = 100;
    TheSettings().LastT = 100;
    TheSettings().LastR = 420;
    TheSettings().LastB = 340;
    OrvelloMain main(&Platform());
    main.show();
    ASSERT_TRUE(WaitUntil([&] { return main.windowHandle() && main.windowHandle()->isExposed(); }));
    for (CaptureRequest request : {CaptureRequest::Video, CaptureRequest::Gif}) {
        main.postCapture(request);
        ASSERT_TRUE(WaitUntil([&] { return Recorder::current() != nullptr; })) << int(request);
        Recorder* r = Recorder::current();
        EXPECT_EQ(r->isGif(), request == CaptureRequest::Gif);
        EXPECT_EQ(r->area(), QRect(100, 100, 320, 240));
        EXPECT_FALSE(main.isVisible());

        main.postCapture(CaptureRequest::FullScreen);
        ASSERT_TRUE(WaitUntil([&] { return !main.captureBusy(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(main.captureState().counter, 0) << "a capture request while the recorder is open";
        EXPECT_EQ(Recorder::current(), r);

        std::unique_ptr<QMenu> menu(main.buildTrayMenu());
        QAction* cancel = FindAction(menu.get(), QStringLiteral("Cancel recording"));
        ASSERT_NE(cancel, nullptr);
        cancel->trigger();
        EXPECT_EQ(Recorder::current(), nullptr);
        ASSERT_TRUE(WaitUntil([&] { return main.isVisible(); }));
    }
    std::unique_ptr<QMenu> menu(main.buildTrayMenu());
    EXPECT_EQ(FindAction(menu.get(), QStringLiteral("Cancel recording")), nullptr);
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(OrvelloMainTest, TrayMenuGreysLastCaptureItemsUntilACaptureExists)
{
    OrvelloMain main(&Platform());
    const QStringList needLast = {QStringLiteral("Pin last capture to screen"), QStringLiteral("Search Google for last capture"),
                                  QStringLiteral("Upload last capture and copy link")};
    std::unique_ptr<QMenu> before(main.buildTrayMenu());
    for (const QString& text : needLast) {
        QAction* a = FindAction(before.get(), text);
        ASSERT_NE(a, nullptr) << text.toStdString();
        EXPECT_FALSE(a->isEnabled()) << text.toStdString();
    }
    EXPECT_NE(FindAction(before.get(), QStringLiteral("Capture image\tPrint Screen")), nullptr);
    EXPECT_NE(FindAction(before.get(), QStringLiteral("Capture full screen\tCtrl+Print Screen")), nullptr);
    EXPECT_TRUE(FindAction(before.get(), QStringLiteral("Show capture window"))->isEnabled());

    // The menu's own item captures.
    FindAction(before.get(), QStringLiteral("Capture full screen\tCtrl+Print Screen"))->trigger();
    ASSERT_TRUE(WaitUntil([&] { return main.captureState().counter == 1 && !main.captureBusy(); }));
    std::unique_ptr<QMenu> after(main.buildTrayMenu());
    for (const QString& text : needLast)
        EXPECT_TRUE(FindAction(after.get(), text)->isEnabled()) << text.toStdString();

    // "Exit Orvello" asks the program to end; the main window itself stays.
    bool exitAsked = false;
    QObject::connect(&main, &OrvelloMain::exitRequested, [&] { exitAsked = true; });
    FindAction(after.get(), QStringLiteral("Exit Orvello"))->trigger();
    EXPECT_TRUE(exitAsked);
}

// The tray's "About Orvello" opens the About window once, and its "Copy notices" is announced
// through the program's notification.
TEST_F(OrvelloMainTest, TrayAboutOpensOneAboutWindowThatNotifiesItsCopy)
{
    OrvelloMain main(&Platform());
    QStringList notices;
    QObject::connect(&main, &OrvelloMain::notified, [&](const QString& title, const QString& text) {
        notices << title + QLatin1Char('|') + text;
    });
    std::unique_ptr<QMenu> menu(main.buildTrayMenu());
    QAction* about = FindAction(menu.get(), QStringLiteral("About Orvello"));
    ASSERT_NE(about, nullptr);
    EXPECT_NE(about->toolTip(), NotAvailableTip());
    about->trigger();
    QPointer<AboutWindow> w = CurrentAboutWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }));
    about->trigger();
    EXPECT_EQ(CurrentAboutWindow(), w);

    w->copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), w->notices()->toPlainText());
    EXPECT_EQ(notices, QStringList{QStringLiteral("Copied|The third-party notices are on your clipboard.")});
    delete w;
}

// Pinning or uploading before any capture explains itself in a box that blocks nothing: a
// capture asked for while it is open is carried out.
TEST_F(OrvelloMainTest, LastCaptureCommandsWithoutACaptureAnswerWithoutBlocking)
{
    OrvelloMain main(&Platform());
    main.show();
    for (CommandId id : {CommandId::PinLast, CommandId::UploadLast})
        main.runCommand(id);
    QList<QMessageBox*> boxes;
    ASSERT_TRUE(WaitUntil([&] {
        boxes = main.findChildren<QMessageBox*>();
        return boxes.size() == 2 && boxes[0]->isVisible() && boxes[1]->isVisible();
    }));
    for (QMessageBox* box : boxes) {
        EXPECT_FALSE(box->isModal());
        EXPECT_TRUE(box->text().startsWith(QStringLiteral("Take a capture first"))) << box->text().toStdString();
    }
    main.runCommand(CommandId::CaptureFullScreen);
    EXPECT_TRUE(WaitUntil([&] { return main.captureState().counter == 1 && !main.captureBusy(); }));
    for (QMessageBox* box : boxes)
        box->done(0);
}

TEST_F(OrvelloMainTest, HotkeysCaptureAndReportKeysHeldElsewhere)
{
    ASSERT_TRUE(other.grabKey(kPrint, 0)); // another program holds Print Screen alone
    TheSettings().HkLast = TheSettings().HkFull; // two of ours on one key: the second is taken
    OrvelloMain main(&Platform());
    QList<QPair<QString, QString>> notices;
    QObject::connect(&main, &OrvelloMain::notified, [&](const QString& t, const QString& x) { notices.append({t, x}); });

    const QString conflicts = main.registerHotkeys();
    EXPECT_EQ(conflicts, QStringLiteral("\n• Image capture (Print Screen)\n• Repeat last (Ctrl+Print Screen)"));
    main.notifyHotkeyConflicts(conflicts);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].first, QStringLiteral("Some hotkeys are taken"));
    EXPECT_EQ(notices[0].second,
              QStringLiteral("Another app is using:\n• Image capture (Print Screen)\n• Repeat last (Ctrl+Print Screen)"
                             "\nChange them in Preferences."));

    // The full-screen hotkey was free: pressing it captures.
    other.chord({kControlL, kPrint});
    ASSERT_TRUE(WaitUntil([&] { return main.captureState().counter == 1 && !main.captureBusy(); }));
    EXPECT_EQ(Captures(folder.path()).size(), 1);

    // Once the other program lets go, registering again takes every key that is free.
    xcb_ungrab_key(other.c, XCB_GRAB_ANY, other.root, XCB_MOD_MASK_ANY);
    other.sync();
    TheSettings().HkLast = Settings{}.HkLast;
    EXPECT_EQ(main.registerHotkeys(), QString());
}

} // namespace

int main(int argc, char** argv)
{
    return RunTestsWithPrivateHome(argc, argv);
}
