#pragma once
// Desktop notifications through org.freedesktop.Notifications on the session bus.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject* parent = nullptr);
    // True when a notification server is on the session bus.
    bool available() const;
    // Sends a notification without waiting for the server; with a default action, a click on it
    // emits activated(). Once the server answers, `done` gets its id, or 0 when no server took it
    // (the caller falls back to the tray balloon). `done` runs on this object's thread from the
    // event loop, and not at all when this object is gone by then.
    void notify(const QString& title, const QString& text, bool clickable, std::function<void(uint id)> done);

signals:
    void activated(uint id);

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
};
