#pragma once

// Parts of a client that a test or benchmark runs in its own process, beside its network object and
// session handler: the network object's view of that client's own environment (not the process's),
// and an observer to wait for its login on.

#include "core/session/LoginThread.h"
#include "core/session/NetLinkWnd.h"
#include "core/settings/ClientEnv.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace testclient {

class LinkEnv : public INetLinkEnv
{
public:
    explicit LinkEnv(const CClientEnv& env, uint32_t pollingMs = 30000) : m_env(env), m_pollingMs(pollingMs) {}
    uint32_t OwnUserId() const override { return m_env.m_self.id; }
    bool IsClosing() const override { return m_env.m_closing.load() != 0; }
    // Nothing here relays to the class group.
    bool RelayMultiData() const override { return false; }
    uint16_t MulticastPort() const override { return static_cast<uint16_t>(m_env.m_multicastPort.load()); }
    uint32_t PollingLinkMs() const override { return m_pollingMs; }
    std::shared_ptr<const CUserList::Roster> Roster() const override { return m_env.m_userList.Snapshot(); }
    uint32_t ServerAddress() const override { return m_env.m_serverAddr.load(); }
    bool IsServerDatagramSource(uint32_t address, uint16_t port) const override
    {
        return IsServerDatagramSourceOf(m_env, address, port);
    }

private:
    const CClientEnv& m_env;
    uint32_t m_pollingMs;
};

class LoginObserver : public ILoginObserver
{
public:
    void OnLoginProgress(LoginStage) override {}
    void OnLoginResult(LoginResult r) override
    {
        result.store(static_cast<int>(r));
        done.store(true);
    }
    std::atomic<bool> done{false};
    std::atomic<int> result{-1};
};

} // namespace testclient
