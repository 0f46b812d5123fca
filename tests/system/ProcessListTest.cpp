// The process list and the closing of programs: /proc read from a laid-out folder and from the real
// one, the choice of the process to close, and closing processes this test starts itself, never
// the protected ones.

#include <gtest/gtest.h>

#include "platform/system/ProcessList.h"

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string Upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

class TempFolder
{
public:
    TempFolder()
    {
        char name[] = "/tmp/orvproc-XXXXXX";
        m_path = mkdtemp(name);
    }
    ~TempFolder()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

void Write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// One process entry laid out as /proc has it.
void AddProcess(const fs::path& root, uint32_t pid, const std::string& comm, uint32_t ppid, uint32_t uid,
                const std::string& cmdline, const std::string& exe, uint64_t start = 1000)
{
    const fs::path dir = root / std::to_string(pid);
    std::string stat = std::to_string(pid) + " (" + comm + ") S " + std::to_string(ppid);
    for (int field = 5; field < 22; ++field)
        stat += " 0";
    stat += " " + std::to_string(start) + " 0 0\n";
    Write(dir / "stat", stat);
    Write(dir / "status", "Name:\t" + comm + "\nUid:\t" + std::to_string(uid) + "\t" + std::to_string(uid) + "\n");
    Write(dir / "cmdline", cmdline);
    if (!exe.empty())
        fs::create_symlink(exe, dir / "exe");
}

TEST(ProcessList, ReadsTheEntriesOfAProcFolder)
{
    TempFolder proc;
    AddProcess(proc.Path(), 1, "systemd", 0, 0, std::string("/sbin/init\0", 11), "/usr/lib/systemd/systemd");
    AddProcess(proc.Path(), 2, "kthreadd", 0, 0, "", "");
    AddProcess(proc.Path(), 30, "kworker/0:1", 2, 0, "", "");
    AddProcess(proc.Path(), 412, "my (odd) name", 1, 1000, std::string("/opt/app/run\0-x\0", 16), "/opt/app/run");
    AddProcess(proc.Path(), 77, "gone", 1, 1000, std::string("/usr/bin/gone\0", 14), "/usr/bin/gone (deleted)");
    AddProcess(proc.Path(), 90, "script", 1, 1000, std::string("/home/u/tool.py\0", 16), "");
    Write(proc.Path() / "self" / "stat", "not a process");
    Write(proc.Path() / "123abc" / "stat", "not a process");

    const CProcessList list = EnumProcesses(proc.Path().string());
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].pid, 1u);
    EXPECT_EQ(list[1].pid, 77u);
    EXPECT_EQ(list[1].exePath, "/usr/bin/gone");
    EXPECT_EQ(list[2].pid, 90u);
    EXPECT_EQ(list[2].exePath, "/home/u/tool.py");
    EXPECT_EQ(list[3].pid, 412u);
    EXPECT_EQ(list[3].comm, "my (odd) name");
    EXPECT_EQ(list[3].parentPid, 1u);
    EXPECT_EQ(list[3].uid, 1000u);
    EXPECT_EQ(list[3].startTime, 1000u);
    EXPECT_EQ(list[3].exePath, "/opt/app/run");
    EXPECT_EQ(list[3].mainWindow, 0u);
}

TEST(ProcessList, ReadsTheRealProcFolderWithThisProcessInIt)
{
    const CProcessList list = EnumProcesses();
    const auto self = std::find_if(list.begin(), list.end(), [](const CProcessInfo& p) { return p.pid == getpid(); });
    ASSERT_NE(self, list.end());
    EXPECT_EQ(GetBaseName(self->exePath), "test_system");
    EXPECT_EQ(self->parentPid, uint32_t(getppid()));
    EXPECT_EQ(self->uid, uint32_t(getuid()));
}

TEST(ProcessList, BaseNames)
{
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Windows\\notepad.exe", "notepad.exe"}, {"/usr/bin/xclock", "xclock"}, {"gedit", "gedit"},
        {"%s\\Tools\\paint.exe", "paint.exe"},      {"dir/", ""},                 {"", ""},
    };
    for (const auto& [path, base] : cases)
        EXPECT_EQ(GetBaseName(path), base) << path;
}

// Which process a remote kill of a path would close, in a laid-out list.
struct CloseCase
{
    const char* name;
    const char* path;
    uint32_t expected; // 0: none
    std::set<uint32_t> startedHere;
};

class ProcessChoice : public testing::TestWithParam<CloseCase>
{
};

constexpr uint32_t kOwnPid = 500;
constexpr uint32_t kOwnUid = 1000;

CProcessList ChoiceList()
{
    auto p = [](uint32_t pid, uint32_t ppid, uint32_t uid, std::string exe, std::string comm = {}) {
        CProcessInfo info;
        info.pid = pid;
        info.parentPid = ppid;
        info.uid = uid;
        info.exePath = exe;
        info.argv0 = exe;
        info.comm = comm.empty() ? GetBaseName(exe) : comm;
        return info;
    };
    return {
        p(1, 0, 0, "/sbin/init"),
        p(100, 1, kOwnUid, "/usr/bin/xfce4-session"),
        p(200, 100, kOwnUid, "/usr/bin/bash"),         // the shell this client runs under
        p(210, 1, kOwnUid, "/usr/bin/bash"),           // another shell
        p(300, 1, 1001, "/usr/bin/gedit"),             // another user's editor
        p(310, 1, kOwnUid, "/usr/bin/gedit"),          // the first own editor
        p(320, 1, kOwnUid, "/usr/bin/gedit"),          // the second own editor
        p(400, 1, kOwnUid, "/usr/bin/Xorg"),           // the display server
        p(410, 1, kOwnUid, "/usr/bin/gnome-shell"),    // the desktop shell
        p(420, 1, kOwnUid, "/usr/bin/Notepad.EXE"),    // a program with a capitalised name
        p(kOwnPid, 200, kOwnUid, "/opt/orvanta/orvanta"),
        p(600, kOwnPid, kOwnUid, "/usr/bin/xclock"),   // a program this client started
    };
}

TEST_P(ProcessChoice, ClosesOnlyWhatMayBeClosed)
{
    const CloseCase& c = GetParam();
    const CProcessList list = ChoiceList();
    const CProcessInfo* chosen = FindProgramToClose(c.path, list, kOwnPid, kOwnUid, c.startedHere);
    EXPECT_EQ(chosen ? chosen->pid : 0u, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProcessChoice,
    testing::Values(CloseCase{"FirstOwnMatch", "gedit", 310, {}}, CloseCase{"WindowsPathOfAProgram", "C:\\Apps\\gedit", 310, {}},
                    CloseCase{"StartedHereFirst", "/usr/bin/gedit", 320, {320}},
                    CloseCase{"WithoutRegardToCase", "notepad.exe", 420, {}}, CloseCase{"Program", "xclock", 600, {}},
                    CloseCase{"NeverAnotherUsers", "/x/gedit", 310, {300}},
                    CloseCase{"NeverTheExplorer", "C:\\Windows\\Explorer.exe", 0, {}},
                    CloseCase{"NeverTheExplorerLowerCase", "explorer.exe", 0, {}},
                    CloseCase{"NeverTheDisplayServer", "Xorg", 0, {}},
                    CloseCase{"NeverTheDesktopShell", "gnome-shell", 0, {}},
                    CloseCase{"NeverTheSessionManager", "xfce4-session", 0, {}},
                    CloseCase{"NeverInit", "init", 0, {}}, CloseCase{"NeverTheClientItself", "orvanta", 0, {}},
                    // The shell the client runs under is its ancestor; another shell may go.
                    CloseCase{"NeverAnAncestor", "bash", 210, {}}, CloseCase{"NotRunning", "vlc", 0, {}},
                    CloseCase{"EmptyName", "C:\\Apps\\", 0, {}}),
    [](const testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

// ---- real processes the test starts ----

// A copy of sleep under a name of this test's own, so that no other process shares it.
class Sleepers : public testing::Test
{
protected:
    void SetUp() override
    {
        // Suites run side by side: each has a name of its own.
        m_name = "orvtest-sleeper-" + std::to_string(getpid());
        m_program = m_folder.Path() / m_name;
        fs::copy_file("/bin/sleep", m_program);
        chmod(m_folder.Path().c_str(), 0755);
        chmod(m_program.c_str(), 0755);
    }
    void TearDown() override
    {
        for (pid_t pid : m_children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // ignoreTerm: the child ignores the polite signal (ignored signals stay so across exec).
    pid_t Start(bool ignoreTerm = false, uid_t uid = 0)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            if (ignoreTerm)
                signal(SIGTERM, SIG_IGN);
            if (uid != 0 && setuid(uid) != 0)
                _exit(126);
            execl(m_program.c_str(), m_program.c_str(), "60", static_cast<char*>(nullptr));
            _exit(127);
        }
        m_children.push_back(pid);
        // Running the program (not the forked copy of this test) before it is looked for.
        WaitFor([&] {
            std::error_code ec;
            return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == m_program;
        });
        return pid;
    }

    // The child ended (and was reaped here).
    bool Ended(pid_t pid)
    {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            std::erase(m_children, pid);
            return true;
        }
        return false;
    }

    template <class Condition>
    static bool WaitFor(Condition condition, int ms = 15000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    TempFolder m_folder;
    std::string m_name;
    fs::path m_program;
    std::vector<pid_t> m_children;
};

TEST_F(Sleepers, ClosesTheFirstProcessOfTheProgramOnly)
{
    const pid_t first = Start();
    const pid_t second = Start();
    CProcessCloser closer;
    ASSERT_TRUE(closer.CloseProgram("C:\\Program Files\\" + Upper(m_name), true));
    EXPECT_TRUE(WaitFor([&] { return Ended(first); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(Ended(second));
}

TEST_F(Sleepers, PrefersTheProcessThisClientStarted)
{
    const pid_t first = Start();
    const pid_t second = Start();
    CProcessCloser closer;
    closer.NoteStarted(uint32_t(second));
    ASSERT_TRUE(closer.CloseProgram(m_name, false));
    EXPECT_TRUE(WaitFor([&] { return Ended(second); }));
    EXPECT_FALSE(Ended(first));
}

// A program that does not end on the polite signal is ended for good after the bounded wait, when
// the close is forced; without force it keeps running.
TEST_F(Sleepers, ForcedCloseEndsAProgramThatIgnoresThePoliteSignal)
{
    const pid_t stubborn = Start(true);
    CProcessCloser closer(300);
    ASSERT_TRUE(closer.CloseProgram(m_name, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(Ended(stubborn));
    EXPECT_EQ(closer.PendingCount(), 0u);

    ASSERT_TRUE(closer.CloseProgram(m_name, true));
    EXPECT_EQ(closer.PendingCount(), 1u);
    EXPECT_TRUE(WaitFor([&] { return Ended(stubborn); }));
    EXPECT_TRUE(WaitFor([&] { return closer.PendingCount() == 0; }));
}

TEST_F(Sleepers, NeverClosesAnotherUsersProcess)
{
    if (getuid() != 0)
        GTEST_SKIP() << "starting another user's process needs root";
    const pid_t other = Start(false, 65534);
    CProcessCloser closer;
    EXPECT_FALSE(closer.CloseProgram(m_name, true));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(Ended(other));
}

// Neither this process nor the chain of processes that started it (the test runner, its shell)
// is ever chosen, though other processes of those programs may be.
TEST_F(Sleepers, NeverChoosesThisProcessOrItsAncestors)
{
    const CProcessList list = EnumProcesses();
    std::set<uint32_t> chain;
    for (uint32_t pid = uint32_t(getpid()); pid > 1;) {
        chain.insert(pid);
        const auto it = std::find_if(list.begin(), list.end(), [pid](const CProcessInfo& p) { return p.pid == pid; });
        if (it == list.end())
            break;
        pid = it->parentPid;
    }
    for (uint32_t pid : chain) {
        const auto it = std::find_if(list.begin(), list.end(), [pid](const CProcessInfo& p) { return p.pid == pid; });
        if (it == list.end())
            continue;
        const CProcessInfo* chosen = FindProgramToClose(it->exePath, list, uint32_t(getpid()), uint32_t(getuid()), {});
        EXPECT_TRUE(!chosen || !chain.count(chosen->pid)) << it->exePath;
    }
}

// A pid that names another process by the time it is signalled (reused) is left alone.
TEST_F(Sleepers, AReusedPidIsNotSignalled)
{
    const pid_t pid = Start();
    CProcessList list = EnumProcesses();
    auto info = std::find_if(list.begin(), list.end(), [pid](const CProcessInfo& p) { return p.pid == uint32_t(pid); });
    ASSERT_NE(info, list.end());
    CProcessInfo stale = *info;
    stale.startTime += 1;
    CProcessCloser closer;
    EXPECT_FALSE(closer.CloseProcess(stale, true));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(Ended(pid));
}

TEST_F(Sleepers, DryRunSignalsNothingAndSaysWhatWouldHaveHappened)
{
    const pid_t pid = Start();
    CProcessCloser closer(300);
    closer.SetDryRun(true);
    ASSERT_TRUE(closer.CloseProgram(m_name, true));
    ASSERT_EQ(closer.DryRunLog().size(), 1u);
    EXPECT_NE(closer.DryRunLog()[0].find("pid " + std::to_string(pid)), std::string::npos);
    EXPECT_NE(closer.DryRunLog()[0].find("SIGKILL"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(Ended(pid));
}

} // namespace
