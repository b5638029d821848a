#pragma once
// A second X client for the platform tests: it makes windows with known pixels, moves the
// pointer, holds keys and fakes key presses, all on its own connection so the code under test
// sees it as another program.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRect>
#include <QString>
#include <QThread>
#include <QVector>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

// Polls cond until it holds or the deadline passes; Qt events are processed meanwhile.
inline bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = 15000)
{
    QElapsedTimer t;
    t.start();
    while (true) {
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (cond()) return true;
        if (t.elapsed() > timeoutMs) return false;
        QThread::msleep(2);
    }
}

class XTestClient {
public:
    XTestClient()
    {
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) return;
        screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        root = screen->root;
        syms = xcb_key_symbols_alloc(c);
    }
    ~XTestClient()
    {
        if (syms) xcb_key_symbols_free(syms);
        xcb_disconnect(c);
    }
    bool ok() const { return !xcb_connection_has_error(c) && screen; }

    xcb_atom_t atom(const char* name)
    {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        free(r);
        return a;
    }

    void sync() { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    struct WindowOptions {
        xcb_window_t parent = 0;   // 0: the root
        uint32_t background = 0;   // 0x00RRGGBB, used when pattern is empty
        std::function<uint32_t(int, int)> pattern; // pixel (x, y) → 0x00RRGGBB
        bool overrideRedirect = false;
        uint16_t border = 0;
        bool map = true;
    };

    // An InputOutput window whose pixels the server paints by itself (background colour or
    // background pixmap), so no drawing on expose is needed.
    xcb_window_t window(const QRect& r, const WindowOptions& o)
    {
        const xcb_window_t w = xcb_generate_id(c);
        uint32_t mask = XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT;
        QVector<uint32_t> values;
        xcb_pixmap_t pix = 0;
        if (o.pattern) {
            pix = xcb_generate_id(c);
            xcb_create_pixmap(c, screen->root_depth, pix, root, uint16_t(r.width()), uint16_t(r.height()));
            const xcb_gcontext_t gc = xcb_generate_id(c);
            xcb_create_gc(c, gc, pix, 0, nullptr);
            QVector<uint32_t> px(r.width());
            for (int y = 0; y < r.height(); ++y) { // a row per request keeps requests small
                for (int x = 0; x < r.width(); ++x) px[x] = o.pattern(x, y);
                xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pix, gc, uint16_t(r.width()), 1, 0, int16_t(y), 0,
                              screen->root_depth, uint32_t(px.size() * 4), reinterpret_cast<const uint8_t*>(px.data()));
            }
            xcb_free_gc(c, gc);
            mask |= XCB_CW_BACK_PIXMAP;
            values = {pix, 0x00FF00FF, o.overrideRedirect ? 1u : 0u};
        } else {
            mask |= XCB_CW_BACK_PIXEL;
            values = {o.background, 0x00FF00FF, o.overrideRedirect ? 1u : 0u};
        }
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, o.parent ? o.parent : root, int16_t(r.x()), int16_t(r.y()),
                          uint16_t(r.width()), uint16_t(r.height()), o.border, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, mask, values.data());
        if (pix) xcb_free_pixmap(c, pix);
        if (o.map) xcb_map_window(c, w);
        sync();
        return w;
    }

    void setTitle(xcb_window_t w, const QByteArray& text, bool netWmName)
    {
        if (netWmName)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                                uint32_t(text.size()), text.constData());
        else
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                uint32_t(text.size()), text.constData());
        sync();
    }

    void raise(xcb_window_t w)
    {
        const uint32_t v = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &v);
        sync();
    }

    void warpPointer(int x, int y)
    {
        xcb_warp_pointer(c, XCB_NONE, root, 0, 0, 0, 0, int16_t(x), int16_t(y));
        sync();
    }

    xcb_keycode_t keycode(uint32_t keysym)
    {
        xcb_keycode_t* k = xcb_key_symbols_get_keycode(syms, keysym);
        const xcb_keycode_t out = k ? k[0] : 0;
        free(k);
        return out;
    }

    void fakeKey(uint32_t keysym, bool press)
    {
        xcb_test_fake_input(c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode(keysym), XCB_CURRENT_TIME, root, 0, 0, 0);
        sync();
    }

    // Presses the keys in order, then releases them in reverse order.
    void chord(const QVector<uint32_t>& keysyms)
    {
        for (uint32_t k : keysyms) fakeKey(k, true);
        for (int i = keysyms.size() - 1; i >= 0; --i) fakeKey(keysyms[i], false);
    }

    // Grabs the key combination on the root as another program would; false on BadAccess.
    bool grabKey(uint32_t keysym, uint16_t mods)
    {
        xcb_generic_error_t* e = xcb_request_check(
            c, xcb_grab_key_checked(c, 1, root, mods, keycode(keysym), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const bool ok = e == nullptr;
        free(e);
        return ok;
    }

    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_window_t root = 0;
    xcb_key_symbols_t* syms = nullptr;
};
