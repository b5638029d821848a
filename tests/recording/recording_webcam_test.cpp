// The webcam circle in recorded frames: FFmpeg's generated picture of one flat colour stands in
// for the camera, so the decoded frames show that colour inside the circle (where WebcamRect puts
// it), the screen's own pixels everywhere else, nothing of it while the circle is hidden, and its
// last picture once the camera has stopped delivering, while the recording goes on to its end.
#include "RecordingFakes.h"
#include "media/Camera.h"
#include "media/FfmpegApi.h"
#include "media/VideoDecoder.h"
#include "media/WebcamOverlay.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace mediatest;

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int kW = 320, kH = 240;
constexpr uint32_t kCameraColour = 0xFF2060E0u;

template <class F>
bool WaitFor(F done, int ms = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Whether two pixels agree within `tolerance` on every channel (lossy coding moves them a little).
bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance)
            return false;
    return true;
}

enum class Seen { Circle, Screen, Other };

// What a decoded frame shows at the circle's centre and halfway to its edge, the screen's own
// pixels being those of the counter frame with the same number.
Seen CircleIn(const std::vector<uint32_t>& px, const QRect& circle)
{
    const int n = ReadCounter(px, kW, kH);
    const std::vector<uint32_t> screen = CounterFrame(kW, kH, n);
    const QPoint c = circle.center();
    const QPoint probes[] = {c, c + QPoint(circle.width() / 4, 0), c - QPoint(0, circle.height() / 4)};
    int camera = 0, ground = 0;
    for (QPoint p : probes) {
        const size_t i = size_t(p.y()) * kW + size_t(p.x());
        camera += Near(px[i], kCameraColour, 14);
        ground += Near(px[i], screen[i], 14);
    }
    return camera == 3 ? Seen::Circle : ground == 3 ? Seen::Screen : Seen::Other;
}

} // namespace

TEST(RecordingWebcam, CircleShowsTheCameraHidesOnRequestAndOutlivesTheCamera)
{
    if (!Ffmpeg().available || !Ffmpeg().devicesAvailable)
        GTEST_SKIP() << "needs the FFmpeg libraries with libavdevice";
    // A camera that delivers for a second of real time and then ends, as an unplugged one does.
    CameraCapture camera;
    CameraOptions co;
    co.deviceId = QStringLiteral("lavfi:color=c=0x2060E0:duration=1");
    co.width = 160;
    co.height = 120;
    ASSERT_TRUE(camera.open(co)) << camera.errorText().toStdString();
    ASSERT_TRUE(WaitFor([&] { return camera.latest() != nullptr; }));

    for (int camPos : {0, 2}) {
        QTemporaryDir dir;
        FakeClock clock;
        FakeSource source({kW, kH}, clock);
        RecordingControl control;
        RecordingJob job;
        job.path = dir.filePath(QStringLiteral("cam.mp4"));
        job.fps = 10;
        job.area = {kW, kH};
        job.overlays = {false, false, false};
        job.overlays.camera = &camera;
        job.overlays.webcamVisible = &control.webcamVisible;
        job.overlays.camSize = 30;
        job.overlays.camPos = camPos;
        job.tryHardware = false;
        job.encoderThread = false;
        // 0-1 s with the circle, 1-2 s hidden, 2-3 s shown again after the camera has ended.
        const int64_t t0 = clock.nowNs();
        clock.at(t0 + 1000 * kMs, [&] { control.webcamVisible = false; });
        clock.at(t0 + 2000 * kMs, [&] {
            EXPECT_TRUE(WaitFor([&] { return camera.ended(); }));
            control.webcamVisible = true;
        });
        clock.at(t0 + 3000 * kMs, [&] { control.stopRequested = true; });
        const RecordingOutcome out = RunRecording(job, source, clock, control, nullptr);
        ASSERT_TRUE(out.ok) << out.message.toStdString();
        EXPECT_NEAR(out.seconds, 3.0, 0.05);

        const QRect circle = WebcamRect(kW, kH, 30, camPos);
        EXPECT_EQ(circle.width(), 72); // 30 % of 240
        auto decoder = VideoDecoder::Open(out.path);
        ASSERT_TRUE(decoder.ok());
        DecodedPicture p;
        std::vector<uint32_t> px(size_t(kW) * kH);
        int frames = 0;
        while (decoder.value->read(p).value) {
            PictureToBgra(p, px.data());
            const double t = p.time / 1e7;
            const Seen want = t < 1.0 || t > 2.0 ? Seen::Circle : Seen::Screen;
            if (std::abs(t - 1.0) < 0.05 || std::abs(t - 2.0) < 0.05)
                continue; // the frame of a switch itself may go either way
            EXPECT_EQ(int(CircleIn(px, circle)), int(want)) << "camPos " << camPos << " at " << t << " s";
            // The opposite corner is the screen's, untouched.
            const std::vector<uint32_t> screen = CounterFrame(kW, kH, ReadCounter(px, kW, kH));
            const QPoint away(kW - 1 - circle.center().x(), kH - 1 - circle.center().y());
            const size_t i = size_t(away.y()) * kW + size_t(away.x());
            EXPECT_TRUE(Near(px[i], screen[i], 14)) << "at " << t << " s";
            ++frames;
        }
        EXPECT_GE(frames, 25);
    }
}
