// One member, or one address, cannot take the test server from the others: links are shared out by
// address, missing-block answers are paced per member, and what waits for members that read slowly
// is bounded, the member that stays behind being dropped. The bounds below are functional ones
// (another member is still served): generous for a loaded machine, far below what the server did
// without the shares.

#include "LinkFlood.h"
#include "TestServerFixture.h"

#include "core/wire/DistributionPackets.h"
#include "platform/framework/ByteStream.h"

#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Sends n keep-alives one after the other; how many were answered (each within the peer's wait).
int KeepAlivesAnswered(ServerPeer& member, uint32_t id, int n)
{
    int answered = 0;
    for (; answered < n; ++answered) {
        if (!member.Send(WordAndU32(0x01211100, id)) || !member.WaitFor(0x01211200))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return answered;
}

TEST_F(TestServerTest, LinksFromOneAddressLeaveRoomForEveryoneElse)
{
    ServerConfig config = MakeConfig();
    config.loginGraceMs = 600000; // the address's own links are never old enough to be replaced
    Start(config);
    // 300 links from one address: it gets its share, not the server's.
    std::vector<std::unique_ptr<ServerPeer>> hoard;
    for (int i = 0; i < 300; ++i) {
        auto peer = std::make_unique<ServerPeer>();
        ASSERT_TRUE(peer->Connect(m_server->Port(), net::MakeAddress(127, 0, 0, 2)));
        hoard.push_back(std::move(peer));
    }
    const size_t share = config.maxLinksPerAddress;
    std::vector<bool> closed(hoard.size(), false);
    size_t open = hoard.size();
    for (const auto end = Clock::now() + std::chrono::seconds(10); open > share && Clock::now() < end;) {
        for (size_t i = 0; i < hoard.size(); ++i)
            if (!closed[i] && hoard[i]->WaitClosed(20)) {
                closed[i] = true;
                --open;
            }
    }
    EXPECT_EQ(open, share);

    // Others still log in, and the hoard's own address is refused further links.
    auto teacher = InClass("teacher", "t-pass");
    auto student = InClass("student1", "s1");
    EXPECT_TRUE(LoggedInAtServer(kTeacher));
    EXPECT_TRUE(LoggedInAtServer(kStudent1));
    ServerPeer more;
    ASSERT_TRUE(more.Connect(m_server->Port(), net::MakeAddress(127, 0, 0, 2)));
    EXPECT_TRUE(more.WaitClosed());
}

// A member floods missing-block requests and reads every answer: it gets its paced share of blocks,
// and another member's keep-alives are answered throughout. How fast is the routing bench's to say.
TEST_F(TestServerTest, AMemberFloodingMissingBlockRequestsLeavesTheOthersAnswered)
{
    auto teacher = InClass("teacher", "t-pass");
    auto flooder = InClass("student1", "s1");
    auto other = InClass("student2", "s2");
    std::vector<uint8_t> content(400 * kFileBlockBytes);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<uint8_t>(i * 13 + 7);
    const uint32_t id = UploadFile(*teacher, "teacher\\lesson.bin", content);
    ASSERT_NE(id, 0u);

    MissingBlocks request;
    request.fileId = id;
    for (uint16_t b = 0; b < 400; ++b)
        request.blocks.push_back(b);
    const std::vector<uint8_t> ask = request.Packet();
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> blocks{0};
    std::atomic<uint64_t> asked{0};
    const auto start = Clock::now();
    std::thread reader([&] {
        while (!stop.load())
            if (auto p = flooder->Receive(50); p && WordOf(*p) == kCmdFileBlock) {
                // The answers carry the bytes of the stored file.
                const uint32_t offset = U32At(*p, 8);
                EXPECT_TRUE(std::equal(p->begin() + 16, p->end(), content.begin() + offset));
                ++blocks;
            }
    });
    std::thread writer([&] {
        while (!stop.load() && flooder->Send(ask))
            ++asked;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int answered = KeepAlivesAnswered(*other, kStudent2, 60);
    stop = true;
    writer.join();
    reader.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    ASSERT_EQ(answered, 60) << "keep-alives went unanswered";
    EXPECT_GT(asked.load(), 100u) << "the flood never got going";
    const double share = CFileRelay::kMissingBlocksBurst + CFileRelay::kMissingBlocksPerSecond * (seconds + 1);
    EXPECT_LE(double(blocks.load()), share);
    EXPECT_GT(blocks.load(), 0u);
    EXPECT_GT(m_server->Inspect([](const CClassroomServer& s) { return s.FileRelay().MissingBlocksRefused(); }), 0u);
}

// Members that never read while the teacher casts: the frames that may be lost are left out for
// them, what must arrive waits only up to their share, the whole is bounded, and they are dropped;
// a member that reads gets everything that must arrive.
TEST_F(TestServerTest, MembersThatNeverReadAreBoundedAndDropped)
{
    ServerConfig config = MakeConfig();
    config.mediaBacklogBytes = 256u << 10;
    config.maxBacklogBytes = 2u << 20;
    config.maxTotalBacklogBytes = 4u << 20;
    config.behindLimitMs = 1500;
    Start(config);
    auto teacher = InClass("teacher", "t-pass");
    auto reader = InClass("student1", "s1");
    std::vector<std::unique_ptr<ServerPeer>> sleepers;
    for (const auto& [login, password] : {std::pair{"student2", "s2"}, {"student3", "s3"}, {"assistant", "a-pass"}}) {
        auto peer = std::make_unique<ServerPeer>();
        peer->SetReceiveBuffer(4096);
        ASSERT_TRUE(peer->Connect(m_server->Port()));
        ASSERT_EQ(peer->Login(login, password), 0);
        ASSERT_TRUE(peer->Enter(1));
        sleepers.push_back(std::move(peer));
    }

    constexpr int kMessages = 600;
    std::atomic<int> whiteboard{0};
    std::atomic<bool> stop{false};
    std::thread reading([&] {
        while (!stop.load())
            if (auto p = reader->Receive(50); p && U32At(*p, 12) == 0x01140100)
                ++whiteboard;
    });
    uint64_t mostQueued = 0;
    const std::vector<uint8_t> message(16 << 10, 0x11);
    const std::vector<uint8_t> frame(32 << 10, 0x22);
    for (int i = 0; i < kMessages; ++i) {
        ASSERT_TRUE(teacher->Send(Routed(0x01230000, kWholeClass, kTeacher, 0x01140100, message)));
        ASSERT_TRUE(teacher->Send(Routed(0x01230000, kWholeClass, kTeacher, 0x01040500, frame)));
        // At a pace the reading member keeps up with, even on a loaded machine.
        if (i % 10 == 9) {
            mostQueued = std::max(mostQueued, m_server->QueuedBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && (whiteboard.load() < kMessages || LoggedInAtServer(kStudent2) ||
                                       LoggedInAtServer(kStudent3) || LoggedInAtServer(kAssistant))) {
        mostQueued = std::max(mostQueued, m_server->QueuedBytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    reading.join();

    EXPECT_EQ(whiteboard.load(), kMessages) << "the reading member lost messages";
    EXPECT_FALSE(LoggedInAtServer(kStudent2));
    EXPECT_FALSE(LoggedInAtServer(kStudent3));
    EXPECT_FALSE(LoggedInAtServer(kAssistant));
    EXPECT_TRUE(LoggedInAtServer(kTeacher));
    EXPECT_TRUE(LoggedInAtServer(kStudent1));
    EXPECT_LE(mostQueued, config.maxTotalBacklogBytes + message.size() + frame.size());
    EXPECT_GT(m_server->MediaFramesLeftOut(), 0u);
    // What was queued for the dropped members is gone with them; the reader's is written.
    for (int i = 0; i < 100 && m_server->QueuedBytes() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(m_server->QueuedBytes(), 0u);
}

// A member whose link carries less than the broadcast offers, but keeps reading, loses screen frames
// and never its link, however long one large frame takes it; a link is dropped only when it takes
// nothing at all for the set time.
TEST_F(TestServerTest, ASlowReaderStaysInClassThroughABroadcast)
{
    ServerConfig config = MakeConfig();
    config.mediaBacklogBytes = 256u << 10;
    config.behindLimitMs = 1500;
    Start(config);
    auto teacher = InClass("teacher", "t-pass");
    auto slow = std::make_unique<ServerPeer>();
    slow->SetReceiveBuffer(16 << 10);
    ASSERT_TRUE(slow->Connect(m_server->Port()));
    ASSERT_EQ(slow->Login("student1", "s1"), 0);
    ASSERT_TRUE(slow->Enter(1));

    // At most 4 KiB every 20 ms: some 200 kB/s, well below what the teacher offers.
    std::atomic<bool> paced{true}, stop{false};
    std::atomic<uint64_t> taken{0};
    std::thread reading([&] {
        std::vector<uint8_t> buffer(4096);
        while (!stop.load()) {
            pollfd pfd{slow->Fd(), POLLIN, 0};
            if (::poll(&pfd, 1, 50) == 1) {
                const ssize_t n = ::recv(slow->Fd(), buffer.data(), buffer.size(), 0);
                if (n <= 0)
                    break;
                taken += static_cast<uint64_t>(n);
            }
            if (paced.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // Whole screen frames of 512 KiB, each taking the reader more than the set time, at some
    // 10 MB/s.
    const std::vector<uint8_t> frame(512 << 10, 0x33);
    for (int i = 0; i < 80; ++i) {
        ASSERT_TRUE(teacher->Send(Routed(0x01230000, kWholeClass, kTeacher, 0x01040500, frame)));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(LoggedInAtServer(kStudent1)) << "the slow reader was dropped after " << taken.load() << " bytes";
    EXPECT_GT(m_server->MediaFramesLeftOut(), 0u);
    // Read at full speed, it catches up and is still in class.
    paced = false;
    for (int i = 0; i < 500 && m_server->QueuedBytes() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(m_server->QueuedBytes(), 0u);
    EXPECT_TRUE(LoggedInAtServer(kStudent1));
    stop = true;
    reading.join();
}

// Links that do not log in cannot crowd members out: when every place for them is taken, one of
// them makes room for a member's link, which takes no place once it has logged in; an address's
// share counts only them, so a class behind one address gets in whole.
TEST_F(TestServerTest, LinksThatDoNotLogInMakeRoomForMembers)
{
    ServerConfig config = MakeConfig();
    config.maxLinks = 24;
    config.maxLinksPerAddress = 6;
    config.loginTimeoutMs = 0;    // only making room closes them
    config.loginGraceMs = 600000; // an address never replaces its own links here
    for (uint32_t i = 1; i <= 10; ++i)
        config.accounts.push_back({300 + i, "pupil" + std::to_string(i), "p", "Pupil", 2});
    Start(config);
    // Six links from each of four other addresses take every place.
    std::vector<std::unique_ptr<ServerPeer>> hoard;
    for (uint8_t a = 2; a <= 5; ++a) {
        for (int i = 0; i < 6; ++i) {
            hoard.push_back(std::make_unique<ServerPeer>());
            ASSERT_TRUE(hoard.back()->Connect(m_server->Port(), net::MakeAddress(127, 0, 0, a)));
        }
    }
    // Eleven members, all from one address, log in.
    std::vector<std::unique_ptr<ServerPeer>> members;
    members.push_back(InClass("teacher", "t-pass"));
    for (uint32_t i = 1; i <= 10; ++i)
        members.push_back(InClass("pupil" + std::to_string(i), "p"));
    EXPECT_TRUE(LoggedInAtServer(kTeacher));
    for (uint32_t i = 1; i <= 10; ++i)
        EXPECT_TRUE(LoggedInAtServer(300 + i)) << i;
    for (auto& member : members) {
        auto seen = member->Sync();
        EXPECT_TRUE(seen.empty() || !seen.back().empty()) << "a member's link was closed";
    }
    // The first member's link made room; the others found the place it left when it logged in.
    size_t closed = 0;
    for (auto& h : hoard) {
        pollfd pfd{h->Fd(), POLLIN, 0};
        closed += ::poll(&pfd, 1, 0) == 1 ? 1 : 0;
    }
    EXPECT_EQ(closed, 1u);
    EXPECT_EQ(m_server->WaitingLinks(), hoard.size() - closed);

    // The members' address still has its share for links that do not log in, and no more.
    hoard.clear();
    for (int i = 0; i < 200 && m_server->WaitingLinks() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::unique_ptr<ServerPeer>> more;
    for (int i = 0; i < 6; ++i)
        more.push_back(Connected());
    auto beyond = Connected();
    EXPECT_TRUE(beyond->WaitClosed());
    for (auto& m : more) {
        pollfd pfd{m->Fd(), POLLIN, 0};
        EXPECT_EQ(::poll(&pfd, 1, 0), 0) << "a link within the share was closed";
    }
}

// A member's session and the links bound to it take none of the places of links that have not
// logged in: with more member links than places, and every place taken by others, the teacher still
// logs in and no member loses a link.
TEST_F(TestServerTest, MembersLinksDoNotFillThePlacesOfLinksThatHaveNotLoggedIn)
{
    ServerConfig config = MakeConfig();
    config.maxLinks = 4;
    config.maxLinksPerAddress = 4;
    for (uint32_t i = 1; i <= 6; ++i)
        config.accounts.push_back({300 + i, "pupil" + std::to_string(i), "p", "Pupil", 2});
    Start(config);
    // Six members receiving by TCP, each with its session and its second link: twelve links.
    std::vector<std::unique_ptr<ServerPeer>> sessions, seconds;
    for (uint32_t i = 1; i <= 6; ++i) {
        sessions.push_back(Connected());
        ASSERT_EQ(sessions.back()->Login("pupil" + std::to_string(i), "p", 4, 0, 0x00), 0) << i;
        seconds.push_back(Connected());
        ASSERT_TRUE(seconds.back()->Send(WordAndU32(0x01211E00, 300 + i)));
        ASSERT_TRUE(sessions.back()->Enter(1));
    }
    for (int i = 0; i < 500 && m_server->WaitingLinks() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(m_server->WaitingLinks(), 0u) << "a second link was not bound";
    // Every place for links that have not logged in is taken, from another address.
    std::vector<std::unique_ptr<ServerPeer>> others;
    for (int i = 0; i < 4; ++i) {
        others.push_back(std::make_unique<ServerPeer>());
        ASSERT_TRUE(others.back()->Connect(m_server->Port(), net::MakeAddress(127, 0, 0, 2)));
    }

    auto teacher = InClass("teacher", "t-pass");
    EXPECT_TRUE(LoggedInAtServer(kTeacher));
    for (size_t i = 0; i < sessions.size(); ++i) {
        auto seen = sessions[i]->Sync();
        EXPECT_TRUE(seen.empty() || !seen.back().empty()) << "pupil" << i + 1 << "'s session was closed";
        pollfd pfd{seconds[i]->Fd(), POLLIN, 0};
        EXPECT_EQ(::poll(&pfd, 1, 0), 0) << "pupil" << i + 1 << "'s second link was closed";
    }
    EXPECT_LE(m_server->WaitingLinks(), config.maxLinks);
}

// A flood of links that never log in, from several addresses, each reopening whatever the server
// closes, keeps every place taken: a login that comes a second after its connect (a client behind a
// slow proxy, say) still gets in, as the flood's own addresses pay for the room.
TEST_F(TestServerTest, ASlowLoginGetsInThroughALinkFloodFromOtherAddresses)
{
    ServerConfig config = MakeConfig();
    config.maxLinks = 16;
    config.maxLinksPerAddress = 8;
    Start(config);
    LinkFlood flood(m_server->Port(),
                    {net::MakeAddress(127, 0, 0, 2), net::MakeAddress(127, 0, 0, 3), net::MakeAddress(127, 0, 0, 4),
                     net::MakeAddress(127, 0, 0, 5)},
                    8);
    ASSERT_TRUE(flood.WaitReopened(200)) << "the flood never got going";

    const std::pair<std::string, std::string> logins[] = {
        {"student1", "s1"}, {"student2", "s2"}, {"teacher", "t-pass"}};
    std::vector<std::unique_ptr<ServerPeer>> members;
    for (const auto& [login, password] : logins) {
        members.push_back(Connected());
        const uint64_t before = flood.Reopened();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_GT(flood.Reopened(), before) << "the flood stopped while " << login << " waited";
        EXPECT_EQ(members.back()->Login(login, password), 0) << login;
    }
    EXPECT_TRUE(LoggedInAtServer(kStudent1));
    EXPECT_TRUE(LoggedInAtServer(kStudent2));
    EXPECT_TRUE(LoggedInAtServer(kTeacher));
    EXPECT_LE(m_server->WaitingLinks(), config.maxLinks);
}

// A program behind the members' own address holds that address's whole share of links that do not
// log in and reopens whatever is closed: a login from the address still takes the place of one of
// them, and the program's newer links do not push it out while it logs in.
TEST_F(TestServerTest, ALoginFromAFullAddressTakesThePlaceOfOneOfItsLinks)
{
    ServerConfig config = MakeConfig();
    config.maxLinksPerAddress = 6;
    config.loginTimeoutMs = 0;
    config.loginGraceMs = 3000;
    Start(config);
    LinkFlood holder(m_server->Port(), {net::MakeAddress(127, 0, 0, 1)}, 6);
    for (int i = 0; i < 500 && m_server->WaitingLinks() != 6; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(m_server->WaitingLinks(), 6u);
    // The held links grow older than the grace.
    std::this_thread::sleep_for(std::chrono::milliseconds(config.loginGraceMs + 200));

    auto student = Connected();
    ASSERT_TRUE(holder.WaitReopened(6)) << "the holder's links were not replaced";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(student->Login("student1", "s1"), 0);
    EXPECT_TRUE(LoggedInAtServer(kStudent1));
    EXPECT_LE(m_server->WaitingLinks(), config.maxLinksPerAddress);
}

} // namespace
