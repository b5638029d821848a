/*
 * Works out the program's folders from the environment, the user's user-dirs.dirs file and /proc.
 * The folder functions build on HomeFolder(), so a changed $HOME moves them together unless an
 * absolute XDG path overrides it. Only DataFolder(), and SettingsPath() through it, creates
 * anything.
 */
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "common/FileNames.h"

#include <unistd.h>

namespace {

QString HomeFolder()
{
    const QByteArray home = qgetenv("HOME");
    return home.isEmpty() ? QDir::homePath() : QString::fromLocal8Bit(home);
}

// The user's XDG folder of the given kind from user-dirs.dirs, without running xdg-user-dir.
QString XdgUserDir(const char* key, const QString& fallback)
{
    QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    // The XDG rules require an absolute path here; a relative one is ignored as if unset.
    if (config.isEmpty() || !config.startsWith(QLatin1Char('/')))
        config = HomeFolder() + QStringLiteral("/.config");
    QFile file(config + QStringLiteral("/user-dirs.dirs"));
    if (file.open(QIODevice::ReadOnly)) {
        // The '=' makes the whole key match and not just its beginning; comment lines fail the
        // test as well.
        const QByteArray prefix = QByteArray(key) + '=';
        while (!file.atEnd()) {
            QByteArray line = file.readLine().trimmed();
            if (!line.startsWith(prefix))
                continue;
            QByteArray value = line.mid(prefix.size());
            // Takes off the quotes, then fills in $HOME: "$HOME/Bilder" with the home /home/u
            // gives /home/u/Bilder. A value that is refused does not end the search, so a later
            // line with the same key can still count.
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            QString path = QString::fromUtf8(value);
            path.replace(QStringLiteral("$HOME"), HomeFolder());
            // A user dir set to $HOME itself means "not configured".
            if (path.startsWith(QLatin1Char('/')) && QDir(path) != QDir(HomeFolder()))
                return QDir::cleanPath(path);
        }
    }
    return fallback;
}

} // namespace

QString DataFolder()
{
    QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty() || !config.startsWith(QLatin1Char('/')))
        config = HomeFolder() + QStringLiteral("/.config");
    const QString dir = config + QStringLiteral("/Orvello");
    // Succeeds as well when the folder exists, so it can run on every call.
    QDir().mkpath(dir);
    return dir;
}

QString SettingsPath()
{
    return DataFolder() + QStringLiteral("/settings.ini");
}

QString DefaultCaptureFolder()
{
    return XdgUserDir("XDG_PICTURES_DIR", HomeFolder() + QStringLiteral("/Pictures")) + QStringLiteral("/Orvello");
}

QString DesktopFolder()
{
    return XdgUserDir("XDG_DESKTOP_DIR", HomeFolder() + QStringLiteral("/Desktop"));
}

QString ProgramPath()
{
    char buf[4096];
    // readlink() writes no terminating zero, so the length has to come from n.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return QString();
    return FileNameFromBytes(QByteArray(buf, int(n)));
}
