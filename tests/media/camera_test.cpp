// The camera source: FFmpeg's generated test picture stands in for a device, the V4L2 path is
// driven into its failures with paths that are not cameras, and without the libraries the
// webcam answers with its message.
#include "media/Camera.h"
#include "media/FfmpegApi.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <numeric>
#include <thread>

namespace {

// Exercises the capture object, the camera choice, the size table and the device listing with no
// real camera attached. One environment variable splits the tests: those that need the libraries
// skip when it is set, the last one skips unless it is set, and the rest run either way. Ids
// beginning with lavfi: reach a generated picture source, and since pictures arrive some time
// after open returns, the tests poll the capture's state through WaitFor before they look at a
// picture.
bool ExpectMissing() { return qEnvironmentVariableIsSet("ORV_EXPECT_NO_FFMPEG"); }

// Waits (polling; the camera has no event to wait on) until `done` holds, up to 20 s.
template <class F>
bool WaitFor(F done)
{
    QDeadlineTimer deadline(20000);
    // The condition is tested before the deadline, so one that already holds returns without
    // sleeping, and one that comes true during the last sleep still counts. It runs again on every
    // pass, so it should be cheap and change nothing.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

uint64_t Checksum(const CameraFrame& f)
{
    // Multiplying before each addition makes the order of the pixels count: {1, 2} gives 1000005
    // and {2, 1} gives 2000007, where a plain sum would give 3 for both. Overflow simply wraps, as
    // the type is unsigned.
    return std::accumulate(f.pixels.begin(), f.pixels.end(), uint64_t(0),
                           [](uint64_t s, uint32_t p) { return s * 1000003u + p; });
}

CameraOptions Synthetic(const char* source, int w = 320, int h = 240)
{
    CameraOptions o;
    o.deviceId = QString::fromLatin1(source);
    o.width = w;
    o.height = h;
    return o;
}

TEST(Camera, SyntheticCameraDeliversPicturesOfTheRequestedSize)
{
    if (ExpectMissing())
        GTEST_SKIP() << "run with the libraries hidden";
    CameraCapture cam;
    ASSERT_TRUE(cam.open(Synthetic("lavfi:testsrc2", 320, 180))) << cam.errorText().toStdString();
    EXPECT_TRUE(cam.running());
    EXPECT_EQ(cam.deviceId(), QStringLiteral("lavfi:testsrc2"));
    ASSERT_TRUE(WaitFor([&] { return cam.latest() != nullptr; }));

    // A picture handed out stays as it was while newer ones arrive (buffers are reused only
    // once nobody holds them), and the pictures keep coming.
    const std::shared_ptr<const CameraFrame> held = cam.latest();
    ASSERT_EQ(held->width, 320);
    ASSERT_EQ(held->height, 180);
    ASSERT_EQ(held->pixels.size(), size_t(320 * 180));
    const uint64_t sum = Checksum(*held);
    // Waiting for several more pictures gives a wrongly reused buffer the chance to be written
    // over before the checksum is taken again.
    ASSERT_TRUE(WaitFor([&] { return cam.frameCount() >= held->index + 4; }));
    EXPECT_EQ(Checksum(*held), sum);
    const auto later = cam.latest();
    EXPECT_GT(later->index, held->index);
    EXPECT_NE(Checksum(*later), sum) << "the test picture moves";
    bool opaque = true, colourful = false;
    for (uint32_t p : later->pixels) {
        // One pixel with an alpha other than 0xFF clears the first flag for good; one pixel whose
        // red and blue differ sets the second. 0xFF808080 has 0x80 in both and counts as grey, so
        // a conversion that lost the colour would fail here.
        opaque &= (p >> 24) == 0xFF;
        colourful |= (p >> 16 & 0xFF) != (p & 0xFF);
    }
    EXPECT_TRUE(opaque);
    EXPECT_TRUE(colourful);
    EXPECT_FALSE(cam.ended());

    cam.close();
    EXPECT_FALSE(cam.running());
    // The test still holds two pictures at this point, so this checks that the capture let go of
    // its own, not that the pictures are gone.
    EXPECT_EQ(cam.latest(), nullptr);
}

TEST(Camera, SourceThatStopsEndsCleanlyAndKeepsItsLastPicture)
{
    if (ExpectMissing())
        GTEST_SKIP() << "run with the libraries hidden";
    CameraCapture cam;
    ASSERT_TRUE(cam.open(Synthetic("lavfi:testsrc2=duration=0.3"))) << cam.errorText().toStdString();
    ASSERT_TRUE(WaitFor([&] { return cam.ended(); }));
    EXPECT_EQ(cam.endText(), QStringLiteral("The webcam stopped delivering pictures."));
    const auto last = cam.latest();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->width, 320);
    // The end of the source is reported through ended() alone; running() keeps telling whether the
    // capture is open.
    EXPECT_TRUE(cam.running()) << "stays open (with its last picture) until closed";
    cam.close();
    // Closing must clear the end state too, or a reopened capture would report the previous
    // source's stop.
    EXPECT_FALSE(cam.ended());
    EXPECT_TRUE(cam.endText().isEmpty());

    // The same object opens again afterwards.
    ASSERT_TRUE(cam.open(Synthetic("lavfi:testsrc2", 64, 48)));
    ASSERT_TRUE(WaitFor([&] { return cam.latest() != nullptr; }));
    // The new size differs from the earlier 320, so a picture left over from the first source
    // can't pass.
    EXPECT_EQ(cam.latest()->width, 64);
}

TEST(Camera, OpenFailuresGiveTheirMessages)
{
    if (ExpectMissing())
        GTEST_SKIP() << "run with the libraries hidden";
    const QString busy = QStringLiteral("The webcam couldn't be opened (is another app using it?).");
    struct Case {
        const char* what;
        QString deviceId;
        std::vector<CameraInfo> devices;
        QString expected;
    };
    // With an empty id the first listed device is tried, which is how the two fake paths are
    // reached. The lavfi case lists no device and still expects the read error, so such an id must
    // not end in the answer that no webcam was found.
    const Case cases[] = {
        {"no cameras", QString(), {}, QStringLiteral("No webcam was found.")},
        {"stored camera gone, none left", QStringLiteral("/dev/video3"), {}, QStringLiteral("No webcam was found.")},
        // V4L2 refuses a node that is not a camera, and a path that vanished after listing.
        {"not a camera", QString(), {{QStringLiteral("Fake"), QStringLiteral("/dev/null")}}, busy},
        {"unplugged after listing", QString(), {{QStringLiteral("Gone"), QStringLiteral("/nonexistent/video9")}}, busy},
        {"broken test source", QStringLiteral("lavfi:nosuchsource"), {}, QStringLiteral("The webcam couldn't be read.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraOptions o;
        o.deviceId = c.deviceId;
        o.devices = c.devices;
        // A new capture for each case keeps an earlier case's error text from satisfying a later
        // one.
        CameraCapture cam;
        EXPECT_FALSE(cam.open(o));
        EXPECT_EQ(cam.errorText(), c.expected);
        EXPECT_FALSE(cam.running());
        EXPECT_EQ(cam.latest(), nullptr);
    }
}

TEST(Camera, StoredCameraOrElseTheFirst)
{
    const std::vector<CameraInfo> devices = {{QStringLiteral("A"), QStringLiteral("/dev/video0")},
                                             {QStringLiteral("B"), QStringLiteral("/dev/video2")}};
    // The match is the second entry, so falling back to the first can't pass for it. An empty id
    // and an id that isn't listed both give the first entry; only an empty list gives null.
    EXPECT_EQ(ChooseCamera(devices, QStringLiteral("/dev/video2"))->name, QStringLiteral("B"));
    EXPECT_EQ(ChooseCamera(devices, QString())->name, QStringLiteral("A"));
    EXPECT_EQ(ChooseCamera(devices, QStringLiteral("/dev/video7"))->name, QStringLiteral("A"));
    EXPECT_EQ(ChooseCamera({}, QString()), nullptr);
}

TEST(Camera, AsksForASizeThatCoversTheCircle)
{
    // The diameter has to fit the picture's height: 480 still fits 640 × 480, while 481 moves on
    // to 1280 × 720.
    const std::pair<int, QSize> cases[] = {
        {64, QSize(640, 480)}, {480, QSize(640, 480)}, {481, QSize(1280, 720)},
        {720, QSize(1280, 720)}, {1080, QSize(1920, 1080)},
    };
    for (const auto& [d, size] : cases)
        EXPECT_EQ(CameraSizeFor(d), size) << d;
}

TEST(Camera, ListingSkipsNodesThatAreNotCameras)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile plain(dir.filePath(QStringLiteral("video0")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Both entries are named like camera nodes, so the name alone can't rule them out: one is a
    // plain file, the other leads to a device that is not a camera.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), dir.filePath(QStringLiteral("video1"))));
    EXPECT_TRUE(ListCameras(dir.path()).empty());
}

// The video features work without the capture-device library; only the webcam goes.
TEST(Camera, VideoWithoutTheDeviceLibrary)
{
    if (ExpectMissing())
        GTEST_SKIP() << "run with the libraries hidden";
    const FfmpegApi& system = Ffmpeg();
    ASSERT_TRUE(system.available);
    // Without this the missing device library further down would prove nothing, as it might be
    // missing from the system as well.
    ASSERT_TRUE(system.devicesAvailable) << system.devicesDetail.toStdString();
    Dl_info info = {};
    // dladdr tells which file a loaded function came from, and returns 0 when it can't. That
    // file's folder is where the other libraries are looked for.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(system.av_frame_alloc), &info), 0);
    const QString libDir = QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();

    QTemporaryDir dir;
    // libavdevice is left out on purpose. The trailing dot limits the match to names with a
    // version after .so, and the links keep those names.
    for (const char* lib : {"libavutil.so.", "libavcodec.so.", "libavformat.so.", "libswscale.so.", "libswresample.so."}) {
        const QStringList found = QDir(libDir).entryList({QString::fromLatin1(lib) + QLatin1Char('*')});
        for (const QString& f : found)
            QFile::link(QDir(libDir).filePath(f), dir.filePath(f));
    }
    const FfmpegApi api = LoadFfmpeg(dir.path());
    EXPECT_TRUE(api.available) << api.detail.toStdString();
    EXPECT_FALSE(api.devicesAvailable);
    EXPECT_TRUE(api.devicesDetail.contains(QStringLiteral("libavdevice"))) << api.devicesDetail.toStdString();
}

// Run by media_webcam_ffmpeg_missing with ORVELLO_FFMPEG_DIR pointing at an empty folder.
TEST(Camera, MissingLibrariesGiveTheWebcamMessage)
{
    if (!ExpectMissing())
        GTEST_SKIP() << "only with the libraries hidden";
    // Both kinds of id must give the library message, so the check for the libraries has to come
    // before any search for a device.
    for (const char* id : {"", "lavfi:testsrc2"}) {
        CameraCapture cam;
        CameraOptions o;
        o.deviceId = QString::fromLatin1(id);
        EXPECT_FALSE(cam.open(o));
        EXPECT_EQ(cam.errorText(), QStringLiteral("Webcam needs the FFmpeg libraries."));
    }
    EXPECT_TRUE(ListCameras().empty());
}

} // namespace
