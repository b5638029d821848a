#include "platform/Notifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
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

uint DesktopNotifier::notify(const QString& title, const QString& text, bool clickable)
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return 0;
    QDBusMessage msg = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                      QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    QStringList actions;
    if (clickable)
        actions << QStringLiteral("default") << QStringLiteral("Open");
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("orvello"));
    msg << QStringLiteral("Orvello") << uint(0) << QStringLiteral("camera-photo") << title << text << actions
        << hints << int(-1);
    QDBusReply<uint> reply = bus.call(msg, QDBus::Block, 2000);
    return reply.isValid() ? reply.value() : 0;
}

void DesktopNotifier::onActionInvoked(uint id, const QString& actionKey)
{
    if (actionKey == QLatin1String("default"))
        emit activated(id);
}
