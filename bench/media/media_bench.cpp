// media_bench nv12 REPEATS            BGRA → NV12 at 1080p and 4K: scalar, SSE2, AVX2 (median ms)
// media_bench raw W H N                N synthetic screen frames as raw BGRA on stdout
// media_bench encode W H FPS N PATH    the same frames through VideoWriter; prints "cpu wall"
//                                      seconds (whole process, encoder threads included, the
//                                      frames' drawing and the finishing rewrite too)
#include "media/Nv12.h"
#include "media/VideoWriter.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// User and system time are added over the whole process, so with several busy threads the result
// can grow faster than Now() does. Encode() uses the difference of two readings.
double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The steady clock is not moved when the system time is set. Its start is arbitrary, so only
// differences between two calls mean something.
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A desktop-like picture: a background, window-like panels with rows of "text" (short dark
// dashes), and per frame a window that slides, a moving pointer-sized block and a changing
// counter strip, so every frame differs from the last in a few places as a screen does.
class Screen {
public:
    // Draws the still part once into base_; frame() later works on copies of it. The fixed seed
    // makes equal sizes give equal pictures. Both sides must be larger than 32, because frame()
    // takes remainders by w_ - 32 and h_ - 32.
    Screen(int w, int h) : w_(w), h_(h), base_(size_t(w) * h), frame_(size_t(w) * h)
    {
        std::mt19937 rng(1);
        // Red grows downwards and green to the right, in whole-number steps: at h = 1080, row 540
        // has red 40 + 60 * 540 / 1080 = 70.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                base_[size_t(y) * w + x] = 0xFF000000u | uint32_t(40 + 60 * y / h) << 16 | uint32_t(70 + 40 * x / w) << 8 | 120u;
        // A panel stays narrower than the picture, so the remainders for its position have a
        // positive divisor: at w = 1920, pw is 640 to 1119 and w - pw at least 801.
        for (int p = 0; p < 6; ++p) {
            const int pw = w / 3 + int(rng() % unsigned(w / 4)), ph = h / 3 + int(rng() % unsigned(h / 4));
            const int px = int(rng() % unsigned(w - pw)), py = int(rng() % unsigned(h - ph));
            fillText(base_, px, py, pw, ph, rng);
        }
    }
    // The picture depends on i alone, not on earlier calls. The pointer leads into frame_, which
    // the next call overwrites.
    const uint32_t* frame(int i)
    {
        // Starting again from base_ wipes the previous frame's moving parts, which would otherwise
        // leave trails.
        std::memcpy(frame_.data(), base_.data(), base_.size() * 4);
        // Reseeding per frame gives the sliding window the same text each time, so it moves
        // without changing its content.
        std::mt19937 rng(99);
        const int ww = w_ / 3, wh = h_ / 3;
        fillText(frame_, (i * 6) % (w_ - ww), h_ / 2 - wh / 2 + int(40 * std::sin(i / 15.0)), ww, wh, rng);
        fill(frame_, (i * 23) % (w_ - 32), (i * 11) % (h_ - 32), 32, 32, 0xFFFFFFFFu);
        // Shows i in binary with the lowest bit on the left: i = 5 lights squares 0 and 2.
        for (int k = 0; k < 16; ++k)
            fill(frame_, 20 + k * 24, 20, 20, 20, (i >> k & 1) ? 0xFFFFFF00u : 0xFF202020u);
        return frame_.data();
    }

private:
    void fill(std::vector<uint32_t>& px, int x0, int y0, int w, int h, uint32_t c)
    {
        for (int y = std::max(0, y0); y < std::min(h_, y0 + h); ++y)
            std::fill(px.begin() + ptrdiff_t(y) * w_ + std::max(0, x0), px.begin() + ptrdiff_t(y) * w_ + std::min(w_, x0 + w), c);
    }
    void fillText(std::vector<uint32_t>& px, int x0, int y0, int w, int h, std::mt19937& rng)
    {
        fill(px, x0, y0, w, h, 0xFFF4F4F4u);
        fill(px, x0, y0, w, 28, 0xFF3050A0u);
        // A row is begun only if its dashes, 9 pixels high, end inside the panel.
        for (int y = y0 + 40; y + 10 < y0 + h; y += 18)
            for (int x = x0 + 10; x < x0 + w - 20;) {
                const int len = 4 + int(rng() % 40);
                // The last dash is cut 10 pixels before the panel's right edge. Multiplying by
                // 0x10101 adds the same amount to red, green and blue, so the shade stays grey,
                // from 0x20 to 0x5F.
                fill(px, x, y, std::min(len, x0 + w - 10 - x), 9, 0xFF202020u + (rng() % 0x40) * 0x10101u);
                x += len + 6;
            }
    }
    int w_, h_;
    std::vector<uint32_t> base_, frame_;
};

int Nv12Bench(int repeats)
{
    const struct { int w, h; } sizes[] = {{1920, 1080}, {3840, 2160}};
    const struct { SimdLevel level; const char* name; } levels[] = {
        {SimdLevel::Scalar, "scalar"}, {SimdLevel::Sse2, "SSE2"}, {SimdLevel::Avx2, "AVX2"}};
    printf("%-10s %-7s %12s %10s\n", "size", "form", "median ms", "speed-up");
    for (const auto& s : sizes) {
        Screen screen(s.w, s.h);
        const uint32_t* px = screen.frame(5);
        // One byte per pixel for Y plus half as many for the interleaved chroma: 1920 × 1080 takes
        // 2,073,600 + 1,036,800 bytes.
        std::vector<uint8_t> nv12(size_t(s.w) * s.h * 3 / 2);
        const Nv12Planes planes{nv12.data(), s.w, nv12.data() + size_t(s.w) * s.h, s.w};
        // Filled by the scalar run, which must stay first in `levels` because the speed-up of the
        // later ones is divided from it.
        double scalar = 0;
        for (const auto& l : levels) {
            if (l.level > BestSimdLevel()) {
                printf("%dx%-5d %-7s %12s\n", s.w, s.h, l.name, "n/a");
                continue;
            }
            std::vector<double> t;
            for (int r = 0; r < repeats; ++r) {
                const double t0 = Now();
                BgraToNv12(reinterpret_cast<const uint8_t*>(px), s.w * 4, s.w, s.h, planes, l.level);
                t.push_back((Now() - t0) * 1000);
            }
            std::sort(t.begin(), t.end());
            // For an even count this is the upper of the two middle values, t[2] of four. It needs
            // at least one run, which main() ensures.
            const double median = t[t.size() / 2];
            if (l.level == SimdLevel::Scalar)
                scalar = median;
            printf("%dx%-5d %-7s %12.3f %9.1fx\n", s.w, s.h, l.name, median, scalar / median);
        }
    }
    return 0;
}

int Raw(int w, int h, int n)
{
    Screen screen(w, h);
    for (int i = 0; i < n; ++i)
        if (fwrite(screen.frame(i), 4, size_t(w) * h, stdout) != size_t(w) * h)
            return 1;
    // Output still buffered by stdio can fail here, after the fwrite calls reported success.
    return fflush(stdout) == 0 ? 0 : 1;
}

int Encode(int w, int h, int fps, int n, const QString& path)
{
    Screen screen(w, h);
    VideoWriterOptions o;
    o.width = w;
    o.height = h;
    o.fps = fps;
    // The clocks start after the still background is drawn, so its cost is left out, while
    // creating the writer is counted.
    const double cpu0 = CpuSeconds(), wall0 = Now();
    auto writer = VideoWriter::Create(path, o);
    if (!writer) {
        fprintf(stderr, "%s\n", qPrintable(writer.error));
        return 1;
    }
    for (int i = 0; i < n; ++i) {
        // Times count 10,000,000 units per second and come from i, so rounding does not add up: at
        // 30 fps, frame 1 is at 333333 and frame 3 at 1000000. The 64-bit cast comes first because
        // the product outgrows an int from frame 215 on.
        const Status st = writer.value->writeVideoFrame(reinterpret_cast<const uint8_t*>(screen.frame(i)), w * 4,
                                                        int64_t(i) * 10000000 / fps);
        if (!st) {
            fprintf(stderr, "%s\n", qPrintable(st.error));
            return 1;
        }
    }
    const auto done = writer.value->finish();
    if (!done) {
        fprintf(stderr, "%s\n", qPrintable(done.error));
        return 1;
    }
    printf("%.3f %.3f\n", CpuSeconds() - cpu0, Now() - wall0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    // toInt() gives 0 for text that is no number, so the lower bound of 1 keeps the median's list
    // from being empty.
    if (a.size() == 3 && a[1] == QLatin1String("nv12"))
        return Nv12Bench(std::max(1, a[2].toInt()));
    if (a.size() == 5 && a[1] == QLatin1String("raw"))
        return Raw(a[2].toInt(), a[3].toInt(), a[4].toInt());
    if (a.size() == 7 && a[1] == QLatin1String("encode"))
        return Encode(a[2].toInt(), a[3].toInt(), a[4].toInt(), a[5].toInt(), a[6]);
    fprintf(stderr, "usage: media_bench nv12 REPEATS | raw W H N | encode W H FPS N PATH\n");
    return 2;
}
