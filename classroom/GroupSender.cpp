#include "classroom/GroupSender.h"

#include "classroom/ControlHost.h"

#include <utility>

CGroupSender::CGroupSender(IControlHost& host) : m_host(host) {}

CGroupSender::~CGroupSender() = default;

void CGroupSender::Send(GroupId group, std::vector<uint32_t> ids, std::vector<uint8_t> packet, GroupSendTiming timing)
{
    m_waiting.push_back({group, std::move(ids), std::move(packet), timing});
    if (!m_running)
        StartNext();
}

void CGroupSender::StartNext()
{
    if (m_waiting.empty()) {
        m_running = false;
        return;
    }
    m_running = true;
    auto job = std::make_shared<Job>(std::move(m_waiting.front()));
    m_waiting.pop_front();
    m_host.CreateGroup(job->group, job->ids);
    const std::weak_ptr<int> alive = m_alive;
    m_host.After(job->timing.afterCreateMs, [this, alive, job] {
        if (alive.expired())
            return;
        m_host.SendSession(job->packet);
        m_host.After(job->timing.afterSendMs, [this, alive, job] {
            if (alive.expired())
                return;
            m_host.DeleteGroup(job->group);
            StartNext();
        });
    });
}
