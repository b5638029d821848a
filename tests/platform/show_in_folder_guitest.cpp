// Handing a file to the desktop. Showing it in its folder: through the file manager's D-Bus
// interface when one answers, else by opening the folder; a file manager that never answers does
// not block the caller. Offering the "Open with" chooser: through the desktop portal (the file
// passed as a descriptor, the chooser asked for), and by opening the file with the default handler
// when the portal cannot offer a chooser.
#include "platform/OpenWith.h"
#include "platform/ShowInFolder.h"
#include "WaitFor.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

// Answers OpenFile as the portal does: a request object named after the caller and the handle
// token, whose Response signal comes afterwards with `code`; or, with `fail`, an error reply.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.OpenURI")
public:
    uint code = 0;
    bool fail = false;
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
        if (fail) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("no chooser"));
            return {};
        }
        QString sender = message().service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, opts.value(QStringLiteral("handle_token")).toString());
        QTimer::singleShot(0, this, [path, c = code] {
            QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                             QStringLiteral("Response"));
            signal << c << QVariantMap();
            QDBusConnection::sessionBus().send(signal);
        });
        return QDBusObjectPath(path);
    }
};

// Hears the portal's answers after the code under test does (it listens first).
class ResponseCounter : public QObject {
    Q_OBJECT
public:
    int responses = 0;
public slots:
    void response(uint, const QVariantMap&) { ++responses; }
};

class FolderOpener : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// A file with a space in its name, holding `content`.
QString makeFile(const QTemporaryDir& dir, const QByteArray& content)
{
    const QString file = dir.filePath(QStringLiteral("shot one.png"));
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return file;
}

TEST(ShowInFolder, FileManagerFirstFolderOtherwise)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    QTemporaryDir dir;
    const QString file = makeFile(dir, {});

    FolderOpener opener;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");

    // No file manager on this bus: the folder opens.
    ShowInFolder(file);
    ASSERT_TRUE(waitFor([&] { return !opener.opened.isEmpty(); }));
    EXPECT_EQ(opener.opened.first(), QUrl::fromLocalFile(dir.path()));

    // A missing file opens its folder without asking anyone.
    opener.opened.clear();
    ShowInFolder(dir.filePath(QStringLiteral("gone.png")));
    EXPECT_EQ(opener.opened.size(), 1);

    // With a file manager: it is asked to show the file, and the folder is not opened.
    FakeFileManager manager;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    opener.opened.clear();
    ShowInFolder(file);
    ASSERT_TRUE(waitFor([&] { return !manager.shown.isEmpty(); }));
    EXPECT_EQ(manager.shown, QStringList{QUrl::fromLocalFile(file).toString()});
    QCoreApplication::processEvents();
    EXPECT_TRUE(opener.opened.isEmpty());
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

TEST(OpenWith, PortalChooserElseDefaultHandler)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    QTemporaryDir dir;
    const QString file = makeFile(dir, "picture bytes");
    FolderOpener catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    // Our portal, before the bus can start the installed one.
    FakePortal portal;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    // The portal gets the file itself, the window and "ask"; a program chosen (0) or the chooser
    // cancelled (1) leaves the default handler alone.
    for (uint code : {0u, 1u}) {
        SCOPED_TRACE(code);
        portal.code = code;
        const int before = portal.calls;
        OpenWithChooser(file, QStringLiteral("x11:1a"));
        ResponseCounter counter;
        ASSERT_TRUE(bus.connect(QString(), QString(), QStringLiteral("org.freedesktop.portal.Request"),
                                QStringLiteral("Response"), &counter, SLOT(response(uint, QVariantMap))));
        ASSERT_TRUE(waitFor([&] { return counter.responses > 0; }));
        EXPECT_EQ(portal.calls, before + 1);
        EXPECT_EQ(portal.parent, QStringLiteral("x11:1a"));
        EXPECT_EQ(portal.options.value(QStringLiteral("ask")), QVariant(true));
        EXPECT_EQ(portal.content, QByteArray("picture bytes"));
        EXPECT_TRUE(catcher.opened.isEmpty());
    }

    // A portal that cannot offer a chooser, by its answer or by an error: the default handler.
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail);
        portal.code = 2;
        portal.fail = fail;
        catcher.opened.clear();
        OpenWithChooser(file);
        ASSERT_TRUE(waitFor([&] { return !catcher.opened.isEmpty(); }));
        EXPECT_EQ(catcher.opened.first(), QUrl::fromLocalFile(file));
    }

    // The caller's own list of programs, when it has one, takes the default handler's place.
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail);
        portal.code = 2;
        portal.fail = fail;
        catcher.opened.clear();
        int listed = 0;
        OpenWithChooser(file, {}, [&] { ++listed; });
        ASSERT_TRUE(waitFor([&] { return listed == 1; }));
        EXPECT_TRUE(catcher.opened.isEmpty());
    }

    // A missing file cannot be handed over: the default handler (and its own message) at once.
    catcher.opened.clear();
    const int calls = portal.calls;
    OpenWithChooser(dir.filePath(QStringLiteral("gone.png")));
    EXPECT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(portal.calls, calls);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "show_in_folder_guitest.moc"
