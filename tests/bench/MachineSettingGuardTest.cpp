#include "bench/MachineSettingGuard.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// What a run in a child process tells the test.
struct Note
{
    char what; // 'w' waiting for the lock, 'f' the value it found, 'r' ready (setting changed)
    int value;
};

class MachineSettingGuardTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/orvguardXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        m_paths = {m_dir + "/setting", m_dir + "/lock", m_dir + "/kept", "orvguard" + std::to_string(getpid()) + "-"};
        WriteFile(m_paths.setting, "128\n");
    }
    void TearDown() override
    {
        for (const std::string& path : {m_paths.setting, m_paths.lock, m_paths.kept})
            unlink(path.c_str());
        rmdir(m_dir.c_str());
    }

    static void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static bool Exists(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }

    // A run in a child process: it takes the guard, sets the setting to 0, makes the namespaces named
    // (prefix + name, with a link between the first two), says it is ready and waits; a byte on its
    // command pipe ends it the ordinary way, through the guard's destructor.
    struct Run
    {
        pid_t pid = -1;
        int notes = -1;
        int command = -1;
    };
    Run StartRun(const std::vector<std::string>& namespaces = {}) const
    {
        int notes[2], command[2];
        if (pipe(notes) != 0 || pipe(command) != 0)
            return {};
        const pid_t pid = fork();
        if (pid == 0) {
            close(notes[0]);
            close(command[1]);
            auto tell = [&](char what, int value) {
                const Note note{what, value};
                [[maybe_unused]] const ssize_t n = write(notes[1], &note, sizeof note);
            };
            {
                const CMachineSettingGuard guard(m_paths, [&] { tell('w', 0); });
                tell('f', guard.Found());
                if (!guard.Ok() || !guard.Set(0))
                    _exit(2);
                std::string script = "set -e\n";
                for (const std::string& name : namespaces)
                    script += "ip netns add " + m_paths.namespacePrefix + name + "\n";
                if (namespaces.size() >= 2)
                    script += "ip link add eth0 netns " + m_paths.namespacePrefix + namespaces[0] +
                              " type veth peer name eth0 netns " + m_paths.namespacePrefix + namespaces[1] + "\n";
                if (!namespaces.empty() && std::system(script.c_str()) != 0)
                    _exit(3);
                tell('r', 0);
                char byte;
                [[maybe_unused]] const ssize_t n = read(command[0], &byte, 1);
            }
            _exit(0);
        }
        close(notes[1]);
        close(command[0]);
        return {pid, notes[0], command[1]};
    }
    // The next note of a run; 'x' when none comes within a generous bound.
    static Note NextNote(const Run& run)
    {
        pollfd p{run.notes, POLLIN, 0};
        Note note{'x', 0};
        if (poll(&p, 1, 20000) == 1 && read(run.notes, &note, sizeof note) != sizeof note)
            note = {'x', 0};
        return note;
    }
    static void End(Run& run, int signal)
    {
        if (signal == 0) {
            [[maybe_unused]] const ssize_t n = write(run.command, "e", 1);
        } else {
            kill(run.pid, signal);
        }
        waitpid(run.pid, nullptr, 0);
        close(run.notes);
        close(run.command);
    }
    // Whether the lock comes free (every run and guard done) within a generous bound.
    bool LockComesFree() const
    {
        const int fd = open(m_paths.lock.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        bool free = false;
        for (int i = 0; i < 2000 && !free; ++i) {
            free = flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (!free)
                usleep(10000);
        }
        close(fd);
        return free;
    }

    std::string m_dir;
    CMachineSettingGuard::Paths m_paths;
};

// However a run ends, the guard puts the machine's value back and removes what it kept; while the run
// has the setting changed, the machine's value is kept beside the lock.
TEST_F(MachineSettingGuardTest, PutsTheValueBackHoweverTheRunEnds)
{
    for (const int signal : {0, SIGINT, SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        Run run = StartRun();
        ASSERT_GT(run.pid, 0);
        const Note found = NextNote(run);
        EXPECT_EQ(found.what, 'f');
        EXPECT_EQ(found.value, 128);
        ASSERT_EQ(NextNote(run).what, 'r');
        EXPECT_EQ(ReadFile(m_paths.setting), "0\n");
        EXPECT_EQ(ReadFile(m_paths.kept), "128\n");
        End(run, signal);
        ASSERT_TRUE(LockComesFree());
        EXPECT_EQ(ReadFile(m_paths.setting), "128\n");
        EXPECT_FALSE(Exists(m_paths.kept));
    }
}

// A second run that begins while the first has the setting changed waits for the first and its guard,
// and then finds the machine's value, not the first run's 0.
TEST_F(MachineSettingGuardTest, OverlappingRunsTakeTurns)
{
    Run first = StartRun();
    ASSERT_GT(first.pid, 0);
    ASSERT_EQ(NextNote(first).what, 'f');
    ASSERT_EQ(NextNote(first).what, 'r');
    Run second = StartRun();
    ASSERT_GT(second.pid, 0);
    ASSERT_EQ(NextNote(second).what, 'w');
    End(first, SIGKILL);
    const Note found = NextNote(second);
    EXPECT_EQ(found.what, 'f');
    EXPECT_EQ(found.value, 128);
    ASSERT_EQ(NextNote(second).what, 'r');
    End(second, SIGKILL);
    ASSERT_TRUE(LockComesFree());
    EXPECT_EQ(ReadFile(m_paths.setting), "128\n");
}

// A run and its guard both killed leave the setting changed and the machine's value kept: the next run
// takes the kept value and puts it back.
TEST_F(MachineSettingGuardTest, TakesTheValueKeptByARunThatDidNotPutItBack)
{
    WriteFile(m_paths.setting, "0\n");
    WriteFile(m_paths.kept, "128\n");
    {
        const CMachineSettingGuard guard(m_paths);
        ASSERT_TRUE(guard.Ok());
        EXPECT_TRUE(guard.FoundKept());
        EXPECT_EQ(guard.Found(), 128);
        EXPECT_EQ(ReadFile(m_paths.setting), "128\n");
        EXPECT_TRUE(guard.Set(0));
    }
    EXPECT_EQ(ReadFile(m_paths.setting), "128\n");
    EXPECT_FALSE(Exists(m_paths.kept));
}

// A killed run's namespaces and the link between them go with the guard; another's stay.
TEST_F(MachineSettingGuardTest, RemovesTheKilledRunsNamespaces)
{
    if (geteuid() != 0 || std::system("ip -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root and the ip tool";
    const std::string other = "orvguardother" + std::to_string(getpid());
    ASSERT_EQ(std::system(("ip netns add " + other).c_str()), 0);
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        Run run = StartRun({"a", "b"});
        ASSERT_GT(run.pid, 0);
        ASSERT_EQ(NextNote(run).what, 'f');
        ASSERT_EQ(NextNote(run).what, 'r');
        EXPECT_TRUE(Exists("/run/netns/" + m_paths.namespacePrefix + "a"));
        End(run, signal);
        ASSERT_TRUE(LockComesFree());
        EXPECT_FALSE(Exists("/run/netns/" + m_paths.namespacePrefix + "a"));
        EXPECT_FALSE(Exists("/run/netns/" + m_paths.namespacePrefix + "b"));
        EXPECT_EQ(ReadFile(m_paths.setting), "128\n");
    }
    EXPECT_TRUE(Exists("/run/netns/" + other));
    std::system(("ip netns del " + other).c_str());
}

} // namespace
