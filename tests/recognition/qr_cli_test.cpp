// The --read-qr and --make-qr commands through a real process: exit codes, streams and files.
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The code is the tool's exit code, -1 if it did not start or finish in time, or -2 if it crashed.
// No case below expects a negative code, so both show up as failures.
struct ToolRun {
    int code = -1;
    QByteArray out, err;
};

ToolRun Tool(const QStringList& args)
{
    QProcess p;
    p.setProgram(QStringLiteral(QR_CLI_TOOL));
    p.setArguments(args);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the tool's QGuiApplication start on machines without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start();
    ToolRun r;
    if (!p.waitForFinished(60000))
        return r;
    // After a crash exitCode() has no meaning, so it is replaced by -2.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The text holds a character outside ASCII, so both the argument and the UTF-8 output have to keep
// it. The reader ends its output with a newline.
TEST(QrCli, MakeThenReadRoundTrip)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("code.png"));
    const QString text = QStringLiteral("https://example.org/ü?x=1");
    ToolRun made = Tool({QStringLiteral("--make-qr"), text, png, QStringLiteral("--module"), QStringLiteral("3")});
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    ASSERT_TRUE(QFile::exists(png));
    ToolRun read = Tool({QStringLiteral("--read-qr"), png});
    EXPECT_EQ(read.code, 0) << read.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(read.out), text + QLatin1Char('\n'));
}

TEST(QrCli, FailuresHaveDistinctCodesAndMessages)
{
    QTemporaryDir dir;
    const QString blank = dir.filePath(QStringLiteral("blank.png"));
    QImage(200, 100, QImage::Format_RGB32).save(blank);
    QFile junk(dir.filePath(QStringLiteral("junk.png")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an image");
    // Closed before the tool runs, so that the buffered bytes are in the file.
    junk.close();

    // Code 1 means that the input was usable but gave no result; code 2 stands for wrong arguments
    // and for files that cannot be read or written. The 5000 characters are more than the largest
    // QR symbol holds.
    const struct {
        QStringList args;
        int code;
        const char* message;
    } cases[] = {
        {{QStringLiteral("--read-qr"), blank}, 1, "No QR code was found"},
        {{QStringLiteral("--read-qr"), dir.filePath(QStringLiteral("missing.png"))}, 2, "Cannot read the image"},
        {{QStringLiteral("--read-qr"), junk.fileName()}, 2, "Cannot read the image"},
        {{QStringLiteral("--read-qr")}, 2, "Usage"},
        {{QStringLiteral("--make-qr"), QString(5000, QLatin1Char('x')), dir.filePath(QStringLiteral("long.png"))}, 1,
         "That text is too long for a QR code."},
        {{QStringLiteral("--make-qr"), QStringLiteral("x"), dir.filePath(QStringLiteral("m.png")),
          QStringLiteral("--module"), QStringLiteral("0")},
         2, "module size"},
        {{QStringLiteral("--make-qr"), QStringLiteral("x"), dir.filePath(QStringLiteral("no/such/dir/q.png"))}, 2,
         "Cannot write"},
    };
    for (const auto& c : cases) {
        const ToolRun r = Tool(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(QLatin1Char(' ')).left(80).toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        // Errors go to the error stream alone, so a script that captures the output does not take
        // a message for decoded text.
        EXPECT_TRUE(r.out.isEmpty());
    }
    // A refused text must not leave an image file behind.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("long.png"))));
}

}  // namespace
