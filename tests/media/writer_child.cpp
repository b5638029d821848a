// A recording process for the crash tests (not a test itself):
//   writer_child kill PATH        writes a clip with sound, says "ready" after 100 frames and
//                                 keeps writing until it is killed
//   writer_child fill PATH BYTES  may not grow a file beyond BYTES (as on a full disk), writes
//                                 until the writer refuses, then finishes and reports
#include "MediaTestSupport.h"
#include "media/VideoWriter.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

using namespace mediatest;

namespace {

constexpr int kW = 320, kH = 240, kFps = 30;

int Kill(const QString& path)
{
    VideoWriterOptions o;
    o.width = kW;
    o.height = kH;
    o.fps = kFps;
    o.withAudio = true;
    auto w = VideoWriter::Create(path, o);
    if (!w) {
        printf("error %s\n", qPrintable(w.error));
        return 1;
    }
    std::vector<int16_t> pcm(1600 * 2, 0); // one frame's sound
    for (int i = 0; i < 3000; ++i) {
        const auto px = CounterFrame(kW, kH, i);
        if (!w.value->writeVideoFrame(reinterpret_cast<const uint8_t*>(px.data()), kW * 4, int64_t(i) * 10000000 / kFps) ||
            !w.value->writeAudio(pcm.data(), 1600, int64_t(i) * 1600))
            return 1;
        if (i == 99) {
            printf("ready\n");
            fflush(stdout);
        }
    }
    pause(); // the test kills us long before this
    return 0;
}

int Fill(const QString& path, long bytes)
{
    signal(SIGXFSZ, SIG_IGN); // writes beyond the limit fail with EFBIG instead
    const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
    setrlimit(RLIMIT_FSIZE, &limit);
    VideoWriterOptions o;
    o.width = kW;
    o.height = kH;
    o.fps = kFps;
    auto w = VideoWriter::Create(path, o);
    if (!w) {
        printf("create failed: %s\n", qPrintable(w.error));
        return 1;
    }
    std::mt19937 rng(7);
    std::vector<uint32_t> px(size_t(kW) * kH);
    int i = 0;
    QString error;
    for (; i < 10000; ++i) {
        for (auto& p : px)
            p = rng() | 0xFF000000u; // noise: every frame costs its full share of the bit rate
        const Status st = w.value->writeVideoFrame(reinterpret_cast<const uint8_t*>(px.data()), kW * 4,
                                                   int64_t(i) * 10000000 / kFps);
        if (!st) {
            error = st.error;
            break;
        }
    }
    printf("write error: %s\n", qPrintable(error));
    const auto done = w.value->finish();
    if (done)
        printf("finished: frames %lld index %d warning %s\n", static_cast<long long>(done.value.videoFrames),
               int(done.value.indexAtFront), qPrintable(done.value.warning));
    else
        printf("not finished: %s\n", qPrintable(done.error));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("kill"))
        return Kill(args[2]);
    if (args.size() == 4 && args[1] == QLatin1String("fill"))
        return Fill(args[2], args[3].toLong());
    fprintf(stderr, "usage: writer_child kill PATH | fill PATH BYTES\n");
    return 2;
}
