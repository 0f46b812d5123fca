#include "core/session/NetLinkWnd.h"
#include "core/wire/ExchangePeers.h"
#include "core/wire/GroupCommands.h"
#include "platform/net/NetEngine.h"
#include "platform/net/NetWire.h"
#include "tests/core/FakeAcceptedLink.h"
#include "tests/net/NetTestUtil.h"

#include <arpa/inet.h>

#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void DrainQueue()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

constexpr uint32_t kSender = 77;

// The classroom the receive path checks direct packets against. Addresses are only data here: no
// packet is ever sent to them.
const uint32_t kServerAddress = net::MakeAddress(10, 9, 0, 1);
constexpr uint16_t kServerUdpPort = 4001;
constexpr uint32_t kTeacherId = 5;
const uint32_t kTeacherAddress = net::MakeAddress(10, 9, 0, 5);
constexpr uint16_t kTeacherPort = 4005;
const uint32_t kSenderAddress = net::MakeAddress(10, 9, 0, 77); // kSender, a student
constexpr uint16_t kSenderPort = 4077;
const uint32_t kSenderNatAddress = net::MakeAddress(172, 16, 0, 77); // as the server sees it
constexpr uint16_t kSenderNatPort = 14077;
const uint32_t kStrangerAddress = net::MakeAddress(10, 9, 0, 99);
// The assistant, whose machine may relay.
constexpr uint32_t kAssistantId = 6;
const uint32_t kAssistantAddress = net::MakeAddress(10, 9, 0, 6);
constexpr uint16_t kAssistantPort = 4006;
// A classmate that receives by multicast, and so never relays.
constexpr uint32_t kClassmate = 78;
const uint32_t kClassmateAddress = net::MakeAddress(10, 9, 0, 78);
constexpr uint16_t kClassmatePort = 4078;

// A roster record at one address and UDP port, as it reported them and as the server sees them.
UserRecord Member(uint32_t id, uint32_t role, uint32_t address, uint16_t port, uint32_t receiveProtocol)
{
    UserRecord u;
    u.id = id;
    u.role = role;
    u.address = u.address2 = address;
    u.port = u.port2 = port;
    u.protocol = receiveProtocol;
    return u;
}

struct FakeEnv : INetLinkEnv
{
    FakeEnv()
    {
        // The teacher's login asked for multicast, which its own client turns off: it may still relay.
        UserRecord student = Member(kSender, UserRoleStudent, kSenderAddress, kSenderPort, 1);
        student.address2 = kSenderNatAddress;
        student.port2 = kSenderNatPort;
        users.ReplaceAll({Member(kTeacherId, UserRoleTeacher, kTeacherAddress, kTeacherPort, 2), student,
                          Member(kClassmate, UserRoleStudent, kClassmateAddress, kClassmatePort, 2),
                          Member(kAssistantId, UserRoleAssistant, kAssistantAddress, kAssistantPort, 1)});
    }
    uint32_t OwnUserId() const override { return ownId; }
    bool IsClosing() const override { return closing.load(); }
    bool RelayMultiData() const override { return relay.load(); }
    uint16_t MulticastPort() const override { return 5050; }
    uint32_t PollingLinkMs() const override { return 3600000; }
    std::shared_ptr<const CUserList::Roster> Roster() const override { return users.Snapshot(); }
    uint32_t ServerAddress() const override { return kServerAddress; }
    bool IsServerDatagramSource(uint32_t address, uint16_t port) const override
    {
        return address == kServerAddress && port == kServerUdpPort;
    }

    uint32_t ownId = 0x0A0B0C0D;
    std::atomic<bool> closing{false};
    std::atomic<bool> relay{false};
    CUserList users;
};

enum class Handler { Frame, Session };

struct Call
{
    Handler handler;
    std::thread::id thread;
    uint32_t word = 0;   // session: the word; frame: wParam
    uint32_t sender = 0; // frame only
    std::vector<uint8_t> data;
    CommandPath path = CommandPath::Session; // frame only
    bool spareZeroed = true;
};

class Recorder
{
public:
    void Add(Call c)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(c));
    }
    std::vector<Call> Calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

struct FakeFrame : INetFrame
{
    explicit FakeFrame(Recorder& r) : rec(r) {}
    void OnClassCommand(WPARAM wParam, const PacketInfo& info) override
    {
        Call c{Handler::Frame,
               std::this_thread::get_id(),
               static_cast<uint32_t>(wParam),
               info.source,
               std::vector<uint8_t>(info.data, info.data + info.length),
               info.path};
        for (uint32_t i = 0; i < PacketInfo::kSpareBytes; ++i)
            c.spareZeroed = c.spareZeroed && info.data[info.length + i] == 0;
        rec.Add(std::move(c));
    }
    void PostNetEvent(WPARAM wParam, LPARAM lParam) override
    {
        std::lock_guard lock(mutex);
        events.emplace_back(wParam, lParam);
    }
    Recorder& rec;
    std::mutex mutex;
    std::vector<std::pair<WPARAM, LPARAM>> events;
};

struct FakeSession : INetSessionHandler
{
    explicit FakeSession(Recorder& r) : rec(r) {}
    void OnSessionCommand(CNetLinkWnd&, CommandWord word, const uint8_t* data, uint32_t length, CNetSocket*) override
    {
        Call c{
            Handler::Session,    std::this_thread::get_id(), word.value, 0, std::vector<uint8_t>(data, data + length),
            CommandPath::Session};
        // Received buffers carry zeroed spare bytes past the packet.
        for (uint32_t i = 0; i < PacketInfo::kSpareBytes; ++i)
            c.spareZeroed = c.spareZeroed && data[length + i] == 0;
        rec.Add(std::move(c));
    }
    void OnKeepAliveTimer(CNetLinkWnd&) override {}
    Recorder& rec;
};

std::vector<uint8_t> Dwords(std::initializer_list<uint32_t> dwords, std::initializer_list<uint8_t> tail = {})
{
    ByteWriter w;
    for (uint32_t d : dwords)
        w.U32(d);
    for (uint8_t b : tail)
        w.U8(b);
    return w.Take();
}

class NetLinkFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ExchangePeers().Clear();
        link.SetEnv(&env);
        link.SetSessionHandler(&session);
        link.SetRelaySink([this](const uint8_t* data, uint32_t length) {
            std::lock_guard lock(relayMutex);
            relayed.emplace_back(data, data + length);
        });
        ASSERT_TRUE(link.Create());
    }
    void TearDown() override
    {
        DrainQueue();
        ExchangePeers().Clear();
    }

    // Delivers one packet on a thread of its own, as the socket layer's I/O thread does: by default as
    // received on the session link; a datagram socket's packets carry their source and come as the
    // layer reads them, in a batch (of one here) with zeros after each.
    void ReceiveOnOtherThread(const std::vector<uint8_t>& bytes, CNetSocket* socket = nullptr,
                              net::PacketSource source = {})
    {
        if (!socket)
            socket = &link.m_sessionLink;
        if (socket == &link.m_udpCast || socket == &link.m_classMulticast || socket == &link.m_assistMulticast) {
            ReceiveBatchOnOtherThread({{bytes, source}}, socket);
            return;
        }
        std::thread t([&] {
            const net::PacketSourceScope scope(source.address, source.port);
            link.OnNetReceive(bytes.data(), static_cast<int32_t>(bytes.size()), socket);
        });
        receiveThread = t.get_id();
        t.join();
    }
    struct Datagram
    {
        std::vector<uint8_t> bytes;
        net::PacketSource source;
        // With the socket layer's zeros after it; else with stale bytes that must not show.
        bool padded = true;
    };
    void ReceiveBatchOnOtherThread(const std::vector<Datagram>& datagrams, CNetSocket* socket)
    {
        std::vector<std::vector<uint8_t>> buffers;
        std::vector<net::ReceivedDatagram> batch;
        for (const Datagram& d : datagrams) {
            buffers.push_back(d.bytes);
            buffers.back().resize(d.bytes.size() + net::kDatagramPadding, d.padded ? 0 : 0xAB);
        }
        for (size_t i = 0; i < datagrams.size(); ++i)
            batch.push_back({buffers[i].data(), static_cast<int32_t>(datagrams[i].bytes.size()), datagrams[i].source,
                             datagrams[i].padded});
        std::thread t([&] { link.OnNetReceiveBatch(batch, socket); });
        receiveThread = t.get_id();
        t.join();
    }
    size_t RelayCount()
    {
        std::lock_guard lock(relayMutex);
        return relayed.size();
    }

    FakeEnv env;
    Recorder rec;
    FakeFrame frame{rec};
    FakeSession session{rec};
    CNetLinkWnd link;
    std::thread::id receiveThread;
    std::mutex relayMutex;
    std::vector<std::vector<uint8_t>> relayed;
};

// ---- Routing: (packet, frame registered?, relay on?) -> (thread, handler, relayed?) ----

enum class Where { ReceiveThread, UiThread, Nowhere };
enum class Source { SessionLink, ClassMulticast };
enum class FrameAt { Never, Receive, ProcessingOnly };

struct RouteCase
{
    const char* name;
    std::vector<uint8_t> packet;
    FrameAt frame;
    bool relay;
    Source source;
    // expected
    Where where;
    Handler handler;
    bool relayed;
    uint32_t word;   // session word, or frame wParam
    uint32_t sender; // frame only
    size_t dataLength;
};

class NetLinkRouteTest : public NetLinkFixture, public ::testing::WithParamInterface<RouteCase>
{
};

TEST_P(NetLinkRouteTest, Routes)
{
    const RouteCase& c = GetParam();
    env.relay = c.relay;
    if (c.frame == FrameAt::Receive)
        link.RegisterFrame(&frame, nullptr);
    // The multicast group's packets come from a member's machine that relays them.
    if (c.source == Source::ClassMulticast)
        ReceiveOnOtherThread(c.packet, &link.m_classMulticast, {kSenderAddress, 5050});
    else
        ReceiveOnOtherThread(c.packet, &link.m_sessionLink);

    // Anything handled at once has been handled by the time the receive call returned.
    const size_t immediate = rec.Calls().size();
    if (c.frame == FrameAt::ProcessingOnly)
        link.RegisterFrame(&frame, nullptr);
    DrainQueue();
    const auto calls = rec.Calls();

    EXPECT_EQ(RelayCount(), c.relayed ? 1u : 0u);
    if (c.relayed) {
        std::lock_guard lock(relayMutex);
        EXPECT_EQ(relayed[0], c.packet) << "relayed bytes are the bytes as received";
    }
    if (c.where == Where::Nowhere) {
        EXPECT_TRUE(calls.empty());
        return;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(immediate, c.where == Where::ReceiveThread ? 1u : 0u);
    const Call& call = calls[0];
    EXPECT_EQ(call.handler, c.handler);
    EXPECT_EQ(call.thread, c.where == Where::ReceiveThread ? receiveThread : std::this_thread::get_id());
    EXPECT_EQ(call.word, c.word);
    if (c.handler == Handler::Frame) {
        EXPECT_EQ(call.sender, c.sender);
    }
    EXPECT_EQ(call.data.size(), c.dataLength);
    EXPECT_TRUE(call.spareZeroed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetLinkRouteTest,
    ::testing::Values(
        // Direct feature commands.
        RouteCase{"Mode0WithFrame", Dwords({0x01040200, kSender}, {1, 2, 3}), FrameAt::Receive, true,
                  Source::SessionLink, Where::ReceiveThread, Handler::Frame, false, 0x02, kSender, 3},
        RouteCase{"Mode1WithFrame", Dwords({0x01140003, kSender}), FrameAt::Receive, false, Source::SessionLink,
                  Where::ReceiveThread, Handler::Frame, false, 0x00 | 3 << 16, kSender, 0},
        RouteCase{"Mode1BeforeFrameDropped", Dwords({0x01140000, kSender}, {9}), FrameAt::Never, false,
                  Source::SessionLink, Where::Nowhere, Handler::Frame, false, 0, 0, 0},
        RouteCase{"Mode1QueuedThenFrame", Dwords({0x01140000, kSender}, {9}), FrameAt::ProcessingOnly, false,
                  Source::SessionLink, Where::UiThread, Handler::Frame, false, 0x00, kSender, 1},
        RouteCase{"Mode2Queued", Dwords({0x01240102, kSender}, {5, 6}), FrameAt::Receive, true, Source::SessionLink,
                  Where::UiThread, Handler::Frame, false, 0x01 | 2 << 16, kSender, 2},
        // Session commands: always queued, whatever their mode.
        RouteCase{"SessionMode2", Dwords({0x01210D00, 1, 2}), FrameAt::Never, true, Source::SessionLink,
                  Where::UiThread, Handler::Session, false, 0x01210D00, 0, 8},
        RouteCase{"SessionMode1WithFrame", Dwords({0x01111200}), FrameAt::Receive, false, Source::SessionLink,
                  Where::UiThread, Handler::Session, false, 0x01111200, 0, 0},
        // Routed packets.
        RouteCase{"GroupMode3NotRelayed", Dwords({kRouteToGroup, kGroupWholeClass, kSender, 0x01340400, kSender}, {1}),
                  FrameAt::Receive, true, Source::SessionLink, Where::UiThread, Handler::Frame, false, 0x04, kSender,
                  1},
        RouteCase{"GroupMode1Relayed", Dwords({kRouteToGroup, kGroupWholeClass, kSender, 0x01140000, kSender}, {7, 7}),
                  FrameAt::Receive, true, Source::SessionLink, Where::ReceiveThread, Handler::Frame, true, 0x00,
                  kSender, 2},
        RouteCase{"GroupMode1RelayOff", Dwords({kRouteToGroup, kGroupWholeClass, kSender, 0x01140000, kSender}),
                  FrameAt::Receive, false, Source::SessionLink, Where::ReceiveThread, Handler::Frame, false, 0x00,
                  kSender, 0},
        RouteCase{"GroupFromMulticastNotRelayedBack",
                  Dwords({kRouteToGroup, kGroupWholeClass, kSender, 0x01140000, kSender}), FrameAt::Receive, true,
                  Source::ClassMulticast, Where::ReceiveThread, Handler::Frame, false, 0x00, kSender, 0},
        RouteCase{"UserPacketNeverRelayed", Dwords({kRouteToUser, 5, kSender, 0x01140000, kSender}), FrameAt::Receive,
                  true, Source::SessionLink, Where::ReceiveThread, Handler::Frame, false, 0x00, kSender, 0},
        RouteCase{"GroupMode0BeforeFrameRelayedAndDropped",
                  Dwords({kRouteToGroup, kGroupWholeClass, kSender, 0x01040200, kSender}), FrameAt::Never, true,
                  Source::SessionLink, Where::Nowhere, Handler::Frame, true, 0, 0, 0},
        RouteCase{"GroupInnerSessionRelayed",
                  Dwords({kRouteToGroup, kGroupWholeClass, kSender, 0x01211601, kSender}, {4}), FrameAt::Receive, true,
                  Source::SessionLink, Where::UiThread, Handler::Session, true, 0x01211601, 0, 5},
        RouteCase{"UserInnerSessionMode3", Dwords({kRouteToUser, 5, kSender, 0x013117FF, kSender}, {1, 2}),
                  FrameAt::Receive, true, Source::SessionLink, Where::UiThread, Handler::Session, false, 0x013117FF, 0,
                  6}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

// ---- Malformed packets: dropped before anything is read past their end ----

struct BadCase
{
    const char* name;
    std::vector<uint8_t> packet;
};

class NetLinkMalformedTest : public NetLinkFixture, public ::testing::WithParamInterface<BadCase>
{
};

TEST_P(NetLinkMalformedTest, DroppedWithoutTrace)
{
    env.relay = true;
    link.RegisterFrame(&frame, nullptr);
    const auto& bytes = GetParam().packet;
    // An exact-size heap copy lets the sanitizer catch any read past the end.
    auto exact = std::make_unique<uint8_t[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    std::thread t([&] { link.OnNetReceive(exact.get(), static_cast<int32_t>(bytes.size()), &link.m_sessionLink); });
    t.join();
    DrainQueue();
    EXPECT_TRUE(rec.Calls().empty());
    EXPECT_EQ(RelayCount(), 0u);
}

std::vector<uint8_t> Prefix(std::vector<uint8_t> v, size_t n)
{
    v.resize(n);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetLinkMalformedTest,
    ::testing::Values(
        BadCase{"MarkerZero", Dwords({0x00340B02, kSender})}, BadCase{"MarkerTwo", Dwords({0x02210D00, 0})},
        BadCase{"MarkerZeroSession", Dwords({0x00211200})}, BadCase{"ClassZero", Dwords({0x01200000, kSender})},
        BadCase{"ClassFive", Dwords({0x01250000, kSender})}, BadCase{"ClassFifteen", Dwords({0x011F0000, kSender})},
        BadCase{"SessionThreeBytes", {0x00, 0x12, 0x21}},
        BadCase{"FeatureSevenBytes", Prefix(Dwords({0x01040200, kSender}), 7)},
        BadCase{"GroupFifteenBytes", Prefix(Dwords({kRouteToGroup, 1, kSender, 0x01140000}), 15)},
        BadCase{"GroupFeatureNineteenBytes", Prefix(Dwords({kRouteToGroup, 1, kSender, 0x01140000, kSender}), 19)},
        BadCase{"GroupInnerClassTwo", Dwords({kRouteToGroup, 1, kSender, 0x01120000, kSender})},
        BadCase{"GroupInnerClassFive", Dwords({kRouteToGroup, 1, kSender, 0x01150000, kSender})},
        BadCase{"GroupInnerBadMarker", Dwords({kRouteToGroup, 1, kSender, 0x02140000, kSender})},
        BadCase{"EmptyWithData", {}}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// ---- Trust: what each path carries, and from whom ----

enum class Via {
    Session,
    SecondLink,
    Udp,           // the own UDP socket; the case names the datagram's source
    Multicast,     // the class multicast group; likewise
    AssistGroup,   // the assistants' multicast socket; likewise
    Listener,      // a link accepted by the own listener; the case names its peer address
    OtherListener, // a link of a listener that is not the own one
    ScreenLink,    // a link this client opened (to no one here)
    Unknown,       // a socket that is not one of the network window's
};

struct TrustCase
{
    TrustCase(const char* n, Via v, uint32_t a, uint16_t p, std::vector<uint8_t> bytes, Where w,
              Handler h = Handler::Frame, CommandPath cp = CommandPath::Session)
        : name(n), via(v), address(a), port(p), packet(std::move(bytes)), where(w), handler(h), path(cp)
    {
    }

    const char* name;
    Via via;
    uint32_t address; // datagram source or link peer
    uint16_t port;    // datagram source port
    std::vector<uint8_t> packet;
    // expected: the handler reached, or none
    Where where;
    Handler handler;
    CommandPath path; // frame only
};

class NetLinkTrustTest : public NetLinkFixture, public ::testing::WithParamInterface<TrustCase>
{
};

TEST_P(NetLinkTrustTest, EachPathCarriesOnlyItsCommandsFromItsSenders)
{
    const TrustCase& c = GetParam();
    link.RegisterFrame(&frame, nullptr);
    // A private talk whose peer answered from an address the roster does not hold.
    ExchangePeers().Open(Exchange::PrivateTalk, kSender, net::MakeAddress(192, 0, 2, 7), 7000);
    CListenSocket otherListener;
    FakeAcceptedLink accepted(&link.m_listenSocket, c.address);
    FakeAcceptedLink foreign(&otherListener, c.address);
    CUDPCastSocket strayUdp;
    CNetSocket* socket = nullptr;
    switch (c.via) {
    case Via::Session:
        socket = &link.m_sessionLink;
        break;
    case Via::SecondLink:
        socket = &link.m_secondLink;
        break;
    case Via::Udp:
        socket = &link.m_udpCast;
        break;
    case Via::Multicast:
        socket = &link.m_classMulticast;
        break;
    case Via::AssistGroup:
        socket = &link.m_assistMulticast;
        break;
    case Via::Listener:
        socket = &accepted;
        break;
    case Via::OtherListener:
        socket = &foreign;
        break;
    case Via::ScreenLink:
        socket = &link.m_screenLinks[0];
        break;
    case Via::Unknown:
        socket = &strayUdp;
        break;
    }
    ReceiveOnOtherThread(c.packet, socket, {c.address, c.port});
    DrainQueue();
    const auto calls = rec.Calls();
    if (c.where == Where::Nowhere) {
        EXPECT_TRUE(calls.empty()) << "taken by " << (calls[0].handler == Handler::Frame ? "the frame" : "session");
        return;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].handler, c.handler);
    if (c.handler == Handler::Frame) {
        EXPECT_EQ(calls[0].path, c.path);
    }
}

std::vector<uint8_t> Short(uint32_t word, uint32_t sender, std::initializer_list<uint8_t> payload = {1})
{
    return Dwords({word, sender}, payload);
}
std::vector<uint8_t> ToUser(uint32_t inner, uint32_t sender, std::initializer_list<uint8_t> payload = {1})
{
    return Dwords({kRouteToUser, 0x0A0B0C0D, sender, inner, sender}, payload);
}
std::vector<uint8_t> ToClass(uint32_t inner, uint32_t sender, std::initializer_list<uint8_t> payload = {1})
{
    return Dwords({kRouteToGroup, kGroupWholeClass, sender, inner, sender}, payload);
}

constexpr uint32_t kLinkLost = 0x01211300;
constexpr uint32_t kRemoteCommand = 0x01341900;
constexpr uint32_t kKickOut = 0x01341700;
constexpr uint32_t kMasterModeOn = 0x01241401;
constexpr uint32_t kScreenFrame = 0x01040500;
constexpr uint32_t kRemoteInput = 0x01341500;
constexpr uint32_t kWhiteboard = 0x01140100;
constexpr uint32_t kTalkLine = 0x01140002;
constexpr uint32_t kCast = 0xFFFFFFFF;
// A whiteboard message that clears every page: page 0, keys 0, op 11, scope 1.
const std::initializer_list<uint8_t> kBoardClear = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11, 0, 0, 0, 1};
// A distribution's block as the server sends it to the class group: file 9, offset 0, 2 bytes.
const std::vector<uint8_t> kGroupBlock = Dwords({0x01211601, 9, 0, 2}, {'a', 'b'});

INSTANTIATE_TEST_SUITE_P(
    Table, NetLinkTrustTest,
    ::testing::Values(
        // The session link carries everything; the dispatcher's table judges the senders.
        TrustCase{"SessionNotice", Via::Session, 0, 0, Dwords({kLinkLost}), Where::UiThread, Handler::Session},
        TrustCase{"SessionRemoteCommandOfTheCastComputer", Via::Session, 0, 0, ToUser(kRemoteCommand, kCast),
                  Where::UiThread, Handler::Frame, CommandPath::Session},
        // Datagrams to the own UDP port: no session word, no mode 2 or 3 command, whoever sends them.
        TrustCase{"UdpLinkLostWord", Via::Udp, kTeacherAddress, kTeacherPort, Dwords({kLinkLost}), Where::Nowhere},
        TrustCase{"UdpRoutedSessionFamily", Via::Udp, kTeacherAddress, kTeacherPort, ToClass(0x01211601, kTeacherId),
                  Where::Nowhere},
        TrustCase{"UdpRemoteCommandOfTheCastComputer", Via::Udp, kTeacherAddress, kTeacherPort,
                  ToUser(kRemoteCommand, kCast), Where::Nowhere},
        TrustCase{"UdpRemoteCommandOfTheTeacher", Via::Udp, kTeacherAddress, kTeacherPort,
                  ToUser(kRemoteCommand, kTeacherId), Where::Nowhere},
        TrustCase{"UdpKickOut", Via::Udp, kTeacherAddress, kTeacherPort, ToUser(kKickOut, kTeacherId, {1, 0, 0, 0}),
                  Where::Nowhere},
        TrustCase{"UdpMasterMode", Via::Udp, kTeacherAddress, kTeacherPort, Short(kMasterModeOn, kTeacherId),
                  Where::Nowhere},
        // Media straight from a peer: only from where the roster has the sender.
        TrustCase{"UdpScreenFrameOfTheTeacher", Via::Udp, kTeacherAddress, kTeacherPort,
                  Short(kScreenFrame, kTeacherId), Where::ReceiveThread, Handler::Frame, CommandPath::PeerDatagram},
        TrustCase{"UdpScreenFrameForgedFromAStudent", Via::Udp, kSenderAddress, kSenderPort,
                  Short(kScreenFrame, kTeacherId), Where::Nowhere},
        TrustCase{"UdpScreenFrameFromTheTeachersHostOtherPort", Via::Udp, kTeacherAddress, kTeacherPort + 1,
                  Short(kScreenFrame, kTeacherId), Where::Nowhere},
        TrustCase{"UdpScreenFrameOfTheCastComputer", Via::Udp, kTeacherAddress, kTeacherPort,
                  Short(kScreenFrame, kCast), Where::Nowhere},
        TrustCase{"UdpScreenFrameOfSenderZero", Via::Udp, kTeacherAddress, kTeacherPort, Short(kScreenFrame, 0),
                  Where::Nowhere},
        TrustCase{"UdpScreenFrameOfAStranger", Via::Udp, kStrangerAddress, 4099, Short(kScreenFrame, 99),
                  Where::Nowhere},
        TrustCase{"UdpTalkLineFromTheRosterAddress", Via::Udp, kSenderAddress, kSenderPort, Short(kTalkLine, kSender),
                  Where::ReceiveThread, Handler::Frame, CommandPath::PeerDatagram},
        TrustCase{"UdpTalkLineFromTheAddressTheServerSees", Via::Udp, kSenderNatAddress, kSenderNatPort,
                  Short(kTalkLine, kSender), Where::ReceiveThread, Handler::Frame, CommandPath::PeerDatagram},
        TrustCase{"UdpTalkLineFromTheExchangesOwnAddress", Via::Udp, net::MakeAddress(192, 0, 2, 7), 7000,
                  Short(kTalkLine, kSender), Where::ReceiveThread, Handler::Frame, CommandPath::PeerDatagram},
        TrustCase{"UdpTalkLineFromTheExchangesAddressOtherPort", Via::Udp, net::MakeAddress(192, 0, 2, 7), 7001,
                  Short(kTalkLine, kSender), Where::Nowhere},
        // The one mode-3 command a Part sends straight to a peer.
        TrustCase{"UdpRemoteInputOfTheTeacher", Via::Udp, kTeacherAddress, kTeacherPort,
                  ToUser(kRemoteInput, kTeacherId), Where::UiThread, Handler::Frame, CommandPath::PeerDatagram},
        // The server's UDP port relays the class's media, and nothing else.
        TrustCase{"ServerUdpWhiteboard", Via::Udp, kServerAddress, kServerUdpPort, ToClass(kWhiteboard, kTeacherId),
                  Where::ReceiveThread, Handler::Frame, CommandPath::ServerMedia},
        TrustCase{"ServerUdpKeepAliveAnswer", Via::Udp, kServerAddress, kServerUdpPort, Dwords({0x01211200}),
                  Where::Nowhere},
        TrustCase{"ServerUdpMasterMode", Via::Udp, kServerAddress, kServerUdpPort, ToClass(kMasterModeOn, kTeacherId),
                  Where::Nowhere},
        TrustCase{"SecondLinkVideo", Via::SecondLink, 0, 0, ToClass(0x01040200, kSender), Where::ReceiveThread,
                  Handler::Frame, CommandPath::ServerMedia},
        TrustCase{"SecondLinkSessionNotice", Via::SecondLink, 0, 0, Dwords({kLinkLost}), Where::Nowhere},
        // Links to the own listener: the screen of a tutored student, from its own machine only.
        TrustCase{"ListenerScreenFrame", Via::Listener, kSenderAddress, 0, Short(kScreenFrame, kSender),
                  Where::ReceiveThread, Handler::Frame, CommandPath::PeerLink},
        TrustCase{"ListenerScreenFrameForged", Via::Listener, kStrangerAddress, 0, Short(kScreenFrame, kTeacherId),
                  Where::Nowhere},
        TrustCase{"ListenerRemoteCommand", Via::Listener, kTeacherAddress, 0, ToUser(kRemoteCommand, kTeacherId),
                  Where::Nowhere},
        TrustCase{"ListenerSessionNotice", Via::Listener, kTeacherAddress, 0, Dwords({kLinkLost}), Where::Nowhere},
        TrustCase{"OtherListenersLink", Via::OtherListener, kSenderAddress, 0, Short(kScreenFrame, kSender),
                  Where::Nowhere},
        TrustCase{"ScreenLinkToNobody", Via::ScreenLink, 0, 0, Short(kScreenFrame, kSender), Where::Nowhere},
        TrustCase{"UnknownSocket", Via::Unknown, kTeacherAddress, kTeacherPort, Short(kScreenFrame, kTeacherId),
                  Where::Nowhere},
        // The multicast group: relayed class media from a member's (or the server's) machine.
        TrustCase{"MulticastChatRelayedByTheTeacher", Via::Multicast, kTeacherAddress, 5050,
                  ToClass(0x01140000, kSender), Where::ReceiveThread, Handler::Frame, CommandPath::Multicast},
        TrustCase{"MulticastScreenFrameRelayedByTheAssistant", Via::Multicast, kAssistantAddress, 5050,
                  ToClass(kScreenFrame, kTeacherId), Where::ReceiveThread, Handler::Frame, CommandPath::Multicast},
        // A student that does not receive by multicast relays what the server routed to it (the usual
        // relayer: a LAN machine of a class whose server is elsewhere), in any member's name.
        TrustCase{"MulticastChatRelayedByAStudent", Via::Multicast, kSenderAddress, 5050,
                  ToClass(0x01140000, kTeacherId), Where::ReceiveThread, Handler::Frame, CommandPath::Multicast},
        TrustCase{"MulticastBoardClearRelayedByAStudent", Via::Multicast, kSenderAddress, 5050,
                  ToClass(kWhiteboard, kTeacherId, kBoardClear), Where::ReceiveThread, Handler::Frame,
                  CommandPath::Multicast},
        TrustCase{"MulticastScreenFrameRelayedByAStudent", Via::Multicast, kSenderAddress, 5050,
                  ToClass(kScreenFrame, kTeacherId), Where::ReceiveThread, Handler::Frame, CommandPath::Multicast},
        TrustCase{"MulticastScreenFrameRelayedByAStudentFromTheAddressTheServerSees", Via::Multicast, kSenderNatAddress,
                  5050, ToClass(kScreenFrame, kTeacherId), Where::ReceiveThread, Handler::Frame,
                  CommandPath::Multicast},
        TrustCase{"MulticastChatOfTheStudentNotOnMulticastItself", Via::Multicast, kSenderAddress, 5050,
                  ToClass(0x01140000, kSender), Where::ReceiveThread, Handler::Frame, CommandPath::Multicast},
        TrustCase{"MulticastFromTheServer", Via::Multicast, kServerAddress, 5050, ToClass(0x01040200, kSender),
                  Where::ReceiveThread, Handler::Frame, CommandPath::Multicast},
        TrustCase{"MulticastFromAStranger", Via::Multicast, kStrangerAddress, 5050, ToClass(0x01140000, kTeacherId),
                  Where::Nowhere},
        TrustCase{"MulticastMasterMode", Via::Multicast, kSenderAddress, 5050, ToClass(kMasterModeOn, kTeacherId),
                  Where::Nowhere},
        TrustCase{"MulticastSenderNotInTheRoster", Via::Multicast, kSenderAddress, 5050, ToClass(0x01140000, 99),
                  Where::Nowhere},
        // A classmate in multicast mode relays nothing, so it speaks on the group only as itself: what
        // it sends in the teacher's name is dropped, in the relayed form or the short one.
        TrustCase{"MulticastChatInTheTeachersNameFromAClassmate", Via::Multicast, kClassmateAddress, 5050,
                  ToClass(0x01140000, kTeacherId), Where::Nowhere},
        TrustCase{"MulticastBoardClearInTheTeachersNameFromAClassmate", Via::Multicast, kClassmateAddress, 5050,
                  ToClass(kWhiteboard, kTeacherId, kBoardClear), Where::Nowhere},
        TrustCase{"MulticastScreenFrameInTheTeachersNameFromAClassmate", Via::Multicast, kClassmateAddress, 5050,
                  ToClass(kScreenFrame, kTeacherId), Where::Nowhere},
        TrustCase{"MulticastShortScreenFrameInTheTeachersNameFromAClassmate", Via::Multicast, kClassmateAddress, 5050,
                  Short(kScreenFrame, kTeacherId), Where::Nowhere},
        TrustCase{"MulticastChatOfTheClassmateItself", Via::Multicast, kClassmateAddress, 5050,
                  ToClass(0x01140000, kClassmate), Where::ReceiveThread, Handler::Frame, CommandPath::Multicast},
        // The same from the teacher's own machine.
        TrustCase{"MulticastChatFromTheTeacher", Via::Multicast, kTeacherAddress, 5050, ToClass(0x01140000, kTeacherId),
                  Where::ReceiveThread, Handler::Frame, CommandPath::Multicast},
        TrustCase{"MulticastBoardClearFromTheTeacher", Via::Multicast, kTeacherAddress, 5050,
                  ToClass(kWhiteboard, kTeacherId, kBoardClear), Where::ReceiveThread, Handler::Frame,
                  CommandPath::Multicast},
        TrustCase{"MulticastScreenFrameFromTheTeacher", Via::Multicast, kTeacherAddress, 5050,
                  ToClass(kScreenFrame, kTeacherId), Where::ReceiveThread, Handler::Frame, CommandPath::Multicast},
        // Relayed by a teacher-role member that receives from the server: the group packets as the
        // server routed them.
        TrustCase{"MulticastBoardClearRelayedByTheAssistant", Via::Multicast, kAssistantAddress, 5050,
                  ToClass(kWhiteboard, kTeacherId, kBoardClear), Where::ReceiveThread, Handler::Frame,
                  CommandPath::Multicast},
        // Relaying never changes a packet's form: a short header in another's name is no relayed packet.
        TrustCase{"MulticastShortScreenFrameInTheTeachersNameFromARelayer", Via::Multicast, kAssistantAddress, 5050,
                  Short(kScreenFrame, kTeacherId), Where::Nowhere},
        TrustCase{"MulticastShortScreenFrameInTheTeachersNameFromAStudentRelayer", Via::Multicast, kSenderAddress, 5050,
                  Short(kScreenFrame, kTeacherId), Where::Nowhere},
        TrustCase{"MulticastUserPacketInTheTeachersNameFromARelayer", Via::Multicast, kAssistantAddress, 5050,
                  ToUser(0x01140000, kTeacherId), Where::Nowhere},
        // The server's distribution blocks on the class group are the one session command taken off the
        // session link: bare and from the server's address only, and no other session word.
        TrustCase{"MulticastFileBlockFromTheServer", Via::Multicast, kServerAddress, 5050, kGroupBlock, Where::UiThread,
                  Handler::Session},
        TrustCase{"MulticastFileBlockFromTheTeacher", Via::Multicast, kTeacherAddress, 5050, kGroupBlock,
                  Where::Nowhere},
        TrustCase{"MulticastFileBlockFromAStranger", Via::Multicast, kStrangerAddress, 5050, kGroupBlock,
                  Where::Nowhere},
        TrustCase{"MulticastFileBlockRoutedFromTheServer", Via::Multicast, kServerAddress, 5050,
                  ToClass(0x01211601, kTeacherId, {9, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'a'}), Where::Nowhere},
        TrustCase{"AssistantsGroupFileBlockFromTheServer", Via::AssistGroup, kServerAddress, 5050, kGroupBlock,
                  Where::Nowhere},
        TrustCase{"ServerUdpFileBlock", Via::Udp, kServerAddress, kServerUdpPort, kGroupBlock, Where::Nowhere},
        TrustCase{"MulticastFileEndFromTheServer", Via::Multicast, kServerAddress, 5050,
                  Dwords({0x01211602, kTeacherId, 9}), Where::Nowhere},
        TrustCase{"MulticastOfferReplyFromTheServer", Via::Multicast, kServerAddress, 5050,
                  Dwords({0x01211600, 0}, {0}), Where::Nowhere},
        TrustCase{"MulticastAnnounceRoutedFromTheServer", Via::Multicast, kServerAddress, 5050,
                  ToClass(0x01311600, kTeacherId), Where::Nowhere},
        TrustCase{"MulticastStoppedRoutedFromTheServer", Via::Multicast, kServerAddress, 5050,
                  ToClass(0x01311603, kTeacherId, {9, 0, 0, 0}), Where::Nowhere},
        TrustCase{"MulticastLinkLostFromTheServer", Via::Multicast, kServerAddress, 5050, Dwords({kLinkLost}),
                  Where::Nowhere},
        TrustCase{"MulticastKeepAliveAnswerFromTheServer", Via::Multicast, kServerAddress, 5050, Dwords({0x01211200}),
                  Where::Nowhere},
        // Nor does relaying carry a mode-3 command, whoever passes it on.
        TrustCase{"MulticastMessageInTheTeachersNameFromAStudentRelayer", Via::Multicast, kSenderAddress, 5050,
                  ToClass(0x01340400, kTeacherId), Where::Nowhere}),
    [](const ::testing::TestParamInfo<TrustCase>& info) { return std::string(info.param.name); });

// ---- The class multicast group on real sockets, members on loopback addresses of their own ----

const uint32_t kGroupAddress = net::MakeAddress(239, 7, 7, 9);
constexpr uint16_t kGroupPort = 47129;
const uint32_t kLoTeacher = net::MakeAddress(127, 0, 0, 5);
const uint32_t kLoRelayer = net::MakeAddress(127, 0, 0, 6);    // the assistant, which relays
const uint32_t kLoStudent = net::MakeAddress(127, 0, 0, 77);   // a student that receives from the server, and relays
const uint32_t kLoClassmate = net::MakeAddress(127, 0, 0, 78); // a student that receives by multicast

// A socket that sends to the group from one loopback address.
class GroupSender
{
public:
    explicit GroupSender(uint32_t from)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = from;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~GroupSender()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The packet as the layer sends it: whole, or in fragments when it is larger than 1000 bytes.
    bool Send(const std::vector<uint8_t>& packet, uint32_t packetId)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = kGroupAddress;
        to.sin_port = htons(kGroupPort);
        for (const auto& d : net::SplitPacket(packet.data(), packet.size(), 1000, packetId))
            if (::sendto(m_fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
                static_cast<ssize_t>(d.size()))
                return false;
        return true;
    }
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Exit codes name the failed step.
int OnlyRelayersSpeakOnTheGroupInOthersNames()
{
    if (!net::Startup())
        return 1;
    int rc = 0;
    {
        FakeEnv env;
        env.users.ReplaceAll({Member(kTeacherId, UserRoleTeacher, kLoTeacher, kTeacherPort, 1),
                              Member(kAssistantId, UserRoleAssistant, kLoRelayer, kAssistantPort, 1),
                              Member(kSender, UserRoleStudent, kLoStudent, kSenderPort, 1),
                              Member(kClassmate, UserRoleStudent, kLoClassmate, kClassmatePort, 2)});
        Recorder rec;
        FakeFrame frame{rec};
        CNetLinkWnd link;
        link.SetEnv(&env);
        link.RegisterFrame(&frame, nullptr);
        if (!link.m_classMulticast.Create(link.ReceiveCallback(), kGroupAddress, kGroupPort, "127.0.0.1"))
            return 2;
        GroupSender teacher(kLoTeacher), relayer(kLoRelayer), student(kLoStudent), classmate(kLoClassmate);
        if (!teacher.IsOpen() || !relayer.IsOpen() || !student.IsOpen() || !classmate.IsOpen())
            return 3;
        std::vector<uint8_t> screen = Dwords({kRouteToGroup, kGroupWholeClass, kTeacherId, 0x01040500, kTeacherId});
        screen.resize(3000, 0x5A); // three fragments
        const std::vector<std::vector<uint8_t>> inTheTeachersName = {
            Dwords({kRouteToGroup, kGroupWholeClass, kTeacherId, 0x01140000, kTeacherId}, {'h', 'i'}),
            ToClass(kWhiteboard, kTeacherId, kBoardClear),
            screen,
        };
        uint32_t id = 1;
        // A classmate on multicast relays nothing.
        for (const auto& p : inTheTeachersName)
            if (!classmate.Send(p, id++))
                return 4;
        // The teacher itself, and the assistant and the student that receive from the server and relay.
        for (const auto& p : inTheTeachersName)
            if (!teacher.Send(p, id++) || !relayer.Send(p, id++) || !student.Send(p, id++))
                return 5;
        // And the classmate's own line, in its own name.
        if (!classmate.Send(ToClass(0x01140000, kClassmate), id++))
            return 6;
        // Chat, board and screen three times each in the teacher's name (from the teacher, relayed
        // twice), and the classmate's line; a moment more for anything that should not have come.
        if (!WaitFor([&] { return rec.Calls().size() >= 10; }))
            return 7;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        link.m_classMulticast.Close();
        const auto calls = rec.Calls();
        if (calls.size() != 10)
            return 10 + static_cast<int>(calls.size());
        std::map<std::pair<uint32_t, uint32_t>, int> seen; // (sender, wParam) -> count
        for (const Call& c : calls) {
            if (c.path != CommandPath::Multicast)
                rc = 8;
            if (c.word == 0x05 && c.data.size() != screen.size() - CommandHeader::kSize)
                rc = 9;
            ++seen[{c.sender, c.word}];
        }
        const std::map<std::pair<uint32_t, uint32_t>, int> expected = {
            {{kTeacherId, 0x00}, 3}, {{kTeacherId, 0x01}, 3}, {{kTeacherId, 0x05}, 3}, {{kClassmate, 0x00}, 1}};
        if (seen != expected)
            rc = 30;
    }
    net::Cleanup();
    return rc;
}

TEST(NetLinkWnd, OnlyRelayersSpeakOnTheClassGroupInOthersNames)
{
    const int rc = RunInNetNamespace(OnlyRelayersSpeakOnTheGroupInOthersNames);
    if (rc == -1)
        GTEST_SKIP() << "no network namespace here";
    EXPECT_EQ(rc, 0);
}

// Only what the server routed is relayed to the multicast group; a group packet sent straight to this
// client is not spread to the class.
TEST_F(NetLinkFixture, GroupPacketsOffTheServerArentRelayed)
{
    env.relay = true;
    link.RegisterFrame(&frame, nullptr);
    ReceiveOnOtherThread(ToClass(0x01140000, kTeacherId), &link.m_udpCast, {kTeacherAddress, kTeacherPort});
    ReceiveOnOtherThread(ToClass(0x01140000, 99), &link.m_udpCast, {kStrangerAddress, 4099});
    EXPECT_EQ(RelayCount(), 0u);
    ReceiveOnOtherThread(ToClass(0x01140000, kTeacherId), &link.m_udpCast, {kServerAddress, kServerUdpPort});
    EXPECT_EQ(RelayCount(), 1u);
}

// A datagram socket's batch is taken datagram by datagram, each judged by its own source and handled
// as the same datagrams one by one would be; none shows the bytes after it unless they are zeros.
TEST_F(NetLinkFixture, ABatchIsTakenAsItsDatagramsOneByOne)
{
    env.relay = true;
    link.RegisterFrame(&frame, nullptr);
    const std::vector<Datagram> batch = {
        {ToClass(kWhiteboard, kTeacherId, kBoardClear), {kServerAddress, kServerUdpPort}},
        {Short(kScreenFrame, 99), {kStrangerAddress, 4099}},
        {Short(kTalkLine, kSender, {'h', 'i'}), {kSenderAddress, kSenderPort}},
        {Short(kScreenFrame, kTeacherId), {kSenderAddress, kSenderPort}},
        {ToUser(kRemoteInput, kTeacherId), {kTeacherAddress, kTeacherPort}},
        {Short(kScreenFrame, kTeacherId, {7, 7, 7}), {kTeacherAddress, kTeacherPort}, false},
    };
    ReceiveBatchOnOtherThread(batch, &link.m_udpCast);
    DrainQueue();
    const std::vector<Call> inABatch = rec.Calls();
    EXPECT_EQ(RelayCount(), 1u);
    struct Expected
    {
        uint32_t word;
        uint32_t sender;
        CommandPath path;
        bool onReceiveThread;
    };
    const Expected expected[] = {{kWhiteboard, kTeacherId, CommandPath::ServerMedia, true},
                                 {kTalkLine, kSender, CommandPath::PeerDatagram, true},
                                 {kScreenFrame, kTeacherId, CommandPath::PeerDatagram, true},
                                 {kRemoteInput, kTeacherId, CommandPath::PeerDatagram, false}};
    ASSERT_EQ(inABatch.size(), std::size(expected));
    for (size_t i = 0; i < inABatch.size(); ++i) {
        const CommandWord word(expected[i].word);
        EXPECT_EQ(inABatch[i].word, word.Command() | static_cast<uint32_t>(word.SubCode()) << 16) << i;
        EXPECT_EQ(inABatch[i].sender, expected[i].sender) << i;
        EXPECT_EQ(inABatch[i].path, expected[i].path) << i;
        EXPECT_EQ(inABatch[i].thread == receiveThread, expected[i].onReceiveThread) << i;
        EXPECT_TRUE(inABatch[i].spareZeroed) << i;
    }
    EXPECT_EQ(inABatch[1].data, std::vector<uint8_t>({'h', 'i'}));
    EXPECT_EQ(inABatch[2].data, std::vector<uint8_t>({7, 7, 7}));

    // The same datagrams one by one, through the entry of the sockets that deliver packet by packet.
    std::thread t([&] {
        for (const Datagram& d : batch) {
            const net::PacketSourceScope scope(d.source.address, d.source.port);
            link.OnNetReceive(d.bytes.data(), static_cast<int32_t>(d.bytes.size()), &link.m_udpCast);
        }
    });
    t.join();
    DrainQueue();
    const std::vector<Call> all = rec.Calls();
    ASSERT_EQ(all.size(), 2 * inABatch.size());
    for (size_t i = 0; i < inABatch.size(); ++i) {
        const Call& one = all[inABatch.size() + i];
        EXPECT_EQ(one.word, inABatch[i].word) << i;
        EXPECT_EQ(one.sender, inABatch[i].sender) << i;
        EXPECT_EQ(one.path, inABatch[i].path) << i;
        EXPECT_EQ(one.data, inABatch[i].data) << i;
    }
    EXPECT_EQ(RelayCount(), 2u);
}

// Packets of any size keep their bytes and zeroed spare bytes, on either path.
TEST_F(NetLinkFixture, LargeAndSmallImmediatePacketsAreWhole)
{
    link.RegisterFrame(&frame, nullptr);
    for (size_t payload : {size_t{200}, size_t{3}, size_t{70000}, size_t{0}}) {
        ByteWriter w;
        w.U32(0x01140000).U32(kSender);
        for (size_t i = 0; i < payload; ++i)
            w.U8(static_cast<uint8_t>(i * 7 + 1));
        // Stale bytes after a short packet in the same thread's buffer must not show through.
        ReceiveOnOtherThread(w.Buffer());
    }
    std::thread t([&] {
        for (size_t payload : {size_t{300}, size_t{5}}) {
            std::vector<uint8_t> p = Dwords({0x01140000, kSender});
            p.resize(8 + payload, 0xEE);
            link.OnNetReceive(p.data(), static_cast<int32_t>(p.size()), &link.m_sessionLink);
        }
    });
    t.join();
    const auto calls = rec.Calls();
    ASSERT_EQ(calls.size(), 6u);
    const size_t sizes[] = {200, 3, 70000, 0, 300, 5};
    for (size_t k = 0; k < 6; ++k) {
        ASSERT_EQ(calls[k].data.size(), sizes[k]);
        EXPECT_TRUE(calls[k].spareZeroed) << k;
        if (k < 4) {
            for (size_t i = 0; i < sizes[k]; ++i)
                ASSERT_EQ(calls[k].data[i], static_cast<uint8_t>(i * 7 + 1)) << k << " " << i;
        }
    }
}

TEST_F(NetLinkFixture, NegativeLengthIsDropped)
{
    link.RegisterFrame(&frame, nullptr);
    const auto bytes = Dwords({0x01040200, kSender});
    link.OnNetReceive(bytes.data(), -5, &link.m_sessionLink);
    DrainQueue();
    EXPECT_TRUE(rec.Calls().empty());
}

TEST_F(NetLinkFixture, ClosingDropsEveryPacket)
{
    link.RegisterFrame(&frame, nullptr);
    env.closing = true;
    ReceiveOnOtherThread(Dwords({0x01040200, kSender}));
    ReceiveOnOtherThread(Dwords({0x01210D00, 0}));
    DrainQueue();
    EXPECT_TRUE(rec.Calls().empty());
}

TEST_F(NetLinkFixture, AfterUnregisterImmediatePacketIsQueuedAndDropped)
{
    link.RegisterFrame(&frame, nullptr);
    link.UnregisterFrame();
    EXPECT_EQ(link.FrameWnd(), nullptr);
    ReceiveOnOtherThread(Dwords({0x01040200, kSender}));
    DrainQueue();
    EXPECT_TRUE(rec.Calls().empty());
}

TEST(NetLinkWnd, PacketsBeforeCreateAreDropped)
{
    FakeEnv env;
    Recorder rec;
    FakeSession session{rec};
    CNetLinkWnd link;
    link.SetEnv(&env);
    link.SetSessionHandler(&session);
    const auto bytes = Dwords({0x01211200});
    link.OnNetReceive(bytes.data(), static_cast<int32_t>(bytes.size()), &link.m_sessionLink);
    DrainQueue();
    EXPECT_TRUE(rec.Calls().empty());
}

// Queued packets reach the UI thread in arrival order, session commands and feature commands alike.
TEST_F(NetLinkFixture, QueuedPacketsKeepArrivalOrder)
{
    link.RegisterFrame(&frame, nullptr);
    std::thread t([&] {
        for (uint8_t i = 0; i < 50; ++i) {
            auto p = i % 2 ? Dwords({0x01210D00u | i}) : Dwords({0x01240000u | i, kSender});
            link.OnNetReceive(p.data(), static_cast<int32_t>(p.size()), &link.m_sessionLink);
        }
    });
    t.join();
    ASSERT_TRUE(WaitFor([&] { return rec.Calls().size() == 50; }));
    const auto calls = rec.Calls();
    for (uint32_t i = 0; i < 50; ++i) {
        if (i % 2) {
            EXPECT_EQ(calls[i].handler, Handler::Session);
            EXPECT_EQ(calls[i].word, 0x01210D00u | i);
        } else {
            EXPECT_EQ(calls[i].handler, Handler::Frame);
            EXPECT_EQ(calls[i].word, i << 16);
        }
    }
}

TEST_F(NetLinkFixture, CastComputerLinkClosePostsEvent36)
{
    link.RegisterFrame(&frame, nullptr);
    ReceiveOnOtherThread({}, &link.m_castComputerLink);
    link.OnNetReceive(nullptr, 0, &link.m_videoLinks[0]);
    link.OnNetReceive(nullptr, 0, &link.m_screenLinks[1]);
    std::lock_guard lock(frame.mutex);
    ASSERT_EQ(frame.events.size(), 1u);
    EXPECT_EQ(frame.events[0].first, 36u);
    EXPECT_EQ(frame.events[0].second, 0);
}

TEST_F(NetLinkFixture, CastComputerCloseWithoutFrameIsSilent)
{
    link.OnNetReceive(nullptr, 0, &link.m_castComputerLink);
    DrainQueue();
    std::lock_guard lock(frame.mutex);
    EXPECT_TRUE(frame.events.empty());
}

// ---- Header builders ----

TEST_F(NetLinkFixture, HeaderBuildersWriteAtOffset)
{
    uint8_t buffer[64] = {};
    uint32_t offset = 3;
    link.BuildGroupHeader(buffer, offset, kGroupWholeClass, 0x01340B02);
    EXPECT_EQ(offset, 23u);
    link.BuildUserHeader(buffer, offset, 0x55, 0x01140000);
    EXPECT_EQ(offset, 43u);
    link.BuildShortHeader(buffer, offset, 0x01040500);
    EXPECT_EQ(offset, 51u);

    ByteWriter expected;
    expected.Zeros(3);
    expected.U32(0x01230000).U32(0xFFFFFFFD).U32(env.ownId).U32(0x01340B02).U32(env.ownId);
    expected.U32(0x01220000).U32(0x55).U32(env.ownId).U32(0x01140000).U32(env.ownId);
    expected.U32(0x01040500).U32(env.ownId);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + offset), expected.Buffer());
    EXPECT_EQ(buffer[7], 0xFD);
    EXPECT_EQ(buffer[8], 0xFF);

    ByteWriter w;
    link.BuildGroupHeader(w, kGroupWholeClass, CommandWord(0x01340B02));
    link.BuildUserHeader(w, 0x55, CommandWord(0x01140000));
    link.BuildShortHeader(w, CommandWord(0x01040500));
    EXPECT_EQ(w.Buffer(), std::vector<uint8_t>(buffer + 3, buffer + offset));
}

// A routed packet of exactly 20 bytes reaches the frame with the sender and no payload.
TEST_F(NetLinkFixture, OwnGroupHeaderRoundTrips)
{
    link.RegisterFrame(&frame, nullptr);
    ByteWriter w;
    link.BuildGroupHeader(w, kGroupWholeClass, CommandWord(0x01140A01));
    ReceiveOnOtherThread(w.Buffer());
    const auto calls = rec.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].word, 0x0Au | 1u << 16);
    EXPECT_EQ(calls[0].sender, env.ownId);
    EXPECT_TRUE(calls[0].data.empty());
}

// ---- Group and flag requests ----

struct RequestCase
{
    const char* name;
    std::function<std::vector<uint8_t>()> build;
    std::vector<uint8_t> expected;
};

class GroupRequestTest : public ::testing::TestWithParam<RequestCase>
{
};

TEST_P(GroupRequestTest, Bytes)
{
    EXPECT_EQ(GetParam().build(), GetParam().expected);
}

const uint32_t kThreeIds[] = {0x11, 0x2233, 0x44556677};

INSTANTIATE_TEST_SUITE_P(
    Table, GroupRequestTest,
    ::testing::Values(RequestCase{"CreateNoIds",
                                  [] { return CNetLinkWnd::GroupRequest(kCmdCreateGroup, 6, {}); },
                                  {0x00, 0x06, 0x21, 0x01, 6, 0, 0, 0, 0, 0, 0, 0}},
                      RequestCase{"CreateTwo",
                                  [] {
                                      const uint32_t ids[] = {3, 0x01020304};
                                      return CNetLinkWnd::GroupRequest(kCmdCreateGroup, kGroupKickOut, ids);
                                  },
                                  {0x00, 0x06, 0x21, 0x01, 5, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 3, 2, 1}},
                      RequestCase{"Delete",
                                  [] { return CNetLinkWnd::DeleteGroupRequest(ChosenUsersGroup(9)); },
                                  {0x00, 0x07, 0x21, 0x01, 3, 0, 0, 9}},
                      RequestCase{"AddOne",
                                  [] {
                                      const uint32_t ids[] = {0xFFFFFFFF};
                                      return CNetLinkWnd::GroupRequest(kCmdAddGroupMembers, VideoViewersGroup(2), ids);
                                  },
                                  {0x00, 0x08, 0x21, 0x01, 0, 2, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
                      RequestCase{"RemoveOne",
                                  [] {
                                      const uint32_t ids[] = {8};
                                      return CNetLinkWnd::GroupRequest(kCmdRemoveGroupMembers, kGroupVoiceListeners,
                                                                       ids);
                                  },
                                  {0x00, 0x09, 0x21, 0x01, 1, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0}},
                      // Three users: 25 bytes, the count right after the set byte.
                      RequestCase{"FlagsThreeUsers",
                                  [] { return CNetLinkWnd::UserFlagRequest(kThreeIds, 0x1000, 1); },
                                  {0x00, 0x14, 0x21, 0x01, 0x00, 0x10, 0, 0, 1,    3,    0,    0,   0,
                                   0x11, 0,    0,    0,    0x33, 0x22, 0, 0, 0x77, 0x66, 0x55, 0x44}},
                      RequestCase{"FlagsClearNone",
                                  [] { return CNetLinkWnd::UserFlagRequest({}, 0x40, 0); },
                                  {0x00, 0x14, 0x21, 0x01, 0x40, 0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

// The requests go out on the session link in call order, one message each.
class SessionLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(net::Startup());
        ASSERT_TRUE(m_listener.Create(
            [this](const uint8_t* data, int32_t length, CNetSocket* socket) {
                std::lock_guard lock(m_mutex);
                if (data) {
                    m_received.emplace_back(data, data + length);
                } else {
                    m_closed = true;
                }
                m_peer = dynamic_cast<CAcceptedLink*>(socket);
                m_cv.notify_all();
            },
            0,
            [this](CNetSocket* accepted, uint32_t, uint16_t) {
                std::lock_guard lock(m_mutex);
                m_peer = dynamic_cast<CAcceptedLink*>(accepted);
                m_cv.notify_all();
            },
            "127.0.0.1"));
        link.SetEnv(&env);
        link.SetSessionHandler(&session);
        ASSERT_TRUE(link.Create());
        ASSERT_NE(link.m_sessionLink.Create(link.ReceiveCallback(), "127.0.0.1",
                                            net::HostToNet16(m_listener.GetLocalPort()), net::kConnectDirect, "", 0, "",
                                            ""),
                  0);
        std::unique_lock lock(m_mutex);
        ASSERT_TRUE(m_cv.wait_for(lock, std::chrono::seconds(20), [this] { return m_peer != nullptr; }));
    }
    void TearDown() override
    {
        link.m_sessionLink.Close();
        m_listener.Close();
        DrainQueue();
        net::Cleanup();
    }
    bool WaitReceived(size_t n)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(20), [&] { return m_received.size() >= n; });
    }

    FakeEnv env;
    Recorder rec;
    FakeSession session{rec};
    CNetLinkWnd link;
    CListenSocket m_listener;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::vector<uint8_t>> m_received;
    CAcceptedLink* m_peer = nullptr;
    bool m_closed = false;
};

TEST_F(SessionLinkTest, RequestsGoOutInCallOrder)
{
    const uint32_t ids[] = {4, 5};
    link.CreateGroup(kGroupComputerCommand, ids);
    link.AddGroupMembers(kGroupComputerCommand, std::span<const uint32_t>(ids, 1));
    link.RemoveGroupMembers(kGroupComputerCommand, std::span<const uint32_t>(ids + 1, 1));
    link.SetUserFlag(env.ownId, 0x1000, 1);
    link.DeleteGroup(kGroupComputerCommand);
    ASSERT_TRUE(WaitReceived(5));
    std::lock_guard lock(m_mutex);
    EXPECT_EQ(m_received[0], CNetLinkWnd::GroupRequest(kCmdCreateGroup, 6, ids));
    EXPECT_EQ(m_received[1], Dwords({kCmdAddGroupMembers, 6, 1, 4}));
    EXPECT_EQ(m_received[2], Dwords({kCmdRemoveGroupMembers, 6, 1, 5}));
    EXPECT_EQ(m_received[3],
              (std::vector<uint8_t>{0x00, 0x14, 0x21, 0x01, 0x00, 0x10, 0, 0, 1, 1, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A}));
    EXPECT_EQ(m_received[4], Dwords({kCmdDeleteGroup, 6}));
}

// Socket -> callback -> queue -> session handler on the UI thread; a far-side close closes the link.
TEST_F(SessionLinkTest, ReceivedSessionCommandsReachTheHandlerAndCloseIsNoticed)
{
    {
        std::lock_guard lock(m_mutex);
        const auto a = Dwords({0x01211200});
        const auto b = Dwords({0x01210500, 42});
        ASSERT_GT(m_peer->Send(a.data(), static_cast<int>(a.size())), 0);
        ASSERT_GT(m_peer->Send(b.data(), static_cast<int>(b.size())), 0);
    }
    ASSERT_TRUE(WaitFor([&] { return rec.Calls().size() == 2; }));
    auto calls = rec.Calls();
    EXPECT_EQ(calls[0].word, 0x01211200u);
    EXPECT_TRUE(calls[0].data.empty());
    EXPECT_EQ(calls[1].word, 0x01210500u);
    EXPECT_EQ(calls[1].data, (std::vector<uint8_t>{42, 0, 0, 0}));
    EXPECT_EQ(calls[1].thread, std::this_thread::get_id());

    EXPECT_TRUE(link.m_sessionLink.IsConnected());
    m_listener.Close();
    ASSERT_TRUE(WaitFor([&] { return !link.m_sessionLink.IsConnected(); }));
}

} // namespace
