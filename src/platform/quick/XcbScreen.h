#pragma once
// What the X server says about its screen, read with nothing but xcb: the reply holder every
// request uses and the monitor list. Shared by the full program's platform and the launcher's
// one-shot grab, so both see the same monitors.
#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>
#include <vector>

// Owns one xcb reply (freed with free()); empty when the request failed.
template <class T>
struct XcbReply {
    T* p = nullptr;
    explicit XcbReply(T* r) : p(r) {}
    ~XcbReply() { free(p); }
    XcbReply(const XcbReply&) = delete;
    XcbReply& operator=(const XcbReply&) = delete;
    XcbReply(XcbReply&& o) noexcept : p(o.p) { o.p = nullptr; }
    XcbReply& operator=(XcbReply&& o) noexcept
    {
        std::swap(p, o.p);
        return *this;
    }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
    // Hands the reply over to the caller, who frees it.
    T* release() { return std::exchange(p, nullptr); }
};

// A monitor in root-window pixels; the right and bottom edges are exclusive.
struct XcbMonitor {
    int x = 0, y = 0, width = 0, height = 0;
    bool primary = false;
};

// Whether the server lists monitors (RandR 1.5 or later). Asks the server: call once per connection.
bool XcbHasMonitorList(xcb_connection_t* c);

// The monitors of the screen, clipped to its root window (rootW × rootH), the primary one first;
// monitors wholly off the root are left out. Without a monitor list (`hasMonitorList` false, or
// an empty answer) the whole root counts as one monitor, so the list is never empty.
std::vector<XcbMonitor> XcbMonitors(xcb_connection_t* c, xcb_window_t root, int rootW, int rootH, bool hasMonitorList);
