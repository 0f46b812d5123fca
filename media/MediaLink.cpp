#include "media/MediaLink.h"

#include "core/session/NetLinkWnd.h"
#include "core/settings/ClientEnv.h"
#include "platform/framework/ByteStream.h"
#include "platform/net/UDPSocket.h"

namespace {

class CNetMediaLink : public IMediaLink
{
public:
    uint32_t OwnId() const override { return g_env ? g_env->m_self.id : 0; }
    void SendSession(std::span<const uint8_t> packet) override
    {
        g_netLink.m_sessionLink.Send(packet.data(), int(packet.size()), 1);
    }
    void CreateGroup(GroupId group, std::span<const uint32_t> ids) override { g_netLink.CreateGroup(group, ids); }
    void DeleteGroup(GroupId group) override { g_netLink.DeleteGroup(group); }
    void AddGroupMembers(GroupId group, std::span<const uint32_t> ids) override
    {
        g_netLink.AddGroupMembers(group, ids);
    }
    void SetUserFlag(uint32_t userId, uint32_t mask, uint8_t set) override { g_netLink.SetUserFlag(userId, mask, set); }
    void CallPeer(const UserRecord& user) override
    {
        USER_TABLE entry;
        entry.id = user.id;
        entry.connectType = user.connectType;
        entry.address = user.address;
        entry.port = user.port;
        entry.address2 = user.address2;
        entry.port2 = user.port2;
        g_netLink.m_udpCast.AddUser(entry);
        g_netLink.m_udpCast.CallUser(user.id);
    }
    void SendUdp(uint32_t address, uint32_t port, std::span<const uint8_t> packet) override
    {
        g_netLink.m_udpCast.Send(address, port, packet.data(), int(packet.size()), 1, 1, 0);
    }
    void SendCastComputer(std::span<const uint8_t> packet) override
    {
        g_netLink.m_castComputerLink.Send(packet.data(), int(packet.size()), 1);
    }
};

IMediaLink* s_testLink = nullptr;

} // namespace

void IMediaLink::SendToGroup(GroupId group, uint32_t innerWord, std::span<const uint8_t> payload)
{
    ByteWriter w(CommandHeader::kSize + payload.size());
    CommandHeader::ToGroup(group, OwnId(), CommandWord(innerWord)).Write(w);
    w.Bytes(payload);
    SendSession(w.Buffer());
}

void IMediaLink::SendToUser(uint32_t userId, uint32_t innerWord, std::span<const uint8_t> payload)
{
    ByteWriter w(CommandHeader::kSize + payload.size());
    CommandHeader::ToUser(userId, OwnId(), CommandWord(innerWord)).Write(w);
    w.Bytes(payload);
    SendSession(w.Buffer());
}

IMediaLink& NetMediaLink()
{
    static CNetMediaLink link;
    return s_testLink ? *s_testLink : link;
}

void SetMediaLinkForTests(IMediaLink* link)
{
    s_testLink = link;
}
