#pragma once
// Waiting for a condition in widget tests: events are processed until it holds, never for a
// fixed time.
#include <QApplication>
#include <QElapsedTimer>
#include <functional>

// True as soon as `condition` holds; false when it still does not after `ms` milliseconds.
inline bool waitFor(const std::function<bool()>& condition, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
