/*
 * Sends desktop notifications over the session bus and reports clicks on them. notify() makes an
 * asynchronous call and hands the server's id to the callback; a later ActionInvoked signal with
 * the default action becomes activated() with that id. The caller can thus tie a click to its
 * notification by keeping the id.
 */
#include "platform/Notifications.h"

#include "common/base/Trace.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {
const char* kService = "org.freedesktop.Notifications";
const char* kPath = "/org/freedesktop/Notifications";
const char* kInterface = "org.freedesktop.Notifications";
}

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent)
{
    QDBusConnection::sessionBus().connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                          QString::fromLatin1(kInterface), QStringLiteral("ActionInvoked"),
                                          this, SLOT(onActionInvoked(uint, QString)));
}

bool DesktopNotifier::available() const
{
    auto bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(QString::fromLatin1(kService));
}

void DesktopNotifier::notify(const QString& title, const QString& text, bool clickable,
                             std::function<void(uint id)> done)
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Queued rather than called directly, so `done` does not run inside notify() on this path
        // either.
        QMetaObject::invokeMethod(this, [done = std::move(done)] { done(0); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage msg = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                      QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    // Actions are pairs of key and label. "default" is the key a server reports when the
    // notification itself is clicked.
    QStringList actions;
    if (clickable)
        actions << QStringLiteral("default") << QStringLiteral("Open");
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("orvello"));
    // The 0 asks for a new notification instead of replacing an earlier one; the -1 leaves the
    // display time to the server.
    msg << QStringLiteral("Orvello") << uint(0) << QStringLiteral("camera-photo") << title << text << actions
        << hints << int(-1);
    // The capture that asked for this is already saved and on the clipboard; a notification
    // server that is slow to answer must not hold up the event loop that serves the clipboard.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg, 2000), this);
    TraceStep("notify-sent");
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done = std::move(done)](QDBusPendingCallWatcher* w) {
        // An error or no answer within the 2000 ms makes the reply invalid, which becomes id 0.
        const QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        TraceStep("notify-answered");
        done(reply.isValid() ? reply.value() : 0);
    });
}

void DesktopNotifier::onActionInvoked(uint id, const QString& actionKey)
{
    if (actionKey == QLatin1String("default"))
        emit activated(id);
}
