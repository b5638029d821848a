// Waits until a picture shows on the X screen: polls rows of the root window until one of
// them holds a run of the marker colour, then prints CLOCK_MONOTONIC in seconds. Used by the
// editor-open benchmark, which shows a picture with a large block of that colour in its middle,
// so "the block is on the screen" is the same condition for every program measured, whatever
// its toolkit or window layout.
//
//   paint_probe RRGGBB [timeout_ms]      exit 0 when seen, 1 on timeout
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>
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
    const int needRun = w / 40;  // 48 pixels on a 1920-wide screen
    const double start = now();
    while (now() - start < timeout) {
        for (int y : rows) {
            auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, 0, int16_t(y), uint16_t(w), 1, ~0u);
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
            if (seen) {
                std::printf("%.6f\n", now());
                return 0;
            }
        }
        usleep(1000);
    }
    return 1;
}
