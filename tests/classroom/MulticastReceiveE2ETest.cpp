// End to end in a network namespace of its own: the test classroom server sends a distribution's
// blocks to the class multicast group, and a member's real client in multicast mode (network
// object, session handler, the frame's distribution handling and its receive window) writes them
// from there, asking the server again only for the ones its group socket lost.

// The client's headers before the scripted peer's, whose request builders share names with them.
#include "tests/e2e/E2EClient.h"
#include "tests/e2e/E2EServerConfig.h"
#include "classroom/FileDistribution.h"
#include "classroom/FileSender.h"
#include "core/wire/DistributionPackets.h"
#include "tests/classroom/DistributionPeer.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBlocks = 300;
// Every tenth block never reaches the member's group socket.
constexpr uint32_t kLostEvery = 10;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(MulticastReceiveE2E, AMemberWritesTheGroupsBlocksAndAsksOnlyForTheLostOnes)
{
    if (!std::getenv("ORVANTA_IN_NETNS")) {
        // Run this test again, in a process of its own, inside a private network namespace with
        // multicast routed on loopback.
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const std::string cmd =
            "ORVANTA_IN_NETNS=1 unshare -n sh -c 'ip link set lo up && ip route add 224.0.0.0/4 dev lo "
            "&& exec \"" +
            self + "\" --gtest_filter=MulticastReceiveE2E.*'";
        if (std::system("unshare -n true > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "no network namespace can be made here";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return;
    }
    e2e::ScratchRoot scratch("orv-group-receive");
    ASSERT_TRUE(scratch.IsValid());
    CScopedMessageBoxScript boxes;
    // "Would you like to open it?": No, the receive folder opens.
    boxes->SetDefaultAnswer(IDNO);
    ServerConfig config = E2EServerConfig();
    config.fileFolder = scratch.path + "/server-files";
    // The class bandwidth is a limit of every UDP socket of a process: here it would slow the
    // server's own group socket too.
    for (ServerClassroom& room : config.classrooms)
        room.bandwidth = 0;
    CTestServer server(config);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    ServerPeer teacher;
    ASSERT_TRUE(teacher.Connect(server.Port()));
    ASSERT_EQ(teacher.Login("teacher", "t-pass"), 0);
    ASSERT_TRUE(teacher.Enter(1));

    std::atomic<uint32_t> lost{0}; // blocks the member's group socket lost
    e2e::Client member(scratch.path + "/student/", server.Port(), "student", "s-pass");
    member.env->ReceiveProtocol = 2;
    member.env->MulticastBindIP = "127.0.0.1";
    CFileDistribution distribution(member.env.get());
    auto opener = std::make_unique<RecordedOpener>();
    RecordedOpener* opened = opener.get();
    distribution.SetOpener(std::move(opener));
    distribution.SetServerSink([&](std::vector<uint8_t> packet) {
        member.link.m_sessionLink.Send(packet.data(), static_cast<int>(packet.size()), 1);
    });
    member.session->SetFileDistributionSink([&](uint8_t subCode, const uint8_t* data, size_t len) {
        distribution.OnFileDistribution(subCode, std::span<const uint8_t>(data, len));
    });
    ASSERT_TRUE(member.Enter(1));
    ASSERT_TRUE(member.link.m_classMulticast.IsOpen());
    // The group socket the entry opened, again with a loss in front of the network object.
    member.link.m_classMulticast.Close();
    ASSERT_TRUE(member.link.m_classMulticast.Create(
        [&](const uint8_t* data, int32_t length, CNetSocket* socket) {
            if (data && length >= 16 && LoadU32(data) == kCmdFileBlock &&
                LoadU32(data + 8) / kFileBlockBytes % kLostEvery == 0) {
                ++lost;
                return;
            }
            member.link.OnNetReceive(data, length, socket);
        },
        member.env->m_multicastGroup.load(), static_cast<uint16_t>(member.env->m_multicastPort.load()), "127.0.0.1"));

    std::string content(kBlocks * kFileBlockBytes - 300, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 131) ^ (i >> 9));
    const fs::path source = fs::path(scratch.path) / "lesson.bin";
    std::ofstream(source, std::ios::binary) << content;
    PeerLink link(teacher);
    std::atomic<bool> uploaded{false};
    CFileSender sender(link, [&](int code, int) {
        if (code == CFileSender::kProgressEnd)
            uploaded = true;
    });
    // Paced, so that the group socket's buffer never overflows: the only losses are the test's.
    sender.SetSettings({101, "teacher", true, 4000000});
    ASSERT_EQ(sender.Offer(source.string(), 7), CFileSender::OfferResult::Offered);
    bool completed = false;
    ASSERT_TRUE(WaitUntil(
        [&] {
            while (auto p = teacher.Receive(0)) {
                const CommandWord word(WordOf(*p));
                if (word.Class() == kClassSession && word.Command() == 0x16 &&
                    sender.OnServerReply(word.SubCode(), std::span<const uint8_t>(*p).subspan(4)) ==
                        CFileSender::ReplyAction::StartUpload)
                    sender.StartUpload();
            }
            // The send window tells the class the file is complete once its upload ended.
            if (uploaded && !completed) {
                sender.OnUploadEnd();
                completed = true;
            }
            return !opened->folders.empty();
        },
        120000));
    EXPECT_EQ(ReadFile(fs::path(member.env->m_recvDir) / "teacher" / "7lesson.bin"), content);
    // The member asked again for what its socket lost, and for hardly anything else.
    const uint64_t answered =
        server.Inspect([](const CClassroomServer& s) { return s.FileRelay().MissingBlocksAnswered(); });
    EXPECT_EQ(lost.load(), kBlocks / kLostEvery);
    EXPECT_GE(answered, lost.load());
    EXPECT_LE(answered, 2 * lost.load());

    // The group socket goes before what its callback reaches.
    member.link.m_classMulticast.Close();
    member.session->SetFileDistributionSink({});
    sender.Stop(3000);
}

} // namespace
