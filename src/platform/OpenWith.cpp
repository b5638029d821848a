#include "platform/OpenWith.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QFile>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");

// Waits for the portal's answer to one request. The chooser answers through a request object:
// 0 when a program was chosen, 1 when the user cancelled, 2 when the portal could not offer one
// (no chooser in this desktop); only then is the default handler used instead.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    PortalRequest(std::function<void()> fallback, QObject* parent) : QObject(parent), fallback_(std::move(fallback)) {}

    void openDefault()
    {
        if (!fellBack_)
            fallback_();
        fellBack_ = true;
    }

public slots:
    void response(uint code, const QVariantMap&)
    {
        if (code == 2)
            openDefault();
        deleteLater();
    }

private:
    std::function<void()> fallback_;
    bool fellBack_ = false;
};

// The request object the portal will use for `token` (its documented naming), so the answer is
// listened for before the call is made and cannot be missed.
QString requestPath(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService();
    sender.remove(0, sender.startsWith(QLatin1Char(':')) ? 1 : 0);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

} // namespace

void OpenWithChooser(const QString& filePath, const QString& parentWindow, std::function<void()> withoutChooser)
{
    std::function<void()> openDefault = std::move(withoutChooser);
    if (!openDefault)
        openDefault = [filePath] { QDesktopServices::openUrl(QUrl::fromLocalFile(filePath)); };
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

    static int requests = 0;
    const QString token = QStringLiteral("orvello%1").arg(++requests);
    // Parented to the application: an answer that never comes (a chooser left open) costs one
    // small object until the program ends.
    QPointer<PortalRequest> request = new PortalRequest(openDefault, QCoreApplication::instance());
    bus.connect(kPortalService, requestPath(bus, token), QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"), request.data(), SLOT(response(uint, QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.OpenURI"),
                                                       QStringLiteral("OpenFile"));
    QVariantMap options;
    options.insert(QStringLiteral("ask"), true);
    options.insert(QStringLiteral("handle_token"), token);
    call << parentWindow << QVariant::fromValue(descriptor) << options;
    // No portal on the bus fails at once with ServiceUnknown; one that is started on demand may
    // take a while to come up.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 60000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, request] {
        if (watcher->isError() && request) {
            request->openDefault();
            request->deleteLater();
        }
        watcher->deleteLater();
    });
}

#include "OpenWith.moc"
