#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

// Runs the UI thread's events until done() holds or the time is up; false when it never held.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
