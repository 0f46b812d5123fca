// A member in multicast mode takes a distribution's blocks off the class group, as the server sends
// them there, and nothing else the session family carries: each packet goes in through the client's
// own network object and session handler to the frame's distribution handling and its receive
// window, which writes only a block that fits the file it receives.

#include "classroom/DlgRecvFile.h"
#include "classroom/FileDistribution.h"
#include "core/session/NetLinkWnd.h"
#include "core/session/SessionCommands.h"
#include "core/settings/ClientEnv.h"
#include "core/wire/DistributionPackets.h"
#include "core/wire/Protocol.h"
#include "platform/desktop/MessageBox.h"
#include "platform/net/NetSocket.h"
#include "platform/net/NetWire.h"
#include "tests/classroom/DistributionPeer.h"
#include "tests/common/ClientLinkEnv.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kOwnId = 201;
constexpr uint32_t kTeacher = 101;
constexpr uint32_t kFile = 9;
constexpr uint32_t kFileSize = 1601; // blocks of 800, 800 and 1
// Addresses are only data here: nothing is sent to them.
const uint32_t kServer = net::MakeAddress(10, 9, 0, 1);
const uint32_t kTeacherMachine = net::MakeAddress(10, 9, 0, 5);

// Counts the session commands the network object hands on, then handles them as the client does.
class CountingSession : public INetSessionHandler
{
public:
    explicit CountingSession(CSessionCommands& session) : m_session(session) {}
    void OnSessionCommand(CNetLinkWnd& link, CommandWord word, const uint8_t* data, uint32_t length,
                          CNetSocket* socket) override
    {
        ++commands;
        m_session.OnSessionCommand(link, word, data, length, socket);
    }
    void OnKeepAliveTimer(CNetLinkWnd&) override {}
    int commands = 0;

private:
    CSessionCommands& m_session;
};

std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> dwords, std::span<const uint8_t> tail = {})
{
    ByteWriter w;
    for (uint32_t d : dwords)
        w.U32(d);
    w.Bytes(tail);
    return w.Take();
}

// A block as the server sends it to the group: the bare block request's layout.
std::vector<uint8_t> Block(uint32_t file, uint32_t offset, uint32_t length, size_t carried)
{
    const std::vector<uint8_t> data(carried, 0x5A);
    return Bytes({kCmdFileBlock, file, offset, length}, data);
}
std::vector<uint8_t> Block(uint32_t file, uint32_t offset, uint32_t length)
{
    return Block(file, offset, length, length);
}
std::vector<uint8_t> ToClass(uint32_t inner, std::span<const uint8_t> payload)
{
    return Bytes({kRouteToGroup, kGroupWholeClass, kTeacher, inner, kTeacher}, payload);
}
std::vector<uint8_t> Notice(uint32_t file)
{
    ByteWriter w;
    FileNotice{file, "teacher\\notes.txt", kFileSize, DistributionPlainFile}.Write(w);
    return w.Take();
}

enum class Socket { ClassGroup, AssistantsGroup };

struct GroupCase
{
    const char* name;
    Socket socket;
    uint32_t source;
    std::vector<uint8_t> packet;
    bool announced;     // a distribution of kFile is being received
    bool handedOn;      // the network object gives it to the session handler
    uint32_t written;   // blocks written
    size_t windows = 1; // receive windows afterwards
};

void PrintTo(const GroupCase& c, std::ostream* os)
{
    *os << c.name;
}

// A member's client in multicast mode, short of its windows: network object, session handler and
// the frame's distribution handling.
class MulticastMember : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("group-blocks-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "member");
        m_env = std::make_unique<CClientEnv>((m_dir / "member").string() + "/");
        m_env->m_self.id = kOwnId;
        m_env->m_serverAddr = kServer;
        m_env->ReceiveProtocol = 2;
        m_env->m_recvDir = (m_dir / "Temp").string();
        UserRecord teacher;
        teacher.id = kTeacher;
        teacher.role = UserRoleTeacher;
        teacher.address = teacher.address2 = kTeacherMachine;
        UserRecord self;
        self.id = kOwnId;
        self.role = UserRoleStudent;
        m_env->m_userList.ReplaceAll({teacher, self});
        m_linkEnv = std::make_unique<testclient::LinkEnv>(*m_env);
        m_session = std::make_unique<CSessionCommands>(*m_env);
        m_counting = std::make_unique<CountingSession>(*m_session);
        m_distribution = std::make_unique<CFileDistribution>(m_env.get());
        m_distribution->SetServerSink([this](std::vector<uint8_t> p) { m_toServer.push_back(std::move(p)); });
        m_session->SetFileDistributionSink([this](uint8_t subCode, const uint8_t* data, size_t len) {
            m_distribution->OnFileDistribution(subCode, std::span<const uint8_t>(data, len));
        });
        m_link.SetEnv(m_linkEnv.get());
        m_link.SetSessionHandler(m_counting.get());
        ASSERT_TRUE(m_link.Create());
    }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents();
        m_link.SetSessionHandler(nullptr);
        m_distribution.reset();
        m_session.reset();
        m_env.reset();
        // The member's client may have moved into its program folder, which goes with the test.
        std::error_code ec;
        fs::current_path(m_oldCwd, ec);
        fs::remove_all(m_dir);
    }

    // One packet as the socket layer's I/O thread delivers it, with its datagram's source.
    void Receive(const std::vector<uint8_t>& packet, CNetSocket* socket, uint32_t source)
    {
        std::thread([&] {
            const net::PacketSourceScope scope(source, 12001);
            m_link.OnNetReceive(packet.data(), static_cast<int32_t>(packet.size()), socket);
        }).join();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    const fs::path m_oldCwd = fs::current_path();
    fs::path m_dir;
    std::unique_ptr<CClientEnv> m_env;
    std::unique_ptr<testclient::LinkEnv> m_linkEnv;
    std::unique_ptr<CSessionCommands> m_session;
    std::unique_ptr<CountingSession> m_counting;
    std::unique_ptr<CFileDistribution> m_distribution;
    CNetLinkWnd m_link;
    std::vector<std::vector<uint8_t>> m_toServer; // what the member sent on its session link
};

class GroupFileBlocksTest : public MulticastMember, public ::testing::WithParamInterface<GroupCase>
{
};

TEST_P(GroupFileBlocksTest, OnlyABlockThatFitsIsWritten)
{
    const GroupCase& c = GetParam();
    if (c.announced) {
        // The teacher's announce, routed to the class on the session link.
        Receive(ToClass(kCmdFileAnnounce, Notice(kFile)), &m_link.m_sessionLink, 0);
        ASSERT_EQ(m_distribution->ReceiveDialogCount(), 1u);
    }
    const int before = m_counting->commands;
    Receive(c.packet, c.socket == Socket::ClassGroup ? &m_link.m_classMulticast : &m_link.m_assistMulticast, c.source);
    EXPECT_EQ(m_counting->commands - before, c.handedOn ? 1 : 0);
    ASSERT_EQ(m_distribution->ReceiveDialogCount(), c.announced ? c.windows : 0u);
    if (c.announced && c.windows == 1) {
        EXPECT_EQ(m_distribution->ReceiveDialog(0)->Receiver().BlocksWritten(), c.written);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, GroupFileBlocksTest,
    ::testing::Values(
        GroupCase{"ABlockOfTheFileFromTheServer", Socket::ClassGroup, kServer, Block(kFile, 800, 800), true, true, 1},
        GroupCase{"ItsShortLastBlock", Socket::ClassGroup, kServer, Block(kFile, 1600, 1), true, true, 1},
        // Not from the server, or not on the class group.
        GroupCase{"ABlockFromTheTeachersMachine", Socket::ClassGroup, kTeacherMachine, Block(kFile, 0, 800), true,
                  false, 0},
        GroupCase{"ABlockOnTheAssistantsGroup", Socket::AssistantsGroup, kServer, Block(kFile, 0, 800), true, false, 0},
        // From the server, but no block of the file being received.
        GroupCase{"NoDistributionRunning", Socket::ClassGroup, kServer, Block(kFile, 0, 800), false, true, 0},
        GroupCase{"AnotherFilesBlock", Socket::ClassGroup, kServer, Block(kFile + 1, 0, 800), true, true, 0},
        GroupCase{"PastTheEnd", Socket::ClassGroup, kServer, Block(kFile, 2400, 1), true, true, 0},
        GroupCase{"ShorterThanItsBlock", Socket::ClassGroup, kServer, Block(kFile, 0, 799), true, true, 0},
        GroupCase{"LongerThanTheLastBlock", Socket::ClassGroup, kServer, Block(kFile, 1600, 800), true, true, 0},
        GroupCase{"OffABlockBoundary", Socket::ClassGroup, kServer, Block(kFile, 400, 800), true, true, 0},
        GroupCase{"LongerThanItsPacket", Socket::ClassGroup, kServer, Block(kFile, 0, 800, 100), true, true, 0},
        GroupCase{"LongerThanABlock", Socket::ClassGroup, kServer, Block(kFile, 0, 801), true, true, 0},
        // Any other session command on the group, even from the server's address, is not taken.
        GroupCase{"TheStopRouted", Socket::ClassGroup, kServer, ToClass(kCmdFileStopped, Bytes({kFile})), true, false,
                  0},
        GroupCase{"ABlockRouted", Socket::ClassGroup, kServer,
                  ToClass(kCmdFileBlock, std::span<const uint8_t>(Block(kFile, 0, 800)).subspan(4)), true, false, 0},
        GroupCase{"TheEndOfTheUpload", Socket::ClassGroup, kServer, Bytes({kCmdFileEnd, kTeacher, kFile}), true, false,
                  0},
        GroupCase{"AnotherFilesAnnounce", Socket::ClassGroup, kServer, ToClass(kCmdFileAnnounce, Notice(kFile + 1)),
                  true, false, 0},
        GroupCase{"TheLinkLostNotice", Socket::ClassGroup, kServer, Bytes({0x01211300}), true, false, 0}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

// A block lost on the group is asked for after the silence and comes back on the session link, the
// server's answer to this member alone. That block, the middle one, completes the file: the file is
// received there and then, the last block having come long before.
TEST_F(MulticastMember, ABlockRepairedOnTheSessionLinkFinishesTheFile)
{
    CScopedMessageBoxScript boxes;
    auto recorded = std::make_unique<RecordedOpener>();
    const RecordedOpener& opener = *recorded;
    m_distribution->SetOpener(std::move(recorded));
    Receive(ToClass(kCmdFileAnnounce, Notice(kFile)), &m_link.m_sessionLink, 0);
    ASSERT_EQ(m_distribution->ReceiveDialogCount(), 1u);
    CDlgRecvFile* window = m_distribution->ReceiveDialog(0);
    Receive(Block(kFile, 0, 800), &m_link.m_classMulticast, kServer);
    Receive(Block(kFile, 1600, 1), &m_link.m_classMulticast, kServer);
    ASSERT_EQ(window->Receiver().BlocksWritten(), 2u);

    // The window's one-second timer, four times without a block.
    for (int second = 0; second < 4; ++second)
        window->Receiver().OnSecondTick();
    ASSERT_EQ(m_toServer.size(), 1u);
    ASSERT_GE(m_toServer[0].size(), 4u);
    EXPECT_EQ(LoadU32(m_toServer[0].data()), kCmdMissingBlocks);
    const auto request = MissingBlocks::Read(std::span<const uint8_t>(m_toServer[0]).subspan(4));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->blocks, (std::vector<uint16_t>{1}));
    EXPECT_EQ(boxes->Count(), 0u);

    Receive(Block(kFile, 800, 800), &m_link.m_sessionLink, 0);
    EXPECT_EQ(m_distribution->ReceiveDialogCount(), 0u);
    ASSERT_EQ(boxes->Count(), 1u);
    EXPECT_EQ(boxes->Last().text, "The file received OK!Would you like to open it?");
    const fs::path received = m_dir / "Temp" / "teacher" / "notes.txt";
    EXPECT_EQ(opener.files, (std::vector<std::string>{received.string()}));
    std::ifstream in(received, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, std::string(kFileSize, char(0x5A)));
    // The window goes once its own handler has returned.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
