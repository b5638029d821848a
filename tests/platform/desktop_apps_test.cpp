// The "Open with" list where the desktop has no chooser: which installed entries declare a MIME
// type (the user's own entries first, hidden ones left out), and the command each one starts,
// its Exec= split and its field codes filled in, never through a shell.
#include "platform/DesktopApps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Returns void because ASSERT_TRUE needs that; a failed open ends this helper only, not the
// calling test. The file is closed when f goes out of scope, so the text is on disk before any
// lookup reads it.
void WriteEntry(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

TEST(DesktopApps, EntriesThatDeclareTheTypeUserFirst)
{
    QTemporaryDir home, system;
    // Both variables point into empty temporary folders before the first lookup, so entries
    // installed on the machine cannot turn up in the results.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("XDG_DATA_DIRS", system.path().toUtf8());
    const QString user = home.filePath(QStringLiteral("applications/"));
    const QString sys = system.filePath(QStringLiteral("applications/"));
    WriteEntry(sys + "viewer.desktop", "[Desktop Entry]\nType=Application\nName=System Viewer\nExec=sysview %f\n"
                                       "MimeType=image/png;image/gif;\n");
    // Same file name as the system entry, which also declares image/gif: the user's one replaces
    // it, so viewer.desktop is expected once, as My Viewer.
    WriteEntry(user + "viewer.desktop", "[Desktop Entry]\nType=Application\nName=My Viewer\nExec=myview %U\n"
                                        "MimeType=image/gif;\n");
    // The subfolder becomes part of the id, kde/paint.desktop giving kde-paint.desktop. The type
    // list has no closing semicolon, and the Name and Exec of the later action group must not
    // replace the main ones.
    WriteEntry(sys + "kde/paint.desktop", "[Desktop Entry]\nType=Application\nName=Paint\nExec=paint\nMimeType=image/gif\n"
                                          "[Desktop Action New]\nName=Wrong\nExec=wrong\n");
    WriteEntry(sys + "hidden.desktop", "[Desktop Entry]\nType=Application\nName=Hidden\nExec=h\nNoDisplay=true\n"
                                       "MimeType=image/gif;\n");
    WriteEntry(sys + "link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=x\nMimeType=image/gif;\n");
    // Value escapes first (\\ is one backslash), then Exec='s own quoting.
    WriteEntry(sys + "quoted.desktop", "[Desktop Entry]\nType=Application\nName=Quoted\\sName\n"
                                       "Exec=run \"say \\\\\"hi\\\\\"\" %f\nMimeType=image/gif;\n");
    WriteEntry(sys + "text.desktop", "[Desktop Entry]\nType=Application\nName=Editor\nExec=ed\nMimeType=text/plain;\n");
    // Declares the right type but has nothing to start, so it is left out.
    WriteEntry(sys + "noexec.desktop", "[Desktop Entry]\nType=Application\nName=None\nMimeType=image/gif;\n");

    QStringList found;
    for (const DesktopApp& a : DesktopAppsFor(QStringLiteral("image/gif")))
        found << a.id + "=" + a.name + "|" + a.exec;
    EXPECT_EQ(found, (QStringList{"viewer.desktop=My Viewer|myview %U", "kde-paint.desktop=Paint|paint",
                                  "quoted.desktop=Quoted Name|run \"say \\\"hi\\\"\" %f"}));
    // Index 2 is the quoted entry in the order checked above.
    const auto apps = DesktopAppsFor(QStringLiteral("image/gif"));
    // The quotes group say "hi" into one argument, the backslashes before the inner quotes go, and
    // %f becomes the path.
    EXPECT_EQ(DesktopAppCommand(apps[2], QStringLiteral("/x.gif")).value,
              (QStringList{"run", "say \"hi\"", "/x.gif"}));
    EXPECT_TRUE(DesktopAppsFor(QStringLiteral("video/mp4")).empty());
}

TEST(DesktopApps, CommandFromExec)
{
    // The space and quotes would show up as extra or altered arguments if the path were filled in
    // before Exec= is split.
    const QString path = QStringLiteral("/tmp/a b/clip \"1\".gif");
    const QString url = QStringLiteral("file:///tmp/a%20b/clip%20%221%22.gif");
    const struct {
        const char* exec;
        QStringList command;  // empty: refused
    } cases[] = {
        {"viewer %f", {"viewer", path}},
        {"viewer %U", {"viewer", url}},
        {"viewer", {"viewer", path}},                                      // no code: the file goes last
        {"\"/opt/My App/run\" --new %F", {"/opt/My App/run", "--new", path}},
        {"sh -c \"echo \\\"$1\\\"\" %f", {"sh", "-c", "echo \"$1\"", path}},  // quoted text stays one argument
        {"viewer %i --name=%c %k 100%% %d %f", {"viewer", "--icon", "eye", "--name=Eye", "/apps/eye.desktop", "100%", path}},
        {"viewer \"unclosed %f", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // The fields feed the codes: %i becomes --icon and the icon name, %c the name, %k the
        // entry's own path; %d yields no argument.
        DesktopApp app{QStringLiteral("eye.desktop"), QStringLiteral("Eye"), QString::fromUtf8(c.exec),
                       QStringLiteral("eye"), QStringLiteral("/apps/eye.desktop")};
        const Result<QStringList> command = DesktopAppCommand(app, path);
        if (c.command.isEmpty())
            EXPECT_FALSE(command.ok()) << c.exec;
        else
            EXPECT_EQ(command.value, c.command) << c.exec;
    }
}
