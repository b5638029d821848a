// Which command lines the launcher finishes by itself: only those it can complete exactly as the
// full program does; everything else must be left to the full program.
#include "capture/quick/QuickCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs argument lists through ParseQuickCapture and checks first whether each is taken, then which
// values an accepted one yields. Parse stands in for a real command line: it puts the program name
// in front, then collects the string pointers, since inserting later could move the strings and
// leave the pointers dangling. The array ends with a null pointer that the count leaves out, as in
// main. Every call fills a fresh request and copies it out whole, even when parsing fails, so
// nothing from an earlier call remains in the caller's object.
bool Parse(std::vector<std::string> args, QuickCaptureRequest* req = nullptr)
{
    args.insert(args.begin(), "orvello");
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    QuickCaptureRequest r;
    const bool ok = ParseQuickCapture(int(args.size()), argv.data(), r);
    if (req)
        *req = r;
    return ok;
}

TEST(QuickCapture, TakesOnlyPlainPngRequests)
{
    // A false here does not mean the command line is wrong, just that the quick path declines it:
    // the monitor and last rows are valid requests.
    struct Case { std::vector<std::string> args; bool taken; };
    // The extension is matched without regard to case and must end the path, so x.PNG passes but
    // dir.png/x does not. Paths must be valid UTF-8: the bytes C3 A9 encode é and are accepted,
    // while FF can never occur in UTF-8. Numbers may carry a sign, but a space, a trailing letter,
    // an empty field or a value beyond 32 bits such as 9999999999 makes the parser decline.
    const Case cases[] = {
        {{"--capture", "full", "--output", "x.png"}, true},
        {{"--capture", "full", "--output=/tmp/a b/x.PNG"}, true},
        {{"--capture", "region=-5,+6,70,80", "--output", "shots/x.png"}, true},
        {{"--capture", "full", "--output", "/tmp/x.png\\y.png"}, true},
        {{"--capture", "full", "--output", "\xc3\xa9t\xc3\xa9.png"}, true},
        // Other formats, areas and options belong to the full program.
        {{"--capture", "full", "--output", "x.jpg"}, false},
        {{"--capture", "full", "--output", "x.png.bmp"}, false},
        {{"--capture", "full", "--output", "dir.png/x"}, false},
        {{"--capture", "monitor", "--output", "x.png"}, false},
        {{"--capture", "last", "--output", "x.png"}, false},
        {{"--capture", "full"}, false},
        {{"--capture", "full", "--cursor", "--output", "x.png"}, false},
        {{"--capture", "full", "--output", "x.png", "--cursor"}, false},
        {{"--capture", "full", "--output", "x.png", "extra"}, false},
        {{"--convert", "full", "--output", "x.png"}, false},
        // Paths the full program would clean or read differently.
        {{"--capture", "full", "--output", "../x.png"}, false},
        {{"--capture", "full", "--output", "a//x.png"}, false},
        {{"--capture", "full", "--output", "./x.png"}, false},
        {{"--capture", "full", "--output", ".png/"}, false},
        {{"--capture", "full", "--output", ""}, false},
        {{"--capture", "full", "--output=", }, false},
        {{"--capture", "full", "--output", "\xff\xfe.png"}, false},
        {{"--capture", "full", "--output", "\xed\xa0\x80.png"}, false}, // an encoded surrogate
        // Regions the full program rejects or reads with more leniency.
        {{"--capture", "region=1,2,3", "--output", "x.png"}, false},
        {{"--capture", "region=1,2,3,4,5", "--output", "x.png"}, false},
        {{"--capture", "region=1,2,0,4", "--output", "x.png"}, false},
        {{"--capture", "region=1,2,3,-4", "--output", "x.png"}, false},
        {{"--capture", "region= 1,2,3,4", "--output", "x.png"}, false},
        {{"--capture", "region=1,2,3,4x", "--output", "x.png"}, false},
        {{"--capture", "region=1,,3,4", "--output", "x.png"}, false},
        {{"--capture", "region=9999999999,2,3,4", "--output", "x.png"}, false},
    };
    for (const Case& c : cases) {
        // The arguments are joined just to show in a failure message which row went wrong.
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        EXPECT_EQ(Parse(c.args), c.taken) << line;
    }
}

TEST(QuickCapture, ReadsTheAreaAndPath)
{
    QuickCaptureRequest r;
    // The last two numbers are a width and a height, not a second corner, and +6 is read as plain
    // 6. ASSERT stops the test here, as the fields mean nothing after a refusal.
    ASSERT_TRUE(Parse({"--capture", "region=-5,+6,70,80", "--output=a/x.png"}, &r));
    EXPECT_FALSE(r.full);
    EXPECT_EQ(r.x, -5);
    EXPECT_EQ(r.y, 6);
    EXPECT_EQ(r.w, 70);
    EXPECT_EQ(r.h, 80);
    EXPECT_EQ(r.output, "a/x.png");
    // Using r again shows that full changes from false to true and that the new path replaces
    // a/x.png.
    ASSERT_TRUE(Parse({"--capture", "full", "--output", "b.png"}, &r));
    EXPECT_TRUE(r.full);
    EXPECT_EQ(r.output, "b.png");
}

} // namespace
