#include "capture/CaptureNaming.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kDefaultPattern = QStringLiteral("Orvel {date} at {time}");

// The first n UTF-16 units, one less when the cut would split a surrogate pair.
QString CutUnits(const QString& s, qsizetype n)
{
    if (s.size() <= n)
        return s;
    if (n > 0 && s.at(n - 1).isHighSurrogate())
        --n;
    return s.left(n);
}

bool IsReservedChar(QChar c)
{
    switch (c.unicode()) {
    case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        return true;
    default:
        // C0 controls, DEL and the C1 block: invisible in file managers and awkward in shells.
        return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0);
    }
}

QString Expand(const QString& pattern, const QString& title, const QDateTime& now)
{
    const QDate d = now.date();
    const QTime t = now.time();
    const QString date = QString::asprintf("%04d-%02d-%02d", d.year(), d.month(), d.day());
    const QString time = QString::asprintf("%02d.%02d.%02d", t.hour(), t.minute(), t.second());
    QString name = pattern.isEmpty() ? kDefaultPattern : pattern;
    // QString::replace never rescans what it inserts, and each token is done in its own pass, so
    // a title holding "{date}" or "{title}" stays literal.
    name.replace(QStringLiteral("{date}"), date);
    name.replace(QStringLiteral("{time}"), time);
    name.replace(QStringLiteral("{title}"), CutUnits(title, 60));
    return name;
}

QString MakePortable(QString name)
{
    for (QChar& c : name)
        if (IsReservedChar(c))
            c = QLatin1Char('_');
    name = name.trimmed();
    for (qsizetype i = 0; i < name.size() && name.at(i) == QLatin1Char('.'); ++i)
        name[i] = QLatin1Char('_');
    return name;
}

// Drops whole characters from the end until the UTF-8 form fits in maxBytes.
QString FitUtf8(QString name, int maxBytes)
{
    while (!name.isEmpty() && name.toUtf8().size() > maxBytes) {
        qsizetype n = name.size() - 1;
        if (n > 0 && name.at(n).isLowSurrogate() && name.at(n - 1).isHighSurrogate())
            --n;
        name.truncate(n);
    }
    return name.trimmed();
}

bool NameTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink(); // a dangling link still blocks the name
}

} // namespace

QString CaptureExtension(const Settings& s)
{
    switch (s.Format) {
    case 1: return QStringLiteral(".jpg");
    case 2: return QStringLiteral(".bmp");
    default: return QStringLiteral(".png");
    }
}

QString CaptureFolder(const Settings& s)
{
    return QDir::cleanPath(s.Folder.isEmpty() ? DefaultCaptureFolder() : s.Folder);
}

QString CaptureBaseName(const QString& pattern, const QString& title, const QDateTime& now, int extBytes)
{
    // 255 bytes is the name limit of the usual Linux file systems; " (99999)" leaves room for
    // the uniqueness suffix.
    const int budget = 255 - 8 - std::max(extBytes, 0);
    QString name = FitUtf8(MakePortable(Expand(pattern, title, now)), budget);
    if (name.isEmpty())
        name = FitUtf8(MakePortable(Expand(kDefaultPattern, QString(), now)), budget);
    return name;
}

QString CaptureFilePath(const Settings& s, const QString& ext, const QString& title, const QDateTime& now,
                        int counter)
{
    Q_UNUSED(counter);
    const QString folder = CaptureFolder(s);
    QDir().mkpath(folder);
    const QString base = folder + QLatin1Char('/') + CaptureBaseName(s.Pattern, title, now, int(ext.toUtf8().size()));
    QString candidate = base + ext;
    for (int n = 2; NameTaken(candidate); ++n)
        candidate = base + QStringLiteral(" (%1)").arg(n) + ext;
    return candidate;
}
