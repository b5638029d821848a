// Opens the region selection on the current display, as a capture would, and prints what was
// picked. For trying the overlay by hand: orv_overlay_try [fixed|quick|record]
#include "capture/Countdown.h"
#include "capture/RegionSelection.h"
#include "platform/ScreenPlatform.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    auto platform = CreateScreenPlatform();
    if (mode == "countdown") {
        std::printf("countdown: %s\n", RunCountdown(5, platform.get()) ? "ran out" : "cancelled");
        return 0;
    }
    RegionOptions o;
    o.fixedSize = mode == "fixed";
    o.quickRegion = mode == "quick";
    o.forRecording = mode == "record";
    const QRect virt = platform->virtualScreenRect();
    auto grab = platform->grabScreen(virt, false);
    if (!grab.ok()) return 1;
    const RegionChoice c = RunRegionSelection(grab.value, virt, *platform, o);
    std::printf("picked=%d rect=%d,%d %dx%d title=\"%s\"\n", c.picked, c.rect.x(), c.rect.y(), c.rect.width(),
                c.rect.height(), qPrintable(c.windowTitle));
    std::fflush(stdout);
    return 0;
}
