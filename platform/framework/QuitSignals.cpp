#include "platform/framework/QuitSignals.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
std::function<void()> g_onQuit;       // UI thread only
QPointer<QSocketNotifier> g_notifier; // goes with the application object

void OnSignal(int)
{
    // Only async-signal-safe work here: wake the UI thread through the pipe.
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
}

} // namespace

bool InstallQuitSignals(std::function<void()> onQuit)
{
    g_onQuit = std::move(onQuit);
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    if (!g_notifier) {
        g_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(g_notifier.data(), &QSocketNotifier::activated, g_notifier.data(), [] {
            char buf[16];
            while (::read(g_pipe[0], buf, sizeof buf) > 0) {
            }
            // A copy: the function may install another one.
            if (std::function<void()> quit = g_onQuit)
                quit();
        });
    }
    struct sigaction action
    {
    };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A program started with SIGINT ignored (a background job of a non-interactive shell) keeps
    // ignoring it, as the shell asked: otherwise an interrupt meant for the foreground would close it
    // while the script that started it, unable to catch the signal, takes its end for a normal one.
    struct sigaction current
    {
    };
    const bool interruptIgnored = ::sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
    if (!interruptIgnored && ::sigaction(SIGINT, &action, nullptr) != 0)
        return false;
    return ::sigaction(SIGTERM, &action, nullptr) == 0;
}
