/*
 * Asks the X server through RandR for its monitors and returns them as rectangles clipped to the
 * root window, with the caller first finding out whether the server can list them and passing that
 * answer back in.
 */
#include "platform/quick/XcbScreen.h"

#include <xcb/randr.h>

#include <algorithm>

bool XcbHasMonitorList(xcb_connection_t* c)
{
    if (!xcb_get_extension_data(c, &xcb_randr_id)->present)
        return false;
    XcbReply v(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    return v && (v->major_version > 1 || v->minor_version >= 5);
}

std::vector<XcbMonitor> XcbMonitors(xcb_connection_t* c, xcb_window_t root, int rootW, int rootH, bool hasMonitorList)
{
    std::vector<XcbMonitor> out;
    if (hasMonitorList) {
        XcbReply r(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr));
        if (r) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(r.p); it.rem; xcb_randr_monitor_info_next(&it)) {
                // On a 1920 pixel wide root, a monitor at x = -100 that is 1920 wide gives x0 = 0
                // and x1 = 1820, so 1820 columns remain.
                const int x0 = std::max<int>(it.data->x, 0), y0 = std::max<int>(it.data->y, 0);
                const int x1 = std::min(it.data->x + int(it.data->width), rootW);
                const int y1 = std::min(it.data->y + int(it.data->height), rootH);
                if (x1 <= x0 || y1 <= y0)
                    continue;
                const XcbMonitor m{x0, y0, x1 - x0, y1 - y0, bool(it.data->primary)};
                if (m.primary)
                    out.insert(out.begin(), m);
                else
                    out.push_back(m);
            }
        }
    }
    // Also reached when the request failed or clipping dropped each monitor.
    if (out.empty())
        out.push_back({0, 0, rootW, rootH, true});
    return out;
}
