/*
 * Scans the application folders for entries that list a MIME type, and turns a chosen entry into
 * an argument list that is started as a detached process. Raw values from readEntry pass through
 * unescapeValue into DesktopApp; splitExec then cuts exec into arguments, and only after that are
 * the field codes filled in. That order matters: a file path with spaces or quotes is inserted
 * into a finished argument and is never split again.
 */
#include "platform/DesktopApps.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace {

QStringList applicationFolders()
{
    QStringList roots;
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    // The order is the precedence: DesktopAppsFor keeps the first entry it meets for an id, so the
    // user's own folder must come before the system ones.
    roots << (home.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : home);
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    roots << dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QStringList folders;
    for (const QString& root : roots)
        folders << root + QStringLiteral("/applications");
    return folders;
}

// The [Desktop Entry] group's keys (unlocalised), values as written.
QHash<QString, QString> readEntry(const QString& path)
{
    // A file that is too large or cannot be opened gives an empty map, which DesktopAppsFor then
    // skips because Type is missing.
    QHash<QString, QString> keys;
    QFile f(path);
    // Entries are small; anything larger is not one.
    if (f.size() > (1 << 20) || !f.open(QIODevice::ReadOnly))
        return keys;
    bool inEntry = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header switches reading off, so the Exec= of an additional action
            // group cannot mix with the main one.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // indexOf gives -1 without an equals sign and 0 for an empty key; both are skipped.
        if (!inEntry || eq <= 0 || line.startsWith(QLatin1Char('#')))
            continue;
        const QString key = line.left(eq).trimmed();
        // The first of duplicate keys wins. A localised key such as Name[de] is stored under its
        // full text and so never replaces Name.
        if (!keys.contains(key))
            keys.insert(key, line.mid(eq + 1).trimmed());
    }
    return keys;
}

// The value escapes of the entry format: \s \n \t \r \\.
QString unescapeValue(const QString& v)
{
    QString out;
    for (int i = 0; i < v.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept as it is. Exec= is
        // unescaped twice, here and in splitExec: "a\\$b" in the file becomes "a\$b" here and the
        // argument a$b there.
        if (v[i] == QLatin1Char('\\') && i + 1 < v.size()) {
            const QChar c = v[++i];
            if (c == QLatin1Char('s'))
                out += QLatin1Char(' ');
            else if (c == QLatin1Char('n'))
                out += QLatin1Char('\n');
            else if (c == QLatin1Char('t'))
                out += QLatin1Char('\t');
            else if (c == QLatin1Char('r'))
                out += QLatin1Char('\r');
            else if (c == QLatin1Char('\\'))
                out += c;
            else
                out += QLatin1Char('\\') + QString(c);  // left for the quoting rules of Exec=
        } else {
            out += v[i];
        }
    }
    return out;
}

// Splits Exec= into arguments: spaces separate them, double quotes group, and inside quotes a
// backslash escapes the next character. An unclosed quote is refused.
bool splitExec(const QString& exec, QStringList& args)
{
    QString current;
    // any records that an argument has begun even if it has no characters yet, so "" yields an
    // empty argument while a run of spaces yields none.
    bool quoted = false, any = false;
    for (int i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size())
                current += exec[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                current += c;
        } else if (c == QLatin1Char('"')) {
            quoted = any = true;
        } else if (c.isSpace()) {
            if (any)
                args << current;
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (quoted)
        return false;
    if (any)
        args << current;
    return true;
}

} // namespace

std::vector<DesktopApp> DesktopAppsFor(const QString& mimeType)
{
    std::vector<DesktopApp> apps;
    QSet<QString> seen;
    for (const QString& folder : applicationFolders()) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = QDir(folder).relativeFilePath(path);
            // The id must not depend on the folder it was found in: kde/viewer.desktop becomes
            // kde-viewer.desktop, and the same id under a later root is recognised as a duplicate.
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue;
            seen.insert(id);  // an earlier folder's entry hides later ones, shown or not
            const QHash<QString, QString> e = readEntry(path);
            if (e.value(QStringLiteral("Type")) != QLatin1String("Application")
                || e.value(QStringLiteral("NoDisplay")) == QLatin1String("true")
                || e.value(QStringLiteral("Hidden")) == QLatin1String("true")
                || e.value(QStringLiteral("Exec")).isEmpty() || e.value(QStringLiteral("Name")).isEmpty())
                continue;
            // Lists usually end with a semicolon, hence the skipped empty parts. The match is
            // exact, with no wildcards or parent types.
            const QStringList types = e.value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
            if (!types.contains(mimeType))
                continue;
            apps.push_back({id, unescapeValue(e.value(QStringLiteral("Name"))), unescapeValue(e.value(QStringLiteral("Exec"))),
                            unescapeValue(e.value(QStringLiteral("Icon"))), path});
        }
    }
    std::sort(apps.begin(), apps.end(), [](const DesktopApp& a, const DesktopApp& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return apps;
}

Result<QStringList> DesktopAppCommand(const DesktopApp& app, const QString& filePath)
{
    using R = Result<QStringList>;
    QStringList parts;
    if (!splitExec(app.exec, parts) || parts.isEmpty())
        return R::Fail(QStringLiteral("Its command line cannot be read."));
    const QString url = QUrl::fromLocalFile(filePath).toString(QUrl::FullyEncoded);
    QStringList args;
    bool gaveFile = false;
    for (const QString& part : parts) {
        // The list forms %F and %U also receive just the one file.
        if (part == QLatin1String("%f") || part == QLatin1String("%F")) {
            args << filePath;
            gaveFile = true;
            continue;
        }
        if (part == QLatin1String("%u") || part == QLatin1String("%U")) {
            args << url;
            gaveFile = true;
            continue;
        }
        // Handled as a whole argument because it expands to two arguments, or to none without an
        // icon.
        if (part == QLatin1String("%i")) {
            if (!app.icon.isEmpty())
                args << QStringLiteral("--icon") << app.icon;
            continue;
        }
        // Codes inside a longer argument are replaced in place: with the name Eye, --title=%c
        // becomes --title=Eye. A percent sign at the very end is kept literally.
        QString arg;
        for (int i = 0; i < part.size(); ++i) {
            if (part[i] != QLatin1Char('%') || i + 1 >= part.size()) {
                arg += part[i];
                continue;
            }
            const QChar code = part[++i];
            if (code == QLatin1Char('%'))
                arg += QLatin1Char('%');
            else if (code == QLatin1Char('f') || code == QLatin1Char('F'))
                arg += filePath, gaveFile = true;
            else if (code == QLatin1Char('u') || code == QLatin1Char('U'))
                arg += url, gaveFile = true;
            else if (code == QLatin1Char('c'))
                arg += app.name;
            else if (code == QLatin1Char('k'))
                arg += app.desktopFile;
            // Deprecated and unknown codes are dropped.
        }
        // An argument left empty, such as a lone unknown code, disappears. The first one is kept
        // even when empty, so that the next argument does not move into the program's place.
        if (!arg.isEmpty() || args.isEmpty())
            args << arg;
    }
    if (!gaveFile)
        args << filePath;
    return R::Ok(args);
}

Status LaunchDesktopApp(const DesktopApp& app, const QString& filePath)
{
    const Result<QStringList> command = DesktopAppCommand(app, filePath);
    if (!command)
        return Status::Fail(command.error);
    QStringList args = command.value;
    // A successful command holds at least one element, which takeFirst requires.
    const QString program = args.takeFirst();
    // Success means only that the process was started; how it fares with the file is not reported
    // back.
    if (!QProcess::startDetached(program, args))
        return Status::Fail(QStringLiteral("%1 could not be started.").arg(program));
    return Status::Ok();
}
