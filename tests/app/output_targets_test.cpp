// Output names given to the real program's file-writing commands: devices and pipes are refused
// and left as they were, and --make-qr writes the format its name asks for or refuses the name.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "RunOrvello.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

mode_t Kind(const QString& path)
{
    struct stat st{};
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

QByteArray Head(const QString& path, int n)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

} // namespace

TEST(OutputTargets, DevicesPipesAndWrongNamesAreRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.path();
    // A device node of our own when we may make one (as root a broken writer would otherwise
    // replace the system's); without root a link to /dev/null, which we could not replace anyway.
    QString device = dir.filePath(QStringLiteral("null.png"));
    if (mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        device = QStringLiteral("/dev/null");
    const bool ownDevice = device != QLatin1String("/dev/null");
    const QString fifo = dir.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString toDevice = dir.filePath(QStringLiteral("to-device.png"));
    ASSERT_TRUE(QFile::link(device, toDevice));

    const QString input = dir.filePath(QStringLiteral("in.png"));
    RunResult made = Orvello({QStringLiteral("--make-qr"), QStringLiteral("hello"), input}, home);
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    EXPECT_EQ(Head(input, 4), QByteArray("\x89PNG"));

    const QString notRegular = QStringLiteral("it is not a regular file");
    const struct {
        QStringList args;
        int code;
        QString message;
    } cases[] = {
        {{QStringLiteral("--convert"), input, ownDevice ? device : toDevice}, 1, notRegular},
        {{QStringLiteral("--convert"), input, toDevice}, 1, notRegular},
        {{QStringLiteral("--convert"), input, fifo}, 1, notRegular},
        {{QStringLiteral("--make-qr"), QStringLiteral("x"), ownDevice ? device : toDevice}, 2, notRegular},
        {{QStringLiteral("--make-qr"), QStringLiteral("x"), QStringLiteral("/dev/null")}, 2, QStringLiteral("must end in")},
        {{QStringLiteral("--make-qr"), QStringLiteral("x"), dir.filePath(QStringLiteral("code.orvp"))}, 2,
         QStringLiteral("a QR code is saved as a picture; the name must end in .png, .jpg, .jpeg, .bmp, .tif, .tiff or "
                        ".gif (not \".orvp\")")},
        {{QStringLiteral("--make-qr"), QStringLiteral("x"), dir.filePath(QStringLiteral("code"))}, 2,
         QStringLiteral("(not \"no extension\")")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const RunResult r = Orvello(c.args, home);
        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
    EXPECT_EQ(Kind(device), mode_t(S_IFCHR));
    EXPECT_EQ(Kind(toDevice), mode_t(S_IFLNK));
    EXPECT_EQ(Kind(fifo), mode_t(S_IFIFO));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("code.orvp"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("code"))));

    // Any picture extension is written in its own format.
    const QString jpeg = dir.filePath(QStringLiteral("code.JPG"));
    made = Orvello({QStringLiteral("--make-qr"), QStringLiteral("hello"), jpeg}, home);
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    EXPECT_EQ(Head(jpeg, 3), QByteArray("\xFF\xD8\xFF"));
    // Nothing but what was asked for is left in the folder.
    QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    left.removeAll(QStringLiteral("config"));
    left.removeAll(QStringLiteral(".local"));
    left.removeAll(QStringLiteral(".cache"));
    EXPECT_EQ(left.filter(QRegularExpression(QStringLiteral("^\\."))), QStringList());
}
