#include "core/session/GroupSendQueue.h"

#include "core/session/SessionRequests.h"

#include <utility>

CGroupSendQueue::CGroupSendQueue(ISessionRequests& requests, Scheduler scheduler)
    : m_requests(requests), m_scheduler(std::move(scheduler))
{
}

CGroupSendQueue::~CGroupSendQueue() = default;

void CGroupSendQueue::Send(GroupId group, std::vector<uint32_t> ids, std::vector<uint8_t> packet,
                           GroupSendTiming timing)
{
    m_waiting.push_back({group, std::move(ids), std::move(packet), timing});
    if (!m_running)
        StartNext();
}

void CGroupSendQueue::After(uint32_t ms, std::function<void()> work)
{
    const std::weak_ptr<int> alive = m_alive;
    m_scheduler(ms, [alive, work = std::move(work)] {
        if (!alive.expired())
            work();
    });
}

void CGroupSendQueue::StartNext()
{
    if (m_waiting.empty()) {
        m_running = false;
        return;
    }
    m_running = true;
    auto job = std::make_shared<Job>(std::move(m_waiting.front()));
    m_waiting.pop_front();
    m_requests.CreateGroup(job->group, job->ids);
    After(job->timing.afterCreateMs, [this, job] {
        m_requests.SendSession(job->packet);
        After(job->timing.afterSendMs, [this, job] {
            m_requests.DeleteGroup(job->group);
            StartNext();
        });
    });
}
