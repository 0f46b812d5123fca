#pragma once

#include "platform/net/ListenSocket.h"

#include <cstdint>

// A link another machine opened to a listener, as the socket layer hands it to the receive callback:
// it names its listener and its peer's address.
class FakeAcceptedLink : public CAcceptedLink
{
public:
    FakeAcceptedLink(CListenSocket* listener, uint32_t peer) : m_listener(listener), m_peer(peer) {}
    void Close() override {}
    int Send(const void*, int length, int) override { return length; }
    int GetRemainSize() const override { return 0; }
    uint64_t GetRemainBytes() const override { return 0; }
    void SetMaxMessageSize(uint32_t) override {}
    uint32_t GetPeerAddress() const override { return m_peer; }
    uint16_t GetPeerPort() const override { return 50000; }
    CListenSocket* Listener() const override { return m_listener; }

private:
    CListenSocket* m_listener;
    uint32_t m_peer;
};
