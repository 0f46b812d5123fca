#pragma once

#include "core/wire/GroupCommands.h"
#include "core/wire/Protocol.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class ISessionRequests;

// Sends a packet to a send group made for it alone: create the group, wait, send, wait, delete the
// group. The waits are timers, not sleeps, so the UI thread goes on meanwhile; sequences asked for
// while one runs wait their turn, since each reuses its group number. UI thread only.
class CGroupSendQueue
{
public:
    // Runs work once after ms on the owner's thread.
    using Scheduler = std::function<void(uint32_t ms, std::function<void()> work)>;

    CGroupSendQueue(ISessionRequests& requests, Scheduler scheduler);
    ~CGroupSendQueue();
    CGroupSendQueue(const CGroupSendQueue&) = delete;
    CGroupSendQueue& operator=(const CGroupSendQueue&) = delete;

    void Send(GroupId group, std::vector<uint32_t> ids, std::vector<uint8_t> packet, GroupSendTiming timing);
    // A sequence is under way or waiting.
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
    void After(uint32_t ms, std::function<void()> work);

    ISessionRequests& m_requests;
    Scheduler m_scheduler;
    std::deque<Job> m_waiting;
    bool m_running = false;
    // Steps still scheduled when the queue goes find it expired and do nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
