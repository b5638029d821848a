// Offering the "Open with" chooser: through the desktop portal when one answers (the file passed
// as a descriptor, the chooser asked for), else by opening the file with the default handler.
#include "platform/OpenWith.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.OpenURI")
public:
    int calls = 0;
    QString parent;
    QVariantMap options;
    QByteArray content;   // read through the descriptor handed over
public slots:
    QDBusObjectPath OpenFile(const QString& parentWindow, const QDBusUnixFileDescriptor& fd, const QVariantMap& opts)
    {
        ++calls;
        parent = parentWindow;
        options = opts;
        char buffer[256];
        const ssize_t n = ::pread(fd.fileDescriptor(), buffer, sizeof buffer, 0);
        content = n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/t"));
    }
};

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

template <class Pred> bool waitFor(Pred done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(OpenWith, PortalChooserElseDefaultHandler)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("shot one.png"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("picture bytes");
    f.close();
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");

    // No portal on this bus: the default handler opens the file.
    OpenWithChooser(file, QStringLiteral("x11:1a"));
    ASSERT_TRUE(waitFor([&] { return !catcher.opened.isEmpty(); }));
    EXPECT_EQ(catcher.opened.first(), QUrl::fromLocalFile(file));

    // A missing file cannot be handed over: the default handler (and its own message) again.
    catcher.opened.clear();
    OpenWithChooser(dir.filePath(QStringLiteral("gone.png")));
    EXPECT_EQ(catcher.opened.size(), 1);

    // With a portal: it gets the file itself, the window and "ask", and the default handler is not used.
    FakePortal portal;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    catcher.opened.clear();
    OpenWithChooser(file, QStringLiteral("x11:1a"));
    ASSERT_TRUE(waitFor([&] { return portal.calls > 0; }));
    EXPECT_EQ(portal.parent, QStringLiteral("x11:1a"));
    EXPECT_EQ(portal.options.value(QStringLiteral("ask")), QVariant(true));
    EXPECT_EQ(portal.content, QByteArray("picture bytes"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(catcher.opened.isEmpty());
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "open_with_guitest.moc"
