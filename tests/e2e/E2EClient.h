#pragma once

// An end-to-end client for suites that build on it: a real client in this process (network object,
// session handler and the frame's session events over a fake frame) that logs in to the test
// classroom server, and a scratch folder with its own user configuration for the duration of a test.

#include "tests/common/ClientLinkEnv.h"
#include "tests/common/WaitUntil.h"
#include "tests/core/FakeSessionFrame.h"

#include "core/session/NetLinkWnd.h"
#include "core/session/SessionCommands.h"
#include "core/session/SessionEventHandler.h"
#include "core/settings/ClientEnv.h"
#include "core/wire/ClassCommands.h"
#include "platform/desktop/MessageBox.h"
#include "platform/net/NetEngine.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace e2e {

constexpr int kWaitMs = 30000;

using LinkEnv = testclient::LinkEnv;
using LoginObserver = testclient::LoginObserver;

// The frame as the session events see it, registered with the client's own network object: its
// WM_NETEVENT and its timers 1 and 2 go to the handler as the main frame forwards them. Every
// feature command is kept (any thread); those of modes 2 and 3, which arrive on the UI thread, are
// also logged as "class 0x14 1". Set, onClassCommand takes each command on on its thread.
class E2EFrame : public FakeSessionFrame, public CMessageTarget, public INetFrame
{
public:
    void OnClassCommand(WPARAM wParam, const PacketInfo& info) override
    {
        if (IsOwnerThread())
            log.push_back("class " + Hex(uint32_t(wParam & 0xFFFF)) + " " + std::to_string(wParam >> 16));
        {
            std::lock_guard lock(commandsMutex);
            commands.push_back({static_cast<uint32_t>(wParam), info.source, info.path});
        }
        if (onClassCommand)
            onClassCommand(wParam, info);
    }

    // Every feature command that reached the frame, on any thread.
    struct Command
    {
        uint32_t wParam;
        uint32_t sender;
        CommandPath path;
    };
    std::vector<Command> Commands()
    {
        std::lock_guard lock(commandsMutex);
        return commands;
    }
    void PostNetEvent(WPARAM wParam, LPARAM lParam) override { PostMessage(WM_NETEVENT, wParam, lParam); }

    CSessionEventHandler* handler = nullptr;
    int selectTimerRuns = 0;
    std::mutex commandsMutex;
    std::vector<Command> commands;
    std::function<void(WPARAM, const PacketInfo&)> onClassCommand;

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override
    {
        if (msg == WM_NETEVENT && handler)
            handler->OnNetEvent(wParam, lParam, payload);
        return 0;
    }
    void OnTimer(UINT id) override
    {
        if (!handler)
            return;
        if (id == 2) {
            KillTimer(2);
            ++selectTimerRuns;
            handler->OnSelectClassroomTimer();
        } else if (id == 1) {
            handler->OnSecondTimer();
        }
    }
};

// One client in this process, over a frame of the suite's own (E2EFrame or a class derived from it).
// With a link watch it also has the frame's one-second link check.
template <class Frame> struct BasicClient
{
    BasicClient(const std::string& programDir, uint16_t port, const std::string& login, const std::string& password,
                uint32_t pollingMs = 30000, bool linkWatch = false)
    {
        std::filesystem::create_directories(programDir);
        env = std::make_unique<CClientEnv>(programDir);
        env->ServerListenIP = "127.0.0.1";
        env->ServerListenPort = port;
        env->Connect = 0;
        env->ReceiveProtocol = 1; // UDP: no multicast group is joined
        env->RelayMultiData = 0;
        env->ListenPort = 0; // a teacher's listener on a port the system picks
        if (linkWatch)
            env->PollingLink = static_cast<int32_t>(pollingMs);
        env->m_self.loginName = login;
        env->m_self.password = password;
        linkEnv = std::make_unique<LinkEnv>(*env, pollingMs);
        link.SetEnv(linkEnv.get());
        session = std::make_unique<CSessionCommands>(*env);
        session->SetLoginTimeouts(kWaitMs, kWaitMs);
        link.SetSessionHandler(session.get());
        link.Create();
        frame.av.capture.canOpen = true;
        handler = std::make_unique<CSessionEventHandler>(frame, *env, *session, link);
        if (linkWatch) {
            watch = std::make_unique<CSessionLinkWatch>(frame, *env, *session, link);
            handler->SetLinkWatch(watch.get());
        }
        frame.handler = handler.get();
        link.RegisterFrame(&frame, handler->SelectWnd());
    }

    ~BasicClient()
    {
        link.UnregisterFrame();
        if (env->OwnFlags() & UserFlagLoggedIn)
            session->Logout(link);
        session->CancelLogin(link);
        frame.handler = nullptr;
        handler.reset();
        watch.reset();
        link.SetSessionHandler(nullptr);
        link.m_castComputerLink.Close();
        link.m_secondLink.Close();
        link.m_udpCast.Close();
        link.m_sessionLink.Close();
        session.reset();
        env.reset();
    }

    bool Login()
    {
        session->StartLogin(link, &observer);
        return WaitUntil([&] { return observer.done.load(); }) && observer.result.load() == LoginResultOk;
    }

    // Logs in with the classroom on the command line, so that the client enters it by itself.
    bool Enter(uint32_t classroom)
    {
        env->m_commandLine =
            "127.0.0.1;" + env->m_self.loginName + ";" + env->m_self.password + ";" + std::to_string(classroom);
        env->m_cmdClassroom = static_cast<int32_t>(classroom);
        return Login() && WaitUntil([&] { return InClassroom(classroom); });
    }

    bool InClassroom(uint32_t id) const { return env->m_classroom.id == id && (env->OwnFlags() & UserFlagInClassroom); }

    std::unique_ptr<CClientEnv> env;
    std::unique_ptr<LinkEnv> linkEnv;
    CNetLinkWnd link;
    std::unique_ptr<CSessionCommands> session;
    Frame frame;
    std::unique_ptr<CSessionEventHandler> handler;
    std::unique_ptr<CSessionLinkWatch> watch;
    LoginObserver observer;
};

using Client = BasicClient<E2EFrame>;

// A scratch folder for one test, with the user configuration below it; the network layer started.
// The environment moves into its program folder, so the working directory is restored at the end.
class ScratchRoot
{
public:
    explicit ScratchRoot(const char* prefix)
    {
        started = net::Startup();
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()))
            path = pattern;
        m_oldCwd = std::filesystem::current_path();
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
            m_hadXdg = true;
            m_oldXdg = old;
        }
        ::setenv("XDG_CONFIG_HOME", (path + "/config").c_str(), 1);
    }
    ~ScratchRoot()
    {
        if (m_hadXdg)
            ::setenv("XDG_CONFIG_HOME", m_oldXdg.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ec;
        std::filesystem::current_path(m_oldCwd, ec);
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
        if (started)
            net::Cleanup();
    }
    ScratchRoot(const ScratchRoot&) = delete;
    ScratchRoot& operator=(const ScratchRoot&) = delete;

    bool IsValid() const { return started && !path.empty(); }

    bool started = false;
    std::string path;

private:
    std::filesystem::path m_oldCwd;
    bool m_hadXdg = false;
    std::string m_oldXdg;
};

// A test with the classroom server running in this process over a scratch folder.
class ServerTest : public ::testing::Test
{
protected:
    // From SetUp; the test fails when the folder or the server cannot be had.
    void StartServer(const char* prefix, const ServerConfig& config)
    {
        scratch = std::make_unique<ScratchRoot>(prefix);
        ASSERT_TRUE(scratch->IsValid());
        server = std::make_unique<CTestServer>(config);
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
        boxes->SetDefaultAnswer(IDOK);
    }
    // From TearDown, once the clients are gone.
    void StopServer()
    {
        if (server)
            server->Stop();
        server.reset();
        scratch.reset();
    }

    std::unique_ptr<ScratchRoot> scratch;
    std::unique_ptr<CTestServer> server;
    CScopedMessageBoxScript boxes;
};

} // namespace e2e
