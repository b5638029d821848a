#pragma once
// Global hotkeys, taken by hotkey word (common/HotkeyWord.h). A seam of its own, apart from the
// screen: CreateHotkeyRegistrar picks the implementation for the session at run time.
#include "common/HotkeyWord.h"
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <cstdint>
#include <memory>

class HotkeyRegistrar : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Short name of the implementation ("x11" or "null"), for logs.
    virtual QString name() const = 0;
    // Whether presses of the combinations held reach this program. Where they cannot (no
    // display), registering still answers, but nothing ever fires: callers say that hotkeys are
    // not available instead of announcing keys that do nothing.
    virtual bool available() const = 0;

    // For each (id, word) in order: releases what the id held, then, when the word's key code is
    // not 0, takes the key combination for the id. Returns the ids that could not be taken,
    // in the order given: the combination is held by another program, by another of our own ids,
    // or the key does not exist on this keyboard. Other ids are left as they are.
    virtual QList<int> registerHotkeys(const QList<QPair<int, int>>& idWords) = 0;
    virtual void unregisterHotkey(int id) = 0;
    virtual void unregisterAll() = 0;
    // Ids currently held.
    virtual QList<int> registeredIds() const = 0;

signals:
    // Once per press; keyboard auto-repeat while the key stays down does not fire again.
    void hotkeyPressed(int id);
};

// Hotkeys that are always free and never fire: for sessions without a display.
class NullHotkeyRegistrar : public HotkeyRegistrar {
    Q_OBJECT
public:
    using HotkeyRegistrar::HotkeyRegistrar;
    QString name() const override { return QStringLiteral("null"); }
    bool available() const override { return false; }
    QList<int> registerHotkeys(const QList<QPair<int, int>>& idWords) override;
    void unregisterHotkey(int id) override;
    void unregisterAll() override;
    QList<int> registeredIds() const override;

private:
    QList<int> ids_;
};

// The hotkeys for this session, chosen as the screen platform is (platform/Backend.h): X11 when
// the display answers, else the null registrar (with a warning when X11 was wanted). Presses are
// read through the event loop of the calling thread, which must run one: call on the GUI thread.
std::unique_ptr<HotkeyRegistrar> CreateHotkeyRegistrar(QObject* parent = nullptr);
