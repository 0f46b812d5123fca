// End to end through the test classroom server: the teacher's real client (network object, session
// handler, dispatcher and class control) and an assistant login that speaks the protocol itself. The
// teacher takes the assistant's powers word only as the greeting of its own entry into a class the
// assistant was already in; a word from an assistant that came later grants nothing, so the teacher's
// microphone and camera stay its own.

#include "tests/common/QuietFrameParts.h"
#include "tests/core/TeacherGreetingFrames.h"
#include "tests/core/VideoFakes.h"
#include "tests/e2e/E2EClient.h"
#include "tests/e2e/E2EServerConfig.h"
#include "tests/testserver/ServerPeer.h"

#include "core/frame/ClassCommandDispatcher.h"
#include "core/frame/ClassControl.h"
#include "core/session/SessionRequests.h"
#include "core/wire/ClassCommands.h"
#include "testserver/ServerCommands.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRoom = 1;
constexpr uint32_t kTeacher = 101;
constexpr uint32_t kAssistant = 102;
constexpr uint32_t kPowersWord = 0x01241F00;
constexpr uint32_t kAllowSpeaking = 0x01240D01;
constexpr uint32_t kCastVideoToClass = 0x01240F01;
constexpr uint32_t kScreenViewOn = 0x01340A01;
constexpr uint32_t kCoursewareMode = 0x01241001;
constexpr uint32_t kAskPower = 0x01242000;

std::vector<uint8_t> U32(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// The teacher's microphone and camera as the dispatcher reaches them.
class RecordingTalk : public CNullTalkWnd
{
public:
    void StartTalk(const std::vector<uint32_t>&, int) override { ++started; }
    int started = 0;
};

class RecordingCapture : public CStubCaptureWnd
{
public:
    int StartCast(const std::vector<uint32_t>&, int) override { return ++castsToClass, 1; }
    int castsToClass = 0;
};

class RecordingAV : public CStubAVView
{
public:
    IVideoCaptureWnd& CaptureWnd() override { return capture; }
    ITalkWnd& OwnTalkWnd() override { return talk; }
    RecordingCapture capture;
    RecordingTalk talk;
};

// The rest of the teacher's frame as its dispatcher sees it.
class TeacherCommandFrame : public NoPanesCommandFrame
{
public:
    explicit TeacherCommandFrame(CNetLinkWnd& link) : m_link(link) {}
    IAVView* AVView() override { return &av; }
    void SetWorkMode(WorkMode mode) override { workModes.push_back(mode); }
    void SendSession(std::span<const uint8_t> bytes) override
    {
        m_link.m_sessionLink.Send(bytes.data(), static_cast<int>(bytes.size()), 1);
    }
    void SetUserFlag(uint32_t id, uint32_t mask, uint8_t set) override { m_link.SetUserFlag(id, mask, set); }
    IClassControl& ClassControl() override { return *control; }

    RecordingAV av;
    std::vector<WorkMode> workModes;
    CClassControl* control = nullptr;

private:
    CNetLinkWnd& m_link;
};

using TeacherClient = e2e::BasicClient<TeacherGreetingFrame<e2e::E2EFrame>>;

class AssistantGreetingE2ETest : public e2e::ServerTest
{
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a QApplication";
        ServerConfig config = E2EServerConfig();
        config.accounts.push_back({kAssistant, "assistant", "a-pass", "Helper", 3});
        ASSERT_NO_FATAL_FAILURE(StartServer("orv-greeting", config));
        teacher = std::make_unique<TeacherClient>(scratch->path + "/teacher/", server->Port(), "teacher", "t-pass");
        commandFrame = std::make_unique<TeacherCommandFrame>(teacher->link);
        requests = std::make_unique<CNetLinkSessionRequests>(teacher->link);
        control = std::make_unique<CClassControl>(controlFrame, *teacher->env, *requests);
        commandFrame->control = control.get();
        dispatcher = std::make_unique<CClassCommandDispatcher>(*commandFrame, *teacher->env);
        teacher->frame.env = teacher->env.get();
        teacher->frame.control = control.get();
        teacher->frame.onClassCommand = [this](WPARAM wParam, const PacketInfo& info) {
            dispatcher->OnClassCommand(wParam, info);
        };
    }
    void TearDown() override
    {
        if (teacher) {
            teacher->link.UnregisterFrame();
            teacher->frame.onClassCommand = {};
            teacher->frame.control = nullptr;
        }
        dispatcher.reset();
        control.reset();
        teacher.reset();
        assistant.Close();
        StopServer();
    }

    bool AssistantEnters()
    {
        return assistant.Connect(server->Port()) && assistant.Login("assistant", "a-pass") == 0 &&
               assistant.Enter(kRoom);
    }
    bool ToTeacher(uint32_t word, const std::vector<uint8_t>& payload = {})
    {
        return assistant.Send(Routed(kRouteToUser, kTeacher, kAssistant, word, payload));
    }
    // A last word the teacher's dispatcher takes, so that every word before it has been handled there.
    bool TeacherHandledAll()
    {
        const size_t before = AskPowerCount();
        return ToTeacher(kAskPower, U32(0)) && WaitUntil([&] { return AskPowerCount() > before; });
    }
    size_t AskPowerCount()
    {
        size_t n = 0;
        for (const e2e::E2EFrame::Command& c : teacher->frame.Commands())
            n += (c.wParam & 0xFFFF) == ClassCommandAskPower && c.sender == kAssistant;
        return n;
    }
    // The next powers word the assistant is sent by the teacher, while the teacher's client runs.
    std::optional<uint32_t> PowersWordToTheAssistant()
    {
        std::optional<uint32_t> powers;
        WaitUntil([&] {
            const std::optional<ServerPeer::Packet> p = assistant.Receive(20);
            if (p && p->size() >= 24 && WordOf(*p) == kRouteToUser && U32At(*p, 8) == kTeacher &&
                (U32At(*p, 12) & 0xFFFFFF00) == kPowersWord)
                powers = U32At(*p, 20);
            return powers.has_value();
        });
        return powers;
    }

    std::unique_ptr<TeacherClient> teacher;
    NoPanesControlFrame controlFrame;
    std::unique_ptr<TeacherCommandFrame> commandFrame;
    std::unique_ptr<CNetLinkSessionRequests> requests;
    std::unique_ptr<CClassControl> control;
    std::unique_ptr<CClassCommandDispatcher> dispatcher;
    ServerPeer assistant;
};

// The assistant joins after the teacher, who granted nothing, and claims every power: the teacher's
// microphone does not go on to the class, its camera is not cast, and its screen and courseware view
// do not follow the assistant.
TEST_F(AssistantGreetingE2ETest, AWordFromAnAssistantThatCameLaterGrantsNothing)
{
    ASSERT_TRUE(teacher->Enter(kRoom));
    ASSERT_TRUE(AssistantEnters());
    ASSERT_TRUE(WaitUntil([&] { return teacher->env->m_assistant.id == kAssistant; }));

    ASSERT_TRUE(ToTeacher(kPowersWord, U32(0xFFFFFFFF)));
    ASSERT_TRUE(ToTeacher(kAllowSpeaking));
    ASSERT_TRUE(ToTeacher(kCastVideoToClass));
    ASSERT_TRUE(ToTeacher(kScreenViewOn));
    ASSERT_TRUE(ToTeacher(kCoursewareMode));
    ASSERT_TRUE(TeacherHandledAll());

    EXPECT_EQ(teacher->env->m_assistantPowers.load(), 0u);
    EXPECT_EQ(commandFrame->av.talk.started, 0) << "the teacher's microphone went on to the class";
    EXPECT_EQ(commandFrame->av.capture.castsToClass, 0) << "the teacher's camera was cast to the class";
    EXPECT_TRUE(commandFrame->workModes.empty());
    EXPECT_FALSE(teacher->env->OwnFlags() & (UserFlagVoice | UserFlagVideo));
}

// The assistant was in class first and greets the teacher when it enters with the video power it
// holds: the teacher takes the word, adds its automatic grant of the voice power and tells the
// assistant the sum. From then on the assistant holds those powers at the teacher and no others; a
// second word is no greeting.
TEST_F(AssistantGreetingE2ETest, TheGreetingOfTheAssistantAlreadyInClassIsTaken)
{
    ASSERT_TRUE(AssistantEnters());
    ASSERT_TRUE(teacher->Enter(kRoom));
    // The teacher's own options, read at its login.
    teacher->env->AutoAuthoizeCastVoice = 1;
    ASSERT_TRUE(assistant.WaitFor(testserver::kNoticeUserJoined).has_value());
    ASSERT_TRUE(WaitUntil([&] { return teacher->env->m_assistantGreeting.AwaitedAssistant() == kAssistant; }));

    ASSERT_TRUE(ToTeacher(kPowersWord, U32(AssistantPowerVideo)));
    const std::optional<uint32_t> answer = PowersWordToTheAssistant();
    ASSERT_TRUE(answer.has_value()) << "the teacher did not answer the greeting";
    const uint32_t granted = AssistantPowerVideo | AssistantPowerVoice;
    EXPECT_EQ(*answer, granted);
    EXPECT_EQ(teacher->env->m_assistantPowers.load(), granted);

    ASSERT_TRUE(ToTeacher(kPowersWord, U32(0xFFFFFFFF)));
    ASSERT_TRUE(ToTeacher(kAllowSpeaking));
    ASSERT_TRUE(ToTeacher(kCastVideoToClass));
    ASSERT_TRUE(ToTeacher(kScreenViewOn));
    ASSERT_TRUE(TeacherHandledAll());
    EXPECT_EQ(teacher->env->m_assistantPowers.load(), granted);
    EXPECT_EQ(commandFrame->av.talk.started, 1);
    EXPECT_EQ(commandFrame->av.capture.castsToClass, 1);
    EXPECT_TRUE(commandFrame->workModes.empty()) << "the screen view followed without the screen power";
}

} // namespace
