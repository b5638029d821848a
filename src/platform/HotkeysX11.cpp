/*
 * Holds key combinations for ids as passive grabs and turns the X server's key events into
 * hotkeyPressed(). registerHotkeys() frees what an id held, then has take() translate the word
 * into key codes and modifiers and grab them. What succeeds goes into two lists kept in step:
 * grabs, which events are matched against, and words, from which the grabs can be made again.
 * readEvents(), started by the socket notifier or a zero timer, drains the connection, regrabs
 * after a keyboard change and emits last. The modifier masks have to be read before combinations
 * are taken, because the grabs are built from them.
 */
#include "platform/HotkeysX11.h"

#include "common/base/Trace.h"

#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <QVector>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <string>

namespace {

constexpr uint32_t kKeysymNumLock = 0xFF7F;
constexpr uint32_t kKeysymAltL = 0xFFE9;
constexpr uint32_t kKeysymAltR = 0xFFEA;
constexpr uint8_t kBadAccess = 10;

// A combination as it was grabbed. Key codes and modifiers are stored instead of being looked up
// again, so it can still be ungrabbed after the keyboard mapping has changed.
struct Grab {
    int id = 0;
    QVector<xcb_keycode_t> keycodes;
    uint16_t mods = 0; // X modifier mask without lock bits
};

} // namespace

struct X11HotkeyRegistrar::Impl {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_key_symbols_t* syms = nullptr;
    uint16_t altMask = XCB_MOD_MASK_1;
    uint16_t numLockMask = XCB_MOD_MASK_2;
    QList<QPair<int, int>> words; // what each held id was registered with, for re-grabbing
    QList<Grab> grabs;
    // Keys whose press was read and whose release was not; another press of one of them is
    // auto-repeat.
    QSet<xcb_keycode_t> down;
    QSocketNotifier* notifier = nullptr;

    // No ungrabbing is needed here: the server drops a client's grabs when its connection closes.
    ~Impl()
    {
        if (syms) xcb_key_symbols_free(syms);
        if (c) xcb_disconnect(c);
    }

    // A passive grab matches the modifier state exactly, so a hotkey would go dead with CapsLock
    // or NumLock on unless each lock state is grabbed too. With NumLock on Mod2 (16), Ctrl (4) is
    // grabbed as 4, 6, 20 and 22.
    QVector<uint16_t> lockVariants() const
    {
        return {0, XCB_MOD_MASK_LOCK, numLockMask, uint16_t(XCB_MOD_MASK_LOCK | numLockMask)};
    }

    // A keysym can sit on several keys, so all its key codes are returned, without duplicates. The
    // list from xcb ends with a zero and is ours to free; it is null when no key carries the
    // keysym, which gives an empty result.
    QVector<xcb_keycode_t> keycodesOf(uint32_t keysym) const
    {
        QVector<xcb_keycode_t> out;
        if (!syms || keysym == 0) return out;
        xcb_keycode_t* kc = xcb_key_symbols_get_keycode(syms, keysym);
        for (xcb_keycode_t* k = kc; k && *k != XCB_NO_SYMBOL; ++k)
            if (!out.contains(*k)) out.append(*k);
        free(kc);
        return out;
    }

    // Finds which of Mod1..Mod5 carry Alt and NumLock on this keyboard.
    void readModifierMapping()
    {
        // The usual places are set first, so they stand when the server does not answer or a key
        // is not found.
        altMask = XCB_MOD_MASK_1;
        numLockMask = XCB_MOD_MASK_2;
        xcb_get_modifier_mapping_reply_t* r =
            xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
        if (!r) return;
        const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(r);
        const int perMod = r->keycodes_per_modifier;
        const QVector<xcb_keycode_t> num = keycodesOf(kKeysymNumLock);
        QVector<xcb_keycode_t> alt = keycodesOf(kKeysymAltL);
        alt += keycodesOf(kKeysymAltR);
        bool foundAlt = false, foundNum = false;
        // The map has eight rows of perMod key codes: Shift, Lock, Control, then Mod1 to Mod5. The
        // row number is also the mask bit, so Alt found in row 3 gives 1 << 3 = 8, the Mod1 mask.
        // The first row that matches wins.
        for (int mod = 3; mod < 8; ++mod) { // Mod1..Mod5
            for (int i = 0; i < perMod; ++i) {
                const xcb_keycode_t k = map[mod * perMod + i];
                if (k == 0) continue;
                if (!foundAlt && alt.contains(k)) { altMask = uint16_t(1 << mod); foundAlt = true; }
                if (!foundNum && num.contains(k)) { numLockMask = uint16_t(1 << mod); foundNum = true; }
            }
        }
        free(r);
    }

    uint16_t xMods(int word) const
    {
        uint16_t m = 0;
        if (word & HotkeyShift) m |= XCB_MOD_MASK_SHIFT;
        if (word & HotkeyCtrl) m |= XCB_MOD_MASK_CONTROL;
        if (word & HotkeyAlt) m |= altMask;
        return m;
    }

    // Undoes the four lock variants of each key. They are computed from the current numLockMask,
    // so this has to run before readModifierMapping() changes that mask.
    void ungrab(const Grab& g)
    {
        for (xcb_keycode_t k : g.keycodes)
            for (uint16_t lock : lockVariants()) xcb_ungrab_key(c, k, root, uint16_t(g.mods | lock));
        xcb_flush(c);
    }

    void release(int id)
    {
        // Walks backwards so that removing an entry does not shift those still to be visited.
        for (int i = grabs.size() - 1; i >= 0; --i) {
            if (grabs[i].id != id) continue;
            ungrab(grabs[i]);
            grabs.removeAt(i);
        }
        for (int i = words.size() - 1; i >= 0; --i)
            if (words[i].first == id) words.removeAt(i);
    }

    // Takes the key combination for id; false when it is not to be had.
    bool take(int id, int word)
    {
        Grab g;
        g.id = id;
        g.mods = xMods(word);
        g.keycodes = keycodesOf(VirtualKeyToKeysym(HotkeyKeyCode(word)));
        if (g.keycodes.isEmpty()) return false;
        // The server lets one client grab the same combination twice, so our own clashes are
        // found here.
        for (const Grab& other : grabs)
            if (other.mods == g.mods)
                for (xcb_keycode_t k : g.keycodes)
                    if (other.keycodes.contains(k)) return false;
        // All grabs are sent before the first answer is awaited, which saves a round trip for
        // each. Every cookie is then checked, even after a failure, so that no error is left
        // uncollected. One refused variant fails the whole combination, as it would otherwise work
        // only in some lock states.
        QVector<xcb_void_cookie_t> cookies;
        for (xcb_keycode_t k : g.keycodes)
            for (uint16_t lock : lockVariants())
                cookies.append(xcb_grab_key_checked(c, 1, root, uint16_t(g.mods | lock), k,
                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        bool ok = true;
        for (const xcb_void_cookie_t& ck : cookies) {
            if (xcb_generic_error_t* e = xcb_request_check(c, ck)) {
                ok = false; // BadAccess: another client holds it; anything else: unusable too
                (void)kBadAccess;
                free(e);
            }
        }
        if (!ok) {
            ungrab(g); // drops the variants we did get; other clients' grabs are untouched
            return false;
        }
        grabs.append(g);
        words.append({id, word});
        return true;
    }
};

X11HotkeyRegistrar::X11HotkeyRegistrar(const QByteArray& display, QObject* parent)
    : HotkeyRegistrar(parent), d(std::make_unique<Impl>())
{
    xcb_connection_t* c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    // xcb_connect() returns an object even when it fails, and that has to be disconnected too.
    // d->c stays null then, which is what isConnected() tests first.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    d->c = c;
    d->root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    d->syms = xcb_key_symbols_alloc(c);
    d->readModifierMapping();
    d->notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, &X11HotkeyRegistrar::readEvents);
}

X11HotkeyRegistrar::~X11HotkeyRegistrar() = default;

bool X11HotkeyRegistrar::isConnected() const { return d->c && !xcb_connection_has_error(d->c); }

QList<int> X11HotkeyRegistrar::registerHotkeys(const QList<QPair<int, int>>& idWords)
{
    QList<int> failed;
    for (const auto& [id, word] : idWords) {
        // Released before the new word is tried, so an id given its present combination again does
        // not clash with itself. An id whose new word fails therefore ends up holding nothing.
        if (isConnected()) d->release(id);
        if (HotkeyKeyCode(word) == 0) continue;
        if (!isConnected() || !d->take(id, word)) failed.append(id);
    }
    // Waiting for the grab replies may have queued key events the notifier will not report.
    QTimer::singleShot(0, this, &X11HotkeyRegistrar::readEvents);
    return failed;
}

void X11HotkeyRegistrar::unregisterHotkey(int id)
{
    if (isConnected()) d->release(id);
}

void X11HotkeyRegistrar::unregisterAll()
{
    if (!isConnected()) return;
    for (const Grab& g : d->grabs) d->ungrab(g);
    d->grabs.clear();
    d->words.clear();
}

QList<int> X11HotkeyRegistrar::registeredIds() const
{
    // take() adds to words only on success, so ids that failed are not listed.
    QList<int> ids;
    for (const auto& w : d->words) ids.append(w.first);
    return ids;
}

void X11HotkeyRegistrar::readEvents()
{
    if (!d->c) return;
    QList<int> fired;
    bool remap = false;
    // Reads one event ahead, because a release can only be judged together with the event behind
    // it.
    xcb_generic_event_t* next = xcb_poll_for_event(d->c);
    while (xcb_generic_event_t* ev = next) {
        next = xcb_poll_for_event(d->c);
        const uint8_t type = ev->response_type & 0x7F;
        if (type == XCB_KEY_PRESS) {
            auto* e = reinterpret_cast<xcb_key_press_event_t*>(ev);
            // With detectable auto-repeat the server repeats presses without releases.
            const bool repeat = d->down.contains(e->detail);
            d->down.insert(e->detail);
            // Drops the lock bits, since Grab::mods has none: Ctrl with NumLock on Mod2 arrives as
            // 20 and is compared as 4.
            const uint16_t mods = e->state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | d->altMask);
            if (!repeat)
                for (const Grab& g : d->grabs)
                    if (g.mods == mods && g.keycodes.contains(e->detail)) { fired.append(g.id); break; }
        } else if (type == XCB_KEY_RELEASE) {
            auto* e = reinterpret_cast<xcb_key_release_event_t*>(ev);
            // Otherwise auto-repeat sends a release directly followed by a press of the same key
            // with the same time stamp: the key never went up, so both are dropped.
            auto* n = reinterpret_cast<xcb_key_press_event_t*>(next);
            if (n && (n->response_type & 0x7F) == XCB_KEY_PRESS && n->detail == e->detail && n->time == e->time) {
                free(next);
                next = xcb_poll_for_event(d->c);
            } else {
                d->down.remove(e->detail);
            }
        } else if (type == XCB_MAPPING_NOTIFY) {
            auto* e = reinterpret_cast<xcb_mapping_notify_event_t*>(ev);
            // The symbol table has to be refreshed before key codes are looked up again. The
            // regrab waits until the queue is empty, so a burst of these events causes just one.
            if (e->request != XCB_MAPPING_POINTER) {
                xcb_refresh_keyboard_mapping(d->syms, e);
                remap = true;
            }
        }
        free(ev);
    }
    // A broken connection leaves its socket readable, and the notifier would fire without end.
    if (xcb_connection_has_error(d->c) && d->notifier) d->notifier->setEnabled(false);
    if (remap) {
        // The keyboard layout changed: the same words may now live on other key codes.
        const QList<QPair<int, int>> words = d->words;
        // The order matters: the old grabs are undone with the old NumLock mask before the new
        // masks are read. words was copied because unregisterAll() clears it.
        unregisterAll();
        d->readModifierMapping();
        registerHotkeys(words);
    }
    // Emitted only now, so a slot that registers or releases hotkeys cannot change grabs while the
    // loop above walks them.
    for (int id : fired) {
        TraceStep("key-event", std::to_string(id).c_str());
        emit hotkeyPressed(id);
    }
}
