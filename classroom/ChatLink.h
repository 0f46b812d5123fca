#pragma once

#include <cstdint>
#include <span>

class CUDPCastSocket;
struct UserRecord;

// What the chat, the private talk and its handshake send through: the session link and the UDP
// socket. CChatLink is the running client's network object; tests give their own.
class IChatLink
{
public:
    virtual ~IChatLink() = default;
    virtual void SendSession(std::span<const uint8_t> bytes) = 0;
    // address network order, port host order.
    virtual void SendDatagram(uint32_t address, uint32_t port, std::span<const uint8_t> bytes) = 0;
    // Makes the member reachable by UDP and opens the path to it.
    virtual void CallUdpUser(const UserRecord& user) = 0;
    virtual CUDPCastSocket* UdpSocket() = 0;
    // WM_OPENCHAT to the main frame: the talk page of that member opens (announce: tell the member).
    virtual void PostOpenChat(uint32_t userId, int announce) = 0;
    // The discussion pane has a talk page of that member.
    virtual bool HasTalkPage(uint32_t userId) const = 0;
};

// The client's network object (g_netLink).
IChatLink& NetChatLink();
