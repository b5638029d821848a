/*
 * Builds a throwaway sound environment out of child processes. The constructor points the
 * environment at a temporary folder, starts the server there and polls it with the control tool;
 * callers check ready() before using anything else. Tones are written as WAV files into the same
 * folder and handed to background players, which find the server through the inherited
 * environment. The destructor ends the players first, then the server.
 */
#pragma once
// A private PulseAudio server for one test: its own runtime folder and socket, null sinks as the
// outputs and remapped monitors as microphones, no hardware and nothing shared with the desktop.
// The test process's PULSE_SERVER, HOME and XDG_RUNTIME_DIR point at it while it lives.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>

namespace audiotest {

// Waits for `done` (checked every 10 ms) at most `seconds`.
inline bool WaitUntil(const std::function<bool()>& done, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the deadline, so it runs at least once even with zero
    // seconds; a slow condition can overrun the limit, since time is checked only between calls.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QThread::msleep(10);
    }
    return true;
}

class SoundServer {
public:
    static bool Installed()
    {
        for (const char* tool : {"pulseaudio", "pactl", "paplay"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return false;
        return true;
    }

    // `modules`: extra module lines ("module-null-sink sink_name=spk", ...), loaded in order.
    explicit SoundServer(const QStringList& modules)
    {
        socket_ = dir_.filePath(QStringLiteral("native"));
        qputenv("HOME", dir_.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", dir_.path().toUtf8());
        // Must be set before any child starts, because a child process copies the environment at
        // its start.
        qputenv("PULSE_SERVER", ("unix:" + socket_).toUtf8());
        // With -n the server skips its default script, so only the modules given by -L load. The
        // socket module goes first; the caller's follow in order, as a remapped source needs its
        // master to exist.
        QStringList args = {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                            QStringLiteral("--disallow-exit"), QStringLiteral("--log-target=stderr"), QStringLiteral("--log-level=error"),
                            QStringLiteral("-L"),
                            QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=%1").arg(socket_)};
        for (const QString& m : modules)
            args << QStringLiteral("-L") << m;
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_.start(QStringLiteral("pulseaudio"), args);
        if (!server_.waitForStarted(10000))
            return;
        // A started process may not accept connections yet, so a successful query over the socket
        // decides readiness.
        ready_ = WaitUntil([&] { return server_.state() == QProcess::Running && pactl({QStringLiteral("info")}).ok; }, 20);
    }

    ~SoundServer()
    {
        for (QProcess* p : players_) {
            p->kill();
            p->waitForFinished(5000);
            delete p;
        }
        kill();
        qunsetenv("PULSE_SERVER");
    }

    bool ready() const { return ready_; }
    QString socket() const { return socket_; }

    // Ends the server at once, as a crash would.
    void kill()
    {
        // Does nothing once the server has ended, so a test may call it before the destructor
        // does.
        if (server_.state() != QProcess::NotRunning) {
            server_.kill();
            server_.waitForFinished(10000);
        }
    }

    struct Output {
        bool ok;
        QString text;
    };
    Output pactl(const QStringList& args) const
    {
        QProcess p;
        p.start(QStringLiteral("pactl"), args);
        // False on a timeout and also when the tool could not start; both give ok false and empty
        // text.
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished();
            return {false, {}};
        }
        // Trimming drops the final newline, so the index printed by load-module can be passed
        // straight to unload-module.
        return {p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, QString::fromUtf8(p.readAllStandardOutput()).trimmed()};
    }

    // Plays a sine on `sink` (44.1 kHz stereo s16, amplitude 0.5) for `seconds`, in the background.
    void play(const QString& sink, double freq, double seconds)
    {
        // The list only grows until destruction, so its size gives each tone its own file:
        // tone0.wav, then tone1.wav.
        const QString wav = dir_.filePath(QStringLiteral("tone%1.wav").arg(players_.size()));
        writeTone(wav, freq, seconds);
        auto* p = new QProcess;
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QStringLiteral("paplay"), {QStringLiteral("--device=") + sink, wav});
        p->waitForStarted(10000);
        players_.push_back(p);
    }

private:
    static void writeTone(const QString& path, double freq, double seconds)
    {
        const int rate = 44100, frames = int(seconds * rate);
        QByteArray data;
        auto u32 = [&](uint32_t v) { data.append(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { data.append(reinterpret_cast<const char*>(&v), 2); };
        data.append("RIFF");
        // The RIFF size counts what follows it: 36 header bytes plus 4 per stereo frame. One
        // second is 44100 frames, so 176400 data bytes and 176436 here.
        u32(36 + uint32_t(frames) * 4);
        data.append("WAVEfmt ");
        u32(16);
        u16(1);
        u16(2);
        u32(rate);
        u32(rate * 4);
        u16(4);
        u16(16);
        data.append("data");
        u32(uint32_t(frames) * 4);
        for (int i = 0; i < frames; ++i) {
            const auto v = int16_t(std::lround(0.5 * 32767 * std::sin(2 * M_PI * freq * i / rate)));
            u16(uint16_t(v));
            u16(uint16_t(v));
        }
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(data);
    }

    // Declared first so it is destroyed last, after the processes using the folder.
    QTemporaryDir dir_;
    QString socket_;
    QProcess server_;
    bool ready_ = false;
    std::vector<QProcess*> players_;
};

} // namespace audiotest
