#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

// How a started program ended.
struct ProgramEnd
{
    uint32_t pid = 0;
    bool exited = false; // true: status is its exit code; false: the signal that ended it
    int status = 0;
    int64_t afterMs = 0; // how long after its start it ended
};

// Starts programs for the user (a remote command's file) from an argument vector, never through a
// shell, in a session of its own with stdin from /dev/null, no descriptor of this process but stdout
// and stderr, and every signal at its default. The program is this process's child, so its end is
// seen and told (and the child reaped) however late it comes; a program still running when the
// starter goes is left to run on. UI thread: ends are told from its event loop.
class CProgramStarter : public QObject
{
public:
    using EndHandler = std::function<void(const ProgramEnd&)>;

    explicit CProgramStarter(QObject* parent = nullptr);
    ~CProgramStarter() override;

    // Starts program (an absolute path) with arguments in directory (empty: this process's). 0 and
    // the pid when it runs, else the errno of the failed start (ENOENT, EACCES, ENOEXEC, ...), in
    // which case onEnd is never called.
    int Start(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory,
              uint32_t* pid, EndHandler onEnd);

    // Started programs whose end has not been seen yet.
    size_t RunningCount() const { return m_running.size(); }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct Running
    {
        int pidfd = -1; // -1: looked at by the poll timer instead
        std::unique_ptr<QSocketNotifier> notifier;
        int64_t startMs = 0;
        EndHandler onEnd;
    };

    // Reaps pid when it has ended and tells its handler; false while it still runs.
    bool Reap(uint32_t pid);

    std::map<uint32_t, Running> m_running;
    int m_pollTimer = 0;
};
