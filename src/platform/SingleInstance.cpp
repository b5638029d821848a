#include "platform/SingleInstance.h"

#include "common/FileNames.h"
#include "common/TempFiles.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr quint32 kMaxMessageBytes = 64 * 1024;

QString DefaultFolder()
{
    auto folder = UserRuntimeFolder();
    return folder.ok() ? folder.value : QDir::tempPath();
}

bool PeerIsSameUser(QLocalSocket* socket)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == geteuid();
}

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), folder_(folder.isEmpty() ? DefaultFolder() : std::move(folder))
{
    lock_ = std::make_unique<QLockFile>(lockPath());
    // Only a lock whose process has died is stale, however old it is.
    lock_->setStaleLockTime(0);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::~SingleInstance()
{
    stopListening();
    unlock();
}

QString SingleInstance::lockPath() const { return folder_ + QStringLiteral("/OrvelloSingleInstance"); }
QString SingleInstance::socketPath() const { return folder_ + QStringLiteral("/OrvelloSingleInstance.socket"); }

bool SingleInstance::tryLock()
{
    if (!locked_)
        locked_ = lock_->tryLock(0);
    return locked_;
}

bool SingleInstance::waitForLock(int timeoutMs)
{
    if (!locked_)
        locked_ = lock_->tryLock(timeoutMs);
    return locked_;
}

void SingleInstance::unlock()
{
    if (locked_)
        lock_->unlock();
    locked_ = false;
}

Status SingleInstance::listen()
{
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (server_.listen(socketPath()))
        return Status::Ok();
    // A socket left by a crashed or ending instance: only we may own this name now.
    QLocalServer::removeServer(socketPath());
    if (server_.listen(socketPath()))
        return Status::Ok();
    return Status::Fail(server_.errorString());
}

void SingleInstance::stopListening()
{
    server_.close();
    // Connections still open (a sender that has not hung up yet) go now, while the event loop's
    // machinery they are registered with still exists.
    for (QLocalSocket* socket : server_.findChildren<QLocalSocket*>()) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

bool SingleInstance::primaryAnswers() const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    const bool ok = socket.waitForConnected(500);
    socket.abort();
    return ok;
}

Status SingleInstance::sendToPrimary(const QString& text, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs))
        return Status::Fail(socket.errorString());
    // UTF-8, with the bytes of a file name that is not UTF-8 kept as they are (FileNames.h).
    const QByteArray payload = FileNameBytes(text);
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out << quint32(payload.size());
    frame += payload;
    socket.write(frame);
    if (!socket.waitForBytesWritten(timeoutMs))
        return Status::Fail(socket.errorString());
    QElapsedTimer timer;
    timer.start();
    while (socket.bytesAvailable() < 1) {
        const int left = timeoutMs - int(timer.elapsed());
        if (left <= 0 || !socket.waitForReadyRead(left))
            return Status::Fail(QStringLiteral("The running instance did not answer."));
    }
    return socket.read(1) == "1" ? Status::Ok() : Status::Fail(QStringLiteral("The running instance refused the request."));
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsSameUser(socket)) {
            socket->abort();
            continue;
        }
        // Frames are small; read them as they arrive without blocking the UI thread.
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() {
            if (socket->property("done").toBool())
                return;
            if (socket->bytesAvailable() < 4)
                return;
            QDataStream in(socket->peek(4));
            quint32 len = 0;
            in >> len;
            if (len > kMaxMessageBytes) {
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < qint64(4 + len))
                return;
            socket->read(4);
            const QString text = FileNameFromBytes(socket->read(len));
            socket->setProperty("done", true);
            // The sender has its answer before anything is done with the request, and hangs up
            // after reading it; the connection closes once the answer is written.
            socket->write("1");
            // Written now: the request below runs from the event loop before it would flush the
            // socket, and the sender should not wait for a file to open.
            socket->flush();
            socket->disconnectFromServer();
            // Whatever the receiver does (open a file, show a box with an event loop of its own)
            // happens from the event loop, never inside this socket's signal.
            QMetaObject::invokeMethod(this, [this, text] { emit received(text); }, Qt::QueuedConnection);
        });
        if (socket->bytesAvailable() > 0)
            emit socket->readyRead();
    }
}
