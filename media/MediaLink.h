#pragma once

#include "core/wire/Protocol.h"
#include "core/wire/UserRecord.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// What the screen windows and the teacher's media commands send besides screen frames: control
// commands on the session link, group and flag requests, datagrams straight to a peer, and the
// cast computer's link. The real one is the network object; tests record.
class IMediaLink
{
public:
    virtual ~IMediaLink() = default;
    virtual uint32_t OwnId() const = 0;
    virtual void SendSession(std::span<const uint8_t> packet) = 0;
    virtual void CreateGroup(GroupId group, std::span<const uint32_t> ids) = 0;
    virtual void DeleteGroup(GroupId group) = 0;
    virtual void AddGroupMembers(GroupId group, std::span<const uint32_t> ids) = 0;
    virtual void SetUserFlag(uint32_t userId, uint32_t mask, uint8_t set) = 0;
    // Enters the member in the UDP socket's peer table and opens the path to it.
    virtual void CallPeer(const UserRecord& user) = 0;
    // address in network order, port a host-order number.
    virtual void SendUdp(uint32_t address, uint32_t port, std::span<const uint8_t> packet) = 0;
    virtual void SendCastComputer(std::span<const uint8_t> packet) = 0;

    // Helpers that build the headers.
    void SendToGroup(GroupId group, uint32_t innerWord, std::span<const uint8_t> payload = {});
    void SendToUser(uint32_t userId, uint32_t innerWord, std::span<const uint8_t> payload = {});
};

// The process's network object.
IMediaLink& NetMediaLink();
// Replaces what NetMediaLink() returns (tests); null restores the network object.
void SetMediaLinkForTests(IMediaLink* link);
