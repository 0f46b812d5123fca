#pragma once

#include "core/wire/Protocol.h"

#include <cstdint>
#include <span>

class CNetLinkWnd;

// The requests a teacher command sends on the session link: whole packets, user-flag changes and
// send groups. The network object carries them; tests record them.
class ISessionRequests
{
public:
    virtual ~ISessionRequests() = default;
    // One packet on the session link (reliable).
    virtual void SendSession(std::span<const uint8_t> bytes) = 0;
    // CNetLinkWnd::SetUserFlag, CreateGroup and DeleteGroup.
    virtual void SetUserFlag(uint32_t userId, uint32_t flagMask, uint8_t set) = 0;
    virtual void CreateGroup(GroupId group, std::span<const uint32_t> ids) = 0;
    virtual void DeleteGroup(GroupId group) = 0;
};

// ISessionRequests over a network object.
class CNetLinkSessionRequests : public ISessionRequests
{
public:
    explicit CNetLinkSessionRequests(CNetLinkWnd& link) : m_link(link) {}

    void SendSession(std::span<const uint8_t> bytes) override;
    void SetUserFlag(uint32_t userId, uint32_t flagMask, uint8_t set) override;
    void CreateGroup(GroupId group, std::span<const uint32_t> ids) override;
    void DeleteGroup(GroupId group) override;

private:
    CNetLinkWnd& m_link;
};
