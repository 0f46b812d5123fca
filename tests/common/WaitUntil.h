#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

// Runs the UI thread's events until done() holds or the time is up; false when it never held.
// pollMs > 0 sleeps that long between looks, for waits on other processes.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 30000, int pollMs = 0)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (pollMs > 0)
            QThread::msleep(static_cast<unsigned long>(pollMs));
    }
    return true;
}

// What another process shows (its windows on a display) changes in its own time: looked at again and
// again, with a generous bound.
inline bool LookUntil(const std::function<bool()>& done)
{
    return WaitUntil(done, 30000, 20);
}
