#include "classroom/ChatLink.h"

#include "core/services/ServiceRegistry.h"
#include "core/session/NetLinkWnd.h"
#include "core/wire/ClassCommands.h"
#include "core/wire/UserRecord.h"

namespace {

class CChatLink : public IChatLink
{
public:
    void SendSession(std::span<const uint8_t> bytes) override
    {
        g_netLink.m_sessionLink.Send(bytes.data(), static_cast<int>(bytes.size()), 1);
    }
    void SendDatagram(uint32_t address, uint32_t port, std::span<const uint8_t> bytes) override
    {
        g_netLink.m_udpCast.Send(address, port, bytes.data(), static_cast<int>(bytes.size()), 1, 1, 0);
    }
    void CallUdpUser(const UserRecord& user) override
    {
        g_netLink.m_udpCast.AddUser(MakeUserTable(user));
        g_netLink.m_udpCast.CallUser(user.id);
    }
    CUDPCastSocket* UdpSocket() override { return &g_netLink.m_udpCast; }
    bool HasTalkPage(uint32_t userId) const override
    {
        IForumView* forum = FrameServices().ForumView();
        return forum && forum->HasTalkTab(userId);
    }
    void PostOpenChat(uint32_t userId, int announce) override
    {
        FrameServices().PostFrameMessage(WM_OPENCHAT, userId, announce);
    }
};

} // namespace

IChatLink& NetChatLink()
{
    static CChatLink link;
    return link;
}
