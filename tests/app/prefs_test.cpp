// The preferences window without a display: each control stores its own settings key on OK, the
// rules OK applies (emptied fields, JPEG quality, devices no longer present), Cancel and Esc
// leaving settings.ini byte for byte, a capture folder that cannot be used keeping the window
// open with nothing saved, and the words the hotkey field makes of key presses.
#include "app/HotkeyEdit.h"
#include "app/OVPrefs.h"
#include "app/PrefsForm.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "PrivateHomeMain.h"
#include "WaitFor.h"

namespace {

// X keysyms of the keys pressed below.
constexpr quint32 kF9 = 0xFFC6, kPrint = 0xFF61, kKp7 = 0xFFB7, kKpEnd = 0xFF9C, kShiftL = 0xFFE1,
                  kControlR = 0xFFE4, kLowerA = 0x61, kUpperA = 0x41, kExclam = 0x21, kEscape = 0xFF1B,
                  kBackSpace = 0xFF08, kTab = 0xFF09, kF12 = 0xFFC9, kPageUp = 0xFF55;

// Fixed lists that stand in for the machine's real devices. A combo index is one more than the
// position here, because entry 0 is the default: index 2 of the microphones is the USB headset.
PrefsDevices TestDevices()
{
    PrefsDevices d;
    d.mics = {{QStringLiteral("Built-in Microphone"), QStringLiteral("alsa_input.builtin")},
              {QStringLiteral("USB Headset"), QStringLiteral("alsa_input.usb-headset")}};
    d.outputs = {{QStringLiteral("Speakers"), QStringLiteral("alsa_output.speakers")}};
    d.cameras = {{QStringLiteral("Integrated Camera"), QStringLiteral("/dev/video0")}};
    return d;
}

// A file that cannot be opened gives a marker text, so a deleted settings file does not compare
// equal to an empty one.
QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Delivers a key press straight to the widget, without the X server or keyboard focus. Both events
// are handled before this returns, and the release goes to the same pointer, so the widget must
// outlive its own press even when that press closes the window.
void Press(QWidget* w, quint32 keysym, int qtKey, Qt::KeyboardModifiers mods)
{
    // The three numbers are the native scan code, virtual key and modifiers; the keysym travels as
    // the virtual key.
    QKeyEvent press(QEvent::KeyPress, qtKey, mods, 0, keysym, 0);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, mods, 0, keysym, 0);
    QApplication::sendEvent(w, &release);
}

// Starts each test from a freshly written settings file, keeps its bytes for later comparison, and
// counts what the window asks of the program through its hooks.
class PrefsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        settingsPath = SettingsPath();
        QFile::remove(settingsPath);
        TheSettings() = Settings{};
        TheSettings().Folder = tmp.filePath(QStringLiteral("captures"));
        // The stored microphone is the first test device, so both the default entry and the second
        // device are real changes in the tests below. A size of 22 belongs to the middle webcam
        // entry (17 to 24), so choosing small or large changes the key, while leaving the combo
        // alone must keep 22.
        TheSettings().MicId = QStringLiteral("alsa_input.builtin");
        TheSettings().CamSize = 22;
        ASSERT_TRUE(SaveSettings().ok());
        LoadSettings(); // with the rules loading applies, as the program has them
        ASSERT_TRUE(SaveSettings().ok());
        // Taken after the settings have been saved, loaded and saved again, so differences found
        // later come from the window and not from the rules loading applies.
        before = FileBytes(settingsPath);
    }
    void TearDown() override
    {
        // A test that stopped at a failed assertion can leave its window open. It has to go while
        // the fixture its hooks point into still exists, and before the next test, whose Open
        // would otherwise get this old window back.
        if (OVPrefs* w = OVPrefs::current())
            delete w;
    }

    // Opens the window with the test devices and waits for the lists to be filled.
    OVPrefs* Open()
    {
        PrefsHooks hooks;
        hooks.releaseHotkeys = [this] { ++released; };
        hooks.registerHotkeys = [this] { ++registered; return QString(); };
        hooks.applyAutostart = [this](bool on) { autostart << on; return Status::Ok(); };
        hooks.applied = [this](const Settings&) { ++applied; };
        hooks.listDevices = [] { return TestDevices(); };
        OVPrefs* w = OVPrefs::Open(nullptr, hooks);
        // The device lists arrive after the window does, so picking a device index any earlier
        // could find no such entry. This is an EXPECT because gtest's ASSERT macros cannot be used
        // in a function that returns a value.
        EXPECT_TRUE(waitFor([w] { return w->devicesListed(); }));
        return w;
    }
    template <class T>
    T* Control(OVPrefs* w, const char* name)
    {
        // Found by type and object name together. A missing control is reported by name here,
        // before the caller uses the pointer.
        T* c = w->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(c) << name;
        return c;
    }
    void ClickOk(OVPrefs* w) { Control<QPushButton>(w, "ok")->click(); }

    QTemporaryDir tmp;
    QString settingsPath;
    QByteArray before;
    int released = 0, registered = 0, applied = 0;
    // A list instead of a counter, because both the number of calls and the value passed matter.
    QList<bool> autostart;
};

TEST_F(PrefsWindow, EachControlStoresItsKeyOnOk)
{
    const QString newFolder = tmp.filePath(QStringLiteral("new folder/ä"));
    // The first field is only a label for failure messages, which is why it can read "Folder
    // emptied"; the change finds its control itself, and key names the line of settings.ini to
    // look at.
    struct Case {
        const char* control;
        std::function<void(OVPrefs*)> change;
        const char* key;
        QString stored;
    };
    // The three helpers return closures that run long after the helper has ended, so they capture
    // by value. The name stays a bare pointer, which is fine for string literals.
    auto combo = [](const char* name, int index) {
        return [name, index](OVPrefs* w) { w->findChild<QComboBox*>(QLatin1String(name))->setCurrentIndex(index); };
    };
    // setText does not consult a validator, so out-of-range text such as 250 reaches the rules OK
    // applies.
    auto text = [](const char* name, QString value) {
        return [name, value](OVPrefs* w) { w->findChild<QLineEdit*>(QLatin1String(name))->setText(value); };
    };
    auto toggle = [](const char* name) {
        return [name](OVPrefs* w) { w->findChild<QCheckBox*>(QLatin1String(name))->toggle(); };
    };
    // Expected values are the text in the file. A hotkey is a modifier bit joined with a key code:
    // Ctrl+F9 is 0x200 | 0x78, written as 632. Toggled boxes expect the opposite of their default.
    // An emptied folder keeps the one stored before, while a blank pattern goes back to the
    // default pattern.
    const Case cases[] = {
        {"HkImage", [](OVPrefs* w) { Press(w->findChild<HotkeyEdit*>(QStringLiteral("HkImage")), kF9, Qt::Key_F9, Qt::ControlModifier); },
         "HkImage", QString::number(0x200 | 0x78)},
        {"HkStep", [](OVPrefs* w) { Press(w->findChild<HotkeyEdit*>(QStringLiteral("HkStep")), kPageUp, Qt::Key_PageUp, Qt::AltModifier); },
         "HkStep", QString::number(0x400 | 0x21)},
        {"HkVideo", [](OVPrefs* w) { Press(w->findChild<HotkeyEdit*>(QStringLiteral("HkVideo")), kBackSpace, Qt::Key_Backspace, {}); },
         "HkVideo", QStringLiteral("0")},
        {"StartWithWindows", toggle("StartWithWindows"), "StartWithWindows", QStringLiteral("1")},
        {"ShowMainOnStart", toggle("ShowMainOnStart"), "ShowMainOnStart", QStringLiteral("0")},
        {"ReshowMain", toggle("ReshowMain"), "ReshowMain", QStringLiteral("0")},
        {"DarkMode", toggle("DarkMode"), "DarkMode", QStringLiteral("1")},
        {"ShowDock", toggle("ShowDock"), "ShowDock", QStringLiteral("0")},
        {"CheckUpdates", toggle("CheckUpdates"), "CheckUpdates", QStringLiteral("0")},
        {"Folder", text("Folder", newFolder), "Folder", newFolder},
        {"Folder emptied", text("Folder", QString()), "Folder", tmp.filePath(QStringLiteral("captures"))},
        {"Pattern", text("Pattern", QStringLiteral("Shot {time}")), "Pattern", QStringLiteral("Shot {time}")},
        {"Pattern emptied", text("Pattern", QStringLiteral("  ")), "Pattern", QStringLiteral("Orvel {date} at {time}")},
        {"Format", combo("Format", 1), "Format", QStringLiteral("1")},
        {"JpegQuality", text("JpegQuality", QStringLiteral("75")), "JpegQuality", QStringLiteral("75")},
        {"JpegQuality too low", text("JpegQuality", QStringLiteral("5")), "JpegQuality", QStringLiteral("10")},
        {"JpegQuality too high", text("JpegQuality", QStringLiteral("250")), "JpegQuality", QStringLiteral("100")},
        {"ClipMode", combo("ClipMode", 2), "ClipMode", QStringLiteral("2")},
        {"AfterRecord", combo("AfterRecord", 3), "AfterRecord", QStringLiteral("3")},
        {"MicId", combo("MicId", 2), "MicId", QStringLiteral("alsa_input.usb-headset")},
        {"MicId default", combo("MicId", 0), "MicId", QString()},
        {"SpkId", combo("SpkId", 1), "SpkId", QStringLiteral("alsa_output.speakers")},
        {"CamId", combo("CamId", 1), "CamId", QStringLiteral("/dev/video0")},
        {"CamPos", combo("CamPos", 3), "CamPos", QStringLiteral("3")},
        {"CamSize small", combo("CamSize", 0), "CamSize", QStringLiteral("16")},
        {"CamSize large", combo("CamSize", 2), "CamSize", QStringLiteral("30")},
        {"NoiseReduce", toggle("NoiseReduce"), "NoiseReduce", QStringLiteral("0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        {
            // The inner scope closes the file, which flushes it, before LoadSettings reads it
            // back. Together they undo the previous case both on disk and in memory.
            QFile f(settingsPath);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(before);
        }
        LoadSettings();
        OVPrefs* w = Open();
        c.change(w);
        ClickOk(w);
        ASSERT_TRUE(waitFor([] { return OVPrefs::current() == nullptr; })) << "OK closes the window";
        // The fallback text tells a key missing from the file apart from one stored with no value,
        // which is what the default microphone case expects.
        EXPECT_EQ(ReadSettingText(settingsPath, QLatin1String(c.key), QStringLiteral("<absent>")), c.stored);
        EXPECT_EQ(LoadSettingsFile(settingsPath), TheSettings()) << "what is saved is what is in effect";
        // No other line of the file changed.
        const QList<QByteArray> was = before.split('\n'), now = FileBytes(settingsPath).split('\n');
        // Must stop here on a mismatch, since the loop indexes both lists with the same number. It
        // also shows that no line was added or dropped.
        ASSERT_EQ(now.size(), was.size());
        for (int i = 0; i < was.size(); ++i) {
            // The equals sign keeps a key from also excusing a line whose longer key merely begins
            // with it.
            if (!was[i].startsWith(QByteArray(c.key) + '=')) {
                EXPECT_EQ(now[i], was[i]);
            }
        }
        EXPECT_EQ(registered, 1) << "the hotkeys are taken again";
        EXPECT_EQ(applied, 1);
        registered = applied = 0;
    }
    // One entry for the whole table: OK calls the autostart hook when that box has changed, not on
    // every save.
    EXPECT_EQ(autostart, QList<bool>{true}) << "the sign-in entry follows its check box";
    // Neither this folder nor its parent existed before, so OK created both levels.
    EXPECT_TRUE(QFileInfo(newFolder).isDir());
}

TEST_F(PrefsWindow, CancelEscAndClosingLeaveSettingsByteForByte)
{
    // Three ways out without OK. Esc is sent to a hotkey field on purpose: the field must not take
    // it as a hotkey but let it close the window.
    const std::function<void(OVPrefs*)> ends[] = {
        [this](OVPrefs* w) { Control<QPushButton>(w, "cancel")->click(); },
        [this](OVPrefs* w) { Press(Control<HotkeyEdit>(w, "HkGif"), kEscape, Qt::Key_Escape, {}); },
        [](OVPrefs* w) { w->close(); },
    };
    for (const auto& end : ends) {
        OVPrefs* w = Open();
        EXPECT_EQ(released, 1) << "the hotkeys are let go while the window is open";
        // Edits of several kinds, none of which may reach the file, the settings in memory or the
        // disk.
        Press(Control<HotkeyEdit>(w, "HkImage"), kF9, Qt::Key_F9, Qt::ShiftModifier);
        Control<QCheckBox>(w, "DarkMode")->toggle();
        Control<QLineEdit>(w, "Folder")->setText(tmp.filePath(QStringLiteral("elsewhere")));
        Control<QComboBox>(w, "MicId")->setCurrentIndex(2);
        Control<QComboBox>(w, "Format")->setCurrentIndex(2);
        end(w);
        ASSERT_TRUE(waitFor([] { return OVPrefs::current() == nullptr; }));
        EXPECT_EQ(FileBytes(settingsPath), before);
        // Guards against edits that were written into the live settings while the window was open
        // and not taken back.
        EXPECT_EQ(TheSettings(), LoadSettingsFile(settingsPath));
        EXPECT_EQ(registered, 1) << "the old hotkeys are taken again";
        // Typing a folder name must not create it; that is left to OK.
        EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("elsewhere"))));
        EXPECT_TRUE(autostart.isEmpty());
        released = registered = 0;
    }
}

TEST_F(PrefsWindow, AFolderThatCannotTakeCapturesKeepsTheWindowOpenAndSavesNothing)
{
    QFile file(tmp.filePath(QStringLiteral("plain file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString readOnly = tmp.filePath(QStringLiteral("read-only"));
    ASSERT_TRUE(QDir().mkpath(readOnly));
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner);
    // Permission bits do not stop root, so the read-only case would not fail there and is left
    // out.
    const bool root = QFileInfo(readOnly).isWritable();  // root writes anywhere
    struct Case {
        QString folder;
        QString says;
    };
    // The second path has a plain file as its parent, so no folder can be made below it.
    QList<Case> cases = {
        {tmp.filePath(QStringLiteral("plain file")), QStringLiteral("is a file, not a folder")},
        {tmp.filePath(QStringLiteral("plain file/sub")), QStringLiteral("can't be created")},
        {QStringLiteral("relative/folder"), QStringLiteral("must be a full path")},
    };
    if (!root)
        cases.append({readOnly, QStringLiteral("can't write into")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        OVPrefs* w = Open();
        // Changed along with the folder so that a partial save would show: if OK applied autostart
        // before checking the folder, the list would not be empty below.
        Control<QCheckBox>(w, "StartWithWindows")->toggle();
        Control<QLineEdit>(w, "Folder")->setText(c.folder);
        QString shown;
        // Queued before the click because the message box is modal and the click is expected not
        // to return until it is closed. The timer then runs inside the box's own event loop, notes
        // the text and accepts it. If no box comes up within five seconds, the text stays empty
        // and the check after the click fails.
        QTimer::singleShot(0, [&] {
            waitFor([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, 5000);
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                box->accept();
            }
        });
        ClickOk(w);
        EXPECT_TRUE(shown.contains(c.says)) << shown.toStdString();
        EXPECT_EQ(OVPrefs::current(), w) << "the window stays open";
        EXPECT_EQ(FileBytes(settingsPath), before);
        EXPECT_TRUE(autostart.isEmpty());
        w->reject();
        ASSERT_TRUE(waitFor([] { return OVPrefs::current() == nullptr; }));
    }
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(PrefsWindow, ASecondRequestRaisesTheOpenWindow)
{
    OVPrefs* w = Open();
    // The second call passes no hooks and still gets the first window, whose release count stays
    // at 1.
    EXPECT_EQ(OVPrefs::Open(nullptr, {}), w);
    EXPECT_EQ(released, 1) << "one window, one release";
    w->reject();
}

// A stored device that is no longer there shows the default entry, and OK then stores the
// default; until the lists are read, the stored device stays chosen.
TEST(PrefsForm, DevicesAreMatchedByIdentifier)
{
    Settings s;
    s.MicId = QStringLiteral("gone");
    s.SpkId = QStringLiteral("alsa_output.speakers");
    s.CamId = QStringLiteral("/dev/video0");
    const PrefsDevices devices = TestDevices();
    const PrefsForm f = FormFromSettings(s, devices);
    // The unknown microphone falls to entry 0, while the speakers, first in their list, become
    // entry 1.
    EXPECT_EQ(f.mic, 0);
    EXPECT_EQ(f.output, 1);
    EXPECT_EQ(f.camera, 1);
    const Settings stored = SettingsFromForm(f, s, devices);
    EXPECT_EQ(stored.MicId, QString());
    EXPECT_EQ(stored.SpkId, s.SpkId);
    PrefsForm impossible = f;
    // The output list has one device, so 7 lies beyond its end; it must give the default and not
    // read past the list.
    impossible.output = 7;
    EXPECT_EQ(SettingsFromForm(impossible, s, devices).SpkId, QString());
    // Settings that go through the form untouched come out as they went in.
    Settings plain;
    plain.MicId = QStringLiteral("alsa_input.builtin");
    EXPECT_EQ(SettingsFromForm(FormFromSettings(plain, devices), plain, devices), plain);
}

TEST(PrefsForm, JpegQualityAndWebcamSizeRules)
{
    // Characters that are not digits are dropped, so "7a5" reads as 75, and the result is held
    // between 10 and 100. Text without digits gives 10. The eleven-digit number does not fit a
    // 32-bit int and must still come out as 100 instead of wrapping.
    const std::pair<const char*, int> quality[] = {{"5", 10}, {"250", 100}, {"abc", 10}, {"", 10},
                                                   {"7a5", 75}, {"99999999999", 100}, {"100", 100}};
    for (auto [text, expected] : quality)
        EXPECT_EQ(JpegQualityFromText(QString::fromUtf8(text)), expected) << text;
    // The pairs sit on the edges of the bands: up to 16 is small, 17 to 24 medium, 25 and above
    // large. The sizes stored for small and large, 16 and 30, therefore map back to their own
    // entries.
    const std::pair<int, int> sizes[] = {{0, 0}, {16, 0}, {17, 1}, {24, 1}, {25, 2}, {99, 2}};
    for (auto [size, index] : sizes)
        EXPECT_EQ(CamSizeIndex(size), index) << size;
}

// The hotkey field's words for key presses as X delivers them (keysym, key, modifiers).
TEST(HotkeyField, KeyPressesBecomeHotkeyWords)
{
    struct Case {
        const char* what;
        quint32 keysym;
        int key;
        Qt::KeyboardModifiers mods;
        int word; // -1: the field keeps its word
    };
    // A word is the key code plus 0x100 for Shift, 0x200 for Ctrl and 0x400 for Alt, so
    // Ctrl+Shift+Print is 0x300 + 0x2C = 0x32C. With Shift held X may report the shifted symbol,
    // yet the word must name the key itself: "!" gives 0x31, the code of 1. Bare Esc and Tab are
    // left to the window, but become hotkeys with Ctrl.
    const Case cases[] = {
        {"Print Screen", kPrint, Qt::Key_Print, {}, 0x02C},
        {"Ctrl+Shift+Print", kPrint, Qt::Key_Print, Qt::ControlModifier | Qt::ShiftModifier, 0x32C},
        {"Alt+A", kLowerA, Qt::Key_A, Qt::AltModifier, 0x441},
        {"Ctrl+Shift+A (upper-case keysym)", kUpperA, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, 0x341},
        {"Ctrl+Shift+1 (the keysym is !)", kExclam, Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier, 0x331},
        {"F12", kF12, Qt::Key_F12, {}, 0x07B},
        {"Ctrl+Alt+F9", kF9, Qt::Key_F9, Qt::ControlModifier | Qt::AltModifier, 0x678},
        {"keypad 7", kKp7, Qt::Key_7, Qt::KeypadModifier, 0x067},
        {"Ctrl+keypad End (NumLock off)", kKpEnd, Qt::Key_End, Qt::ControlModifier | Qt::KeypadModifier, 0x223},
        {"Shift alone", kShiftL, Qt::Key_Shift, Qt::ShiftModifier, -1},
        {"right Ctrl alone", kControlR, Qt::Key_Control, Qt::ControlModifier, -1},
        {"Super+A", kLowerA, Qt::Key_A, Qt::MetaModifier, -1},
        {"Esc", kEscape, Qt::Key_Escape, {}, -1},
        {"Tab", kTab, Qt::Key_Tab, {}, -1},
        {"Ctrl+Tab", kTab, Qt::Key_Tab, Qt::ControlModifier, 0x209},
        {"Ctrl+Esc", kEscape, Qt::Key_Escape, Qt::ControlModifier, 0x21B},
        {"Backspace clears", kBackSpace, Qt::Key_Backspace, {}, 0},
    };
    QWidget window;
    auto* field = new HotkeyEdit(&window);
    new QLineEdit(&window); // somewhere for Tab to go
    window.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No case expects 0x12C as its own result, so a press that was ignored cannot be mistaken
        // for one that was taken.
        field->setWord(0x12C);
        // Repeated for each case because the Tab press may move the focus to the line edit.
        field->setFocus();
        Press(field, c.keysym, c.key, c.mods);
        const int expected = c.word < 0 ? 0x12C : c.word;
        EXPECT_EQ(field->word(), expected);
        EXPECT_EQ(field->text(), HotkeyName(expected));
    }
}

} // namespace

// The fixture deletes and rewrites the file at SettingsPath(), so running these tests under an
// ordinary home would overwrite the user's own settings.
int main(int argc, char** argv)
{
    return RunTestsWithPrivateHome(argc, argv);
}
