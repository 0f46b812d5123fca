// Leaks on purpose, from code of ours, in a slot that the event loop runs: the leak check must
// report it, though the toolkit's and glib's dispatcher lie below it in the stack. The program
// exits cleanly; only the leak check at its end decides.

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

// Keeps the compiler from seeing that the block is never used.
void* volatile g_sink = nullptr;

[[gnu::noinline]] void LeakInQueuedSlot()
{
    char* block = new char[48];
    std::memset(block, 1, 48);
    g_sink = block;
    // The one pointer to it is dropped: a leak.
    g_sink = nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* dispatcher = QAbstractEventDispatcher::instance()->metaObject()->className();
    std::printf("event dispatcher: %s\n", dispatcher);
    QMetaObject::invokeMethod(
        &app, [] { LeakInQueuedSlot(); }, Qt::QueuedConnection);
    // A few turns of the loop after the slot, so nothing of it is left on the stack.
    QTimer::singleShot(50, &app, &QCoreApplication::quit);
    return app.exec();
}
