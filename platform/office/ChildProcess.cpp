#include "platform/office/ChildProcess.h"

#include "platform/framework/SpawnSetup.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr auto kPollStep = std::chrono::milliseconds(20);

// Ends every process of the group, then reaps the leader.
void KillGroupAndReap(pid_t pid)
{
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

ChildProcessResult RunChildProcess(const std::vector<std::string>& argv, const std::string& workDir,
                                   const std::string& logPath, std::chrono::milliseconds timeout)
{
    ChildProcessResult result;
    if (argv.empty() || argv[0].empty()) {
        result.startError = ENOENT;
        return result;
    }

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // A group of its own, so that a time-out can end the helpers it starts as well.
    CSpawnSetup spawn(POSIX_SPAWN_SETPGROUP);
    const char* log = logPath.empty() ? "/dev/null" : logPath.c_str();
    posix_spawn_file_actions_addopen(spawn.Actions(), STDOUT_FILENO, log, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(spawn.Actions(), STDOUT_FILENO, STDERR_FILENO);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(spawn.Actions(), workDir.c_str());
    posix_spawnattr_setpgroup(spawn.Attributes(), 0);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], spawn.Actions(), spawn.Attributes(), args.data(), environ);
    if (rc != 0) {
        result.startError = rc;
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        siginfo_t info{};
        // Looks without reaping, so the group can still be named by the leader's id below.
        const int w = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0) {
            // Nothing left to wait for (the caller reaps children itself): treat it as ended.
            kill(-pid, SIGKILL);
            result.outcome = ChildProcessResult::Exited;
            result.exitCode = -1;
            return result;
        }
        if (info.si_pid == pid) {
            KillGroupAndReap(pid);
            if (info.si_code == CLD_EXITED) {
                result.outcome = ChildProcessResult::Exited;
                result.exitCode = info.si_status;
            } else {
                result.outcome = ChildProcessResult::Signalled;
                result.exitCode = info.si_status;
            }
            return result;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            KillGroupAndReap(pid);
            result.outcome = ChildProcessResult::TimedOut;
            return result;
        }
        std::this_thread::sleep_for(kPollStep);
    }
}
