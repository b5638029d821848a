// The start-at-sign-in entry: written where the session looks for it (XDG_CONFIG_HOME, else
// HOME/.config), valid by the entry format's own checker, and its Exec= read back by GLib (the
// desktop's launcher) to the program's exact path and "/tray", whatever the path holds; removed
// again when the setting is off; refused for a path an entry cannot hold.
#include "common/FileNames.h"
#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The Exec= value of an entry with the string escapes undone (\s \n \t \r \\).
QString ExecOf(const QByteArray& entry)
{
    for (const QByteArray& line : entry.split('\n')) {
        if (!line.startsWith("Exec="))
            continue;
        const QString v = QString::fromUtf8(line.mid(5));
        QString out;
        for (int i = 0; i < v.size(); ++i) {
            if (v[i] == QLatin1Char('\\') && i + 1 < v.size()) {
                const QChar c = v[++i];
                out += c == QLatin1Char('s') ? QChar(' ') : c == QLatin1Char('n') ? QChar('\n')
                     : c == QLatin1Char('t') ? QChar('\t') : c == QLatin1Char('r') ? QChar('\r') : c;
            } else {
                out += v[i];
            }
        }
        return out;
    }
    return QString();
}

// Exec= split by the entry format's quoting rules and "%%" made "%": the command it runs.
QStringList ExecArguments(const QString& exec)
{
    QStringList args;
    QString cur;
    bool quoted = false, any = false;
    for (int i = 0; i < exec.size(); ++i) {
        QChar c = exec[i];
        if (c == QLatin1Char('%') && i + 1 < exec.size() && exec[i + 1] == QLatin1Char('%')) {
            cur += c, ++i, any = true;
        } else if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size())
                cur += exec[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                cur += c;
        } else if (c == QLatin1Char('"')) {
            quoted = any = true;
        } else if (c == QLatin1Char(' ')) {
            if (any)
                args << cur;
            cur.clear();
            any = false;
        } else {
            cur += c, any = true;
        }
    }
    if (any)
        args << cur;
    return args;
}

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Autostart : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        oldConfig = qgetenv("XDG_CONFIG_HOME");
        oldHome = qgetenv("HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("config"))));
        qputenv("HOME", QFile::encodeName(tmp.filePath(QStringLiteral("home"))));
    }
    void TearDown() override
    {
        qputenv("XDG_CONFIG_HOME", oldConfig);
        qputenv("HOME", oldHome);
    }
    QTemporaryDir tmp;
    QByteArray oldConfig, oldHome;
};

TEST_F(Autostart, EntryRunsTheProgramWithTrayWhateverItsPathHolds)
{
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    ASSERT_FALSE(validate.isEmpty()) << "desktop-file-validate is missing (scripts/install-deps.sh test)";
    ASSERT_FALSE(gio.isEmpty()) << "gio is missing (scripts/install-deps.sh test)";
    const QString entry = tmp.filePath(QStringLiteral("config/autostart/orvello.desktop"));
    ASSERT_EQ(AutostartEntryPath(), entry);
    const char* const folders[] = {
        "plain",
        "with spaces",
        "double \"quoted\" and 'single'",
        "$HOME and `date` ; & | > < * ? # ( ) ~",
        "back\\slash\\\\twice",
        "Bilder für Käthe 写真",
        "100% sure %f",
    };
    for (const char* folder : folders) {
        SCOPED_TRACE(folder);
        const QString dir = tmp.filePath(QStringLiteral("bin/") + QString::fromUtf8(folder));
        ASSERT_TRUE(QDir().mkpath(dir));
        // A stand-in for the program that writes down how it was started.
        const QString program = dir + QStringLiteral("/orvello-app");
        const QString argsFile = tmp.filePath(QStringLiteral("args"));
        {
            QFile f(program);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$ORV_ARGS_FILE\"\n");
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }

        ASSERT_TRUE(ApplyAutostart(true, program).ok());
        const QByteArray text = Read(entry);
        ASSERT_FALSE(text.isEmpty());
        EXPECT_EQ(ExecArguments(ExecOf(text)), (QStringList{program, QStringLiteral("/tray")}));

        QProcess check;
        check.start(validate, {entry});
        ASSERT_TRUE(check.waitForFinished(30000));
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();

        // GLib refuses an Exec= whose program it cannot find before expanding "%%", so a path
        // with a percent sign is only read back above.
        if (!program.contains(QLatin1Char('%'))) {
            QFile::remove(argsFile);
            QProcess launch;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("ORV_ARGS_FILE"), argsFile);
            launch.setProcessEnvironment(env);
            launch.start(gio, {QStringLiteral("launch"), entry});
            ASSERT_TRUE(launch.waitForFinished(30000));
            EXPECT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
            QByteArray started;
            for (int i = 0; i < 200 && (started = Read(argsFile)).isEmpty(); ++i)
                QThread::msleep(25);
            EXPECT_EQ(QString::fromUtf8(started), program + QStringLiteral("\n/tray\n"));
        }
    }

    // Off removes the entry; off again is no failure.
    ASSERT_TRUE(ApplyAutostart(false, QString()).ok());
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_TRUE(ApplyAutostart(false, QString()).ok());
}

TEST_F(Autostart, WithoutXdgConfigHomeTheEntryGoesUnderHome)
{
    qunsetenv("XDG_CONFIG_HOME");
    const QString entry = tmp.filePath(QStringLiteral("home/.config/autostart/orvello.desktop"));
    EXPECT_EQ(AutostartEntryPath(), entry);
    ASSERT_TRUE(ApplyAutostart(true, QStringLiteral("/opt/orvello/orvello-app")).ok());
    EXPECT_TRUE(Read(entry).contains("\nExec=/opt/orvello/orvello-app /tray\n"));
    ASSERT_TRUE(ApplyAutostart(false, QString()).ok());
    EXPECT_FALSE(QFileInfo::exists(entry));
}

TEST_F(Autostart, APathAnEntryCannotHoldIsRefusedAndNothingIsWritten)
{
    const QString bad[] = {QStringLiteral("relative/orvello-app"), QStringLiteral("/opt/new\nline/orvello-app"),
                           QStringLiteral("/opt/tab\there/orvello-app"), FileNameFromBytes("/opt/\xff\xfe/orvello-app")};
    for (const QString& program : bad) {
        SCOPED_TRACE(program.toStdString());
        const Status st = ApplyAutostart(true, program);
        EXPECT_FALSE(st.ok());
        EXPECT_FALSE(QFileInfo::exists(AutostartEntryPath()));
    }
}

} // namespace
