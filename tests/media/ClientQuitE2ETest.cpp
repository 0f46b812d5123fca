// End to end: the real client, with every feature linked, quits from the classroom on SIGTERM with
// exit code 0 and no sanitizer report, also while its media player or net movie window plays. The
// frame and its child windows go before the environment that holds the media engines, so a quit
// that touches a window the frame took with it shows here (in the sanitizer build as a report, in
// the others as a crash).

#include "core/wire/Protocol.h"
#include "tests/common/ClientProcess.h"
#include "tests/common/WaitUntil.h"
#include "tests/e2e/E2EServerConfig.h"
#include "tests/player/TestStreams.h"
#include "tests/testserver/ServerPeer.h"
#include "testserver/NetMovieCaster.h"
#include "testserver/TestServer.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

namespace {

constexpr uint32_t kTeacher = 101;
constexpr uint32_t kStudent = 201;
constexpr int kWaitMs = 120000; // a sanitizer build starts slowly
constexpr int kQuitBoundMs = 30000;
constexpr uint32_t kWordTalkInvite = 0x01340B02; // u8 1: a member asks for a private talk

// The end-to-end classroom, with the assistant that casts the net movie.
ServerConfig QuitConfig()
{
    ServerConfig c = E2EServerConfig();
    c.accounts.push_back({102, "assistant", "a-pass", "Assistant", 3});
    return c;
}

bool WaitFor(const std::function<bool()>& done, int ms = kWaitMs)
{
    return WaitUntil(done, ms, 50);
}

// GStreamer names its streaming threads after their pads ("multiqueue0:src"): one of them in the
// process means a pipeline is playing there.
bool HasStreamingThread(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + "/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().contains(':'))
            return true;
    }
    return false;
}

// What a sanitizer prints when it finds a fault, a leak or undefined behaviour.
bool HasSanitizerReport(const std::string& log)
{
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        if (log.find(mark) != std::string::npos)
            return true;
    return false;
}

enum class Playing { Nothing, NetMovie, MediaPlayer };

struct QuitCase
{
    const char* name;
    const char* login;
    const char* password;
    uint32_t id;
    Playing playing;
};

void PrintTo(const QuitCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClientQuitE2E : public ::testing::TestWithParam<QuitCase>
{
protected:
    void SetUp() override
    {
        if (!CClientProcess::Built())
            GTEST_SKIP() << "the client is not built";
        m_server = std::make_unique<CTestServer>(QuitConfig());
        std::string error;
        ASSERT_TRUE(m_server->Start(&error)) << error;
    }
    void TearDown() override
    {
        if (m_caster)
            m_caster->Stop();
        m_peer.Close();
        if (m_server)
            m_server->Stop();
    }
    bool InClass(uint32_t id)
    {
        return m_server->Inspect([id](const CClassroomServer& s) { return s.ClassroomOf(id) == 1; });
    }

    std::unique_ptr<CTestServer> m_server;
    std::unique_ptr<CNetMovieCaster> m_caster;
    ServerPeer m_peer;
};

TEST_P(ClientQuitE2E, EndsWithCodeZeroAndNoSanitizerReport)
{
    const QuitCase& c = GetParam();
    std::string movie;
    if (c.playing != Playing::Nothing) {
        movie = teststreams::MakeMpegSystem("quit-movie.mpg", 250, 25);
        ASSERT_FALSE(movie.empty()) << "ffmpeg could not make the test movie";
    }
    // The media player plays the talk invitation's sound: here a movie, into its window, again and
    // again until the invitation is answered.
    const std::string sound = c.playing == Playing::MediaPlayer ? "[Sound]\r\nRcvRequest=" + movie + "\r\n" : "";

    // The sanitizers' reports go to the log; the process runs with the suites' suppressions of
    // third-party modules.
    CClientProcess client;
    ASSERT_TRUE(client.Start(c.login, c.password, m_server->Port(), {}, sound));
    ASSERT_TRUE(WaitFor([&] { return InClass(c.id); })) << client.Log();

    switch (c.playing) {
    case Playing::Nothing:
        // The frame settles: panes laid out, the own camera's preview running.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        break;
    case Playing::NetMovie: {
        CNetMovieCaster::Options options;
        options.file = movie;
        options.port = m_server->Port();
        options.password = "a-pass";
        m_caster = std::make_unique<CNetMovieCaster>(options);
        std::string error;
        ASSERT_TRUE(m_caster->Start(&error)) << error;
        break;
    }
    case Playing::MediaPlayer:
        ASSERT_TRUE(m_peer.Connect(m_server->Port()));
        ASSERT_EQ(m_peer.Login("teacher", "t-pass"), 0);
        ASSERT_TRUE(m_peer.Enter(1));
        ASSERT_TRUE(m_peer.Send(Routed(kRouteToUser, kStudent, kTeacher, kWordTalkInvite, {1})));
        break;
    }
    if (c.playing != Playing::Nothing) {
        ASSERT_TRUE(WaitFor([&] { return HasStreamingThread(client.Pid()); })) << client.Log();
        // Pictures reach the window for a while.
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    ASSERT_TRUE(client.Running()) << client.Log();

    ASSERT_TRUE(client.Terminate(kQuitBoundMs)) << "the client did not end\n" << client.Log();
    const std::string log = client.Log();
    EXPECT_TRUE(client.ExitedNormally()) << log;
    EXPECT_EQ(client.ExitCode(), 0) << log;
    EXPECT_FALSE(HasSanitizerReport(log)) << log;
    // It logged out on the way.
    EXPECT_TRUE(WaitFor([&] { return !InClass(c.id); }, 10000));
}

INSTANTIATE_TEST_SUITE_P(FromTheClassroom, ClientQuitE2E,
                         ::testing::Values(QuitCase{"TeacherIdle", "teacher", "t-pass", kTeacher, Playing::Nothing},
                                           QuitCase{"StudentPlayingANetMovie", "student", "s-pass", kStudent,
                                                    Playing::NetMovie},
                                           QuitCase{"StudentWhoseMediaPlayerPlaysAMovie", "student", "s-pass", kStudent,
                                                    Playing::MediaPlayer}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

} // namespace
