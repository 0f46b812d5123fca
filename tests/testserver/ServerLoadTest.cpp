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
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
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

// The server still holds the link: it sends nothing to a link that has not logged in, so one that
// reads as ready was closed.
bool Held(const ServerPeer& link)
{
    pollfd pfd{link.Fd(), POLLIN, 0};
    return link.Fd() >= 0 && ::poll(&pfd, 1, 0) == 0;
}

size_t OpenLinks(const std::vector<std::unique_ptr<ServerPeer>>& links)
{
    return static_cast<size_t>(std::count_if(links.begin(), links.end(), [](const auto& l) { return Held(*l); }));
}

// Waits until at most n of the links are held; how many are then.
size_t WaitOpenAtMost(const std::vector<std::unique_ptr<ServerPeer>>& links, size_t n)
{
    size_t open = OpenLinks(links);
    for (const auto end = Clock::now() + std::chrono::seconds(10); open > n && Clock::now() < end;
         open = OpenLinks(links))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return open;
}

std::vector<std::unique_ptr<ServerPeer>> OpenLinksFrom(uint16_t port, uint32_t address, int n)
{
    std::vector<std::unique_ptr<ServerPeer>> links;
    for (int i = 0; i < n; ++i) {
        links.push_back(std::make_unique<ServerPeer>());
        EXPECT_TRUE(links.back()->Connect(port, address));
    }
    return links;
}

// A member in classroom 1 whose link takes at most receiveBuffer bytes at a time, for a test that
// reads it slowly or not at all; null when it did not get in.
std::unique_ptr<ServerPeer> InClassTakingLittle(uint16_t port, const std::string& login, const std::string& password,
                                                int receiveBuffer)
{
    auto peer = std::make_unique<ServerPeer>();
    peer->SetReceiveBuffer(receiveBuffer);
    if (!peer->Connect(port) || peer->Login(login, password) != 0 || !peer->Enter(1))
        return nullptr;
    return peer;
}

// Stops and joins a reading thread when the test ends, however it ends.
struct Joined
{
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Joined()
    {
        stop = true;
        thread.join();
    }
};

// The server's event lines, kept for a test to read; the sink may outlive the test's copy.
class EventLines
{
public:
    std::function<void(const std::string&)> Sink() const
    {
        return [kept = m_kept](const std::string& line) {
            std::lock_guard lk(kept->mutex);
            kept->lines.push_back(line);
        };
    }
    std::vector<std::string> With(const std::string& part) const
    {
        std::lock_guard lk(m_kept->mutex);
        std::vector<std::string> found;
        std::copy_if(m_kept->lines.begin(), m_kept->lines.end(), std::back_inserter(found),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
        return found;
    }
    size_t Count(const std::string& part) const { return With(part).size(); }
    // The server's thread may write a line just after the peer has what it tells of.
    bool WaitForLine(const std::string& part) const
    {
        for (int i = 0; i < 500 && Count(part) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Count(part) != 0;
    }

private:
    struct Kept
    {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Kept> m_kept = std::make_shared<Kept>();
};

TEST_F(TestServerTest, LinksFromOneAddressLeaveRoomForEveryoneElse)
{
    ServerConfig config = MakeConfig();
    config.loginGraceMs = 600000; // no link is ever past the grace here
    config.maxProbationLinksPerAddress = 16;
    Start(config);
    // 300 links from one address: it gets its share of the places and of probation, not the
    // server's; each link beyond them takes the probation place of the address's own oldest there.
    const auto hoard = OpenLinksFrom(m_server->Port(), net::MakeAddress(127, 0, 0, 2), 300);
    const size_t held = config.maxLinksPerAddress + config.maxProbationLinksPerAddress;
    ASSERT_LT(held, config.maxLinks);
    EXPECT_EQ(WaitOpenAtMost(hoard, held), held);

    // Others still log in, and a further link from the hoard's address only takes a place on
    // probation from the hoard.
    auto teacher = InClass("teacher", "t-pass");
    auto student = InClass("student1", "s1");
    EXPECT_TRUE(LoggedInAtServer(kTeacher));
    EXPECT_TRUE(LoggedInAtServer(kStudent1));
    ServerPeer more;
    ASSERT_TRUE(more.Connect(m_server->Port(), net::MakeAddress(127, 0, 0, 2)));
    EXPECT_EQ(WaitOpenAtMost(hoard, held - 1), held - 1);
    EXPECT_FALSE(more.WaitClosed(200));
    EXPECT_EQ(m_server->WaitingLinks(), held);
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
// them, what must arrive waits only up to their share, the whole is bounded, and they are dropped,
// the log saying once for each why and what was waiting; a member that reads gets everything that
// must arrive.
TEST_F(TestServerTest, MembersThatNeverReadAreBoundedAndDropped)
{
    ServerConfig config = MakeConfig();
    config.mediaBacklogBytes = 256u << 10;
    config.maxBacklogBytes = 2u << 20;
    config.maxTotalBacklogBytes = 4u << 20;
    config.behindLimitMs = 1500;
    Start(config);
    EventLines log;
    m_server->SetEventLog(log.Sink());
    auto teacher = InClass("teacher", "t-pass");
    auto reader = InClass("student1", "s1");
    std::vector<std::unique_ptr<ServerPeer>> sleepers;
    for (const auto& [login, password] : {std::pair{"student2", "s2"}, {"student3", "s3"}, {"assistant", "a-pass"}}) {
        sleepers.push_back(InClassTakingLittle(m_server->Port(), login, password, 4096));
        ASSERT_TRUE(sleepers.back()) << login;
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
    for (const char* login : {"student2", "student3", "assistant"}) {
        const std::vector<std::string> closed = log.With(std::string(login) + "'s link is closed: ");
        ASSERT_EQ(closed.size(), 1u) << login;
        EXPECT_NE(closed[0].find(" bytes waiting"), std::string::npos) << closed[0];
        EXPECT_TRUE(closed[0].find("its share of") != std::string::npos ||
                    closed[0].find("furthest behind") != std::string::npos ||
                    closed[0].find("took nothing for") != std::string::npos)
            << closed[0];
    }
    EXPECT_EQ(log.Count("student1's link is closed"), 0u);
    EXPECT_LE(mostQueued, config.maxTotalBacklogBytes + message.size() + frame.size());
    EXPECT_GT(m_server->MediaFramesLeftOut(), 0u);
    // What was queued for the dropped members is gone with them; the reader's is written.
    for (int i = 0; i < 100 && m_server->QueuedBytes() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(m_server->QueuedBytes(), 0u);
}

// A member that stops reading for a while (as a client does whose receive queue is full) holds up no
// other member: the others get every packet while it reads nothing. The log says once that its media
// frames are left out and, once it catches up, how many were; a member that never reads again is
// dropped past the set time, the log saying what was waiting for it.
TEST_F(TestServerTest, AMemberThatStopsReadingHoldsUpNobodyAndTheLogSaysWhatBecomesOfItsBacklog)
{
    ServerConfig config = MakeConfig();
    config.mediaBacklogBytes = 256u << 10;
    config.behindLimitMs = 4000;
    Start(config);
    EventLines log;
    m_server->SetEventLog(log.Sink());
    auto teacher = InClass("teacher", "t-pass");
    auto reader = InClass("student1", "s1");
    std::vector<std::unique_ptr<ServerPeer>> stopped;
    for (const auto& [login, password] : {std::pair{"student2", "s2"}, {"student3", "s3"}}) {
        stopped.push_back(InClassTakingLittle(m_server->Port(), login, password, 4096));
        ASSERT_TRUE(stopped.back()) << login;
    }
    ServerPeer& paused = *stopped[0];

    constexpr int kMessages = 100;
    std::atomic<int> toReader{0};
    std::atomic<bool> stop{false};
    std::thread reading([&] {
        while (!stop.load())
            if (auto p = reader->Receive(50); p && U32At(*p, 12) == 0x01140100)
                ++toReader;
    });
    const Joined joined{stop, reading};
    const std::vector<uint8_t> message(1024, 0x11);
    const std::vector<uint8_t> frame(32 << 10, 0x22);
    const auto cast = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            ASSERT_TRUE(teacher->Send(Routed(0x01230000, kWholeClass, kTeacher, 0x01140100, message)));
            ASSERT_TRUE(teacher->Send(Routed(0x01230000, kWholeClass, kTeacher, 0x01040500, frame)));
            if (i % 4 == 3)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    cast(kMessages);
    for (int i = 0; i < 500 && toReader.load() < kMessages; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(toReader.load(), kMessages) << "the reader waited for members that read nothing";
    EXPECT_EQ(log.Count("student2 is behind"), 1u);
    EXPECT_EQ(log.Count("student3 is behind"), 1u);

    // The paused member reads again: everything that must arrive is there, and its next media frame
    // tells the log how many it lost.
    int toPaused = 0;
    while (toPaused < kMessages)
        if (auto p = paused.Receive(); !p)
            break;
        else if (U32At(*p, 12) == 0x01140100)
            ++toPaused;
    EXPECT_EQ(toPaused, kMessages);
    cast(1);
    EXPECT_TRUE(paused.WaitFor(0x01230000));
    EXPECT_TRUE(log.WaitForLine("student2 caught up: "));
    const std::vector<std::string> caughtUp = log.With("student2 caught up: ");
    ASSERT_EQ(caughtUp.size(), 1u);
    EXPECT_NE(caughtUp[0].find(" media frames were left out for it"), std::string::npos) << caughtUp[0];
    EXPECT_EQ(caughtUp[0].find("up: 0 "), std::string::npos) << "no frame was left out: " << caughtUp[0];

    // The other one, still reading nothing, is dropped once it has taken nothing for the set time.
    for (int i = 0; i < 1000 && LoggedInAtServer(kStudent3); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(LoggedInAtServer(kStudent3));
    const std::vector<std::string> closed = log.With("student3's link is closed: it took nothing for ");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_NE(closed[0].find(" bytes waiting, "), std::string::npos) << closed[0];
    EXPECT_NE(closed[0].find(" media frames left out since it fell behind"), std::string::npos) << closed[0];
    EXPECT_TRUE(LoggedInAtServer(kStudent2));
    EXPECT_EQ(log.Count("student2's link is closed"), 0u);
}

// A classmate that floods a member faster than it reads holds up that member's link: past the
// member's share, what classmates relay to it is left out (the newest of each comes once the member
// has caught up), while the teacher's packets all come and the member keeps its place.
TEST_F(TestServerTest, AClassmatesFloodCostsTheMemberTheFloodNotItsPlace)
{
    ServerConfig config = MakeConfig();
    config.mediaBacklogBytes = 64u << 10;
    config.maxBacklogBytes = 256u << 10;
    Start(config);
    EventLines log;
    m_server->SetEventLog(log.Sink());
    auto teacher = InClass("teacher", "t-pass");
    auto flooder = InClass("student3", "s3");
    auto member = InClassTakingLittle(m_server->Port(), "student2", "s2", 4096);
    ASSERT_TRUE(member);

    constexpr uint32_t kChat = 0x01140100;
    constexpr int kFlood = 8000; // more than the system buffers hold
    constexpr int kFromTeacher = 20;
    const auto line = [](uint32_t from, uint32_t n) {
        std::vector<uint8_t> payload(1024, 0x33);
        StoreU32(payload.data(), from);
        StoreU32(payload.data() + 4, n);
        return payload;
    };
    for (int i = 0; i < kFlood; ++i) {
        ASSERT_TRUE(flooder->Send(Routed(0x01220000, kStudent2, kStudent3, kChat, line(kStudent3, i))));
        if (i % (kFlood / kFromTeacher) == 0) {
            ASSERT_TRUE(teacher->Send(Routed(0x01220000, kStudent2, kTeacher, kChat, line(kTeacher, i))));
        }
    }
    for (int i = 0; i < 500 && log.Count("student2 is behind") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Once each time it falls behind: a round of the flood that the system's buffers take whole may
    // end an early one.
    const std::vector<std::string> behind = log.With("student2 is behind");
    ASSERT_FALSE(behind.empty());
    EXPECT_NE(behind[0].find("of them from student3): what classmates relay to it is left out"), std::string::npos)
        << behind[0];

    // The member reads again: every packet of the teacher's, the flood's in order with its last one
    // last, and the log tells how much of the flood it lost.
    int fromTeacher = 0, fromFlood = 0;
    int64_t lastFlood = -1;
    bool inOrder = true;
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (lastFlood != kFlood - 1 && Clock::now() < end) {
        auto p = member->Receive(100);
        if (!p || U32At(*p, 12) != kChat || p->size() < 24 + 8)
            continue;
        const uint32_t from = U32At(*p, p->size() - 1024);
        const uint32_t n = U32At(*p, p->size() - 1020);
        if (from == kTeacher) {
            ++fromTeacher;
        } else {
            ++fromFlood;
            inOrder = inOrder && static_cast<int64_t>(n) > lastFlood;
            lastFlood = n;
        }
    }
    while (auto p = member->Receive(200))
        if (U32At(*p, 12) == kChat && p->size() >= 1024 && U32At(*p, p->size() - 1024) == kTeacher)
            ++fromTeacher;
    EXPECT_EQ(fromTeacher, kFromTeacher) << "the teacher's packets were lost";
    EXPECT_EQ(lastFlood, kFlood - 1) << "the flood's last packet did not come";
    EXPECT_TRUE(inOrder);
    EXPECT_LT(fromFlood, kFlood) << "nothing of the flood was left out";
    EXPECT_TRUE(LoggedInAtServer(kStudent2));
    EXPECT_EQ(log.Count("student2's link is closed"), 0u);
    for (int i = 0; i < 500 && log.Count("student2 caught up") < log.Count("student2 is behind"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<std::string> caughtUp = log.With("student2 caught up: ");
    EXPECT_EQ(caughtUp.size(), log.Count("student2 is behind"));
    EXPECT_TRUE(std::any_of(caughtUp.begin(), caughtUp.end(), [](const std::string& line) {
        return line.find("packets classmates relayed past its share") != std::string::npos;
    })) << (caughtUp.empty() ? "" : caughtUp.back());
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
    auto slow = InClassTakingLittle(m_server->Port(), "student1", "s1", 16 << 10);
    ASSERT_TRUE(slow);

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

// Links that do not log in cannot crowd members out: when every place for them is taken, a member's
// link waits on probation, and takes no place once it has logged in; an address's share counts only
// links that have not logged in, so a class behind one address gets in whole. Nobody's place is
// taken for it.
TEST_F(TestServerTest, MembersGetInFromProbationPastLinksHoldingEveryPlace)
{
    ServerConfig config = MakeConfig();
    config.maxLinks = 24;
    config.maxLinksPerAddress = 6;
    config.maxProbationLinksPerAddress = 4;
    config.loginTimeoutMs = 0; // nothing closes them but the admission
    config.loginGraceMs = 300;
    AddPupils(config, 10);
    Start(config);
    // Six links from each of four other addresses take every place, and grow past the grace.
    std::vector<std::unique_ptr<ServerPeer>> hoard;
    for (uint8_t a = 2; a <= 5; ++a)
        for (auto& link : OpenLinksFrom(m_server->Port(), net::MakeAddress(127, 0, 0, a), 6))
            hoard.push_back(std::move(link));
    std::this_thread::sleep_for(std::chrono::milliseconds(config.loginGraceMs + 200));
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
    EXPECT_EQ(OpenLinks(hoard), hoard.size());
    EXPECT_EQ(m_server->WaitingLinks(), hoard.size());
    EXPECT_EQ(m_server->LinksOnProbation(), 0u);

    // The members' address still has its share of the places for links that do not log in, and of
    // probation, and no more.
    hoard.clear();
    for (int i = 0; i < 200 && m_server->WaitingLinks() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const size_t held = config.maxLinksPerAddress + config.maxProbationLinksPerAddress;
    const auto more = OpenLinksFrom(m_server->Port(), net::MakeAddress(127, 0, 0, 1), static_cast<int>(held) + 2);
    EXPECT_EQ(WaitOpenAtMost(more, held), held);
    EXPECT_EQ(m_server->WaitingLinks(), held);
}

// A member's session and the links bound to it take none of the places of links that have not
// logged in: with more member links than places, and every place taken by others, the teacher still
// logs in and no member loses a link.
TEST_F(TestServerTest, MembersLinksDoNotFillThePlacesOfLinksThatHaveNotLoggedIn)
{
    ServerConfig config = MakeConfig();
    config.maxLinks = 4;
    config.maxLinksPerAddress = 4;
    config.loginGraceMs = 300;
    AddPupils(config, 6);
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
    // Every place for links that have not logged in is taken, from another address, past the grace.
    const auto others = OpenLinksFrom(m_server->Port(), net::MakeAddress(127, 0, 0, 2), 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(config.loginGraceMs + 200));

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

// When every place is taken, a newcomer waits on probation and logs in from there; the places'
// holders keep them however old. With probation full of links in their grace too, a newcomer from
// another address is refused.
TEST_F(TestServerTest, AtTheCapANewcomerWaitsOnProbationAndNoLinkInItsGraceGoesForIt)
{
    ServerConfig config = MakeConfig();
    config.maxLinks = 4;
    config.maxProbationLinks = 1;
    config.loginGraceMs = 600000;
    Start(config);
    const auto held = OpenLinksFrom(m_server->Port(), net::MakeAddress(127, 0, 0, 2), 4);
    ServerPeer newcomer, refused;
    ASSERT_TRUE(newcomer.Connect(m_server->Port(), net::MakeAddress(127, 0, 0, 3)));
    ASSERT_TRUE(refused.Connect(m_server->Port(), net::MakeAddress(127, 0, 0, 4)));
    EXPECT_TRUE(refused.WaitClosed());
    EXPECT_EQ(m_server->LinksOnProbation(), 1u);
    EXPECT_EQ(newcomer.Login("student1", "s1"), 0);
    EXPECT_EQ(OpenLinks(held), held.size());
}

// With probation full, a newcomer takes the probation place of a link past the grace: one that has
// sent nothing before one on which a login has begun (here one that was refused, which its user may
// try again on), though that one is older.
TEST_F(TestServerTest, WithProbationFullALinkThatSentNothingGoesBeforeALoginBegun)
{
    ServerConfig config = MakeConfig();
    config.maxLinks = 1;
    config.maxProbationLinks = 2;
    config.loginTimeoutMs = 0;
    config.loginGraceMs = 300;
    Start(config);
    const auto place = OpenLinksFrom(m_server->Port(), net::MakeAddress(127, 0, 0, 5), 1);
    ServerPeer typing, silent;
    ASSERT_TRUE(typing.Connect(m_server->Port(), net::MakeAddress(127, 0, 0, 2)));
    ASSERT_NE(typing.Login("student1", "wrong"), 0);
    ASSERT_TRUE(silent.Connect(m_server->Port(), net::MakeAddress(127, 0, 0, 2)));
    std::this_thread::sleep_for(std::chrono::milliseconds(config.loginGraceMs + 200));

    ServerPeer newcomer;
    ASSERT_TRUE(newcomer.Connect(m_server->Port(), net::MakeAddress(127, 0, 0, 3)));
    EXPECT_TRUE(silent.WaitClosed());
    EXPECT_FALSE(newcomer.WaitClosed(200));
    EXPECT_EQ(typing.Login("student1", "s1"), 0);
    EXPECT_EQ(OpenLinks(place), 1u);
}

// A class behind one address logs in, each member a while after its connect, through a flood from
// other addresses that holds every place and reopens whatever the server closes, or closes and
// reopens each link before the grace: in the flood's first grace, past it, and again once its links
// have reached the login deadline and come back young. The class waits on probation; the flood keeps
// its places.
struct FloodCase
{
    int addresses;
    int perAddress;
    int recycleMs = 0;
};

class ClassThroughAFlood : public TestServerTest, public ::testing::WithParamInterface<FloodCase>
{
};

TEST_P(ClassThroughAFlood, GetsInWhole)
{
    constexpr int kClass = 10; // more than any of the flood's addresses holds, within its own share
    ServerConfig config = MakeConfig();
    config.maxLinks = 16;
    config.maxLinksPerAddress = 12;
    config.loginGraceMs = 1500;
    config.loginTimeoutMs = 3000;
    AddPupils(config, 2 * kClass);
    Start(config);
    std::vector<uint32_t> from;
    for (int a = 0; a < GetParam().addresses; ++a)
        from.push_back(net::MakeAddress(127, 0, 0, static_cast<uint8_t>(2 + a)));
    const uint32_t nat = net::MakeAddress(127, 0, 0, 30);
    const auto start = Clock::now();
    LinkFlood flood(m_server->Port(), from, static_cast<size_t>(GetParam().perAddress),
                    std::chrono::milliseconds(GetParam().recycleMs));
    for (int i = 0; i < 500 && m_server->WaitingLinks() < config.maxLinks; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(m_server->WaitingLinks(), config.maxLinks);

    EXPECT_EQ(ClassLogin(m_server->Port(), nat, 1, kClass, std::chrono::milliseconds(300)).In(), kClass)
        << "in the flood's first grace";
    std::this_thread::sleep_until(start + std::chrono::milliseconds(config.loginGraceMs + 300));
    EXPECT_EQ(ClassLogin(m_server->Port(), nat, kClass + 1, kClass, std::chrono::milliseconds(300)).In(), kClass)
        << "past the flood's grace";
    std::this_thread::sleep_until(start + std::chrono::milliseconds(config.loginTimeoutMs + 500));
    EXPECT_EQ(ClassLogin(m_server->Port(), nat, 1, kClass, std::chrono::milliseconds(300)).In(), kClass)
        << "after the flood's login deadline";
    EXPECT_GT(flood.Reopened() + flood.Recycled(), 0u) << "the flood never opened a link again";
    EXPECT_LE(m_server->WaitingLinks(), config.maxLinks + kClass);
}

INSTANTIATE_TEST_SUITE_P(Floods, ClassThroughAFlood,
                         ::testing::Values(FloodCase{4, 4}, FloodCase{2, 8}, FloodCase{4, 4, 1200},
                                           FloodCase{16, 1, 1200}),
                         [](const auto& info) {
                             return std::to_string(info.param.addresses) + "x" + std::to_string(info.param.perAddress) +
                                    (info.param.recycleMs ? "RecycledBeforeTheGrace" : "");
                         });

// A program behind the members' address holds its whole share and closes and reopens each link
// before it reaches the grace, reopening at once whatever the server closes: logins from there still
// get in, whether they come at once or a while after the connect, and the address holds no more
// than its share and the places on probation.
TEST_F(TestServerTest, LoginsGetInPastAProgramRecyclingTheLinksOfTheirAddress)
{
    ServerConfig config = MakeConfig();
    config.maxLinksPerAddress = 8;
    config.maxProbationLinksPerAddress = 8;
    config.loginGraceMs = 1000;
    AddPupils(config, 12);
    Start(config);
    const uint32_t nat = net::MakeAddress(127, 0, 0, 7);
    LinkFlood program(m_server->Port(), {nat}, 8, std::chrono::milliseconds(800));
    for (int i = 0; i < 500 && m_server->WaitingLinks() < 8; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::chrono::milliseconds spacing(250);
    EXPECT_EQ(ClassLogin(m_server->Port(), nat, 1, 6, std::chrono::milliseconds(200), spacing).In(), 6);
    EXPECT_EQ(ClassLogin(m_server->Port(), nat, 7, 6, std::chrono::milliseconds(0), spacing).In(), 6);
    EXPECT_GT(program.Recycled(), 8u) << "the program did not recycle its links";
    EXPECT_LE(m_server->WaitingLinks(), 8 + config.maxProbationLinksPerAddress);
}

// An address at its probation share pays for a newcomer with its own oldest link there that has sent
// nothing, young as it is, but never with one on which a login has begun.
TEST_F(TestServerTest, AnAddressAtItsProbationSharePaysWithItsOwnSilentLinks)
{
    ServerConfig config = MakeConfig();
    config.maxLinksPerAddress = 2;
    config.maxProbationLinksPerAddress = 2;
    config.loginGraceMs = 600000;
    Start(config);
    const uint32_t nat = net::MakeAddress(127, 0, 0, 7);
    const auto share = OpenLinksFrom(m_server->Port(), nat, 2);
    ServerPeer typing;
    ASSERT_TRUE(typing.Connect(m_server->Port(), nat));
    ASSERT_NE(typing.Login("student1", "wrong"), 0);

    const auto later = OpenLinksFrom(m_server->Port(), nat, 3);
    EXPECT_EQ(WaitOpenAtMost(later, 1), 1u);
    EXPECT_TRUE(Held(*later.back())) << "not the newest link stayed";
    EXPECT_EQ(OpenLinks(share), share.size()) << "a place was taken";
    EXPECT_EQ(typing.Login("student1", "s1"), 0);
}

// A program behind the members' own address holds that address's whole share of places and reopens
// whatever is closed: a login from the address waits on probation and gets in, and the program keeps
// its links.
TEST_F(TestServerTest, ALoginFromAnAddressWhosePlacesAreAllHeldGetsInFromProbation)
{
    ServerConfig config = MakeConfig();
    config.maxLinksPerAddress = 6;
    config.loginTimeoutMs = 0;
    config.loginGraceMs = 300;
    Start(config);
    LinkFlood holder(m_server->Port(), {net::MakeAddress(127, 0, 0, 1)}, 6);
    for (int i = 0; i < 500 && m_server->WaitingLinks() != 6; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(m_server->WaitingLinks(), 6u);
    std::this_thread::sleep_for(std::chrono::milliseconds(config.loginGraceMs + 200));

    auto student = Connected();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(m_server->LinksOnProbation(), 1u);
    EXPECT_EQ(student->Login("student1", "s1"), 0);
    EXPECT_TRUE(LoggedInAtServer(kStudent1));
    EXPECT_EQ(holder.Reopened(), 0u);
    EXPECT_EQ(m_server->WaitingLinks(), config.maxLinksPerAddress);
}

} // namespace
