#include "platform/system/ProgramStarter.h"

#include "platform/framework/SpawnSetup.h"
#include "platform/system/Pidfd.h"

#include <QSocketNotifier>
#include <QTimerEvent>

#include <cerrno>
#include <chrono>

#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Where a pidfd cannot be had, ended programs are looked for this often.
constexpr int kPollMs = 500;

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

CProgramStarter::CProgramStarter(QObject* parent) : QObject(parent) {}

CProgramStarter::~CProgramStarter()
{
    for (auto& [pid, running] : m_running) {
        running.notifier.reset();
        if (running.pidfd >= 0)
            close(running.pidfd);
    }
}

int CProgramStarter::Start(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& directory, uint32_t* pid, EndHandler onEnd)
{
    if (program.empty())
        return ENOENT;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // A session of its own, as a program the user starts from the desktop: the client's end or its
    // terminal's hang-up does not take it along.
    CSpawnSetup spawn(POSIX_SPAWN_SETSID);
    // The client's sockets and files are none of the program's business.
    posix_spawn_file_actions_addclosefrom_np(spawn.Actions(), STDERR_FILENO + 1);
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(spawn.Actions(), directory.c_str());

    pid_t child = -1;
    // The path is used as given: no search, and exec errors (a missing interpreter, a file that is
    // no program) come back here rather than as a child that ends at once.
    const int rc = posix_spawn(&child, program.c_str(), spawn.Actions(), spawn.Attributes(), argv.data(), environ);
    if (rc != 0)
        return rc;

    const uint32_t id = uint32_t(child);
    if (pid)
        *pid = id;
    Running& running = m_running[id];
    running.startMs = NowMs();
    running.onEnd = std::move(onEnd);
    // A child that is not reaped keeps its pid, so the pidfd cannot name another process.
    running.pidfd = PidfdOpen(id);
    if (running.pidfd >= 0) {
        running.notifier = std::make_unique<QSocketNotifier>(running.pidfd, QSocketNotifier::Read);
        connect(running.notifier.get(), &QSocketNotifier::activated, this, [this, id] { Reap(id); });
    } else if (m_pollTimer == 0) {
        m_pollTimer = startTimer(kPollMs);
    }
    return 0;
}

bool CProgramStarter::Reap(uint32_t pid)
{
    const auto it = m_running.find(pid);
    if (it == m_running.end())
        return true;
    siginfo_t info{};
    int w = 0;
    do {
        w = waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG);
    } while (w < 0 && errno == EINTR);
    // Still running; or (w < 0) reaped by someone else, whose status is lost.
    if (w == 0 && info.si_pid == 0)
        return false;

    Running running = std::move(it->second);
    m_running.erase(it);
    if (running.notifier) {
        // This may run inside the notifier's own signal.
        running.notifier->setEnabled(false);
        running.notifier.release()->deleteLater();
    }
    if (running.pidfd >= 0)
        close(running.pidfd);

    ProgramEnd end;
    end.pid = pid;
    end.exited = w == 0 && info.si_code == CLD_EXITED;
    end.status = w == 0 ? info.si_status : -1;
    end.afterMs = NowMs() - running.startMs;
    if (running.onEnd)
        running.onEnd(end);
    return true;
}

void CProgramStarter::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_pollTimer)
        return;
    std::vector<uint32_t> polled;
    for (const auto& [pid, running] : m_running)
        if (running.pidfd < 0)
            polled.push_back(pid);
    for (uint32_t pid : polled)
        Reap(pid);
    bool anyPolled = false;
    for (const auto& [pid, running] : m_running)
        anyPolled = anyPolled || running.pidfd < 0;
    if (!anyPolled) {
        killTimer(m_pollTimer);
        m_pollTimer = 0;
    }
}
