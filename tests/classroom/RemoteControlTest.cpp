// The teacher's side of program sharing and remote tutoring: which packets go to whom, in which
// order and with which waits, and what the work area and the screen view are told.

#include "FakeControlHost.h"

#include "classroom/ControlCommands.h"
#include "classroom/InputHookLibrary.h"
#include "classroom/RemoteControl.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace controltest;

constexpr uint32_t kTeacher = 1;
constexpr uint32_t kStudentA = 201;
constexpr uint32_t kStudentB = 202;

// A header to one user from the teacher: routing word 0x01220000, the user, sender 1, the inner
// word, sender 1.
std::string ToUser(uint32_t user, const char* innerWord)
{
    char target[9];
    std::snprintf(target, sizeof(target), "%02x%02x%02x%02x", user & 0xFF, (user >> 8) & 0xFF, (user >> 16) & 0xFF,
                  user >> 24);
    return std::string("00002201") + target + "01000000" + innerWord + "01000000";
}

const char kShareOn[] = "01163401";
const char kShareOff[] = "00163401";
const char kTutor[] = "011a3401";

class RemoteControlTest : public testing::Test
{
protected:
    RemoteControlTest()
        : m_dir(std::filesystem::temp_directory_path() / ("orv-rctl-" + std::to_string(getpid()))),
          host(m_dir.string() + "/"), remote(host, hook)
    {
        host.env.m_self = User(kTeacher, UserRoleTeacher);
        host.SetRoster(
            {User(kTeacher, UserRoleTeacher), User(kStudentA, UserRoleStudent), User(kStudentB, UserRoleStudent)});
        // The address the server saw, 192.0.2.7, and the listening port 3301.
        host.env.m_ownAddr = 0x070200C0;
        host.env.ListenPort = 3301;
        host.env.Connect = 0;
    }
    ~RemoteControlTest() override
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    std::filesystem::path m_dir;
    FakeControlHost host;
    CInputHookLibrary hook;
    CRemoteControl remote;
};

TEST_F(RemoteControlTest, SharingTwiceWithTheSameStudentEndsIt)
{
    host.selected = {kStudentA};
    remote.OnShareProgram();
    EXPECT_EQ(host.env.m_shareTarget.load(), int32_t(kStudentA));
    remote.OnShareProgram();
    EXPECT_EQ(host.env.m_shareTarget.load(), -1);
    EXPECT_EQ(host.log, (std::vector<std::string>{"@0 send " + ToUser(kStudentA, kShareOn),
                                                  "@0 send " + ToUser(kStudentA, kShareOff)}));
}

TEST_F(RemoteControlTest, SharingWithAnotherStudentEndsTheFirstShare)
{
    host.selected = {kStudentA};
    remote.OnShareProgram();
    host.selected = {kStudentB};
    remote.OnShareProgram();
    EXPECT_EQ(host.env.m_shareTarget.load(), int32_t(kStudentB));
    EXPECT_EQ(host.log, (std::vector<std::string>{"@0 send " + ToUser(kStudentA, kShareOn),
                                                  "@0 send " + ToUser(kStudentA, kShareOff),
                                                  "@0 send " + ToUser(kStudentB, kShareOn)}));
}

TEST_F(RemoteControlTest, SharingNeedsExactlyOneOtherMember)
{
    for (const std::vector<uint32_t>& selection :
         {std::vector<uint32_t>{}, std::vector<uint32_t>{kStudentA, kStudentB}, std::vector<uint32_t>{kTeacher}}) {
        host.selected = selection;
        remote.OnShareProgram();
        remote.OnRemoteTutor();
    }
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(host.env.m_shareTarget.load(), -1);
    EXPECT_EQ(host.env.m_tutorPartner.load(), -1);
}

TEST_F(RemoteControlTest, TutorRequestCarriesTheTeachersAddressAndPort)
{
    host.selected = {kStudentA};
    remote.OnRemoteTutor();
    EXPECT_EQ(host.env.m_tutorPartner.load(), int32_t(kStudentA));
    // u8 1, the four address bytes as the server saw them, the port 3301 (0x0CE5).
    EXPECT_EQ(host.log, (std::vector<std::string>{"@0 send " + ToUser(kStudentA, kTutor) + "01" "c0000207" "e50c"}));
}

TEST_F(RemoteControlTest, BehindAGatewayTheRequestCarriesNoAddress)
{
    host.env.Connect = 1;
    host.selected = {kStudentA};
    remote.OnRemoteTutor();
    EXPECT_EQ(host.log, (std::vector<std::string>{"@0 send " + ToUser(kStudentA, kTutor) + "01" "00000000" "0000"}));
}

// Tutoring B while A is tutored: the stop to A, 300 ms, then the request to B; A's answers count
// until the switch.
TEST_F(RemoteControlTest, TutoringAnotherStudentStopsTheFirstAndWaits)
{
    host.selected = {kStudentA};
    remote.OnRemoteTutor();
    host.Advance(1000);
    host.selected = {kStudentB};
    remote.OnRemoteTutor();
    EXPECT_EQ(host.env.m_tutorPartner.load(), int32_t(kStudentA));
    host.Advance(299);
    EXPECT_EQ(host.log.size(), 2u);
    host.Advance(1);
    EXPECT_EQ(host.env.m_tutorPartner.load(), int32_t(kStudentB));
    EXPECT_EQ(host.log, (std::vector<std::string>{"@0 send " + ToUser(kStudentA, kTutor) + "01c0000207e50c",
                                                  "@1000 send " + ToUser(kStudentA, kTutor) + "00",
                                                  "@1300 send " + ToUser(kStudentB, kTutor) + "01c0000207e50c"}));
}

TEST_F(RemoteControlTest, TutoringTheTutoredStudentAgainStopsAndShowsTheWhiteboard)
{
    host.selected = {kStudentA};
    host.castWindow = true;
    remote.OnRemoteTutor();
    remote.OnRemoteTutor();
    EXPECT_EQ(host.env.m_tutorPartner.load(), -1);
    EXPECT_EQ(host.log, (std::vector<std::string>{"@0 cast destroyed", "@0 send " + ToUser(kStudentA, kTutor) +
                                                                            "01c0000207e50c",
                                                  "@0 send " + ToUser(kStudentA, kTutor) + "00", "@0 workmode 0x11"}));
}

TEST_F(RemoteControlTest, StopWithNobodyTutoredOnlyReturnsToTheWhiteboard)
{
    remote.OnStopTutor();
    EXPECT_EQ(host.log, (std::vector<std::string>{"@0 workmode 0x11"}));
    EXPECT_EQ(host.screen.log, (std::vector<std::string>{"control off"}));
}

TEST_F(RemoteControlTest, StopEndsTheTutoring)
{
    host.selected = {kStudentB};
    remote.OnRemoteTutor();
    remote.OnStopTutor();
    EXPECT_EQ(host.env.m_tutorPartner.load(), -1);
    EXPECT_EQ(host.log.back(), "@0 workmode 0x11");
    EXPECT_EQ(host.log[1], "@0 send " + ToUser(kStudentB, kTutor) + "00");
    EXPECT_EQ(host.screen.log, (std::vector<std::string>{"control off"}));
}

// On a student the tutoring that runs is its teacher's to end; the class reset sends nothing.
TEST_F(RemoteControlTest, AStudentSendsNoTutorStop)
{
    host.env.m_self = User(kStudentA, UserRoleStudent);
    host.env.m_tutorPartner = int32_t(kStudentA);
    remote.SendRemoteTutorStop();
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(host.env.m_tutorPartner.load(), int32_t(kStudentA));
}

} // namespace
