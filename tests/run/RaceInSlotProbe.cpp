// A queued lambda from another thread holds the last owner of state that thread wrote before the
// post; the receiving thread destroys it with the lambda. Posted as it is, the race checker must
// report the destruction against the write: Qt's queue orders them, but the checker cannot see it.
// Posted through HandedOff ("handed-off" as the argument), it sees the hand-off and stays quiet.

#include "platform/framework/HandOff.h"

#include <QCoreApplication>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool handedOff = argc > 1 && std::strcmp(argv[1], "handed-off") == 0;
    // Relaxed on purpose: the checker is to learn of no order between the threads but the queue's.
    std::atomic<bool> posted{false};
    int ran = 0;
    std::thread poster([&] {
        auto state = std::make_shared<int>(2);
        auto work = [&ran, state = std::move(state)] { ++ran; };
        if (handedOff)
            QMetaObject::invokeMethod(&app, HandedOff(std::move(work)), Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(&app, std::move(work), Qt::QueuedConnection);
        posted.store(true, std::memory_order_relaxed);
    });
    while (!posted.load(std::memory_order_relaxed))
        std::this_thread::yield();
    // Runs and destroys the lambda here, without the event loop's wake-up read.
    QCoreApplication::sendPostedEvents();
    poster.join();
    return ran == 1 ? 0 : 1;
}
