#include "core/session/SessionRequests.h"

#include "core/session/NetLinkWnd.h"

void CNetLinkSessionRequests::SendSession(std::span<const uint8_t> bytes)
{
    m_link.m_sessionLink.Send(bytes.data(), static_cast<int>(bytes.size()), 1);
}

void CNetLinkSessionRequests::SetUserFlag(uint32_t userId, uint32_t flagMask, uint8_t set)
{
    m_link.SetUserFlag(userId, flagMask, set);
}

void CNetLinkSessionRequests::CreateGroup(GroupId group, std::span<const uint32_t> ids)
{
    m_link.CreateGroup(group, ids);
}

void CNetLinkSessionRequests::DeleteGroup(GroupId group)
{
    m_link.DeleteGroup(group);
}
