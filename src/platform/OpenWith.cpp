#include "platform/OpenWith.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QFile>
#include <QUrl>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

void OpenWithChooser(const QString& filePath, const QString& parentWindow)
{
    auto openDefault = [filePath] { QDesktopServices::openUrl(QUrl::fromLocalFile(filePath)); };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openDefault();
        return;
    }
    // The portal takes the file as an open descriptor, so sandboxed programs can be offered too.
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        openDefault();
        return;
    }
    QDBusUnixFileDescriptor descriptor(fd); // keeps its own duplicate
    ::close(fd);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.OpenURI"), QStringLiteral("OpenFile"));
    QVariantMap options;
    options.insert(QStringLiteral("ask"), true);
    call << parentWindow << QVariant::fromValue(descriptor) << options;
    // No portal on the bus fails at once with ServiceUnknown; the chooser itself answers through
    // a request object later, which nobody here needs.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 30000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, openDefault] {
        if (watcher->isError())
            openDefault();
        watcher->deleteLater();
    });
}
