#pragma once

// A caster's screen links: two TCP links of its own to the server, as the real network object has
// them, for tests that cast without the running client's network object.

#include "media/ScreenSender.h"
#include "platform/net/ConnectSocket.h"

#include <array>
#include <string>

class CScreenLinkTransport : public IScreenTransport
{
public:
    bool ConnectLink(int index, const std::string& host, uint16_t port) override
    {
        return m_links[size_t(index)].Create([](const uint8_t*, int32_t, CNetSocket*) {}, host.c_str(),
                                             uint16_t(port << 8 | port >> 8), 0, "", 0, "", "") != 0;
    }
    bool IsLinkConnected(int index) override { return m_links[size_t(index)].IsConnected(); }
    void SendOnLink(int index, const uint8_t* data, size_t length) override
    {
        m_links[size_t(index)].Send(data, int(length), 1);
    }
    void CloseLink(int index) override { m_links[size_t(index)].Close(); }
    void SendUdp(uint32_t, uint32_t, const uint8_t*, size_t, int) override {}
    void SendMulticast(const uint8_t*, size_t) override {}

private:
    std::array<CConnectSocket, 2> m_links;
};
