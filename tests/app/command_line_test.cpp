#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace {
StartRequest Parse(QStringList args)
{
    // Only /home/u/shot.png exists as a file in this little world.
    return ParseCommandLine(args, QStringLiteral("/home/u/work"),
                            [](const QString& p) { return p == QLatin1String("/home/u/shot.png"); });
}
} // namespace

TEST(CommandLine, RolesAndFirstArgument)
{
    struct Case {
        QStringList args;
        StartRole role;
        FirstArg first;
        QString handOver;
    } cases[] = {
        {{}, StartRole::Primary, FirstArg::None, "/show"},
        {{"/tray"}, StartRole::Primary, FirstArg::Tray, "/tray"},
        {{"/show"}, StartRole::Primary, FirstArg::Show, "/show"},
        {{"/installed"}, StartRole::Primary, FirstArg::Installed, "/show"},
        {{"/updated"}, StartRole::Primary, FirstArg::Updated, "/show"},
        {{"/preferences"}, StartRole::Primary, FirstArg::Preferences, "/preferences"},
        {{"/Preferences"}, StartRole::Primary, FirstArg::Show, "/show"},
        {{"/ocr", "in", "out"}, StartRole::TextHelper, FirstArg::None, "/show"},
        // Fewer than two further arguments: just an unknown "/word".
        {{"/ocr", "in"}, StartRole::Primary, FirstArg::Show, "/show"},
        {{"/uninstall"}, StartRole::Uninstall, FirstArg::None, "/show"},
        // Switches are case-sensitive: "/TRAY" is an unknown word, not a file, so it shows.
        {{"/TRAY"}, StartRole::Primary, FirstArg::Show, "/show"},
        {{"/nonsense"}, StartRole::Primary, FirstArg::Show, "/show"},
        // An absolute path to an existing file is a path, even though it starts with "/".
        {{"/home/u/shot.png"}, StartRole::Primary, FirstArg::Path, "/home/u/shot.png"},
        // So is one of several parts that does not exist (a mistyped path): opening it says so.
        {{"/home/u/shot (2).png"}, StartRole::Primary, FirstArg::Path, "/home/u/shot (2).png"},
        {{"/nonsense/"}, StartRole::Primary, FirstArg::Path, "/nonsense"},
        // Relative paths are made absolute against the starting folder, so the running
        // instance (with another working folder) opens the right file.
        {{"shots/a b.png"}, StartRole::Primary, FirstArg::Path, "/home/u/work/shots/a b.png"},
        {{"../x.orvp"}, StartRole::Primary, FirstArg::Path, "/home/u/x.orvp"},
        {{"--version"}, StartRole::Version, FirstArg::None, "/show"},
        {{"--help"}, StartRole::Help, FirstArg::None, "/show"},
        {{"--convert", "a", "b"}, StartRole::Tool, FirstArg::None, "/show"},
        {{"--frobnicate"}, StartRole::BadOption, FirstArg::None, "/show"},
        {{"--crash-dialog", "/x/crash.log"}, StartRole::CrashDialog, FirstArg::None, "/show"},
    };
    for (const auto& c : cases) {
        const StartRequest r = Parse(c.args);
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(r.role, c.role);
        EXPECT_EQ(r.first, c.first);
        EXPECT_EQ(HandOverText(r), c.handOver);
    }
}

TEST(CommandLine, HandOverIsClassifiedByTheReceiver)
{
    EXPECT_EQ(ClassifyHandOver(""), HandOverAction::Show);
    EXPECT_EQ(ClassifyHandOver("/show"), HandOverAction::Show);
    EXPECT_EQ(ClassifyHandOver("/tray"), HandOverAction::Nothing);
    EXPECT_EQ(ClassifyHandOver("/preferences"), HandOverAction::Preferences);
    EXPECT_EQ(ClassifyHandOver("/home/u/a.png"), HandOverAction::Open);
}
