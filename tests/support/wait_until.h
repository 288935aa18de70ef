#pragma once

#include <QDeadlineTimer>
#include <QThread>

#include <functional>

// Polls condition until it holds or ms have passed; gives its last answer. A
// test waits so for what it needs to see, never for a fixed time.
inline bool waitUntil(const std::function<bool()> &condition, int ms = 10000)
{
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QThread::msleep(10);
    }
    return true;
}
