#pragma once
// Global hotkeys on an X11 display: passive key grabs on the root window, taken on a connection
// of their own so that key events never mix with other traffic. Key presses are read from that
// connection through a socket notifier of the thread that creates the registrar (it needs a
// running Qt event loop there).
#include "platform/Hotkeys.h"

#include <QByteArray>
#include <memory>

class X11HotkeyRegistrar : public HotkeyRegistrar {
    Q_OBJECT
public:
    // Connects to display (empty: $DISPLAY). Without a connection every registration fails.
    explicit X11HotkeyRegistrar(const QByteArray& display = {}, QObject* parent = nullptr);
    ~X11HotkeyRegistrar() override;

    bool isConnected() const;

    QString name() const override { return QStringLiteral("x11"); }
    bool available() const override { return isConnected(); }

    QList<int> registerHotkeys(const QList<QPair<int, int>>& idWords) override;
    void unregisterHotkey(int id) override;
    void unregisterAll() override;
    QList<int> registeredIds() const override;

private:
    void readEvents();
    struct Impl;
    std::unique_ptr<Impl> d;
};
