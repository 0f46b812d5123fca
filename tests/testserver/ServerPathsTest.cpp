// What the test server takes from which path, and where it passes it on: datagrams and the links
// that only name their user carry media frames only, datagrams go on to the receivers' media paths,
// and flag requests change what the sender's role allows.

#include "TestServerFixture.h"

#include "core/wire/Protocol.h"
#include "platform/framework/ByteStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kVoice = 0x01140300;
constexpr uint32_t kVideo = 0x01040200;
constexpr uint32_t kRemoteCommand = 0x01341900;
constexpr uint32_t kScreenFrame = 0x01040500;

std::vector<uint8_t> MediaDatagram(uint32_t routing, uint32_t target, uint32_t claimedSender, uint32_t inner = kVoice)
{
    std::vector<uint8_t> payload{0, 1, 24, 0};
    payload.resize(28, 0x42);
    return Routed(routing, target, claimedSender, inner, payload);
}

// A run-program payload as the teacher's remote command carries it.
std::vector<uint8_t> RunPayload()
{
    std::vector<uint8_t> run(1 + 3 * 256 + 1, 0);
    run[0] = 1;
    const char program[] = "/usr/bin/touch";
    std::copy(program, program + sizeof program - 1, run.begin() + 1);
    return run;
}

// The teacher and two students in classroom 1, each with a UDP socket of its own, receiving by UDP;
// a third student receives by TCP, on its second link.
struct MediaClass
{
    explicit MediaClass(const std::function<std::unique_ptr<ServerPeer>()>& connect)
        : teacher(connect()), student1(connect()), student2(connect()), student3(connect()), secondLink(connect())
    {
    }
    bool Ready()
    {
        return teacher->Login("teacher", "t-pass", 4, t.port) == 0 &&
               student1->Login("student1", "s1", 4, a.port) == 0 && student2->Login("student2", "s2", 4, b.port) == 0 &&
               student3->Login("student3", "s3", 4, c.port, 0x00) == 0 &&
               secondLink->Send(WordAndU32(0x01211E00, kStudent3)) && teacher->Enter(1) && student1->Enter(1) &&
               student2->Enter(1) && student3->Enter(1);
    }
    // Sends the datagram from socket until receiver has one with that inner word (UDP may lose one).
    std::optional<std::vector<uint8_t>> SendUntil(const UdpPeer& from, uint16_t serverPort,
                                                  const std::vector<uint8_t>& datagram, const UdpPeer& receiver)
    {
        for (int i = 0; i < 10; ++i) {
            from.SendTo(serverPort, datagram);
            if (auto got = receiver.WaitForInner(LoadU32(datagram.data() + 12), 1000))
                return got;
        }
        return std::nullopt;
    }
    UdpPeer t, a, b, c;
    std::unique_ptr<ServerPeer> teacher, student1, student2, student3, secondLink;
};

uint64_t Dropped(CTestServer& server)
{
    return server.Inspect([](const CClassroomServer& s) { return s.DroppedPackets(); });
}

// Voice leaves a member by UDP; the server passes it on, stamped with the member whose address sent
// it, on every receiver's media path: to a UDP receiver's port from the server's own port, down a
// TCP receiver's second link, and onto no session link.
TEST_F(TestServerTest, MediaByDatagramGoesOnToTheReceiversMediaPathsNeverOntoTheirSessionLinks)
{
    MediaClass c([this] { return Connected(); });
    ASSERT_TRUE(c.Ready());
    std::optional<std::vector<uint8_t>> got =
        c.SendUntil(c.a, m_server->UdpPort(), MediaDatagram(0x01230000, kWholeClass, kStudent1), c.b);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 20u + 28);
    EXPECT_EQ(LoadU32(got->data() + 8), kStudent1);
    EXPECT_EQ(LoadU32(got->data() + 16), kStudent1);
    EXPECT_EQ(LoadU32(got->data() + 12), kVoice);
    uint16_t from = 0;
    std::optional<std::vector<uint8_t>> teacherGot;
    while (!teacherGot || LoadU32(teacherGot->data() + 12) != kVoice)
        ASSERT_TRUE(teacherGot = c.t.Receive(2000, &from)) << "the teacher hears it too";
    EXPECT_EQ(from, m_server->UdpPort());

    auto second = c.secondLink->WaitFor(0x01230000, 0xFFFFFFFF, 3000);
    ASSERT_TRUE(second) << "a TCP receiver gets it on its second link";
    EXPECT_EQ(U32At(*second, 16), kStudent1);
    EXPECT_FALSE(c.c.Receive(200)) << "and not by UDP";
    for (ServerPeer* p : {c.teacher.get(), c.student2.get(), c.student3.get()})
        EXPECT_FALSE(HasWord(p->Sync(), 0x01230000)) << "nothing on a session link";
}

TEST_F(TestServerTest, MediaByDatagramNamingAnotherSenderOrFromAStrangerIsDroppedAndAGroupGetsItsOwn)
{
    MediaClass c([this] { return Connected(); });
    ASSERT_TRUE(c.Ready());
    const uint64_t before = Dropped(*m_server);
    // The student poses as the teacher, and a socket no member has sends as the student.
    UdpPeer stranger;
    c.a.SendTo(m_server->UdpPort(), MediaDatagram(0x01230000, kWholeClass, kTeacher));
    stranger.SendTo(m_server->UdpPort(), MediaDatagram(0x01230000, kWholeClass, kStudent1));
    for (int i = 0; i < 200 && Dropped(*m_server) < before + 2; ++i)
        ::usleep(10000);
    EXPECT_GE(Dropped(*m_server), before + 2);
    EXPECT_FALSE(c.b.Receive(300));

    // The teacher's talk group holds the second student only.
    ASSERT_TRUE(c.teacher->Send(IdListRequest(0x01210600, 1, {kStudent2})));
    c.teacher->Sync();
    auto got = c.SendUntil(c.t, m_server->UdpPort(), MediaDatagram(0x01230000, 1, kTeacher), c.b);
    ASSERT_TRUE(got);
    EXPECT_EQ(LoadU32(got->data() + 4), 1u);
    EXPECT_FALSE(c.a.Receive(300));
}

// A datagram proves only its source address and port, which a host on the network can forge, or a
// stranger find by trying every port: from the teacher's own source, whatever the receivers take
// only from the session link goes nowhere.
TEST_F(TestServerTest, DatagramsCarryOnlyMediaFrames)
{
    MediaClass c([this] { return Connected(); });
    ASSERT_TRUE(c.Ready());
    struct Case
    {
        const char* what;
        uint32_t routing;
        uint32_t target;
        uint32_t inner;
        std::vector<uint8_t> payload;
    };
    const std::vector<Case> forged = {
        {"remote command to the class", 0x01230000, kWholeClass, kRemoteCommand, RunPayload()},
        {"remote command to one student", 0x01220000, kStudent1, kRemoteCommand, RunPayload()},
        {"lock the computers", 0x01230000, kWholeClass, 0x01341B00, {0, 1}},
        {"kick-out", 0x01220000, kStudent1, 0x01341700, {60, 0, 0, 0}},
        {"master-control mode", 0x01230000, kWholeClass, 0x01241401, {}},
        {"speaker set", 0x01220000, kStudent1, 0x01242601, {}},
        {"chat line", 0x01230000, kWholeClass, 0x01140000, {'h', 'i', 0}},
        {"whiteboard message", 0x01230000, kWholeClass, 0x01140100, {1, 2, 3, 4}},
        {"vote question", 0x01230000, kWholeClass, 0x01311701, {1, 2, 3, 4}},
        {"video word of a queued mode", 0x01230000, kWholeClass, 0x01240200, {1, 2, 3, 4}},
    };
    const uint64_t before = Dropped(*m_server);
    for (const Case& f : forged)
        c.t.SendTo(m_server->UdpPort(), Routed(f.routing, f.target, kTeacher, f.inner, f.payload));
    for (int i = 0; i < 200 && Dropped(*m_server) < before + forged.size(); ++i)
        ::usleep(10000);
    EXPECT_GE(Dropped(*m_server), before + forged.size());
    for (const UdpPeer* receiver : {&c.a, &c.b, &c.c})
        EXPECT_FALSE(receiver->Receive(200)) << "a forged datagram was passed on";

    // The media frames the clients send by UDP pass, the same way (screen frames while the teacher's
    // screen view runs).
    ASSERT_TRUE(c.teacher->Send(Routed(0x01230000, kWholeClass, kTeacher, 0x01340A01)));
    c.teacher->Sync();
    for (uint32_t media : {0x01040700u, 0x01141300u, 0x01040500u, kVideo}) {
        SCOPED_TRACE(media);
        EXPECT_TRUE(
            c.SendUntil(c.t, m_server->UdpPort(), MediaDatagram(0x01230000, kWholeClass, kTeacher, media), c.a));
    }
    for (ServerPeer* p : {c.student1.get(), c.student2.get(), c.student3.get()}) {
        for (const ServerPeer::Packet& packet : p->Sync()) {
            for (const Case& f : forged)
                EXPECT_NE(U32At(packet, 12), f.inner) << f.what << " reached a session link";
        }
    }
    // The second link has no barrier of its own; the frames above came after the forged ones.
    while (auto p = c.secondLink->Receive(200)) {
        for (const Case& f : forged)
            EXPECT_NE(U32At(*p, 12), f.inner) << f.what << " reached a second link";
    }
}

// Links that only name their user are bound to that user's session as tightly as the wire allows:
// from the teacher's own address (all of loopback here), a greeting or a first frame in the teacher's
// name gets nothing to the class unless it is a link the teacher's session has room for and has
// announced. Every forgery below sends a screen frame the students must never see.
TEST_F(TestServerTest, LinksNamingAMemberCarryOnlyWhatItsSessionAnnounced)
{
    auto teacher = Connected();
    ASSERT_EQ(teacher->Login("teacher", "t-pass", 4, 0, 0x00), 0) << "receiving by TCP";
    auto teacherSecond = Connected();
    ASSERT_TRUE(teacherSecond->Send(WordAndU32(0x01211E00, kTeacher)));
    ASSERT_TRUE(teacher->Enter(1));
    auto s1 = InClass("student1", "s1");
    auto s2 = InClass("student2", "s2");
    const std::vector<uint8_t> forgedPicture{0xF0, 1, 2, 3};

    struct Case
    {
        const char* what;
        uint32_t greet; // the id greeted with, 0: none
        uint32_t routing;
        uint32_t target;
        uint32_t sender;
        uint32_t inner;
        bool closed;       // the server closes the link (else it drops the frame)
        uint32_t from = 0; // the link's own address (0: the teacher's)
    };
    const uint32_t elsewhere = net::MakeAddress(127, 0, 0, 2);
    const std::vector<Case> forged = {
        {"a second second link of the teacher", kTeacher, 0x01230000, kWholeClass, kTeacher, kScreenFrame, true},
        {"a second link of a member receiving by UDP", kStudent1, 0x01230000, kWholeClass, kStudent1, kScreenFrame,
         true},
        {"a greeting naming a member not logged in", kStudent3, 0x01230000, kWholeClass, kStudent3, kScreenFrame, true},
        {"a first frame that is a screen frame", 0, 0x01230000, kWholeClass, kTeacher, kScreenFrame, false},
        {"a first frame that is a cursor", 0, 0x01230000, kWholeClass, kTeacher, 0x01040700, false},
        {"a video link's first frame to the whole class", 0, 0x01230000, kWholeClass, kTeacher, kVideo, false},
        {"a video link's first frame to a group nobody made", 0, 0x01230000, kTeacher << 8, kTeacher, kVideo, false},
        {"a video link's first frame to one member", 0, 0x01220000, kStudent1, kTeacher, kVideo, false},
        {"a greeting from another address", kTeacher, 0x01230000, kWholeClass, kTeacher, kScreenFrame, true, elsewhere},
    };
    std::vector<std::unique_ptr<ServerPeer>> links;
    for (const Case& c : forged) {
        SCOPED_TRACE(c.what);
        const uint64_t before = Dropped(*m_server);
        links.push_back(std::make_unique<ServerPeer>());
        ServerPeer& link = *links.back();
        ASSERT_TRUE(link.Connect(m_server->Port(), c.from));
        if (c.greet != 0) {
            ASSERT_TRUE(link.Send(WordAndU32(0x01211E00, c.greet)));
        }
        ASSERT_TRUE(link.Send(Routed(c.routing, c.target, c.sender, c.inner, forgedPicture)));
        if (c.closed) {
            EXPECT_TRUE(link.WaitClosed());
        } else {
            for (int i = 0; i < 500 && Dropped(*m_server) == before; ++i)
                ::usleep(10000);
            EXPECT_GT(Dropped(*m_server), before);
        }
    }
    // The teacher's own second link carries nothing in.
    const uint64_t before = Dropped(*m_server);
    ASSERT_TRUE(teacherSecond->Send(Routed(0x01230000, kWholeClass, kTeacher, kScreenFrame, forgedPicture)));
    for (int i = 0; i < 500 && Dropped(*m_server) == before; ++i)
        ::usleep(10000);
    for (ServerPeer* student : {s1.get(), s2.get()})
        EXPECT_FALSE(HasWord(student->Sync(), 0x01230000)) << "a forged frame reached the class";

    // Once the teacher's session announces its screen view, two screen links carry its screen frames
    // and cursor, stamped as its own, and nothing else; a third is refused.
    ASSERT_TRUE(teacher->Send(Routed(0x01230000, kWholeClass, kTeacher, 0x01340A01)));
    ASSERT_TRUE(s1->WaitFor(0x01230000));
    ASSERT_TRUE(s2->WaitFor(0x01230000));
    auto screen1 = Connected();
    auto screen2 = Connected();
    auto screen3 = Connected();
    for (ServerPeer* link : {screen1.get(), screen2.get()}) {
        ASSERT_TRUE(link->Send(WordAndU32(0x01211E00, kTeacher)));
        link->Send(Routed(0x01230000, kWholeClass, kTeacher, kRemoteCommand, RunPayload()));
        link->Send(Routed(0x01230000, kWholeClass, kTeacher, kVideo, forgedPicture));
    }
    ASSERT_TRUE(screen1->Send(Routed(0x01230000, kWholeClass, kStudent2, kScreenFrame, {1})));
    ASSERT_TRUE(screen2->Send(Routed(0x01230000, kWholeClass, kTeacher, 0x01040700, {2})));
    std::vector<uint32_t> seen;
    while (seen.size() < 2) {
        auto got = s1->WaitFor(0x01230000);
        ASSERT_TRUE(got);
        EXPECT_EQ(U32At(*got, 8), kTeacher);
        EXPECT_EQ(U32At(*got, 16), kTeacher);
        seen.push_back(U32At(*got, 12));
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x01040500, 0x01040700})) << "only the screen frame and cursor pass";
    ASSERT_TRUE(screen3->Send(WordAndU32(0x01211E00, kTeacher)));
    EXPECT_TRUE(screen3->WaitClosed()) << "a third screen link";

    // A video link names the teacher with a video frame to a viewer group the teacher's session
    // made; its later frames are the teacher's whoever they name, video frames only. Two of them.
    ASSERT_TRUE(teacher->Send(IdListRequest(0x01210600, kTeacher << 8, {kStudent2})));
    teacher->Sync();
    // Not from another address, though.
    ServerPeer strangerVideo;
    ASSERT_TRUE(strangerVideo.Connect(m_server->Port(), elsewhere));
    const uint64_t beforeStranger = Dropped(*m_server);
    ASSERT_TRUE(strangerVideo.Send(Routed(0x01230000, kTeacher << 8, kTeacher, kVideo, {9, 9})));
    for (int i = 0; i < 500 && Dropped(*m_server) == beforeStranger; ++i)
        ::usleep(10000);
    EXPECT_GT(Dropped(*m_server), beforeStranger);
    auto video1 = Connected();
    auto video2 = Connected();
    auto video3 = Connected();
    std::vector<uint8_t> frame(6000, 0x5A); // larger than a login request
    for (ServerPeer* link : {video1.get(), video2.get()})
        ASSERT_TRUE(link->Send(Routed(0x01230000, kTeacher << 8, kTeacher, kVideo, frame)));
    for (int i = 0; i < 2; ++i) {
        auto got = WaitForWhere(*s2, 0x01230000, [](const auto& p) { return U32At(p, 12) == kVideo; });
        ASSERT_TRUE(got);
        EXPECT_EQ(got->size(), 20u + frame.size());
        EXPECT_EQ(U32At(*got, 16), kTeacher);
    }
    const uint64_t beforeVideo = Dropped(*m_server);
    ASSERT_TRUE(video3->Send(Routed(0x01230000, kTeacher << 8, kTeacher, kVideo, frame)));
    ASSERT_TRUE(video1->Send(Routed(0x01230000, kTeacher << 8, kTeacher, kScreenFrame, forgedPicture)));
    for (int i = 0; i < 500 && Dropped(*m_server) < beforeVideo + 2; ++i)
        ::usleep(10000);
    EXPECT_GE(Dropped(*m_server), beforeVideo + 2) << "a third video link, a screen frame on a video link";
    ASSERT_TRUE(video2->Send(Routed(0x01230000, kTeacher << 8, kStudent1, kVideo, {7})));
    auto got = WaitForWhere(*s2, 0x01230000, [](const auto& p) { return p.size() == 21; });
    ASSERT_TRUE(got);
    EXPECT_EQ(U32At(*got, 12), kVideo) << "nothing else came before it";
    EXPECT_EQ(U32At(*got, 16), kTeacher);

    // The screen links end with the screen view, and every link with the session.
    ASSERT_TRUE(teacher->Send(Routed(0x01230000, kWholeClass, kTeacher, 0x01340A00)));
    EXPECT_TRUE(screen1->WaitClosed());
    EXPECT_TRUE(screen2->WaitClosed());
    ASSERT_TRUE(teacher->Send(WordAndU32(0x01210200, kTeacher)));
    EXPECT_TRUE(teacherSecond->WaitClosed());
    EXPECT_TRUE(video1->WaitClosed());
    EXPECT_TRUE(video2->WaitClosed());
}

// A datagram's source is all the server knows of its sender: screen frames and the cursor are taken
// from the teacher's endpoint only while its session has a screen view announced, or a voice cast
// (a replayed lesson announces one before it sends its screen chunks by UDP).
TEST_F(TestServerTest, ScreenFramesByDatagramOnlyWhileTheSendersSessionAnnouncedThem)
{
    MediaClass c([this] { return Connected(); });
    ASSERT_TRUE(c.Ready());
    const auto passes = [&](uint32_t inner) {
        return c.SendUntil(c.t, m_server->UdpPort(), MediaDatagram(0x01230000, kWholeClass, kTeacher, inner), c.a)
            .has_value();
    };
    // Dropped at the server, and nothing of it reaches a student.
    const auto refused = [&](uint32_t inner) {
        const uint64_t before = Dropped(*m_server);
        c.t.SendTo(m_server->UdpPort(), MediaDatagram(0x01230000, kWholeClass, kTeacher, inner));
        for (int i = 0; i < 500 && Dropped(*m_server) == before; ++i)
            ::usleep(10000);
        return Dropped(*m_server) > before && !c.a.WaitForInner(inner, 200);
    };
    const auto announce = [&](uint32_t word) {
        ASSERT_TRUE(c.teacher->Send(Routed(0x01230000, kWholeClass, kTeacher, word)));
        ASSERT_TRUE(c.student1->WaitFor(0x01230000));
    };
    EXPECT_TRUE(refused(kScreenFrame)) << "no screen view announced";
    EXPECT_TRUE(refused(0x01040700));
    EXPECT_TRUE(passes(kVoice)) << "voice is no screen frame";
    announce(0x01340A01);
    EXPECT_TRUE(passes(kScreenFrame));
    EXPECT_TRUE(passes(0x01040700));
    announce(0x01340A00);
    EXPECT_TRUE(refused(kScreenFrame)) << "the screen view ended";
    announce(0x01340901);
    EXPECT_TRUE(passes(kScreenFrame)) << "a lesson replayed to the class";
    announce(0x01340900);
    EXPECT_TRUE(refused(kScreenFrame));
}

// Who may change which flags. The teacher and the assistant change the flags of every member of
// their classroom; a student only its own, and only those its own client changes: never the rights
// that are the teacher's to give, nor the server's own flags.
TEST_F(TestServerTest, FlagRequestsChangeWhatTheRoleAllows)
{
    struct Case
    {
        const char* what;
        const char* who; // "teacher", "assistant" or "student1"
        uint32_t target;
        uint32_t mask;
        uint8_t set;
        bool applied;
    };
    const std::vector<Case> cases = {
        {"student raises its hand", "student1", kStudent1, 0x20, 1, true},
        {"student casts its voice", "student1", kStudent1, 0x04, 1, true},
        {"student casts its video", "student1", kStudent1, 0x08, 1, true},
        {"student that is no speaker casts its screen", "student1", kStudent1, 0x40, 1, false},
        {"student makes itself speaker", "student1", kStudent1, 0x1000, 1, false},
        {"student gives itself the record right", "student1", kStudent1, 0x400, 1, false},
        {"student takes its whiteboard back", "student1", kStudent1, 0x800, 0, false},
        {"student marks itself locked", "student1", kStudent1, 0x200, 1, false},
        {"student sets net movie", "student1", kStudent1, 0x100, 1, false},
        {"student gives up its speaker role", "student1", kStudent1, 0x1000, 0, true},
        {"student unlocks itself", "student1", kStudent1, 0x200, 0, true},
        {"student hand and speaker at once", "student1", kStudent1, 0x1020, 1, false},
        {"student raises another's hand", "student1", kStudent2, 0x20, 1, false},
        {"student clears its logged-in flag", "student1", kStudent1, 0x1, 0, false},
        {"teacher makes a student speaker", "teacher", kStudent1, 0x1000, 1, true},
        {"teacher withdraws the whiteboard", "teacher", kStudent2, 0x800, 1, true},
        {"teacher grants recording", "teacher", kStudent2, 0x400, 1, true},
        {"teacher locks a student", "teacher", kStudent1, 0x200, 1, true},
        {"teacher clears a student's in-classroom flag", "teacher", kStudent1, 0x2, 0, false},
        {"assistant makes a student speaker", "assistant", kStudent2, 0x1000, 1, true},
        {"assistant clears the teacher's speaker flag", "assistant", kTeacher, 0x1000, 0, true},
        {"assistant raises a student's hand", "assistant", kStudent1, 0x20, 1, true},
        // student2 is the speaker since the assistant made it so above.
        {"the speaker casts its screen", "student2", kStudent2, 0x40, 1, true},
        {"the speaker ends its screen cast", "student2", kStudent2, 0x40, 0, true},
    };
    std::map<std::string, std::unique_ptr<ServerPeer>> peers;
    peers["teacher"] = InClass("teacher", "t-pass");
    peers["assistant"] = InClass("assistant", "a-pass");
    peers["student1"] = InClass("student1", "s1");
    peers["student2"] = InClass("student2", "s2");
    const auto flags = [&](uint32_t id) {
        return m_server->Inspect([&](const CClassroomServer& s) { return s.UserFlags(id); });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flags start the other way round, set by the teacher, so that a change shows.
        ASSERT_TRUE(peers["teacher"]->Send(FlagRequest(c.mask & ~0x3u, c.set ? 0 : 1, {c.target})));
        for (auto& [name, peer] : peers)
            peer->Sync();
        const uint32_t before = flags(c.target);
        ServerPeer& who = *peers[c.who];
        ASSERT_TRUE(who.Send(FlagRequest(c.mask, c.set, {c.target})));
        const std::vector<ServerPeer::Packet> seen = who.Sync();
        const bool echoed = std::any_of(seen.begin(), seen.end(), [&](const ServerPeer::Packet& p) {
            return (WordOf(p) & 0xFFFFFF00) == 0x01211400 && U32At(p, 4) == c.mask;
        });
        const uint32_t after = flags(c.target);
        if (c.applied) {
            EXPECT_EQ(after, c.set ? (before | c.mask) : (before & ~c.mask));
            EXPECT_TRUE(echoed) << "the class is told";
        } else {
            EXPECT_EQ(after, before);
            EXPECT_FALSE(echoed) << "nothing is told";
        }
        EXPECT_EQ(after & 0x3u, 0x3u) << "the server's own flags stay";
    }
}

} // namespace
