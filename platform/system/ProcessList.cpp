#include "platform/system/ProcessList.h"

#include "platform/system/Pidfd.h"

#include <QTimerEvent>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace {

constexpr int kPollMs = 100;

// Programs whose end would end the desktop session or take the display, the desktop or the
// session's services with it; compared without regard to case.
constexpr std::array kProtectedNames = {
    "explorer.exe", "init", "systemd", "systemd-logind", "dbus-daemon", "dbus-broker", "dbus-broker-launch",
    "dbus-launch", "xorg", "x", "xvfb", "xwayland", "xephyr", "xvnc", "xinit", "startx", "xsession",
    "gnome-shell", "gnome-session", "gnome-session-binary", "gnome-session-ctl", "gnome-panel", "gnome-flashback",
    "mutter", "plasmashell", "kwin", "kwin_x11", "kwin_wayland", "ksmserver", "plasma_session", "startplasma-x11",
    "xfce4-session", "xfce4-panel", "xfwm4", "xfdesktop", "xfsettingsd", "lxsession", "lxpanel", "lxqt-session",
    "lxqt-panel", "pcmanfm", "pcmanfm-qt", "openbox", "fluxbox", "icewm", "icewm-session", "marco", "metacity",
    "mate-session", "mate-panel", "caja", "cinnamon", "cinnamon-session", "cinnamon-session-binary",
    "nemo-desktop", "budgie-wm", "budgie-panel", "gdm", "gdm-x-session", "gdm-session-worker", "lightdm", "sddm",
    "login", "agetty", "sshd", "pulseaudio", "pipewire", "pipewire-pulse", "wireplumber", "polkitd",
    "at-spi-bus-launcher", "at-spi2-registryd", "xdg-desktop-portal", "xdg-desktop-portal-gtk"};

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool SameName(const std::string& a, const std::string& b)
{
    return !a.empty() && Lower(a) == Lower(b);
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct StatFields
{
    std::string comm;
    uint32_t parentPid = 0;
    uint64_t startTime = 0;
    bool ok = false;
};

// /proc/<pid>/stat: "pid (comm) state ppid ... starttime(22) ..."; comm may hold spaces and ')'.
StatFields ReadStat(const std::filesystem::path& dir)
{
    StatFields fields;
    const std::string text = ReadFile(dir / "stat");
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return fields;
    fields.comm = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 1));
    std::string field;
    // Field 3 is the state; the parent is field 4 and the start time field 22.
    for (int index = 3; rest >> field; ++index) {
        if (index == 4)
            fields.parentPid = uint32_t(std::strtoul(field.c_str(), nullptr, 10));
        if (index == 22) {
            fields.startTime = std::strtoull(field.c_str(), nullptr, 10);
            fields.ok = true;
            break;
        }
    }
    return fields;
}

bool ReadUid(const std::filesystem::path& dir, uint32_t& uid)
{
    std::istringstream in(ReadFile(dir / "status"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Uid:", 0) == 0) {
            uid = uint32_t(std::strtoul(line.c_str() + 4, nullptr, 10));
            return true;
        }
    }
    return false;
}

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

CProcessList EnumProcesses(const std::string& procRoot)
{
    CProcessList list;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(procRoot, error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        CProcessInfo info;
        info.pid = uint32_t(std::strtoul(name.c_str(), nullptr, 10));
        const StatFields stat = ReadStat(entry.path());
        if (!stat.ok || !ReadUid(entry.path(), info.uid))
            continue;
        info.comm = stat.comm;
        info.parentPid = stat.parentPid;
        info.startTime = stat.startTime;
        const std::string cmdline = ReadFile(entry.path() / "cmdline");
        info.argv0 = cmdline.substr(0, cmdline.find('\0'));
        // Kernel threads have no command line and no executable.
        if (info.argv0.empty() && (info.parentPid == 2 || info.pid == 2))
            continue;
        std::string exe = std::filesystem::read_symlink(entry.path() / "exe", error).string();
        if (error)
            exe.clear();
        constexpr std::string_view kDeleted = " (deleted)";
        if (exe.size() > kDeleted.size() && exe.ends_with(kDeleted))
            exe.resize(exe.size() - kDeleted.size());
        info.exePath = !exe.empty() ? exe : !info.argv0.empty() ? info.argv0 : info.comm;
        list.push_back(std::move(info));
    }
    std::sort(list.begin(), list.end(), [](const CProcessInfo& a, const CProcessInfo& b) { return a.pid < b.pid; });
    return list;
}

std::string GetBaseName(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsProtectedProgramName(const std::string& baseName)
{
    const std::string name = Lower(baseName);
    return std::any_of(kProtectedNames.begin(), kProtectedNames.end(), [&](const char* p) { return name == p; });
}

bool IsProtectedProcess(const CProcessInfo& info, uint32_t ownPid, uint32_t ownUid, const CProcessList& all)
{
    if (info.pid <= 1 || info.pid == ownPid || info.uid != ownUid)
        return true;
    if (IsProtectedProgramName(GetBaseName(info.exePath)) || IsProtectedProgramName(GetBaseName(info.argv0)) ||
        IsProtectedProgramName(info.comm))
        return true;
    if (info.pid == uint32_t(getsid(0)))
        return true;
    // The chain of parents of this process: its shell, its session.
    uint32_t pid = ownPid;
    for (size_t steps = 0; pid > 1 && steps < all.size(); ++steps) {
        const auto it = std::find_if(all.begin(), all.end(), [pid](const CProcessInfo& p) { return p.pid == pid; });
        if (it == all.end())
            break;
        if (it->parentPid == info.pid)
            return true;
        pid = it->parentPid;
    }
    return false;
}

const CProcessInfo* FindProgramToClose(const std::string& path, const CProcessList& list, uint32_t ownPid,
                                       uint32_t ownUid, const std::set<uint32_t>& startedHere)
{
    const std::string base = GetBaseName(path);
    if (base.empty() || IsProtectedProgramName(base))
        return nullptr;
    const CProcessInfo* first = nullptr;
    for (const CProcessInfo& info : list) {
        if (!SameName(GetBaseName(info.exePath), base) && !SameName(GetBaseName(info.argv0), base))
            continue;
        if (IsProtectedProcess(info, ownPid, ownUid, list))
            continue;
        if (startedHere.count(info.pid))
            return &info;
        if (!first)
            first = &info;
    }
    return first;
}

// ---- closing ----

CProcessCloser::CProcessCloser(int forceAfterMs, QObject* parent) : QObject(parent), m_forceAfterMs(forceAfterMs)
{
    const char* dry = std::getenv("ORVANTA_KILL_DRY_RUN");
    m_dryRun = dry && *dry && std::strcmp(dry, "0") != 0;
}

CProcessCloser::~CProcessCloser()
{
    // Nothing waits for the forced step any more; the polite signal has gone out.
    for (const Pending& p : m_pending)
        close(p.pidfd);
}

void CProcessCloser::NoteStarted(uint32_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid);
    const StatFields stat = ReadStat(dir);
    if (stat.ok)
        m_started[pid] = stat.startTime;
}

std::set<uint32_t> CProcessCloser::StartedHere() const
{
    std::set<uint32_t> pids;
    for (const auto& [pid, startTime] : m_started) {
        const StatFields stat = ReadStat("/proc/" + std::to_string(pid));
        if (stat.ok && stat.startTime == startTime)
            pids.insert(pid);
    }
    return pids;
}

bool CProcessCloser::CloseProgram(const std::string& path, bool force, const std::string& procRoot)
{
    const CProcessList list = EnumProcesses(procRoot);
    const CProcessInfo* target = FindProgramToClose(path, list, uint32_t(getpid()), uint32_t(getuid()), StartedHere());
    if (!target)
        return false;
    return CloseProcess(*target, force);
}

bool CProcessCloser::CloseProcess(const CProcessInfo& info, bool force)
{
    if (m_dryRun) {
        Log("would end pid " + std::to_string(info.pid) + " (" + info.exePath + ") with SIGTERM" +
            (force ? ", then SIGKILL after " + std::to_string(m_forceAfterMs) + " ms" : ""));
        return true;
    }
    const int pidfd = PidfdOpen(info.pid);
    if (pidfd < 0)
        return false;
    // The pidfd holds the process; if the pid now names another one, leave it alone.
    const StatFields now = ReadStat("/proc/" + std::to_string(info.pid));
    if (!now.ok || now.startTime != info.startTime || !PidfdSignal(pidfd, SIGTERM)) {
        close(pidfd);
        return false;
    }
    if (!force) {
        close(pidfd);
        return true;
    }
    m_pending.push_back({pidfd, info.pid, NowMs() + m_forceAfterMs});
    if (!m_timer)
        m_timer = startTimer(kPollMs);
    return true;
}

void CProcessCloser::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer)
        return;
    const int64_t now = NowMs();
    std::erase_if(m_pending, [now](const Pending& p) {
        if (HasEnded(p.pidfd)) {
            close(p.pidfd);
            return true;
        }
        if (now < p.deadlineMs)
            return false;
        PidfdSignal(p.pidfd, SIGKILL);
        close(p.pidfd);
        return true;
    });
    if (m_pending.empty()) {
        killTimer(m_timer);
        m_timer = 0;
    }
}

void CProcessCloser::Log(std::string line)
{
    qInfo("process closer (dry run): %s", line.c_str());
    m_log.push_back(std::move(line));
}
