#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

// Exchanges this client runs with one other member, whose commands the rights table takes from that
// member alone.
enum class Exchange : uint8_t {
    PrivateTalk,   // a private talk this client asked for or accepted
    Audition,      // an audition between the teacher and one student
    VideoWatch,    // a member whose video this client watches
    RemoteTutor,   // the other end of a remote tutoring
    RemoteControl, // the member that drives this machine's input
};

constexpr uint32_t ExchangeBit(Exchange kind)
{
    return 1u << static_cast<uint32_t>(kind);
}

// The peers of the exchanges running now. The features that open an exchange enter its peer here and
// take it out when the exchange ends; the receive path and the dispatcher only read. An entry may
// name the address (and UDP port) the peer's direct packets come from when that differs from the
// roster's, as after a path opening through an address translator.
//
// Threads: any; every call takes the registry's own lock.
class CExchangePeers
{
public:
    // address 0: the peer's direct packets come from its roster address. A datagram matches an entry
    // only with the entry's port as well.
    void Open(Exchange kind, uint32_t peer, uint32_t address = 0, uint16_t port = 0);
    void Close(Exchange kind, uint32_t peer);
    // Ends every exchange of that kind.
    void CloseAll(Exchange kind);
    void Clear();

    bool IsPeer(Exchange kind, uint32_t peer) const;
    // ExchangeBit of every kind peer is in.
    uint32_t KindsOf(uint32_t peer) const;
    // An entry for peer names this source: its address, and with withPort its port as well.
    bool IsRegisteredSource(uint32_t peer, uint32_t address, uint16_t port, bool withPort) const;

private:
    struct Entry
    {
        Exchange kind;
        uint32_t peer;
        uint32_t address;
        uint16_t port;
    };

    mutable std::mutex m_mutex; // guards m_entries
    std::vector<Entry> m_entries;
};

// The one registry of the process.
CExchangePeers& ExchangePeers();
