#include "ServerPeer.h"

#include "core/wire/Protocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

ServerPeer::~ServerPeer()
{
    Close();
}

bool ServerPeer::Connect(uint16_t port, uint32_t source)
{
    Close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    if (m_receiveBuffer > 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &m_receiveBuffer, sizeof m_receiveBuffer);
    if (source != 0) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = source;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            Close();
            return false;
        }
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        Close();
        return false;
    }
    int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

void ServerPeer::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_in.clear();
}

bool ServerPeer::SendRaw(const Packet& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ServerPeer::Send(const Packet& packet)
{
    ByteWriter w(packet.size() + 4);
    w.U32(static_cast<uint32_t>(packet.size())).Bytes(packet.data(), packet.size());
    return SendRaw(w.Buffer());
}

std::optional<ServerPeer::Packet> ServerPeer::Receive(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A time-out of 0 still takes what the socket holds now.
    bool polled = false;
    for (;;) {
        if (m_in.size() >= 4) {
            const uint32_t n = LoadU32(m_in.data());
            if (m_in.size() >= 4 + size_t(n)) {
                Packet p(m_in.begin() + 4, m_in.begin() + 4 + n);
                m_in.erase(m_in.begin(), m_in.begin() + 4 + n);
                return p;
            }
        }
        if (m_fd < 0)
            return std::nullopt;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 && polled)
            return std::nullopt;
        polled = true;
        pollfd pfd{m_fd, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(std::max<int64_t>(left, 0))) <= 0)
            continue;
        uint8_t buf[65536];
        const ssize_t got = ::recv(m_fd, buf, sizeof buf, 0);
        if (got <= 0)
            return std::nullopt;
        m_in.insert(m_in.end(), buf, buf + got);
    }
}

std::optional<ServerPeer::Packet> ServerPeer::WaitFor(uint32_t word, uint32_t mask, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A time-out of 0 still takes what the socket holds now.
    bool polled = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 && polled)
            return std::nullopt;
        polled = true;
        auto p = Receive(static_cast<int>(std::max<int64_t>(left, 0)));
        if (!p)
            return std::nullopt;
        if (p->size() >= 4 && (WordOf(*p) & mask) == (word & mask))
            return p;
        m_skipped.push_back(std::move(*p));
    }
}

bool ServerPeer::WaitClosed(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_fd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd pfd{m_fd, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left)) <= 0)
            continue;
        uint8_t buf[4096];
        const ssize_t got = ::recv(m_fd, buf, sizeof buf, 0);
        if (got <= 0)
            return true;
    }
    return true;
}

int ServerPeer::Login(const std::string& name, const std::string& password, uint8_t version, uint16_t udpPort,
                      uint8_t connection)
{
    if (!Send(LoginRequest(name, password, version, 0x0100007F, udpPort, connection)))
        return -1;
    auto reply = WaitFor(0x01210100, 0xFFFFFF00);
    if (!reply)
        return -1;
    const int code = (*reply)[0];
    if (code == 0 && reply->size() >= 11)
        m_id = U32At(*reply, 7);
    return code;
}

bool ServerPeer::Enter(uint32_t classroom)
{
    if (!Send(WordAndU32(0x01210300, classroom)))
        return false;
    auto reply = WaitFor(0x01210401);
    if (!reply)
        return false;
    m_entryReply = *reply;
    auto roster = WaitFor(0x01210D00);
    if (!roster)
        return false;
    m_roster = *roster;
    return true;
}

std::vector<ServerPeer::Packet> ServerPeer::Sync()
{
    std::vector<Packet> before;
    if (!Send(FlagRequest(0, 0, {m_id})))
        return before;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        auto p = Receive(kWaitMs);
        if (!p)
            break;
        // The barrier's own echo: mask 0 naming this peer.
        if (p->size() == 17 && (WordOf(*p) & 0xFFFFFF00) == 0x01211400 && U32At(*p, 4) == 0 && U32At(*p, 13) == m_id)
            return before;
        before.push_back(std::move(*p));
    }
    before.push_back({}); // marks a barrier that never came back
    return before;
}

uint32_t WordOf(const ServerPeer::Packet& p)
{
    return p.size() >= 4 ? LoadU32(p.data()) : 0;
}

uint32_t U32At(const ServerPeer::Packet& p, size_t offset)
{
    return offset + 4 <= p.size() ? LoadU32(p.data() + offset) : 0;
}

ServerPeer::Packet LoginRequest(const std::string& name, const std::string& password, uint8_t version,
                                uint32_t udpAddress, uint16_t udpPort, uint8_t connection)
{
    ByteWriter w(77);
    w.U32(0x01210000).FixedText(name, 32).FixedText(password, 32).U8(0xFF).U8(connection).U32(udpAddress);
    w.U16(udpPort);
    w.U8(version);
    return w.Take();
}

ServerPeer::Packet WordAndU32(uint32_t word, uint32_t value)
{
    ByteWriter w(8);
    w.U32(word).U32(value);
    return w.Take();
}

ServerPeer::Packet IdListRequest(uint32_t word, uint32_t first, const std::vector<uint32_t>& ids)
{
    ByteWriter w;
    w.U32(word).U32(first).U32(static_cast<uint32_t>(ids.size()));
    for (uint32_t id : ids)
        w.U32(id);
    return w.Take();
}

ServerPeer::Packet FlagRequest(uint32_t mask, uint8_t set, const std::vector<uint32_t>& ids)
{
    ByteWriter w;
    w.U32(0x01211400).U32(mask).U8(set).U32(static_cast<uint32_t>(ids.size()));
    for (uint32_t id : ids)
        w.U32(id);
    return w.Take();
}

ServerPeer::Packet ScoreRequest(uint32_t classroom, int32_t delta, const std::vector<uint32_t>& ids)
{
    ByteWriter w;
    w.U32(0x01211500).U8(8).U32(classroom).I32(delta).U32(static_cast<uint32_t>(ids.size()));
    for (uint32_t id : ids)
        w.U32(id);
    return w.Take();
}

ServerPeer::Packet Routed(uint32_t routing, uint32_t target, uint32_t sender, uint32_t inner,
                          const std::vector<uint8_t>& payload)
{
    ByteWriter w(20 + payload.size());
    w.U32(routing).U32(target).U32(sender).U32(inner).U32(sender).Bytes(payload.data(), payload.size());
    return w.Take();
}
