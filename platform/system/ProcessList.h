#pragma once

#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// One running process, as the process list reads it from /proc.
struct CProcessInfo
{
    uint32_t pid = 0;
    uint32_t parentPid = 0;
    uint32_t uid = 0;
    uint64_t startTime = 0; // clock ticks after boot: tells a reused pid from the process listed
    uintptr_t mainWindow = 0; // never known here
    std::string exePath;      // the executable, else the first argument, else the short name
    std::string argv0;        // the first argument it was started with
    std::string comm;         // the kernel's short name
};

using CProcessList = std::vector<CProcessInfo>;

// The processes under procRoot ("/proc", or a folder laid out like it in tests), by ascending pid.
// Kernel threads and entries that vanish while being read are left out.
CProcessList EnumProcesses(const std::string& procRoot = "/proc");

// The part of a path after its last '/' or '\' (the whole text when there is none).
std::string GetBaseName(const std::string& path);

// Whether a process may ever be closed on a remote request: never pid 1, this process or one of
// its ancestors (the session it runs in), processes of another user, the display server, the window
// manager, the desktop shell, panels, the session manager and the session's own services (by name,
// without regard to case; "explorer.exe" among them).
bool IsProtectedProcess(const CProcessInfo& info, uint32_t ownPid, uint32_t ownUid, const CProcessList& all);
bool IsProtectedProgramName(const std::string& baseName);

// The process CloseProgram would close for path: among the processes whose executable's base name
// equals path's (without regard to case) and that are not protected, the first one this client
// started itself (preferred), else the first one in the list. None for a protected name.
const CProcessInfo* FindProgramToClose(const std::string& path, const CProcessList& list, uint32_t ownPid,
                                       uint32_t ownUid, const std::set<uint32_t>& startedHere);

// Closes processes through pidfds: politely (SIGTERM) first and, when forced, for good (SIGKILL)
// once the bounded wait has passed without the process ending. A pidfd is taken first and the
// process's start time checked again through it, so a pid that was reused in between is never
// signalled. With ORVANTA_KILL_DRY_RUN=1 in the environment nothing is signalled: what would have
// been done is logged instead. UI thread (the forced step runs on a timer of its thread).
class CProcessCloser : public QObject
{
public:
    explicit CProcessCloser(int forceAfterMs = 3000, QObject* parent = nullptr);
    ~CProcessCloser() override;

    // Dry run unless the environment says otherwise; tests set it.
    void SetDryRun(bool dryRun) { m_dryRun = dryRun; }
    bool DryRun() const { return m_dryRun; }
    // The processes this client started, preferred when a program of the same name is closed.
    void NoteStarted(uint32_t pid);
    std::set<uint32_t> StartedHere() const;

    // CloseProgram (path, force): the first process of that executable is closed; nothing for a
    // protected name, an empty name or no such process. False when nothing was signalled.
    bool CloseProgram(const std::string& path, bool force, const std::string& procRoot = "/proc");
    // Signals one listed process; false when it is gone (or replaced) or cannot be signalled.
    bool CloseProcess(const CProcessInfo& info, bool force);

    // Log lines of the dry run, oldest first (tests read them).
    const std::vector<std::string>& DryRunLog() const { return m_log; }
    // Processes still waited for before the forced step.
    size_t PendingCount() const { return m_pending.size(); }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct Pending
    {
        int pidfd = -1;
        uint32_t pid = 0;
        int64_t deadlineMs = 0;
    };

    void Log(std::string line);

    int m_forceAfterMs;
    bool m_dryRun = false;
    std::map<uint32_t, uint64_t> m_started; // pid -> start time
    std::vector<Pending> m_pending;
    int m_timer = 0;
    std::vector<std::string> m_log;
};
