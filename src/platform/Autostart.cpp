/*
 * Turns starting at login on or off by writing or deleting a desktop entry in the user's autostart
 * folder. ApplyAutostart drives the rest: it finds the path, and for "on" builds the entry's text,
 * compares it with the file on disk and writes only when they differ. The program path passes
 * through two escaping layers, first for the Exec command line, then for the entry's value syntax.
 * No state is kept between calls; the file itself is the setting.
 */
#include "platform/Autostart.h"

#include "common/FileNames.h"
#include "common/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

QString AutostartEntryPath()
{
    QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    // A relative XDG_CONFIG_HOME is ignored like an unset one, so the result never depends on the
    // working directory.
    if (config.isEmpty() || !config.startsWith(QLatin1Char('/'))) {
        const QByteArray home = qgetenv("HOME");
        config = (home.isEmpty() ? QDir::homePath() : QString::fromLocal8Bit(home)) + QStringLiteral("/.config");
    }
    return config + QStringLiteral("/autostart/orvello.desktop");
}

QString QuoteExecArgument(const QString& arg)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument must be quoted too, or it would vanish from the command line; it comes out
    // as "".
    bool quote = arg.isEmpty();
    for (QChar c : arg)
        quote = quote || reserved.contains(c);
    QString out;
    if (quote)
        out += QLatin1Char('"');
    for (QChar c : arg) {
        if (quote && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')))
            out += QLatin1Char('\\');
        // Doubled whether or not the argument is quoted, as a percent sign alone does not call for
        // quotes: /opt/50% becomes /opt/50%%.
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%'); // a literal percent sign, not a field code
        out += c;
    }
    if (quote)
        out += QLatin1Char('"');
    return out;
}

// Runs after QuoteExecArgument, so its backslashes are doubled again: /opt/a$b is first quoted as
// "/opt/a\$b", then stored as "/opt/a\\$b". A raw line break would end the value early.
QString EscapeDesktopValue(const QString& value)
{
    QString out;
    for (QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

Result<QByteArray> AutostartEntryText(const QString& program)
{
    using R = Result<QByteArray>;
    if (!program.startsWith(QLatin1Char('/')))
        return R::Fail(QStringLiteral("The program's location %1 is not a full path.").arg(program));
    for (QChar c : program) {
        // Lone surrogates stand for bytes that are not UTF-8, which an entry cannot hold.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.isSurrogate())
            return R::Fail(QStringLiteral("The program's location %1 can't be written into a start-up entry "
                                          "(it holds control characters or is not UTF-8). Move Orvello to a "
                                          "folder with a plainer name.")
                               .arg(program));
    }
    // The switch is added after quoting, so it stays a separate argument even when the path holds
    // spaces.
    const QString exec = QuoteExecArgument(program) + QStringLiteral(" /tray");
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Orvello\n"
                                        "Comment=Screen capture and recording, in the system tray\n"
                                        "Exec=%1\n"
                                        "Icon=camera-photo\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(EscapeDesktopValue(exec));
    return R::Ok(text.toUtf8());
}

Status ApplyAutostart(bool on, const QString& program)
{
    const QString path = AutostartEntryPath();
    const QByteArray bytes = FileNameBytes(path);
    if (!on) {
        // An entry that is already gone counts as success, so turning autostart off twice works.
        if (::unlink(bytes.constData()) == 0 || errno == ENOENT)
            return Status::Ok();
        return Status::Fail(QStringLiteral("Couldn't remove %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    const Result<QByteArray> entry = AutostartEntryText(program);
    if (!entry)
        return Status::Fail(entry.error);
    QFile current(path);
    // An identical entry is left untouched; comparing sizes first avoids reading a file that
    // cannot match.
    if (current.open(QIODevice::ReadOnly) && current.size() == entry.value.size() && current.readAll() == entry.value)
        return Status::Ok();
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder))
        return Status::Fail(QStringLiteral("Couldn't create the folder %1.").arg(folder));
    return WriteFileAtomically(path, entry.value);
}
