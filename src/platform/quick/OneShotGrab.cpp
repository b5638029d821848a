#include "platform/quick/OneShotGrab.h"

#include "platform/quick/ScreenPixels.h"
#include "platform/quick/XcbScreen.h"

#include "common/base/Limits.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Box {
    long x0, y0, x1, y1; // half-open
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    Box operator&(const Box& o) const
    {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
};

struct Connection {
    xcb_connection_t* c = nullptr;
    ~Connection()
    {
        if (c)
            xcb_disconnect(c);
    }
};

// Monitors as the capture window and overlay see them.
std::vector<Box> Monitors(xcb_connection_t* c, const xcb_screen_t* screen)
{
    std::vector<Box> out;
    for (const XcbMonitor& m : XcbMonitors(c, screen->root, screen->width_in_pixels, screen->height_in_pixels,
                                                 XcbHasMonitorList(c)))
        out.push_back({m.x, m.y, long(m.x) + m.width, long(m.y) + m.height});
    return out;
}

// Whether every pixel of `area` lies on at least one monitor: the area is cut along every
// monitor edge and each cell is checked against the monitors.
bool Covered(const Box& area, const std::vector<Box>& mons)
{
    std::vector<long> xs{area.x0, area.x1}, ys{area.y0, area.y1};
    for (const Box& m : mons) {
        for (long x : {m.x0, m.x1})
            if (x > area.x0 && x < area.x1)
                xs.push_back(x);
        for (long y : {m.y0, m.y1})
            if (y > area.y0 && y < area.y1)
                ys.push_back(y);
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    for (size_t i = 0; i + 1 < xs.size(); ++i)
        for (size_t j = 0; j + 1 < ys.size(); ++j) {
            const Box cell{xs[i], ys[j], xs[i + 1], ys[j + 1]};
            if (cell.empty())
                continue;
            const bool on = std::any_of(mons.begin(), mons.end(), [&](const Box& m) {
                return m.x0 <= cell.x0 && m.y0 <= cell.y0 && m.x1 >= cell.x1 && m.y1 >= cell.y1;
            });
            if (!on)
                return false;
        }
    return true;
}

// Rows per request: small replies are read into the same few heap blocks again and again,
// where one big reply would be paged in afresh.
constexpr size_t kStripBytes = size_t(128) << 10;
// Requests in flight: the server works on the next strips while this process copies one.
constexpr int kInFlight = 4;

} // namespace

bool GrabScreenOnce(bool full, int x, int y, int w, int h, OneShotImage& out)
{
    Connection conn;
    int screenNumber = 0;
    conn.c = xcb_connect(nullptr, &screenNumber);
    if (!conn.c || xcb_connection_has_error(conn.c))
        return false;
    xcb_connection_t* c = conn.c;
    const xcb_setup_t* setup = xcb_get_setup(c);
    auto roots = xcb_setup_roots_iterator(setup);
    // The same screen the full program reads: the first one.
    const xcb_screen_t* screen = roots.data;
    int bpp = 0;
    if (!screen || !UsualScreenPixels(setup, screen, bpp))
        return false;

    const std::vector<Box> mons = Monitors(c, screen);
    Box area;
    if (full) {
        area = mons.front();
        for (const Box& m : mons)
            area = {std::min(area.x0, m.x0), std::min(area.y0, m.y0), std::max(area.x1, m.x1), std::max(area.y1, m.y1)};
    } else {
        area = {x, y, long(x) + w, long(y) + h};
    }
    if (area.empty() || (area.x1 - area.x0) * (area.y1 - area.y0) > kMaxImagePixels || !Covered(area, mons))
        return false;

    const int width = int(area.x1 - area.x0), height = int(area.y1 - area.y0);
    const size_t rowBytes = size_t(width) * 4;
    if (!out.pixels.reserve(rowBytes * size_t(height)))
        return false;
    out.width = width;
    out.height = height;

    const int rowsPer = int(std::clamp<size_t>(kStripBytes / rowBytes, 1, size_t(height)));
    const int strips = (height + rowsPer - 1) / rowsPer;
    std::vector<xcb_get_image_cookie_t> cookies(static_cast<size_t>(strips));
    auto request = [&](int i) {
        const int top = i * rowsPer, rows = std::min(rowsPer, height - top);
        cookies[size_t(i)] = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(area.x0),
                                           int16_t(area.y0 + top), uint16_t(width), uint16_t(rows), ~0u);
    };
    int sent = 0;
    for (; sent < std::min(kInFlight, strips); ++sent)
        request(sent);
    bool ok = true;
    for (int i = 0; i < strips; ++i) {
        XcbReply r(xcb_get_image_reply(c, cookies[size_t(i)], nullptr));
        if (sent < strips)
            request(sent++);
        const int top = i * rowsPer, rows = std::min(rowsPer, height - top);
        if (!ok || !r || size_t(xcb_get_image_data_length(r.p)) < rowBytes * size_t(rows)) {
            ok = false; // the remaining replies are still collected so none is left behind
            continue;
        }
        CopyOpaque(reinterpret_cast<const uint32_t*>(xcb_get_image_data(r.p)),
                   reinterpret_cast<uint32_t*>(out.pixels.data() + rowBytes * size_t(top)), size_t(width) * size_t(rows));
    }
    return ok && !xcb_connection_has_error(c);
}
