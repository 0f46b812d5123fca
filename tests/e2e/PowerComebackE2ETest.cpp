// End to end with the real client: the teacher restarts or shuts down a student's computer that
// stays on (the power control's dry run). The student's client logs out as asked, then logs in
// again and re-enters its classroom by itself, and says why the computer did not go down.

#include "core/wire/Protocol.h"
#include "core/wire/UserRecord.h"
#include "tests/common/ClientProcess.h"
#include "tests/common/WaitUntil.h"
#include "tests/e2e/E2EServerConfig.h"
#include "tests/testserver/ServerPeer.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace {

constexpr uint32_t kTeacher = 101;
constexpr uint32_t kStudent = 201;
constexpr int kWaitMs = 120000; // a sanitizer build starts slowly
constexpr uint32_t kWordJoined = 0x01210300;
constexpr uint32_t kWordLeft = 0x01210500;
constexpr uint32_t kWordComputer = 0x01341B00;

struct PowerCase
{
    const char* name;
    uint8_t op;
    const char* why;
};

void PrintTo(const PowerCase& c, std::ostream* os)
{
    *os << c.name;
}

class PowerComebackE2E : public ::testing::TestWithParam<PowerCase>
{
protected:
    void SetUp() override
    {
        if (!CClientProcess::Built())
            GTEST_SKIP() << "the client is not built";
        m_server = std::make_unique<CTestServer>(E2EServerConfig());
        std::string error;
        ASSERT_TRUE(m_server->Start(&error)) << error;
    }
    void TearDown() override
    {
        m_student.Stop();
        m_teacher.Close();
        if (m_server)
            m_server->Stop();
    }
    bool InClass(uint32_t id)
    {
        return m_server->Inspect([id](const CClassroomServer& s) { return s.ClassroomOf(id) == 1; });
    }
    // The next notice of the teacher's about the student: joined or left.
    bool NoticeAboutStudent(uint32_t word)
    {
        for (;;) {
            std::optional<ServerPeer::Packet> notice = m_teacher.WaitFor(word, 0xFFFFFFFF, kWaitMs);
            if (!notice)
                return false;
            if (notice->size() >= 8 && U32At(*notice, 4) == kStudent)
                return true;
        }
    }

    std::unique_ptr<CTestServer> m_server;
    ServerPeer m_teacher;
    CClientProcess m_student;
};

TEST_P(PowerComebackE2E, TheStudentComesBackIntoTheClassAndIsToldWhy)
{
    const PowerCase& c = GetParam();
    ASSERT_TRUE(m_teacher.Connect(m_server->Port()));
    ASSERT_EQ(m_teacher.Login("teacher", "t-pass"), 0);
    ASSERT_TRUE(m_teacher.Enter(1));
    // Never the machine the tests run on.
    m_student.SetEnv("ORVANTA_POWER_DRY_RUN", "1");
    ASSERT_TRUE(m_student.Start("student", "s-pass", m_server->Port(), {}));
    ASSERT_TRUE(NoticeAboutStudent(kWordJoined)) << m_student.Log();
    ASSERT_TRUE(WaitUntil([&] { return InClass(kStudent); }, kWaitMs, 50));

    ASSERT_TRUE(m_teacher.Send(Routed(kRouteToUser, kStudent, kTeacher, kWordComputer, {c.op})));
    // Out of the class as asked, then back in classroom 1 without anyone's click.
    ASSERT_TRUE(NoticeAboutStudent(kWordLeft)) << m_student.Log();
    ASSERT_TRUE(NoticeAboutStudent(kWordJoined)) << m_student.Log();
    EXPECT_TRUE(WaitUntil([&] { return InClass(kStudent); }, kWaitMs, 50)) << m_student.Log();
    EXPECT_TRUE(m_student.Running());
    EXPECT_NE(m_student.Log().find(c.why), std::string::npos) << m_student.Log();
}

INSTANTIATE_TEST_SUITE_P(DryRun, PowerComebackE2E,
                         ::testing::Values(PowerCase{"Restart", 2, "This computer was not restarted"},
                                           PowerCase{"ShutDown", 3, "This computer was not shut down"}),
                         [](const ::testing::TestParamInfo<PowerCase>& info) { return std::string(info.param.name); });

} // namespace
