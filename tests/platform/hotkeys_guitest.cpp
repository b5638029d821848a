// Global hotkeys on a real X server: combinations held by another program or by ourselves are
// reported, presses (faked through XTest) arrive as signals with the right id, Caps Lock does not
// get in the way, and released combinations are free again.
#include "platform/HotkeysX11.h"
#include "platform/XTestClient.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kPrint = 0xFF61, kF7 = 0xFFC4, kF8 = 0xFFC5, kControlL = 0xFFE3, kShiftL = 0xFFE1,
                   kAltL = 0xFFE9, kCapsLock = 0xFFE5, kP = 0x70;
constexpr int kVkPrint = 0x2C, kVkF7 = 0x76, kVkF8 = 0x77, kVkP = 0x50;

class Hotkeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(other.ok());
        ASSERT_TRUE(hotkeys.isConnected());
        QObject::connect(&hotkeys, &HotkeyRegistrar::hotkeyPressed, [this](int id) { pressed.append(id); });
    }

    XTestClient other; // another program on the same display
    X11HotkeyRegistrar hotkeys;
    QList<int> pressed;
};

TEST_F(Hotkeys, ReportsCombinationsThatAreTakenOrUnknown)
{
    ASSERT_TRUE(other.grabKey(kF7, XCB_MOD_MASK_CONTROL));
    const QList<int> failed = hotkeys.registerHotkeys({
        {1, HotkeyCtrl | kVkF7},   // held by the other program
        {2, HotkeyCtrl | kVkF8},   // free
        {3, kVkF7},                // F7 alone is free
        {4, 0},                    // no hotkey: neither taken nor registered
        {5, HotkeyCtrl | kVkF8},   // the same as id 2
        {6, 0xFF},                 // no such key
    });
    EXPECT_EQ(failed, (QList<int>{1, 5, 6}));
    EXPECT_EQ(hotkeys.registeredIds(), (QList<int>{2, 3}));

    // Re-registering an id swaps its key: id 2 moves to Ctrl+Print, and Ctrl+F8 is free for 5.
    EXPECT_EQ(hotkeys.registerHotkeys({{2, HotkeyCtrl | kVkPrint}, {5, HotkeyCtrl | kVkF8}}), QList<int>{});
}

TEST_F(Hotkeys, PressesArriveWithTheirIdsAndMatchModifiersExactly)
{
    ASSERT_EQ(hotkeys.registerHotkeys({{1, kVkPrint},
                                       {2, HotkeyCtrl | kVkPrint},
                                       {3, HotkeyCtrl | HotkeyShift | kVkP},
                                       {4, HotkeyAlt | kVkF8}}),
              QList<int>{});
    other.chord({kControlL, kPrint});
    other.chord({kControlL, kShiftL, kP});
    other.chord({kAltL, kF8});
    other.chord({kPrint});
    ASSERT_TRUE(WaitUntil([&] { return pressed.size() >= 4; })) << "got " << pressed.size() << " presses";
    EXPECT_EQ(pressed, (QList<int>{2, 3, 4, 1}));
}

TEST_F(Hotkeys, CapsLockDoesNotHideAPress)
{
    ASSERT_EQ(hotkeys.registerHotkeys({{7, HotkeyCtrl | kVkF7}}), QList<int>{});
    other.chord({kCapsLock}); // Caps Lock on
    other.chord({kControlL, kF7});
    other.chord({kCapsLock}); // and off again
    EXPECT_TRUE(WaitUntil([&] { return pressed == QList<int>{7}; }));
}

TEST_F(Hotkeys, ReleasedCombinationsAreFreeForOthers)
{
    ASSERT_EQ(hotkeys.registerHotkeys({{1, HotkeyShift | kVkF8}, {2, kVkF8}}), QList<int>{});
    EXPECT_FALSE(other.grabKey(kF8, XCB_MOD_MASK_SHIFT));
    hotkeys.unregisterHotkey(2);
    EXPECT_TRUE(other.grabKey(kF8, 0));
    EXPECT_FALSE(other.grabKey(kF8, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK)) << "id 1 still holds its lock variants";
    hotkeys.unregisterAll();
    EXPECT_TRUE(hotkeys.registeredIds().isEmpty());
    EXPECT_TRUE(other.grabKey(kF8, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK));
}

TEST(HotkeysWithoutDisplay, EveryRegistrationFailsAndHotkeysSayTheyAreNotAvailable)
{
    X11HotkeyRegistrar hotkeys(":4242");
    EXPECT_FALSE(hotkeys.isConnected());
    EXPECT_FALSE(hotkeys.available());
    EXPECT_EQ(hotkeys.registerHotkeys({{1, kVkPrint}, {2, 0}}), QList<int>{1});
}

TEST(CreateHotkeyRegistrar, TakesTheDisplayThatAnswers)
{
    const auto hotkeys = CreateHotkeyRegistrar();
    ASSERT_TRUE(hotkeys);
    EXPECT_EQ(hotkeys->name(), QStringLiteral("x11"));
    EXPECT_TRUE(hotkeys->available());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
