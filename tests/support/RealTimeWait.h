// Waiting on what another process does in its own time.
#pragma once

#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace quillory::test {

// Polls `done` for up to `limitMs` of real time; false when the limit passed first. Only for a
// peer in a process of its own (a sound server, an X server): our own timing runs on the virtual
// clock.
inline bool waitUntil(const std::function<bool()>& done, int limitMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace quillory::test
