/*
 * Asks the file manager over the session bus to select a file, and opens the containing folder
 * instead when the file is missing, the bus is not connected or the call ends in an error.
 */
#include "platform/ShowInFolder.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

void ShowInFolder(const QString& filePath)
{
    const QFileInfo info(filePath);
    const QString folder = info.absolutePath();
    // Holds its own copy of the folder, because the reply handler runs after this function has
    // returned.
    auto openFolder = [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!info.exists() || !bus.isConnected()) {
        openFolder();
        return;
    }
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       service, QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
    // An unowned, non-activatable name fails at once with ServiceUnknown; a file manager that
    // starts on demand gets the usual D-Bus timeout.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, openFolder] {
        if (watcher->isError())
            openFolder();
        // Deferred, since this code runs inside a signal of the watcher itself.
        watcher->deleteLater();
    });
}
