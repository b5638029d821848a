#pragma once
// The pieces of copying the X screen that the still grab (X11ScreenPlatform) and the frame
// source (FrameSourceX11) share: a shared-memory segment the server writes into, the monitor
// layout as rectangles, putting the server's pixels in place around the parts off the monitors,
// and drawing the pointer over a copy.
#include <QList>
#include <QRect>
#include <QRegion>

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstddef>
#include <cstdint>

// A System V shared-memory segment attached to the X server, for MIT-SHM requests to write into.
class ShmSegment {
public:
    ~ShmSegment() { release(); }

    // Makes the segment at least `bytes` large (a smaller one is replaced). False when no
    // segment can be had; refused() then says whether the server could not attach it (a server
    // on another machine), after which shared memory is not worth trying again.
    bool ensure(xcb_connection_t* c, size_t bytes);
    void release();

    uint8_t* data() const { return static_cast<uint8_t*>(addr_); }
    xcb_shm_seg_t id() const { return seg_; }
    size_t size() const { return size_; }
    bool refused() const { return refused_; }

private:
    xcb_connection_t* c_ = nullptr;
    void* addr_ = nullptr;
    xcb_shm_seg_t seg_ = 0;
    size_t size_ = 0;
    bool refused_ = false;
};

// Whether the server offers MIT-SHM (asks it; call once per connection).
bool ServerHasShm(xcb_connection_t* c);
// Whether the server hands out the pointer's picture (XFixes; asks it, once per connection).
bool ServerHasCursorImage(xcb_connection_t* c);

// The monitors as rectangles (platform/quick/XcbScreen.h), the primary one first.
QList<QRect> MonitorRects(xcb_connection_t* c, xcb_window_t root, int rootW, int rootH, bool hasMonitorList);

// The part of `area` that lies on the monitors.
QRegion ShownPart(const QRect& area, const QList<QRect>& monitors);

// Puts a copy of `area` together at `out` (rows outStride bytes apart): the `shown` part from the
// server's pixels `data`, which hold the rectangle `src` (rows src.width() × 4 bytes apart),
// made opaque, and the rest opaque black.
void ComposeArea(const uint8_t* data, const QRect& src, const QRegion& shown, const QRect& area, uint8_t* out,
                 size_t outStride);

// Makes n screen words opaque where they lie.
void MakeOpaqueInPlace(uint32_t* p, size_t n);

// Draws the pointer picture XFixes handed out over the copy of `area` at `out` (opaque pixels,
// rows outStride bytes apart).
void DrawPointer(const xcb_xfixes_get_cursor_image_reply_t* cursor, const QRect& area, uint8_t* out,
                 size_t outStride);
