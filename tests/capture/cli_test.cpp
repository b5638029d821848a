// Argument checking of the command-line capture, and its refusal without a display.
#include "capture/CaptureCli.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

// Compares what ParseCaptureCommand makes of argument lists with a table, then runs
// RunCaptureCommand inside the test process and checks its return codes and stderr text. The
// parser reports failure through a non-empty error string, so rejected rows are judged by that
// alone. Parsing is done without an application object, while the second test creates a
// QGuiApplication before it runs commands.
TEST(CaptureCommandArgs, ParsesAreasAndOptionsAndRejectsTheRest)
{
    using A = CaptureCommand::Area;
    struct Case { QStringList args; bool ok; A area; QRect region; bool cursor; QString output; };
    // A region is x,y,width,height: exactly four integers, where x may be negative but width and
    // height must be above zero. 99999999999 is rejected because it does not fit a 32-bit int.
    const Case cases[] = {
        {{"--capture", "full"}, true, A::Full, {}, false, {}},
        {{"--capture", "monitor", "--cursor"}, true, A::Monitor, {}, true, {}},
        {{"--capture", "last", "--output", "a b.png"}, true, A::Last, {}, false, "a b.png"},
        {{"--capture", "region=-10,20,300,200", "--output=x.jpg", "--cursor"}, true, A::Region, QRect(-10, 20, 300, 200), true, "x.jpg"},
        {{"--capture"}, false, {}, {}, false, {}},
        {{"--capture", "Full"}, false, {}, {}, false, {}},
        {{"--capture", "region=1,2,3"}, false, {}, {}, false, {}},
        {{"--capture", "region=1,2,3,4,5"}, false, {}, {}, false, {}},
        {{"--capture", "region=1,2,0,4"}, false, {}, {}, false, {}},
        {{"--capture", "region=1,2,-3,4"}, false, {}, {}, false, {}},
        {{"--capture", "region=a,2,3,4"}, false, {}, {}, false, {}},
        {{"--capture", "region=1,2,99999999999,4"}, false, {}, {}, false, {}},
        {{"--capture", "full", "--output"}, false, {}, {}, false, {}},
        {{"--capture", "full", "--output="}, false, {}, {}, false, {}},
        {{"--capture", "full", "--verbose"}, false, {}, {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(' ')));
        const CaptureCommand cmd = ParseCaptureCommand(c.args);
        EXPECT_EQ(cmd.error.isEmpty(), c.ok) << qPrintable(cmd.error);
        // Rejected rows hold empty fillers in the remaining fields, so comparing those would prove
        // nothing.
        if (!c.ok || !cmd.error.isEmpty())
            continue;
        EXPECT_EQ(cmd.area, c.area);
        EXPECT_EQ(cmd.region, c.region);
        EXPECT_EQ(cmd.cursor, c.cursor);
        EXPECT_EQ(cmd.output, c.output);
    }
}

TEST(CaptureCommandArgs, WithoutADisplayFailsInsteadOfCapturingNothing)
{
    // QGuiApplication takes argc by reference and uses argv throughout its life, so both must
    // outlive app.
    static int argc = 1;
    static char arg0[] = "cli_test";
    static char* argv[] = {arg0, nullptr};
    QGuiApplication app(argc, argv);  // offscreen in this test
    testing::internal::CaptureStderr();
    // 1 is the result when a command cannot be carried out, 2 when its arguments are refused.
    EXPECT_EQ(RunCaptureCommand({"--capture", "full"}), 1);
    EXPECT_EQ(RunCaptureCommand({"--hold-clipboard", "-", "--path", "/tmp/x"}), 1);
    EXPECT_EQ(RunCaptureCommand({"--capture", "nowhere"}), 2) << "bad arguments are reported first";
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no display"), std::string::npos) << err;
}
