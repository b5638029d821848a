/*
 * Moves signal handling out of the handler: it writes the signal number as one byte into a pipe,
 * and a socket notifier reads it back on the event loop and calls onQuit.
 */
#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int g_pipe[2] = {-1, -1};

void OnSignal(int sig)
{
    const unsigned char b = static_cast<unsigned char>(sig);
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    [[maybe_unused]] ssize_t n = write(g_pipe[1], &b, 1);
    errno = saved;
}
} // namespace

void InstallQuitSignals(std::function<void(int)> onQuit)
{
    // Non-blocking ends let the read loop stop at an empty pipe.
    if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onQuit = std::move(onQuit)]() {
        unsigned char b = 0;
        while (read(g_pipe[0], &b, 1) == 1)
            onQuit(int(b));
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}
