// End to end with the real client: a classmate floods a student through the test classroom server
// faster than the student's window carries the commands out, until what its receive thread hands to
// the UI thread is at its bound and its session link is no longer read. SIGTERM then, during the
// flood or just after it, still ends the student's client, logged out. The time it takes prints
// beside its goal; the test itself only waits long enough to tell an end from a hang.

#include "board/BoardTypes.h"
#include "core/wire/Protocol.h"
#include "platform/framework/ByteStream.h"
#include "tests/common/ClientProcess.h"
#include "tests/common/WaitUntil.h"
#include "tests/e2e/E2EServerConfig.h"
#include "tests/testserver/ServerPeer.h"
#include "testserver/TestServer.h"

#include <QElapsedTimer>

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kTeacher = 101;
constexpr uint32_t kStudent = 201;
constexpr uint32_t kClassmate = 202;
constexpr int kWaitMs = 120000; // a sanitizer build starts slowly
// After how long a client that has not ended is taken for a hang: no speed goal (that is
// kQuitGoalMs, printed), only a bound that keeps a broken run from hanging.
constexpr int kQuitHangMs = 60000;
constexpr int kQuitGoalMs = 2000;
// What the client's log says once its links wait for its window (the receive path's bound).
constexpr char kBoundReached[] = "links paused";

enum class Flood { PageAlternating, ChatLines };

struct QuitCase
{
    const char* name;
    Flood flood;
    bool afterFlood; // SIGTERM once the flood has stopped, the backlog still full; else during it
};

void PrintTo(const QuitCase& c, std::ostream* os)
{
    *os << c.name;
}

// The server holds what waits for a member that no longer reads, rather than closing its link, so
// that the flooded student is still in the class when the signal comes.
ServerConfig PatientServer()
{
    ServerConfig c = E2EServerConfig();
    c.maxBacklogBytes = 512u << 20;
    c.maxTotalBacklogBytes = uint64_t{1} << 30;
    return c;
}

ServerPeer::Packet Framed(const ServerPeer::Packet& packet)
{
    ByteWriter w(packet.size() + 4);
    w.U32(static_cast<uint32_t>(packet.size())).Bytes(packet.data(), packet.size());
    return w.Take();
}

// A shape message: a rectangle, or the classmate's one line, on a page.
ServerPeer::Packet Shape(uint32_t page, uint32_t drawer, uint32_t key, uint32_t type, int x, int y)
{
    ByteWriter w;
    w.U32(page).U32(drawer).U32(key).U32(type).U32(0xFF).U8(0).U8(2);
    if (type != kShapeLine)
        w.U32(0x80FF80).U8(kFillHollow);
    w.U32(2).U32(PackPoint(x, y)).U32(PackPoint(x + 30, y + 20));
    return w.Take();
}

class FloodQuitE2E : public ::testing::TestWithParam<QuitCase>
{
protected:
    void SetUp() override
    {
        if (!CClientProcess::Built())
            GTEST_SKIP() << "the client is not built";
        m_server = std::make_unique<CTestServer>(PatientServer());
        m_server->SetEventLog([this](const std::string& line) {
            std::lock_guard lock(m_eventsMutex);
            m_events.push_back(line);
        });
        std::string error;
        ASSERT_TRUE(m_server->Start(&error)) << error;
    }
    void TearDown() override
    {
        StopFlood();
        m_student.Stop();
        m_classmate.Close();
        m_teacher.Close();
        if (m_server)
            m_server->Stop();
    }
    bool HasEvent(const std::string& line)
    {
        std::lock_guard lock(m_eventsMutex);
        return std::find(m_events.begin(), m_events.end(), line) != m_events.end();
    }
    bool InClass(uint32_t id)
    {
        return m_server->Inspect([id](const CClassroomServer& s) { return s.ClassroomOf(id) == 1; });
    }

    // The teacher's 2000 shapes on page 1, which the student shows.
    void DrawThePage()
    {
        ServerPeer::Packet stream;
        for (uint32_t i = 0; i < 2000; ++i) {
            ByteWriter packet;
            CommandHeader::ToGroup(kGroupWholeClass, kTeacher, CommandWord(0x01140100)).Write(packet);
            packet.Bytes(Shape(1, kTeacher, i + 1, kShapeRect, int(i * 37 % 1000), int(i * 53 % 740)));
            const ServerPeer::Packet framed = Framed(packet.Take());
            stream.insert(stream.end(), framed.begin(), framed.end());
        }
        ASSERT_TRUE(m_teacher.SendRaw(stream));
        m_teacher.Sync();
    }
    // The classmate's commands to the student, over and over, as fast as the server takes them.
    void StartFlood(Flood flood)
    {
        ServerPeer::Packet stream;
        for (uint32_t i = 0; i < 2000; ++i) {
            ByteWriter packet;
            if (flood == Flood::PageAlternating) {
                CommandHeader::ToUser(kStudent, kClassmate, CommandWord(0x01140100)).Write(packet);
                packet.Bytes(Shape(1 + i % 2, kClassmate, 1, kShapeLine, 120, 90));
            } else {
                // Long lines: the bound counts bytes, so they fill it even on a machine where the
                // server passes fewer lines a second than the window shows.
                CommandHeader::ToUser(kStudent, kClassmate, CommandWord(0x01140000)).Write(packet);
                std::string text = "look at this, line " + std::to_string(i) + ":";
                while (text.size() < 4000)
                    text += " and this";
                packet.Bytes(text.data(), text.size()).U8(0);
            }
            const ServerPeer::Packet framed = Framed(packet.Take());
            stream.insert(stream.end(), framed.begin(), framed.end());
        }
        m_flooding = true;
        m_flood = std::thread([this, stream] {
            while (m_flooding && m_classmate.SendRaw(stream)) {
            }
        });
    }
    void StopFlood()
    {
        m_flooding = false;
        if (m_flood.joinable()) {
            // A send the server no longer takes returns; the peer is closed once its thread is done.
            ::shutdown(m_classmate.Fd(), SHUT_RDWR);
            m_flood.join();
            m_classmate.Close();
        }
    }

    std::unique_ptr<CTestServer> m_server;
    ServerPeer m_teacher;
    ServerPeer m_classmate;
    CClientProcess m_student;
    std::mutex m_eventsMutex;
    std::vector<std::string> m_events;
    std::atomic<bool> m_flooding{false};
    std::thread m_flood;
};

TEST_P(FloodQuitE2E, TerminationWithTheBacklogFullEndsTheClientLoggedOut)
{
    const QuitCase& c = GetParam();
    ASSERT_TRUE(m_student.Start("student", "s-pass", m_server->Port(), {}));
    ASSERT_TRUE(WaitUntil([&] { return InClass(kStudent); }, kWaitMs, 50)) << m_student.Log();
    ASSERT_TRUE(m_teacher.Connect(m_server->Port()));
    ASSERT_EQ(m_teacher.Login("teacher", "t-pass"), 0);
    ASSERT_TRUE(m_teacher.Enter(1));
    ASSERT_TRUE(m_classmate.Connect(m_server->Port()));
    ASSERT_EQ(m_classmate.Login("student2", "s2-pass"), 0);
    ASSERT_TRUE(m_classmate.Enter(1));
    ASSERT_NO_FATAL_FAILURE(DrawThePage());

    StartFlood(c.flood);
    ASSERT_TRUE(WaitUntil([&] { return m_student.Log().find(kBoundReached) != std::string::npos; }, kWaitMs, 50))
        << "the flood never filled the student's backlog\n"
        << m_student.Log();
    if (c.afterFlood)
        StopFlood();
    QElapsedTimer quit;
    quit.start();
    const bool ended = m_student.Terminate(kQuitHangMs);
    const qint64 quitMs = quit.elapsed();
    StopFlood();
    std::printf("SIGTERM %s: goal %d ms, measured %lld ms, ratio %.2f\n", c.name, kQuitGoalMs,
                static_cast<long long>(quitMs), double(quitMs) / kQuitGoalMs);
    RecordProperty("quit_ms", static_cast<int>(quitMs));
    ASSERT_TRUE(ended) << "the client did not end\n" << m_student.Log();
    EXPECT_TRUE(m_student.ExitedNormally());
    EXPECT_EQ(m_student.ExitCode(), 0);
    EXPECT_TRUE(WaitUntil([&] { return HasEvent("student logged out"); }, kWaitMs, 50))
        << "the session was dropped, not logged out\n"
        << m_student.Log();
}

INSTANTIATE_TEST_SUITE_P(Floods, FloodQuitE2E,
                         ::testing::Values(QuitCase{"during a page-alternating flood", Flood::PageAlternating, false},
                                           QuitCase{"just after a chat flood", Flood::ChatLines, true}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), ' ', '_');
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

} // namespace
