#include "core/wire/ExchangePeers.h"

#include <algorithm>

void CExchangePeers::Open(Exchange kind, uint32_t peer, uint32_t address, uint16_t port)
{
    std::lock_guard lock(m_mutex);
    for (Entry& e : m_entries) {
        if (e.kind == kind && e.peer == peer) {
            e.address = address;
            e.port = port;
            return;
        }
    }
    m_entries.push_back({kind, peer, address, port});
}

void CExchangePeers::Close(Exchange kind, uint32_t peer)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const Entry& e) { return e.kind == kind && e.peer == peer; });
}

void CExchangePeers::CloseAll(Exchange kind)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const Entry& e) { return e.kind == kind; });
}

void CExchangePeers::Clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

bool CExchangePeers::IsPeer(Exchange kind, uint32_t peer) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const Entry& e) { return e.kind == kind && e.peer == peer; });
}

uint32_t CExchangePeers::KindsOf(uint32_t peer) const
{
    std::lock_guard lock(m_mutex);
    uint32_t kinds = 0;
    for (const Entry& e : m_entries)
        if (e.peer == peer)
            kinds |= ExchangeBit(e.kind);
    return kinds;
}

bool CExchangePeers::IsRegisteredSource(uint32_t peer, uint32_t address, uint16_t port, bool withPort) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
        return e.peer == peer && e.address != 0 && e.address == address && (!withPort || e.port == port);
    });
}

CExchangePeers& ExchangePeers()
{
    static CExchangePeers peers;
    return peers;
}
