#pragma once
// Desktop notifications through org.freedesktop.Notifications on the session bus.
#include <QObject>
#include <QString>
#include <QStringList>

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject* parent = nullptr);
    // True when a notification server is on the session bus.
    bool available() const;
    // Sends a notification; with a default action, a click on it emits activated(). Returns the
    // server's id, or 0 when no server took it (the caller falls back to the tray balloon).
    uint notify(const QString& title, const QString& text, bool clickable = false);

signals:
    void activated(uint id);

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
};
