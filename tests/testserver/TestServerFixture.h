#pragma once

// The test server in this process with the accounts and classrooms of its suites, and the scripted
// members they log in: a plain TCP peer (ServerPeer) and a plain UDP socket (UdpPeer).

#include "ServerPeer.h"

#include "core/wire/DistributionPackets.h"
#include "core/wire/Protocol.h"
#include "testserver/TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

constexpr uint32_t kTeacher = 101;
constexpr uint32_t kAssistant = 102;
constexpr uint32_t kStudent1 = 201;
constexpr uint32_t kStudent2 = 202;
constexpr uint32_t kStudent3 = 203;
constexpr uint32_t kWholeClass = 0xFFFFFFFD;

inline ServerConfig MakeConfig()
{
    ServerConfig c;
    c.bindAddress = "127.0.0.1";
    c.port = 0;
    c.keepAliveMs = 5000;
    c.packSize = 1200;
    c.newestVersion = 1;
    c.accounts = {
        {kTeacher, "teacher", "t-pass", "Teacher Li", 1},  {kAssistant, "assistant", "a-pass", "Helper", 3},
        {kStudent1, "student1", "s1", "Student One", 2},   {kStudent2, "student2", "s2", "Student Two", 2},
        {kStudent3, "student3", "s3", "Student Three", 2},
    };
    ServerClassroom room1;
    room1.id = 1;
    room1.name = "Room One";
    room1.ownerLogin = "teacher";
    room1.ownerId = kTeacher;
    room1.capacity = 30;
    room1.groupAddress = 0x014DFFEF; // 239.255.77.1
    room1.groupPort = 12001;
    room1.bandwidth = 256;
    room1.welcome = "Hello class";
    room1.fileServerUrl = "http://files/";
    room1.params = "P0";
    ServerClassroom room2 = room1;
    room2.id = 2;
    room2.name = "Room Two";
    room2.ownerLogin = "assistant";
    room2.ownerId = kAssistant;
    c.classrooms = {room1, room2};
    return c;
}

inline bool HasWord(const std::vector<ServerPeer::Packet>& packets, uint32_t word, uint32_t mask = 0xFFFFFFFF)
{
    return std::any_of(packets.begin(), packets.end(),
                       [&](const ServerPeer::Packet& p) { return (WordOf(p) & mask) == (word & mask); });
}

// The next packet with that word for which pred holds; earlier ones are skipped.
template <class Pred> std::optional<ServerPeer::Packet> WaitForWhere(ServerPeer& peer, uint32_t word, Pred pred)
{
    for (;;) {
        auto p = peer.WaitFor(word, 0xFFFFFF00);
        if (!p || pred(*p))
            return p;
    }
}

class TestServerTest : public ::testing::Test
{
protected:
    void SetUp() override { Start(MakeConfig()); }
    void TearDown() override { m_server->Stop(); }

    // A server with another configuration in place of the running one.
    void Start(ServerConfig config)
    {
        if (m_server)
            m_server->Stop();
        m_server = std::make_unique<CTestServer>(std::move(config));
        std::string error;
        ASSERT_TRUE(m_server->Start(&error)) << error;
        ASSERT_NE(m_server->Port(), 0);
    }
    bool LoggedInAtServer(uint32_t id)
    {
        return m_server->Inspect([&](const CClassroomServer& s) { return s.IsLoggedIn(id); });
    }

    std::unique_ptr<ServerPeer> Connected()
    {
        auto peer = std::make_unique<ServerPeer>();
        EXPECT_TRUE(peer->Connect(m_server->Port()));
        return peer;
    }
    std::unique_ptr<ServerPeer> LoggedIn(const std::string& name, const std::string& password)
    {
        auto peer = Connected();
        EXPECT_EQ(peer->Login(name, password), 0) << name;
        return peer;
    }
    std::unique_ptr<ServerPeer> InClass(const std::string& name, const std::string& password, uint32_t room = 1)
    {
        auto peer = LoggedIn(name, password);
        EXPECT_TRUE(peer->Enter(room)) << name;
        return peer;
    }

    std::unique_ptr<CTestServer> m_server;
};

inline ServerPeer::Packet OfferPacket(const std::string& name, size_t size, uint8_t kind)
{
    FileOffer offer;
    offer.name = name;
    offer.size = static_cast<uint32_t>(size);
    offer.kind = kind;
    return offer.Packet();
}

// The block requests of an upload of content as file id, in order.
inline std::vector<ServerPeer::Packet> BlockPackets(uint32_t id, const std::vector<uint8_t>& content)
{
    std::vector<ServerPeer::Packet> packets;
    for (uint32_t offset = 0; offset < content.size(); offset += kFileBlockBytes) {
        FileBlock block;
        block.fileId = id;
        block.offset = offset;
        block.data = std::span<const uint8_t>(content).subspan(
            offset, std::min<size_t>(kFileBlockBytes, content.size() - offset));
        packets.push_back(block.Packet());
    }
    return packets;
}

// Uploads content as name through the teacher's link, as the send dialog does: offer, blocks, end.
// The file id once the server has stored it, 0 when it refused the offer or the upload.
inline uint32_t UploadFile(ServerPeer& teacher, const std::string& name, const std::vector<uint8_t>& content,
                           uint8_t kind = DistributionPlainFile)
{
    if (!teacher.Send(OfferPacket(name, content.size(), kind)))
        return 0;
    auto reply = teacher.WaitFor(kCmdFileOffer);
    if (!reply || reply->size() < 9 || (*reply)[4] != OfferAccepted)
        return 0;
    const uint32_t id = U32At(*reply, 5);
    for (const ServerPeer::Packet& block : BlockPackets(id, content))
        if (!teacher.Send(block))
            return 0;
    if (!teacher.Send(FileIdRequest(kCmdFileEnd, id)))
        return 0;
    // Stored (sub-code 2 with the id), or refused (sub-code 0).
    for (;;) {
        auto p = teacher.WaitFor(kCmdFileOffer, 0xFFFFFF00);
        if (!p)
            return 0;
        if (WordOf(*p) == kCmdFileEnd && U32At(*p, 4) == id)
            return id;
        if (WordOf(*p) == kCmdFileOffer)
            return 0;
    }
}

// A plain UDP socket on loopback for a scripted member.
struct UdpPeer
{
    UdpPeer()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t len = sizeof local;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
        port = ntohs(local.sin_port);
    }
    ~UdpPeer() { ::close(fd); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    void SendTo(uint16_t serverPort, const std::vector<uint8_t>& bytes) const
    {
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(serverPort);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
    }
    // The next datagram and the port it came from, or none in time.
    std::optional<std::vector<uint8_t>> Receive(int timeoutMs, uint16_t* from = nullptr) const
    {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, timeoutMs) != 1)
            return std::nullopt;
        std::vector<uint8_t> buf(65536);
        sockaddr_in source{};
        socklen_t len = sizeof source;
        const ssize_t n = ::recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&source), &len);
        if (n < 0)
            return std::nullopt;
        buf.resize(static_cast<size_t>(n));
        if (from)
            *from = ntohs(source.sin_port);
        return buf;
    }
    // The next datagram whose inner word (offset 12) is inner, skipping others; none in time.
    std::optional<std::vector<uint8_t>> WaitForInner(uint32_t inner, int timeoutMs) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            auto d = Receive(static_cast<int>(left.count()));
            if (d && d->size() >= 20 && LoadU32(d->data() + 12) == inner)
                return d;
        }
    }

    int fd = -1;
    uint16_t port = 0;
};
