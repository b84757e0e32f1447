// Waiting in a test for what the event loop and other threads bring about.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

// Processes events until the condition holds or the time is up; the result
// is the condition's last value, so a test asserts on it.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Leaves the processor to the threads a test waits for.
        QThread::msleep(1);
    }
    return true;
}

// Lets events run for a while, for checks that something does not happen.
inline void ProcessEventsFor(int ms) {
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}
