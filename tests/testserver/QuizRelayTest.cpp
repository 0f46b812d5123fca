#include "ServerPeer.h"

#include "platform/framework/ByteStream.h"
#include "tests/e2e/E2EServerConfig.h"
#include "testserver/QuizRelay.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kTeacher = 101;
constexpr uint32_t kStudent1 = 201;

// A quiz-like file of three blocks and a bit.
std::vector<uint8_t> PaperBytes()
{
    std::vector<uint8_t> bytes(3 * 800 + 17);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    return bytes;
}

// What one member received of a hand-out.
struct HandOut
{
    bool announced = false;
    bool completed = false;
    uint32_t sender = 0;
    uint32_t fileId = 0;
    std::string name;
    uint32_t size = 0;
    uint8_t kind = 0xFF;
    std::vector<uint8_t> file;
    int blocks = 0;
};

// Reads the hand-out's packets up to its completion (or none within the wait).
HandOut Receive(ServerPeer& peer, int waitMs = ServerPeer::kWaitMs)
{
    HandOut h;
    const auto readAnnounce = [&](const ServerPeer::Packet& p) {
        ByteReader r(p.data() + 16, p.size() - 16);
        h.sender = r.U32();
        h.fileId = r.U32();
        const uint32_t n = r.U32();
        const auto name = r.Span(n);
        h.name.assign(name.begin(), name.end());
        h.size = r.U32();
        h.kind = r.U8();
        EXPECT_TRUE(r.Ok());
        EXPECT_EQ(U32At(p, 8), h.sender);
    };
    while (auto p = peer.Receive(waitMs)) {
        const uint32_t word = WordOf(*p);
        if (word == 0x01230000 && U32At(*p, 12) == 0x01311600) {
            readAnnounce(*p);
            h.announced = true;
            h.file.assign(h.size, 0);
        } else if (word == 0x01211601) {
            ByteReader r(p->data() + 4, p->size() - 4);
            EXPECT_EQ(r.U32(), h.fileId);
            const uint32_t offset = r.U32();
            const uint32_t len = r.U32();
            const auto bytes = r.Span(len);
            EXPECT_TRUE(r.Ok());
            EXPECT_LE(len, 800u);
            EXPECT_LE(offset + len, h.file.size());
            if (r.Ok() && offset + len <= h.file.size())
                std::copy(bytes.begin(), bytes.end(), h.file.begin() + offset);
            ++h.blocks;
        } else if (word == 0x01230000 && U32At(*p, 12) == 0x01311605) {
            readAnnounce(*p);
            h.completed = true;
            return h;
        }
    }
    return h;
}

class QuizRelayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<CTestServer>(E2EServerConfig());
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
        server->SetTestPaper(1, "/some/folder/unit test.vqz", PaperBytes());
    }
    void TearDown() override { server->Stop(); }

    // A member that logs in with receive protocol protocol.
    std::unique_ptr<ServerPeer> Member(const std::string& name, const std::string& password, uint8_t protocol)
    {
        auto peer = std::make_unique<ServerPeer>();
        EXPECT_TRUE(peer->Connect(server->Port()));
        ServerPeer::Packet login = LoginRequest(name, password);
        login[4 + 32 + 32 + 1] = protocol; // Connect << 4 | ReceiveProtocol
        EXPECT_TRUE(peer->Send(login));
        auto reply = peer->WaitFor(0x01210100, 0xFFFFFF00);
        EXPECT_TRUE(reply && (*reply)[0] == 0) << name;
        return peer;
    }

    std::unique_ptr<CTestServer> server;
};

TEST_F(QuizRelayTest, AMulticastStudentGetsTheWholePaperFromTheTeacher)
{
    auto teacher = Member("teacher", "t-pass", 1);
    ASSERT_TRUE(teacher->Enter(1));
    auto student = Member("student", "s-pass", 2);
    ASSERT_TRUE(student->Enter(1));
    const HandOut h = Receive(*student);
    ASSERT_TRUE(h.announced);
    ASSERT_TRUE(h.completed);
    EXPECT_EQ(h.sender, kTeacher);
    EXPECT_EQ(h.fileId, CQuizRelay::kFirstFileId);
    EXPECT_EQ(h.kind, 2);
    EXPECT_EQ(h.name, "teacher\\unithtest.vqz");
    EXPECT_EQ(h.blocks, 4);
    EXPECT_EQ(h.file, PaperBytes());
    // The teacher gets no paper.
    EXPECT_FALSE(Receive(*teacher, 300).announced);
}

TEST_F(QuizRelayTest, StudentsGetItOnceTheTeacherIsInAndOncePerEntry)
{
    auto student = Member("student", "s-pass", 1);
    ASSERT_TRUE(student->Enter(1));
    auto elsewhere = Member("student2", "s2-pass", 2);
    ASSERT_TRUE(elsewhere->Enter(2));
    EXPECT_FALSE(Receive(*student, 300).announced);

    auto teacher = Member("teacher", "t-pass", 1);
    ASSERT_TRUE(teacher->Enter(1));
    // A receiver by URL gets the announce and the completion, no blocks.
    const HandOut h = Receive(*student);
    EXPECT_TRUE(h.completed);
    EXPECT_EQ(h.blocks, 0);
    EXPECT_EQ(h.size, PaperBytes().size());
    EXPECT_FALSE(Receive(*elsewhere, 300).announced);

    // Entering the same classroom again brings nothing new; leaving and coming back does.
    ASSERT_TRUE(student->Enter(1));
    EXPECT_FALSE(Receive(*student, 300).announced);
    ASSERT_TRUE(student->Enter(2));
    ASSERT_TRUE(student->Enter(1));
    const HandOut again = Receive(*student);
    EXPECT_TRUE(again.completed);
    EXPECT_NE(again.fileId, h.fileId);
}

} // namespace
