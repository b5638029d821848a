// Choosing the platform, the null platform's screen, and hotkey words turned into X keys.
#include "platform/NullScreenPlatform.h"
#include "platform/ScreenPlatform.h"

#include <gtest/gtest.h>

namespace {

struct EnvGuard {
    QByteArray display = qgetenv("DISPLAY"), forced = qgetenv("ORVELLO_PLATFORM");
    bool hadDisplay = qEnvironmentVariableIsSet("DISPLAY"), hadForced = qEnvironmentVariableIsSet("ORVELLO_PLATFORM");
    ~EnvGuard()
    {
        hadDisplay ? qputenv("DISPLAY", display) : qunsetenv("DISPLAY");
        hadForced ? qputenv("ORVELLO_PLATFORM", forced) : qunsetenv("ORVELLO_PLATFORM");
    }
};

TEST(CreateScreenPlatform, FallsBackToNullWithoutAUsableDisplay)
{
    EnvGuard guard;
    struct Case { const char* display; const char* forced; };
    const Case cases[] = {
        {nullptr, nullptr},       // no display at all
        {":4711", nullptr},       // a display nobody serves
        {":4711", "x11"},         // forced, but it cannot be opened
        {":0", "null"},           // forced null whatever the display
    };
    for (const Case& c : cases) {
        c.display ? qputenv("DISPLAY", c.display) : qunsetenv("DISPLAY");
        c.forced ? qputenv("ORVELLO_PLATFORM", c.forced) : qunsetenv("ORVELLO_PLATFORM");
        auto p = CreateScreenPlatform();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->name(), QStringLiteral("null")) << (c.display ? c.display : "-") << " " << (c.forced ? c.forced : "-");
    }
}

TEST(NullScreenPlatform, IsOneGreyMonitorBlackAround)
{
    NullScreenPlatform p;
    EXPECT_EQ(p.virtualScreenRect(), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(p.monitorRectAt({5000, -20}), QRect(0, 0, 1920, 1080));
    auto g = p.grabScreen(QRect(1910, -5, 20, 10), true);
    ASSERT_TRUE(g.ok());
    EXPECT_EQ(g.value.pixel(9, 5), NullScreenPlatform::kGrey);
    EXPECT_EQ(g.value.pixel(10, 5), 0xFF000000u);
    EXPECT_EQ(g.value.pixel(9, 4), 0xFF000000u);
    EXPECT_FALSE(p.grabScreen(QRect(0, 0, 0, 0), false).ok());
    EXPECT_TRUE(p.windowList().isEmpty());
    EXPECT_EQ(p.hotkeys()->registerHotkeys({{1, 0x2C}, {2, 0x22C}, {3, 0}}), QList<int>{});
    EXPECT_EQ(p.hotkeys()->registeredIds(), (QList<int>{1, 2}));
}

} // namespace
