#include "platform/office/ChildProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool IsAlive(pid_t pid)
{
    return kill(pid, 0) == 0;
}

TEST(ChildProcessTest, ExitStatusOutputAndWorkingFolder)
{
    QTemporaryDir dir;
    const std::string log = dir.filePath("log").toStdString();
    const ChildProcessResult r =
        RunChildProcess({"/bin/sh", "-c", "pwd; echo said >&2; exit 3"}, dir.path().toStdString(), log, 30s);
    EXPECT_EQ(r.outcome, ChildProcessResult::Exited);
    EXPECT_EQ(r.exitCode, 3);
    const std::string text = ReadAll(log);
    EXPECT_NE(text.find(QDir(dir.path()).canonicalPath().toStdString()), std::string::npos);
    EXPECT_NE(text.find("said"), std::string::npos);
}

TEST(ChildProcessTest, ArgumentsAreNeverSeenByAShell)
{
    QTemporaryDir dir;
    const std::string log = dir.filePath("log").toStdString();
    const std::string marker = dir.filePath("made").toStdString();
    RunChildProcess({"/bin/echo", "; touch " + marker, "$(touch " + marker + ")"}, "", log, 30s);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(marker)));
    EXPECT_NE(ReadAll(log).find("$(touch"), std::string::npos);
}

TEST(ChildProcessTest, MissingProgramIsNotStarted)
{
    const ChildProcessResult r = RunChildProcess({"orvanta-no-such-program-here"}, "", "", 5s);
    EXPECT_EQ(r.outcome, ChildProcessResult::NotStarted);
    EXPECT_EQ(r.startError, ENOENT);
}

TEST(ChildProcessTest, TimeOutKillsTheWholeGroup)
{
    QTemporaryDir dir;
    const std::string pids = dir.filePath("pids").toStdString();
    // The program starts a helper of its own and both hang.
    const auto started = std::chrono::steady_clock::now();
    const ChildProcessResult r = RunChildProcess(
        {"/bin/sh", "-c", "sleep 600 & echo $! > " + pids + "; echo $$ >> " + pids + "; wait"}, "", "", 1500ms);
    EXPECT_EQ(r.outcome, ChildProcessResult::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    std::istringstream in(ReadAll(pids));
    pid_t helper = 0;
    pid_t shell = 0;
    in >> helper >> shell;
    ASSERT_GT(helper, 0);
    // The helper was killed with the group; it is reaped by init shortly after.
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        std::ifstream stat("/proc/" + std::to_string(helper) + "/stat");
        std::string all;
        std::getline(stat, all);
        gone = !IsAlive(helper) || all.find(") Z") != std::string::npos;
        if (!gone)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(gone);
}

TEST(ChildProcessTest, HelpersLeftBehindByAProgramThatEndedAreEnded)
{
    QTemporaryDir dir;
    const std::string pids = dir.filePath("pids").toStdString();
    const ChildProcessResult r =
        RunChildProcess({"/bin/sh", "-c", "sleep 600 & echo $! > " + pids + "; exit 0"}, "", "", 30s);
    EXPECT_EQ(r.outcome, ChildProcessResult::Exited);
    pid_t helper = 0;
    std::istringstream(ReadAll(pids)) >> helper;
    ASSERT_GT(helper, 0);
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        std::ifstream stat("/proc/" + std::to_string(helper) + "/stat");
        std::string all;
        std::getline(stat, all);
        gone = !IsAlive(helper) || all.find(") Z") != std::string::npos;
        if (!gone)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(gone);
}

} // namespace
