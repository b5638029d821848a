/*
 * Brings pixels of the X screen into a caller's buffer and finishes them there. ShmSegment holds
 * memory shared with the server; ensure must succeed before data() and id() are of use. ShownPart
 * separates what lies on monitors from the rest of an area, ComposeArea fills both parts, and
 * DrawPointer then blends the cursor over the result. Pixels are 32-bit words with alpha in the
 * top byte.
 */
#include "platform/X11Copy.h"

#include "platform/quick/ScreenPixels.h"
#include "platform/quick/XcbScreen.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>

bool ShmSegment::ensure(xcb_connection_t* c, size_t bytes)
{
    if (refused_) return false;
    // A segment is tied to the connection it was attached through, so another connection needs a
    // new one even when the size would do.
    if (addr_ && c_ == c && size_ >= bytes) return true;
    release();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    // The check waits for the server's answer, so the segment is marked for removal only after the
    // server has attached or refused.
    xcb_generic_error_t* err = xcb_request_check(c, xcb_shm_attach_checked(c, seg, uint32_t(id), 0));
    // Marked for removal now: the memory goes away once both sides have detached, even if this
    // process dies.
    shmctl(id, IPC_RMID, nullptr);
    if (err) {
        free(err);
        shmdt(addr);
        refused_ = true; // a server that cannot see our memory (for example a remote one)
        return false;
    }
    c_ = c;
    addr_ = addr;
    seg_ = seg;
    size_ = bytes;
    return true;
}

void ShmSegment::release()
{
    // A broken connection cannot carry the detach, but the local mapping is dropped either way.
    // refused_ is left as it is, so a refusal outlasts the release.
    if (seg_ && !xcb_connection_has_error(c_)) {
        xcb_shm_detach(c_, seg_);
        xcb_flush(c_);
    }
    if (addr_) shmdt(addr_);
    c_ = nullptr;
    addr_ = nullptr;
    seg_ = 0;
    size_ = 0;
}

bool ServerHasShm(xcb_connection_t* c)
{
    if (!xcb_get_extension_data(c, &xcb_shm_id)->present) return false;
    XcbReply v(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    return bool(v);
}

bool ServerHasCursorImage(xcb_connection_t* c)
{
    if (!xcb_get_extension_data(c, &xcb_xfixes_id)->present) return false;
    // XFixes expects a client to agree on a version before it sends other requests, so this call
    // also prepares the later cursor requests.
    XcbReply v(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    return v && v->major_version >= 1;
}

QList<QRect> MonitorRects(xcb_connection_t* c, xcb_window_t root, int rootW, int rootH, bool hasMonitorList)
{
    QList<QRect> out;
    for (const XcbMonitor& m : XcbMonitors(c, root, rootW, rootH, hasMonitorList))
        out.append(QRect(m.x, m.y, m.width, m.height));
    return out;
}

QRegion ShownPart(const QRect& area, const QList<QRect>& monitors)
{
    QRegion shown;
    for (const QRect& m : monitors) shown += m & area;
    return shown;
}

void ComposeArea(const uint8_t* data, const QRect& src, const QRegion& shown, const QRect& area, uint8_t* out,
                 size_t outStride)
{
    for (const QRect& r : QRegion(area) - shown) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            // Each buffer is indexed from its own corner: with area starting at x = -100, screen
            // column 0 is column 100 of out.
            auto* row = reinterpret_cast<uint32_t*>(out + size_t(y - area.y()) * outStride) + (r.x() - area.x());
            std::fill(row, row + r.width(), 0xFF000000u);
        }
    }
    const size_t stride = size_t(src.width()) * 4;
    for (const QRect& r : shown) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const auto* in = reinterpret_cast<const uint32_t*>(data + size_t(y - src.y()) * stride) + (r.x() - src.x());
            auto* o = reinterpret_cast<uint32_t*>(out + size_t(y - area.y()) * outStride) + (r.x() - area.x());
            CopyOpaque(in, o, size_t(r.width()));
        }
    }
}

void MakeOpaqueInPlace(uint32_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        p[i] |= 0xFF000000u;
}

void DrawPointer(const xcb_xfixes_get_cursor_image_reply_t* cur, const QRect& area, uint8_t* out, size_t outStride)
{
    // XFixes hands out premultiplied ARGB; the picture under it is opaque.
    const uint32_t* px = xcb_xfixes_get_cursor_image_cursor_image(cur);
    const int ox = cur->x - cur->xhot - area.x();
    const int oy = cur->y - cur->yhot - area.y();
    for (int cy = 0; cy < cur->height; ++cy) {
        const int y = oy + cy;
        if (y < 0 || y >= area.height()) continue;
        auto* row = reinterpret_cast<uint32_t*>(out + size_t(y) * outStride);
        for (int cx = 0; cx < cur->width; ++cx) {
            const int x = ox + cx;
            if (x < 0 || x >= area.width()) continue;
            const uint32_t s = px[cy * cur->width + cx];
            const uint32_t a = s >> 24;
            if (a == 0) continue;
            const uint32_t d = row[x];
            auto ch = [&](int shift) {
                // The source is already multiplied by its alpha, so only the background is scaled;
                // 127 rounds the division. Alpha 128 with red 128 over red 255 gives 128 + (255 ×
                // 127 + 127) / 255 = 255.
                const uint32_t v = ((s >> shift) & 0xFF) + (((d >> shift) & 0xFF) * (255 - a) + 127) / 255;
                return std::min<uint32_t>(v, 255) << shift;
            };
            row[x] = 0xFF000000u | ch(16) | ch(8) | ch(0);
        }
    }
}
