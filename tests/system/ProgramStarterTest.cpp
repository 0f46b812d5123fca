// Starting a program for the user: what cannot be started says why at once, a started program gets
// its arguments as they stand, runs in a session of its own without this process's descriptors,
// and its end is told with its status and reaped.

#include <gtest/gtest.h>

#include "platform/system/ProgramStarter.h"

#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ProgramStarterTest : public testing::Test
{
protected:
    ProgramStarterTest()
    {
        char name[] = "/tmp/orvstart-XXXXXX";
        m_dir = mkdtemp(name);
    }
    ~ProgramStarterTest() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    fs::path Script(const std::string& name, const std::string& text, mode_t mode = 0755)
    {
        const fs::path file = m_dir / name;
        std::ofstream(file, std::ios::binary) << text;
        chmod(file.c_str(), mode);
        return file;
    }

    // Runs the event loop until the started program's end is told.
    std::optional<ProgramEnd> WaitForEnd(const std::optional<ProgramEnd>& end)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!end && std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return end;
    }

    static std::string Read(const fs::path& file)
    {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path m_dir;
    CProgramStarter starter;
};

TEST_F(ProgramStarterTest, WhatCannotBeStartedSaysWhyAndIsNeverToldAsEnded)
{
    struct Case
    {
        const char* name;
        fs::path program;
        int error;
    };
    const Case cases[] = {
        {"missing", m_dir / "absent", ENOENT},
        {"missing interpreter", Script("no-interpreter", "#!/no/such/interpreter\n"), ENOENT},
        {"not a program", Script("plain-text", "echo this is no program\n"), ENOEXEC},
        {"not executable", Script("not-executable", "#!/bin/sh\nexit 0\n", 0644), EACCES},
    };
    for (const Case& c : cases) {
        bool told = false;
        uint32_t pid = 0;
        EXPECT_EQ(starter.Start(c.program.string(), {}, "", &pid, [&](const ProgramEnd&) { told = true; }), c.error)
            << c.name;
        EXPECT_EQ(pid, 0u) << c.name;
        QCoreApplication::processEvents();
        EXPECT_FALSE(told) << c.name;
    }
    EXPECT_EQ(starter.RunningCount(), 0u);
}

TEST_F(ProgramStarterTest, TheEndIsToldWithItsStatusAndTheChildIsReaped)
{
    struct Case
    {
        const char* name;
        std::string script;
        bool exited;
        int status;
    };
    const Case cases[] = {
        {"exit code", "#!/bin/sh\nexit 3\n", true, 3},
        {"success", "#!/bin/sh\nexit 0\n", true, 0},
        {"signal", "#!/bin/sh\nkill -9 $$\n", false, 9},
    };
    for (const Case& c : cases) {
        std::optional<ProgramEnd> end;
        uint32_t pid = 0;
        ASSERT_EQ(starter.Start(Script("s", c.script).string(), {}, "", &pid, [&](const ProgramEnd& e) { end = e; }), 0)
            << c.name;
        ASSERT_NE(pid, 0u);
        ASSERT_TRUE(WaitForEnd(end)) << c.name;
        EXPECT_EQ(end->pid, pid) << c.name;
        EXPECT_EQ(end->exited, c.exited) << c.name;
        EXPECT_EQ(end->status, c.status) << c.name;
        EXPECT_GE(end->afterMs, 0) << c.name;
        // Reaped: nothing is left to wait for.
        EXPECT_EQ(waitpid(pid_t(pid), nullptr, WNOHANG), -1) << c.name;
        EXPECT_EQ(errno, ECHILD) << c.name;
    }
    EXPECT_EQ(starter.RunningCount(), 0u);
}

// The words reach the program as they are (nothing expands them), in the directory given, in a
// session the program leads, with no descriptor of this process past stderr.
TEST_F(ProgramStarterTest, AProgramRunsApartWithItsArgumentsAsTheyStand)
{
    // A descriptor of this process that a careless start would hand on.
    const int devNull = open("/dev/null", O_RDONLY);
    ASSERT_GE(devNull, 0);
    const int leaked = fcntl(devNull, F_DUPFD, 50);
    close(devNull);
    ASSERT_GE(leaked, 50);
    const fs::path out = m_dir / "out";
    const std::string to = " >> \"" + out.string() + "\"\n";
    const fs::path program =
        Script("report", "#!/bin/sh\n"
                         "pwd" +
                             to + "for a in \"$@\"; do printf '%s\\n' \"$a\"" + to +
                             "done\n"
                             "if [ -e /proc/$$/fd/" +
                             std::to_string(leaked) + " ]; then echo inherited; else echo closed; fi" + to +
                             "cut -d' ' -f6 /proc/$$/stat" + to + "echo $$" + to);
    fs::create_directories(m_dir / "work");
    std::optional<ProgramEnd> end;
    const int rc = starter.Start(program.string(), {"a b", "$HOME", "*", ""}, (m_dir / "work").string(), nullptr,
                                 [&](const ProgramEnd& e) { end = e; });
    close(leaked);
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(WaitForEnd(end));
    EXPECT_TRUE(end->exited);
    EXPECT_EQ(end->status, 0);

    std::istringstream lines(Read(out));
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);)
        got.push_back(line);
    ASSERT_EQ(got.size(), 8u) << Read(out);
    EXPECT_EQ(got[0], fs::canonical(m_dir / "work").string());
    EXPECT_EQ((std::vector<std::string>{got[1], got[2], got[3], got[4]}),
              (std::vector<std::string>{"a b", "$HOME", "*", ""}));
    EXPECT_EQ(got[5], "closed");
    EXPECT_EQ(got[6], got[7]) << "session " << got[6] << " of " << got[7];
}

// A program that still runs when the starter goes runs on; its end is nobody's business then.
TEST_F(ProgramStarterTest, AProgramOutlivesItsStarter)
{
    const fs::path program = Script("sleeper", "#!/bin/sh\nexec sleep 30\n");
    uint32_t pid = 0;
    {
        CProgramStarter own;
        ASSERT_EQ(own.Start(program.string(), {}, "", &pid, [](const ProgramEnd&) {}), 0);
        EXPECT_EQ(own.RunningCount(), 1u);
    }
    EXPECT_EQ(kill(pid_t(pid), 0), 0);
    kill(pid_t(pid), SIGKILL);
    EXPECT_EQ(waitpid(pid_t(pid), nullptr, 0), pid_t(pid));
}

} // namespace
