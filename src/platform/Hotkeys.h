#pragma once
// Global hotkeys, taken by hotkey word (common/HotkeyWord.h).
#include "common/HotkeyWord.h"
#include <QList>
#include <QObject>
#include <QPair>
#include <cstdint>

class HotkeyRegistrar : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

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
    QList<int> registerHotkeys(const QList<QPair<int, int>>& idWords) override;
    void unregisterHotkey(int id) override;
    void unregisterAll() override;
    QList<int> registeredIds() const override;

private:
    QList<int> ids_;
};
