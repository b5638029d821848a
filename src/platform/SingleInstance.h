#pragma once
// One primary instance per user. The primary holds a lock file named OrvelloSingleInstance in the
// user's runtime folder and listens on a local socket beside it; a second start sends its first
// argument there and exits. Both live in a folder only this user can enter, and the primary also
// checks the peer's user id, so no other account can drive it.
#include "common/Status.h"

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // folder: where the lock and socket live; empty means $XDG_RUNTIME_DIR (else the private
    // temporary folder).
    explicit SingleInstance(QString folder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock at once if no live process holds it.
    bool tryLock();
    // Waits up to timeoutMs for the current holder to let go; true when we now hold the lock.
    bool waitForLock(int timeoutMs);
    bool isLocked() const { return locked_; }
    void unlock();

    // Starts receiving hand-overs (replaces a socket left behind by an older instance).
    Status listen();
    // Stops receiving and drops the connections still open. Call it before the application
    // object goes away (the destructor does it too, which may be too late).
    void stopListening();
    // True when a primary instance answers on the socket.
    bool primaryAnswers() const;

    // Sends text to the primary and waits for its acknowledgement.
    Status sendToPrimary(const QString& text, int timeoutMs = 5000) const;

    QString lockPath() const;
    QString socketPath() const;

signals:
    // A hand-over arrived. It has been acknowledged to the sender already, and the signal is
    // emitted from the event loop afterwards, so slow handling never keeps a sender waiting.
    void received(const QString& text);

private:
    void onNewConnection();

    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
    bool locked_ = false;
};
