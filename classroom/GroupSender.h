#pragma once

#include "core/GroupCommands.h"
#include "core/Protocol.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class IControlHost;

// Sends one packet to a send group made for it: create the group, wait, send, wait, delete it. The
// waits are the host's timers, so the UI goes on; a sequence asked for while one runs waits its
// turn, since each reuses the one group number. UI thread only.
class CGroupSender
{
public:
    explicit CGroupSender(IControlHost& host);
    ~CGroupSender();
    CGroupSender(const CGroupSender&) = delete;
    CGroupSender& operator=(const CGroupSender&) = delete;

    void Send(GroupId group, std::vector<uint32_t> ids, std::vector<uint8_t> packet, GroupSendTiming timing);
    bool IsBusy() const { return m_running || !m_waiting.empty(); }

private:
    struct Job
    {
        GroupId group = 0;
        std::vector<uint32_t> ids;
        std::vector<uint8_t> packet;
        GroupSendTiming timing{};
    };
    void StartNext();

    IControlHost& m_host;
    std::deque<Job> m_waiting;
    bool m_running = false;
    // Steps still scheduled when the sender goes find it expired and do nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
