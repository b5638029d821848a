// Times full-screen copies on the display in $DISPLAY: the first grab with and without
// prepareCapture, repeated grabs
// through the reused shared-memory segment and buffer, grabs while the previous one is still held
// (fresh memory every time), the plain GetImage path, and grab + PNG encoding.
//
//   orv_grab_bench [count]        (default 30)
#include "common/ImageFiles.h"
#include "platform/X11ScreenPlatform.h"

#include <QElapsedTimer>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

struct Stats { double median, min; };

// Runs the body n times and returns the middle and smallest time. With an even n the median is the
// upper of the two middle values: n = 30 gives index 15, the 16th smallest. n must be at least 1,
// or there is no element to read; main clamps its argument for this.
Stats Time(int n, const std::function<void()>& body)
{
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
        QElapsedTimer t;
        t.start();
        body();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front()};
}

void Print(const char* what, Stats s, int n) { std::printf("%-38s median %8.2f ms   min %8.2f ms   (n=%d)\n", what, s.median, s.min, n); }

// The server's part alone: MIT-SHM GetImage of the whole root into a reused, touched segment.
// What grabScreen adds on top of this is its own work.
Stats RawShmGetImage(int n)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const size_t bytes = size_t(s->width_in_pixels) * s->height_in_pixels * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    // shmat reports failure as the pointer value -1, so a failed shmget is given the same value
    // and one test below covers both.
    void* addr = id < 0 ? reinterpret_cast<void*>(-1) : shmat(id, nullptr, 0);
    // Stays at -1 when the segment can't be made or attached, so the printed line shows -1.00 ms
    // in place of a time.
    Stats out{-1, -1};
    if (addr != reinterpret_cast<void*>(-1)) {
        // Touches the pages before timing starts, so page faults don't count as copy time.
        std::memset(addr, 0, bytes);
        const xcb_shm_seg_t seg = xcb_generate_id(c);
        // The checked request waits for the server's answer; a null error means the server has
        // attached the segment.
        xcb_generic_error_t* e = xcb_request_check(c, xcb_shm_attach_checked(c, seg, uint32_t(id), 0));
        if (!e) {
            auto once = [&] {
                // Waiting for the reply puts the server's copy inside the measured time. The
                // pixels go to the segment; the reply itself is heap memory the caller must free.
                std::free(xcb_shm_get_image_reply(c, xcb_shm_get_image(c, s->root, 0, 0, s->width_in_pixels,
                                                                       s->height_in_pixels, ~0u,
                                                                       XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0), nullptr));
            };
            once();
            out = Time(n, once);
        }
        std::free(e);
        shmdt(addr);
    }
    // System V segments outlive the process unless removed. Removal takes effect once the last
    // attachment is gone, which includes the server's, dropped on disconnect.
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    xcb_disconnect(c);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is no number, which the clamp turns into 1.
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    auto opened = X11ScreenPlatform::open();
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error));
        return 1;
    }
    X11ScreenPlatform& p = *opened.value;
    const QRect screen = p.virtualScreenRect();
    std::printf("screen %dx%d, shared memory: %s\n", screen.width(), screen.height(), p.usesSharedMemory() ? "yes" : "no");

    bool failed = false;
    auto grab = [&](X11ScreenPlatform& from) {
        auto g = from.grabScreen(screen, false);
        failed |= !g.ok();
        return g.value;
    };

    Print("first grab, nothing prepared", Time(1, [&] { grab(p); }), 1);
    // Needs a second platform object, since p has already made its first grab.
    auto fresh = X11ScreenPlatform::open();
    if (fresh) {
        Print("prepareCapture (at start-up)", Time(1, [&] { fresh.value->prepareCapture(); }), 1);
        Print("first grab after prepareCapture", Time(1, [&] { grab(*fresh.value); }), 1);
        fresh.value.reset();
    }
    Print("server copy alone (raw SHM GetImage)", RawShmGetImage(n), n);
    Print("grab, reused buffers", Time(n, [&] { grab(p); }), n);
    Print("grab with cursor, reused buffers", Time(n, [&] { p.grabScreen(screen, true); }), n);
    Raster held;
    // held keeps the previous picture until the assignment, so it is still referenced while the
    // next grab runs.
    Print("grab, previous grab still held", Time(n, [&] { held = grab(p); }), n);
    held = Raster();

    auto plain = X11ScreenPlatform::open({}, false);
    if (plain) {
        // An untimed grab first, so that one-time costs stay out of the figures.
        grab(*plain.value);
        Print("grab over GetImage (no SHM)", Time(std::min(n, 10), [&] { grab(*plain.value); }), std::min(n, 10));
    }

    qsizetype pngBytes = 0;
    const int m = std::min(n, 10);
    Print("grab + PNG encode", Time(m, [&] {
              auto png = EncodePng(grab(p));
              failed |= !png.ok();
              pngBytes = png.value.size();
          }), m);
    std::printf("PNG size %lld bytes\n", static_cast<long long>(pngBytes));
    if (failed) std::fprintf(stderr, "some grabs failed\n");
    return failed ? 1 : 0;
}
