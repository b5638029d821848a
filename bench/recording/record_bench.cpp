// record_bench SECONDS FPS WIDTH HEIGHT OUT.mp4 [sound]
// Records the top-left WIDTH × HEIGHT of the display for SECONDS at FPS exactly as the recorder
// does (frame source with the pointer reported, overlays, conversion, encoding, finishing), then
// prints one line: frames dropped cpu_seconds wall_seconds bytes origin_ns, where origin_ns is the
// moment on the monotonic clock (CLOCK_MONOTONIC, which std::chrono::steady_clock reads) that the
// file's time 0 stands for. With "sound", the system sound (the default output's monitor on the
// sound server) is recorded along, as the recorder does.
#include "platform/FrameSource.h"
#include "platform/ScreenPlatform.h"
#include "recording/RecordingWorker.h"
#include "recording/ServerAudioFeed.h"

#include <QFileInfo>
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <thread>

namespace {
double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
} // namespace

int main(int argc, char** argv)
{
    const bool sound = argc == 7 && std::strcmp(argv[6], "sound") == 0;
    if (argc != 6 && !sound) {
        std::fprintf(stderr, "usage: record_bench SECONDS FPS WIDTH HEIGHT OUT.mp4 [sound]\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const double seconds = std::atof(argv[1]);
    RecordingJob job;
    job.fps = std::atoi(argv[2]);
    job.area = QSize(std::atoi(argv[3]), std::atoi(argv[4]));
    job.path = QString::fromLocal8Bit(argv[5]);
    job.overlays = {true, true, false};
    job.tryHardware = false;
    std::unique_ptr<AudioFeed> feed;
    if (sound) {
        UseServerAudioForRecordings();
        feed = MakeAudioFeed();
        job.audio.systemAudio = true;
    }

    auto platform = CreateScreenPlatform();
    FrameSourceOptions o;
    o.area = QRect(QPoint(0, 0), job.area);
    o.buffers = 2;
    o.opaque = false; // as the recorder opens it for an MP4
    o.cursor = platform->supports(ScreenFeature::PointerInGrabs) ? FrameCursor::Reported : FrameCursor::Hidden;
    auto source = platform->openFrameSource(o);
    if (!source.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(source.error));
        return 1;
    }
    auto clock = MakeSteadyRecordingClock(*source.value);
    RecordingControl control;
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        control.stopRequested = true;
        source.value->stop();
    });
    const RecordingOutcome out = RunRecording(job, *source.value, *clock, control, feed.get());
    stopper.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!out.ok) {
        std::fprintf(stderr, "recording failed: %s\n", qPrintable(out.message));
        return 1;
    }
    if (!out.message.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(out.message));
    std::printf("%lld %lld %.2f %.2f %lld %lld\n", (long long)out.frames, (long long)out.dropped, CpuSeconds() - cpu0,
                wall, (long long)QFileInfo(out.path).size(), (long long)control.originNs.load());
    return 0;
}
