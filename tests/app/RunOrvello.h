#pragma once
// Runs the real program (the launcher ORV_ORVELLO_BIN) once, without a display and with its
// settings and runtime folders under `home`, and collects its exit code and output.
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

struct RunResult {
    int code = -1; // -2: the program crashed; -1: it did not end within two minutes
    QString out, err;
};

inline RunResult Orvello(const QStringList& args, const QString& home)
{
    QDir(home).mkdir(QStringLiteral("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess p;
    p.setProgram(QStringLiteral(ORV_ORVELLO_BIN));
    p.setArguments(args);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    p.setProcessEnvironment(env);
    p.start();
    RunResult r;
    if (!p.waitForFinished(120000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}
