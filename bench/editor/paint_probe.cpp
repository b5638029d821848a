// Waits until a picture shows on the X screen: reads rows of the root window until one of them
// holds a run of the marker colour, then prints CLOCK_MONOTONIC in seconds. Used by the
// editor-open benchmark, which shows a picture with a large block of that colour in its middle,
// so "the block is on the screen" is the same condition for every program measured, whatever
// its toolkit or window layout.
//
// The rows are read only when the server reports that something on the screen was drawn (the
// DAMAGE extension), and then only the rows the drawing touched. Reading every row a thousand
// times a second, as this probe once did, kept the probe and the X server busy for two thirds of
// a two-core machine: the programs it measured were slowed down by the measuring.
//
//   paint_probe RRGGBB [timeout_ms]      exit 0 when seen, 1 on timeout
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <vector>

namespace {

double now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

bool close(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > 6 || d < -6)
            return false;
    }
    return true;
}

struct Span {
    int x0, x1, y0, y1; // [x0, x1) × [y0, y1)
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: paint_probe RRGGBB [timeout_ms]\n");
        return 2;
    }
    const uint32_t marker = uint32_t(std::strtoul(argv[1], nullptr, 16)) & 0xFFFFFF;
    const double timeout = (argc > 2 ? std::atof(argv[2]) : 20000) / 1000.0;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "paint_probe: no display\n");
        return 2;
    }
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int w = s->width_in_pixels, h = s->height_in_pixels;
    // Every 40th of the screen's height: a window's layout or zoom cannot hide the block from all.
    std::vector<int> rows;
    for (int i = 1; i < 40; ++i)
        rows.push_back(h * i / 40);
    const int needRun = w / 40; // 48 pixels on a 1920-wide screen

    const xcb_query_extension_reply_t* damageExt = xcb_get_extension_data(c, &xcb_damage_id);
    if (!damageExt || !damageExt->present) {
        std::fprintf(stderr, "paint_probe: the X server has no DAMAGE extension\n");
        return 2;
    }
    // DAMAGE needs XFIXES' regions and both versions announced before use.
    free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    const xcb_damage_damage_t damage = xcb_generate_id(c);
    // Raw rectangles: every drawing request's area, which inferior windows' drawing includes.
    xcb_damage_create(c, damage, s->root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_flush(c);

    // Reads the probe rows inside `area`; true when one holds the marker's run.
    auto seenIn = [&](const Span& area) {
        for (int y : rows) {
            if (y < area.y0 || y >= area.y1)
                continue;
            const int x0 = std::max(0, area.x0), x1 = std::min(w, area.x1);
            if (x1 - x0 < needRun)
                continue;
            auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, int16_t(x0), int16_t(y),
                                        uint16_t(x1 - x0), 1, ~0u);
            xcb_get_image_reply_t* r = xcb_get_image_reply(c, cookie, nullptr);
            if (!r)
                continue;
            const auto* px = reinterpret_cast<const uint32_t*>(xcb_get_image_data(r));
            const int n = xcb_get_image_data_length(r) / 4;
            int run = 0;
            bool seen = false;
            for (int x = 0; x < n && !seen; ++x) {
                run = close(px[x] & 0xFFFFFF, marker) ? run + 1 : 0;
                seen = run >= needRun;
            }
            std::free(r);
            if (seen)
                return true;
        }
        return false;
    };

    // The block may be on the screen already (a window left from an earlier run never is, as
    // every run has its own colour; this covers a wrong use).
    if (seenIn({0, w, 0, h})) {
        std::printf("%.6f\n", now());
        return 0;
    }
    const double start = now();
    const int fd = xcb_get_file_descriptor(c);
    std::vector<Span> drawn;
    while (now() - start < timeout) {
        // Everything the server reported so far, merged into one box per row band: a run of
        // the marker can only appear where something was drawn since the last look.
        drawn.clear();
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7F) == damageExt->first_event + XCB_DAMAGE_NOTIFY) {
                const auto* n = reinterpret_cast<const xcb_damage_notify_event_t*>(e);
                drawn.push_back({n->area.x + n->geometry.x, n->area.x + n->geometry.x + n->area.width,
                                 n->area.y + n->geometry.y, n->area.y + n->geometry.y + n->area.height});
            }
            std::free(e);
        }
        if (xcb_connection_has_error(c))
            return 2;
        if (drawn.empty()) {
            // A raw-rectangles damage object reports every drawing; no subtracting is needed.
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 100);
            continue;
        }
        for (const Span& area : drawn) {
            if (seenIn(area)) {
                std::printf("%.6f\n", now());
                return 0;
            }
        }
    }
    return 1;
}
