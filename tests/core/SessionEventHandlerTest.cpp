#include "FakeSessionFrame.h"

#include "core/services/ServiceRegistry.h"
#include "core/session/DlgSelectClass.h"
#include "core/session/NetLinkWnd.h"
#include "core/session/SessionCommands.h"
#include "core/session/SessionEventHandler.h"
#include "core/settings/ClientEnv.h"
#include "platform/desktop/MessageBox.h"

#include <QApplication>
#include <QTime>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kOwnId = 10;
constexpr uint32_t kTeacherId = 1;
constexpr uint32_t kAssistantId = 3;
constexpr uint32_t kStudentId = 5;
constexpr uint32_t kOtherStudentId = 6;

UserRecord User(uint32_t id, uint32_t role, uint32_t flags = 0)
{
    UserRecord u;
    u.id = id;
    u.loginName = "user" + std::to_string(id);
    u.displayName = "User " + std::to_string(id);
    u.role = role;
    u.flags = flags;
    return u;
}

class SessionEventHandlerTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "orv-sess-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        fs::create_directories(m_root + "/prog");
        m_oldCwd = fs::current_path();
        const char* old = std::getenv("XDG_CONFIG_HOME");
        if (old)
            m_oldXdg = old;
        m_hadXdg = old != nullptr;
        ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);

        RegisterClassroomServices(std::make_unique<FakeClassroomServices>(frame.log));
        RegisterMediaServices(std::make_unique<FakeMediaServices>(frame.log));
        RegisterBoardServices(std::make_unique<FakeBoardServices>(frame.log));
        env = std::make_unique<CClientEnv>(m_root + "/prog/");
        session = std::make_unique<CSessionCommands>(*env);
        handler = std::make_unique<CSessionEventHandler>(frame, *env, *session, net);
        env->m_self = User(kOwnId, UserRoleStudent);
        env->SetOwnFlags(UserFlagLoggedIn | UserFlagInClassroom | UserFlagRecord);
        ClassroomRecord room;
        room.id = 7;
        room.name = "Room 7";
        room.owner = kTeacherId;
        env->m_classroom = room;
    }

    void TearDown() override
    {
        handler.reset();
        session.reset();
        env.reset();
        RegisterClassroomServices(nullptr);
        RegisterMediaServices(nullptr);
        RegisterBoardServices(nullptr);
        std::error_code ec;
        fs::current_path(m_oldCwd, ec);
        if (m_hadXdg)
            ::setenv("XDG_CONFIG_HOME", m_oldXdg.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(m_root, ec);
    }

    void SetOwnRole(uint32_t role) { env->m_self.role = role; }

    UserPtr AddToRoster(const UserRecord& u) { return env->m_userList.AddUser(u); }

    void Send(uint32_t wParam, LPARAM lParam, std::shared_ptr<SessionEventData> data)
    {
        CPayloadOf<std::shared_ptr<const SessionEventData>> payload(std::move(data));
        handler->OnNetEvent(wParam, lParam, &payload);
    }

    void Joined(const UserRecord& u)
    {
        auto data = std::make_shared<SessionEventData>();
        data->user = AddToRoster(u);
        Send(SessionEventUserJoined, u.id, data);
    }

    // As the session handler sends it: the record is still in the roster during the call.
    void Left(uint32_t id)
    {
        auto data = std::make_shared<SessionEventData>();
        data->user = env->m_userList.FindUser(id);
        ASSERT_TRUE(data->user);
        Send(SessionEventUserLeft, id, data);
        env->m_userList.RemoveUser(id);
    }

    void Flags(uint32_t mask, bool set, std::vector<uint32_t> ids)
    {
        auto data = std::make_shared<SessionEventData>();
        data->flags.mask = mask;
        data->flags.set = set;
        data->flags.ids = std::move(ids);
        Send(SessionEventUserFlags, 0, data);
    }

    FakeSessionFrame frame;
    FakeSessionNet net{frame.log};
    std::unique_ptr<CClientEnv> env;
    std::unique_ptr<CSessionCommands> session;
    std::unique_ptr<CSessionEventHandler> handler;
    CScopedMessageBoxScript boxes;

private:
    std::string m_root;
    fs::path m_oldCwd;
    bool m_hadXdg = false;
    std::string m_oldXdg;
};

std::string Own(const std::string& rest)
{
    return "flag " + std::to_string(kOwnId) + " " + rest;
}

// ---- the events as a table ----

struct EventCase
{
    const char* name;
    std::function<void(SessionEventHandlerTest&)> arrange;
    std::function<void(SessionEventHandlerTest&)> act;
    std::vector<std::string> expected; // in this order
    std::vector<std::string> absent;
    std::function<void(SessionEventHandlerTest&)> check;
};

class SessionEventTable : public SessionEventHandlerTest, public ::testing::WithParamInterface<EventCase>
{
};

std::vector<EventCase> EventCases()
{
    using T = SessionEventHandlerTest;
    return {
        {"a student joins a teacher's class: listed, greeted, announced",
         [](T& t) {
             t.SetOwnRole(UserRoleTeacher);
             t.env->m_masterMode.store(1);
         },
         [](T& t) { t.Joined(User(kStudentId, UserRoleStudent)); },
         {"list.add 5", "chat.add 5", "send 5 0x1241401", "send 5 0x1242700", "sys 0 5"},
         {"flag 5 0x800 1", "flag 5 0x400 0", "seat.enable 32773 0"},
         [](T& t) { EXPECT_TRUE(t.env->m_userList.FindUser(kStudentId)->HasFlag(UserFlagRecord)); }},
        {"a newcomer gets the class-wide rights withdrawn when they are off for all",
         [](T& t) {
             t.SetOwnRole(UserRoleTeacher);
             t.frame.boardForAll = false;
             t.frame.recordForAll = false;
         },
         [](T& t) { t.Joined(User(kStudentId, UserRoleStudent)); },
         {"flag 5 0x800 1", "flag 5 0x400 0"},
         {},
         nullptr},
        {"a student does not greet: no mode words, no rights",
         nullptr,
         [](T& t) { t.Joined(User(kOtherStudentId, UserRoleStudent)); },
         {"list.add 6", "chat.add 6", "sys 0 6"},
         {"send 6 0x1241400", "send 6 0x1242700"},
         nullptr},
        {"the greeting joins running casts and shows the whiteboard",
         [](T& t) {
             t.frame.av.capture.casting = true;
             t.frame.av.ownTalk.talking = true;
             t.frame.castScreen.running = true;
             t.frame.whiteboardVisible = true;
         },
         [](T& t) { t.Joined(User(kOtherStudentId, UserRoleStudent)); },
         {"capture.addViewer 6", "cast.addViewer 6", "talk.addListener 6", "send 6 0x1241101"},
         {},
         nullptr},
        {"a teacher joining stops the student's voice cast and disables it",
         [](T& t) {
             t.env->SetOwnFlags(t.env->OwnFlags() | UserFlagVoice | UserFlagSpeaker);
             t.frame.av.ownTalk.talking = true;
         },
         [](T& t) { t.Joined(User(kTeacherId, UserRoleTeacher)); },
         {"talk.stop", "seat.check 32773 0", Own("0x4 0"), Own("0x1000 0"), "seat.enable 32773 0"},
         {},
         [](T& t) { EXPECT_FALSE(t.env->m_userList.FindUser(kTeacherId)->HasFlag(UserFlagRecord)); }},
        {"an assistant joining gets the automatic powers from the teacher",
         [](T& t) {
             t.SetOwnRole(UserRoleTeacher);
             t.env->AutoAuthoizeCastVoice = 1;
             t.env->AutoAuthoizeRunCourse = 1;
         },
         [](T& t) { t.Joined(User(kAssistantId, UserRoleAssistant)); },
         {"explorer.page 3", "powers 3"},
         {},
         [](T& t) { EXPECT_EQ(t.env->m_assistantPowers.load(), AssistantPowerVoice | AssistantPowerCourse); }},
        {"an assistant greets a teacher with its powers; it drives the page only with the course power",
         [](T& t) { t.SetOwnRole(UserRoleAssistant); },
         [](T& t) { t.Joined(User(kTeacherId, UserRoleTeacher)); },
         {"powers 1"},
         {"explorer.page 1"},
         nullptr},
        {"a student leaves: unlisted, talk tab closed, announced",
         [](T& t) { t.AddToRoster(User(kOtherStudentId, UserRoleStudent)); },
         [](T& t) { t.Left(kOtherStudentId); },
         {"list.remove 6", "chat.remove 6", "forum.tab 6 0 0", "sys 1 6"},
         {"applyMaster", "status.hand 0"},
         nullptr},
        {"a leaving user shown in a video bar stops the watch and gets no message",
         [](T& t) {
             t.AddToRoster(User(kOtherStudentId, UserRoleStudent));
             t.frame.bars[2]->playing = true;
             t.frame.bars[2]->userId = kOtherStudentId;
             t.frame.av.capture.casting = true;
         },
         [](T& t) { t.Left(kOtherStudentId); },
         {"capture.removeViewer 6", "unmonitor 6", "bar2.stop"},
         {"sys 1 6"},
         nullptr},
        {"a raised hand leaving counts one hand fewer on the teacher's panel",
         [](T& t) {
             t.SetOwnRole(UserRoleTeacher);
             t.AddToRoster(User(kStudentId, UserRoleStudent, UserFlagHandUp));
         },
         [](T& t) { t.Left(kStudentId); },
         {"status.hand 0", "list.remove 5"},
         {},
         nullptr},
        {"the last leader leaving a locked student unlocks it and resets the class",
         [](T& t) {
             t.env->SetOwnFlags(t.env->OwnFlags() | UserFlagLocked | UserFlagSpeaker);
             t.env->m_teacher = User(kTeacherId, UserRoleTeacher);
             t.AddToRoster(t.env->m_teacher);
         },
         [](T& t) { t.Left(kTeacherId); },
         {Own("0x1000 0"), "seat.enable 32773 1", "computer 1 1", Own("0x200 0"), "sys 10 10 0", "applyMaster",
          "hookLock 0", "clip.release", "sys 1 1"},
         {},
         [](T& t) { EXPECT_EQ(t.env->m_teacher.id, 0u); }},
        {"the teacher leaving while an assistant stays does not reset the class",
         [](T& t) {
             t.env->SetOwnFlags(t.env->OwnFlags() | UserFlagLocked);
             t.env->m_teacher = User(kTeacherId, UserRoleTeacher);
             t.env->m_assistant = User(kAssistantId, UserRoleAssistant);
             t.AddToRoster(t.env->m_teacher);
         },
         [](T& t) { t.Left(kTeacherId); },
         {"seat.enable 32773 1", "sys 1 1"},
         {"computer 1 1", "applyMaster"},
         nullptr},
        {"a remote tutor from the leaving teacher ends with it",
         [](T& t) {
             t.AddToRoster(User(kTeacherId, UserRoleTeacher));
             t.env->m_tutorPartner.store(kTeacherId);
             t.frame.castWindow = true;
             t.frame.castScreen.targets = {kTeacherId};
             t.frame.auditionHost = kTeacherId;
         },
         [](T& t) { t.Left(kTeacherId); },
         {"hook.stop", "cast.destroy", "audition.end"},
         {},
         [](T& t) { EXPECT_EQ(t.env->m_tutorPartner.load(), -1); }},
        {"a new user list refills both lists",
         nullptr,
         [](T& t) { t.Send(SessionEventUserList, 0, nullptr); },
         {"list.fill", "chat.fill"},
         {},
         nullptr},
        {"a hand raised on the teacher side is counted, shown and timed",
         [](T& t) {
             t.SetOwnRole(UserRoleTeacher);
             t.AddToRoster(User(kStudentId, UserRoleStudent));
         },
         [](T& t) {
             t.Flags(UserFlagHandUp, true, {kStudentId, 99});
         },
         {"status.hand 1", "status.show 1", "list.refresh 5"},
         {"status.show 0"},
         [](T& t) {
             UserPtr u = t.env->m_userList.FindUser(kStudentId);
             EXPECT_TRUE(u->HasFlag(UserFlagHandUp));
             const QTime now = QTime::currentTime();
             const int taken = u->handUpTime[0] * 3600 + u->handUpTime[1] * 60 + u->handUpTime[2];
             const int gap = (now.msecsSinceStartOfDay() / 1000 - taken + 86400) % 86400;
             EXPECT_LT(gap, 60);
         }},
        {"a student's list does not count or time hands",
         [](T& t) { t.AddToRoster(User(kOtherStudentId, UserRoleStudent)); },
         [](T& t) { t.Flags(UserFlagHandUp, true, {kOtherStudentId}); },
         {"list.refresh 6"},
         {"status.hand 1"},
         [](T& t) {
             UserPtr u = t.env->m_userList.FindUser(kOtherStudentId);
             EXPECT_TRUE(u->HasFlag(UserFlagHandUp));
             EXPECT_EQ(u->handUpTime, (std::array<uint8_t, 3>{0, 0, 0}));
         }},
        {"the own record right withdrawn stops the own recording",
         [](T& t) { t.AddToRoster(User(kOwnId, UserRoleStudent, UserFlagRecord)); },
         [](T& t) {
             struct Recording : ICourseRecorder
             {
                 bool IsRecording() const override { return true; }
                 void WriteChunk(uint32_t, const void*, uint32_t) override {}
             };
             t.env->m_recorder = std::make_unique<Recording>();
             t.Flags(UserFlagRecord, false, {kOwnId});
         },
         {"sys 4 10 0", "recordStop"},
         {},
         [](T& t) { EXPECT_FALSE(t.env->OwnFlags() & UserFlagRecord); }},
        {"another user's record right withdrawn leaves the own recording running",
         [](T& t) { t.AddToRoster(User(kOtherStudentId, UserRoleStudent, UserFlagRecord)); },
         [](T& t) {
             struct Recording : ICourseRecorder
             {
                 bool IsRecording() const override { return true; }
                 void WriteChunk(uint32_t, const void*, uint32_t) override {}
             };
             t.env->m_recorder = std::make_unique<Recording>();
             t.Flags(UserFlagRecord, false, {kOtherStudentId});
         },
         {"sys 4 6 0"},
         {"recordStop"},
         nullptr},
        {"the whiteboard withdrawn from the own user tells it and stops drawing",
         [](T& t) { t.AddToRoster(User(kOwnId, UserRoleStudent)); },
         [](T& t) { t.Flags(UserFlagNoDrawing, true, {kOwnId}); },
         {"sys 3 10 0", "canvas.draw 0", "list.refresh 10"},
         {},
         [](T& t) { EXPECT_TRUE(t.env->OwnFlags() & UserFlagNoDrawing); }},
        {"an own flag echo without the logged-in bit keeps the session bits",
         [](T& t) { t.AddToRoster(User(kOwnId, UserRoleStudent, UserFlagHandUp)); },
         [](T& t) { t.Flags(UserFlagSpeaker, true, {kOwnId}); },
         {"list.refresh 10"},
         {},
         [](T& t) {
             const uint32_t own = t.env->OwnFlags();
             EXPECT_TRUE(own & UserFlagLoggedIn);
             EXPECT_TRUE(own & UserFlagInClassroom);
             EXPECT_TRUE(own & UserFlagSpeaker);
             EXPECT_TRUE(own & UserFlagHandUp); // the server's copy of the other bits
         }},
        {"the voice flag echo checks the teacher's voice button",
         [](T& t) {
             t.SetOwnRole(UserRoleTeacher);
             t.AddToRoster(User(kOwnId, UserRoleTeacher));
         },
         [](T& t) { t.Flags(UserFlagVoice, true, {kOwnId}); },
         {"seat.check 32773 1"},
         {},
         nullptr},
        {"scores never fall below zero",
         [](T& t) {
             UserRecord u = User(kStudentId, UserRoleStudent);
             u.score = 4;
             t.AddToRoster(u);
         },
         [](T& t) {
             auto data = std::make_shared<SessionEventData>();
             data->scores.delta = -10;
             data->scores.ids = {kStudentId, 77};
             t.Send(SessionEventScores, 0, data);
         },
         {"list.refresh 5"},
         {},
         [](T& t) { EXPECT_EQ(t.env->m_userList.FindUser(kStudentId)->score, 0u); }},
        {"a class bandwidth of sub-code 0 is applied and announced",
         nullptr,
         [](T& t) {
             auto data = std::make_shared<SessionEventData>();
             data->kbps = 512;
             t.Send(SessionEventBandwidth, 0, data);
         },
         {"bandwidth 512", "sys 9 10 512"},
         {},
         [](T& t) { EXPECT_EQ(t.env->m_classBandwidth.load(), 512); }},
        {"a class bandwidth of sub-code 1 changes nothing",
         [](T& t) { t.env->m_classBandwidth.store(64); },
         [](T& t) {
             auto data = std::make_shared<SessionEventData>();
             data->kbps = 512;
             t.Send(SessionEventBandwidth | 1u << 16, 0, data);
         },
         {},
         {"bandwidth 512", "sys 9 10 512"},
         [](T& t) { EXPECT_EQ(t.env->m_classBandwidth.load(), 64); }},
        {"unknown codes do nothing",
         nullptr,
         [](T& t) { t.Send(99, 0, nullptr); },
         {},
         {},
         [](T& t) { EXPECT_TRUE(t.frame.log.empty()); }},
    };
}

TEST_P(SessionEventTable, Event)
{
    const EventCase& c = GetParam();
    if (c.arrange)
        c.arrange(*this);
    frame.log.clear();
    c.act(*this);
    EXPECT_TRUE(InOrder(frame.log, c.expected)) << ::testing::PrintToString(frame.log);
    for (const std::string& line : c.absent)
        EXPECT_FALSE(Has(frame.log, line)) << line << " in " << ::testing::PrintToString(frame.log);
    if (c.check)
        c.check(*this);
}

INSTANTIATE_TEST_SUITE_P(SessionEvents, SessionEventTable, ::testing::ValuesIn(EventCases()),
                         [](const ::testing::TestParamInfo<EventCase>& info) {
                             std::string name = std::to_string(info.index) + "_";
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// ---- entry, reset and link loss ----

TEST_F(SessionEventHandlerTest, ClassroomEntryResetsTheClassAndSetsTheOwnState)
{
    boxes->SetDefaultAnswer(IDOK);
    frame.av.capture.open = true;
    frame.av.capture.casting = true;
    frame.av.ownTalk.talking = true;
    frame.bars[0]->playing = true;
    frame.lockScreen.window = true;
    env->m_masterMode.store(1);
    env->m_shareTarget.store(kTeacherId);
    env->ShowWebFirst = 1;
    env->m_homePage = "http://home/";
    env->SetOwnFlags(UserFlagLoggedIn | UserFlagInClassroom | UserFlagHandUp);

    Send(SessionEventClassroomEntered, 7, nullptr);

    EXPECT_TRUE(InOrder(frame.log,
                        {"capture.close",        "seat.check 32789 0", "bar0.stop",          "capture.stopCast",
                         "seat.check 32772 0",   "talk.stop",          "seat.check 32773 0", Own("0x4 0"),
                         "applyMaster",          "applyFreeSpeak",     "lock.hide",          "hookLock 0",
                         "clip.release",         "tutorStop",          "screen.stopControl", "tool.state 32797 1",
                         "receiveDialogs.reset", "explorer.stopMovie", "tool.state 32818 0", "tool.state 32816 0",
                         "seat.enable 32844 0",  "capture.open",       "seat.check 32789 0", "explorer.go http://home/",
                         "bottom.repaint"}))
        << ::testing::PrintToString(frame.log);
    EXPECT_EQ(env->m_masterMode.load(), 0u);
    EXPECT_EQ(env->m_shareTarget.load(), -1);
    // Logged in, in the classroom, may record; the hand of the last class is down.
    EXPECT_EQ(env->OwnFlags(), UserFlagLoggedIn | UserFlagInClassroom | UserFlagRecord);
    ASSERT_EQ(boxes->Count(), 1u);
    EXPECT_EQ(boxes->Last().text, "Failed to initialize the video device!");
    EXPECT_EQ(boxes->Last().caption, "Error");
}

TEST_F(SessionEventHandlerTest, TeacherEntryMakesItselfTheSpeaker)
{
    SetOwnRole(UserRoleTeacher);
    frame.av.capture.canOpen = true;
    Send(SessionEventClassroomEntered, 7, nullptr);
    EXPECT_TRUE(Has(frame.log, Own("0x1000 1")));
    EXPECT_FALSE(Has(frame.log, "seat.enable 32844 0"));
    EXPECT_FALSE(Has(frame.log, "lock.hide")); // the teacher's own screen is never locked
    EXPECT_TRUE(Has(frame.log, "seat.check 32789 1"));
    EXPECT_EQ(boxes->Count(), 0u);
}

TEST_F(SessionEventHandlerTest, LinkLossRemembersTheClassroomAndReconnects)
{
    frame.lockScreen.window = false;
    frame.sendFile.window = true;
    Send(SessionEventLinkLost, 0, nullptr);
    EXPECT_EQ(env->m_commandLine, "7");
    EXPECT_EQ(env->m_cmdClassroom, 7);
    EXPECT_EQ(env->m_classroom.id, kNoClassroomId);
    EXPECT_EQ(env->OwnFlags(), 0u);
    EXPECT_EQ(env->m_autoReconnect.load(), 1u);
    EXPECT_TRUE(InOrder(frame.log, {"list.fill", "chat.fill", "applyMaster", "explorer.stopMovie", "sendFile.destroy",
                                    "list.removeAll", "chat.reset", "reconnect"}))
        << ::testing::PrintToString(frame.log);
}

// The own logout before a restart or shut-down leaves the classroom as a lost link does but waits:
// only the later "log in again" reconnects, and the next login re-enters the classroom left.
TEST_F(SessionEventHandlerTest, LogoutBeforeARestartLeavesTheClassroomAndTheLoginAgainComesBack)
{
    frame.sendFile.window = true;
    Send(SessionEventLoggedOut, 0, nullptr);
    EXPECT_EQ(env->m_classroom.id, kNoClassroomId);
    EXPECT_EQ(env->m_cmdClassroom, 7);
    EXPECT_EQ(env->m_commandLine, "7");
    EXPECT_EQ(env->OwnFlags(), 0u);
    EXPECT_TRUE(InOrder(frame.log, {"list.fill", "sendFile.destroy", "list.removeAll", "chat.reset"}))
        << ::testing::PrintToString(frame.log);
    EXPECT_FALSE(Has(frame.log, "reconnect"));

    Send(SessionEventLogInAgain, 0, nullptr);
    EXPECT_TRUE(Has(frame.log, "reconnect"));
    EXPECT_EQ(env->m_autoReconnect.load(), 1u);
    EXPECT_EQ(env->m_cmdClassroom, 7);
}

TEST_F(SessionEventHandlerTest, WelcomeAndClassTextsGoToTheDiscussionPane)
{
    // The session handler's system messages (class text) reach the frame's discussion view.
    std::vector<uint8_t> bytes = {5, 0, 'H', 'e', 'l', 'l', 'o'};
    session->Handle(g_netLink, DecodeSessionCommand(CommandWord(0x01212100), bytes.data(), bytes.size()));
    EXPECT_TRUE(Has(frame.log, "sys 11 10"));
    EXPECT_EQ(frame.forum.text, "Hello");
}

// ---- relayed quiz and vote commands ----

TEST_F(SessionEventHandlerTest, QuizCommandsPassOnlyFromSendersTheRightsTableTakes)
{
    AddToRoster(User(kTeacherId, UserRoleTeacher));
    AddToRoster(User(kAssistantId, UserRoleAssistant));
    AddToRoster(User(kStudentId, UserRoleStudent));
    std::vector<std::string> passed;
    session->SetQuizCommandSink([&](uint8_t subCode, const uint8_t* data, size_t len) {
        ASSERT_GE(len, 4u);
        passed.push_back(std::to_string(subCode) + " from " + std::to_string(LoadU32(data)));
    });
    const auto relay = [&](uint32_t word, uint32_t sender) {
        ByteWriter w;
        w.U32(sender).U8(1);
        const std::vector<uint8_t> bytes = w.Take();
        session->Handle(g_netLink, DecodeSessionCommand(CommandWord(word), bytes.data(), bytes.size()));
    };
    // At a student: questions and stops from teacher-role members only.
    for (uint32_t sender : {kTeacherId, kAssistantId, kStudentId, kOtherStudentId, kOwnId, 0u}) {
        relay(0x01311701, sender);
        relay(0x01311700, sender);
    }
    relay(0x01311702, kTeacherId);
    EXPECT_EQ(passed, (std::vector<std::string>{"1 from 1", "0 from 1", "1 from 3", "0 from 3"}));

    // At a teacher: answers from listed students only; a stop from anyone is nobody's to send here.
    passed.clear();
    SetOwnRole(UserRoleTeacher);
    for (uint32_t sender : {kTeacherId, kAssistantId, kStudentId, kOtherStudentId}) {
        relay(0x01311701, sender);
        relay(0x01311700, sender);
    }
    EXPECT_EQ(passed, (std::vector<std::string>{"1 from 5"}));
    // A payload too short to hold its sender is malformed and goes nowhere.
    const uint8_t shortPayload[] = {5, 0};
    session->Handle(g_netLink, DecodeSessionCommand(CommandWord(0x01311701), shortPayload, sizeof shortPayload));
    EXPECT_EQ(passed.size(), 1u);
}

// ---- the cast computer ----

TEST_F(SessionEventHandlerTest, CastComputerOfferAsksConnectsAndListsTheComputer)
{
    SetOwnRole(UserRoleAssistant);
    boxes->QueueAnswer(IDYES);
    auto data = std::make_shared<SessionEventData>();
    data->offer.address = 0x0100007F;
    data->offer.port = 4000;
    data->offer.name = "PC-%s-1";
    Send(SessionEventCastComputerOffer, 0, data);
    ASSERT_EQ(boxes->Count(), 1u);
    // The name fills the placeholder as it is, never read as a format.
    EXPECT_NE(boxes->Last().text.find("PC-%s-1"), std::string::npos);
    EXPECT_EQ(env->m_castComputer, "PC-%s-1");
    EXPECT_TRUE(InOrder(frame.log, {"castConnect 4000", "list.add -1", "chat.add -1"}));

    // The same computer again asks nothing.
    Send(SessionEventCastComputerOffer, 0, data);
    EXPECT_EQ(boxes->Count(), 1u);

    frame.log.clear();
    Send(SessionEventCastComputerClosed, 0, nullptr);
    EXPECT_TRUE(env->m_castComputer.empty());
    EXPECT_TRUE(InOrder(frame.log, {"list.remove -1", "chat.remove -1"}));
}

TEST_F(SessionEventHandlerTest, CastComputerOfferEdgeCases)
{
    SetOwnRole(UserRoleAssistant);
    auto empty = std::make_shared<SessionEventData>();
    Send(SessionEventCastComputerOffer, 0, empty);
    EXPECT_EQ(boxes->Count(), 0u);

    auto data = std::make_shared<SessionEventData>();
    data->offer.name = "PC";
    boxes->QueueAnswer(IDNO);
    Send(SessionEventCastComputerOffer, 0, data);
    EXPECT_TRUE(env->m_castComputer.empty());
    EXPECT_FALSE(Has(frame.log, "castConnect 0"));

    net.connectResult = false;
    boxes->QueueAnswer(IDYES);
    boxes->QueueAnswer(IDOK);
    Send(SessionEventCastComputerOffer, 0, data);
    EXPECT_EQ(boxes->Last().text, "Failed to connect the computer!");
    EXPECT_EQ(env->m_castComputer, "PC"); // blocks further offers until the link closes
    EXPECT_FALSE(Has(frame.log, "list.add -1"));
}

// ---- the classroom selection ----

class SelectClassroomTest : public SessionEventHandlerTest
{
protected:
    void SetUp() override
    {
        SessionEventHandlerTest::SetUp();
        env->m_classroom.id = kNoClassroomId;
        std::vector<ClassroomRecord> rooms;
        struct Room
        {
            uint32_t id;
            const char* name;
            uint32_t online;
        };
        for (auto [id, name, online] : {Room{3, "beta", 0}, Room{1, "Gamma", 1}, Room{2, "alpha", 0}}) {
            ClassroomRecord r;
            r.id = id;
            r.name = name;
            r.teacherOnline = online;
            r.onlineCount = id;
            r.capacity = 40;
            rooms.push_back(r);
        }
        env->m_classroomList.ReplaceAll(rooms);
    }

    void TearDown() override
    {
        handler->SelectDialog().CloseWindow();
        SessionEventHandlerTest::TearDown();
    }

    CDlgSelectClass& Dialog() { return handler->SelectDialog(); }
    QTreeWidget* List() { return Dialog().List(); }

    void SelectRow(uint32_t id)
    {
        for (int i = 0; i < List()->topLevelItemCount(); ++i)
            if (CDlgSelectClass::RowClassroom(List()->topLevelItem(i)) == id)
                List()->setCurrentItem(List()->topLevelItem(i));
    }

    void Entered(uint32_t id)
    {
        auto data = std::make_shared<SessionEventData>();
        data->classroomId = id;
        CPayloadOf<std::shared_ptr<const SessionEventData>> payload(data);
        Dialog().SendMessage(WM_NETEVENT, SessionEventClassroomEntered, id, &payload);
    }
};

TEST_F(SelectClassroomTest, ListsClassroomsSortedByNameWithTheirState)
{
    handler->OnSelectClassroomTimer();
    ASSERT_TRUE(Dialog().IsOpen());
    EXPECT_TRUE(Dialog().isVisible());
    EXPECT_EQ(Dialog().windowModality(), Qt::WindowModal);
    EXPECT_EQ(Dialog().windowTitle(), "Please select a classroom");
    ASSERT_EQ(List()->topLevelItemCount(), 3);
    const QStringList names = {List()->topLevelItem(0)->text(0), List()->topLevelItem(1)->text(0),
                               List()->topLevelItem(2)->text(0)};
    EXPECT_EQ(names, (QStringList{"alpha", "beta", "Gamma"}));
    EXPECT_EQ(CDlgSelectClass::RowClassroom(List()->topLevelItem(2)), 1u);
    EXPECT_EQ(List()->topLevelItem(2)->text(1), "1/40");
    EXPECT_EQ(List()->topLevelItem(2)->text(2), "The teacher is online");
    EXPECT_EQ(List()->topLevelItem(0)->text(2), "The teacher is not online");
    EXPECT_EQ(List()->headerItem()->text(1), "Online number");
    EXPECT_TRUE(InOrder(frame.log, {"canvas.redraw", "workArea.repaint", "banner"}));

    // Open and visible: the command does nothing more.
    frame.log.clear();
    handler->OnSelectClassroom();
    EXPECT_FALSE(Has(frame.log, "canvas.redraw"));
}

TEST_F(SelectClassroomTest, OkSendsTheEntryAndWaitsForTheReply)
{
    handler->OnSelectClassroom();
    Dialog().OnOk();
    EXPECT_FALSE(Has(frame.log, "enter 2"));

    SelectRow(2);
    Dialog().OnOk();
    EXPECT_TRUE(Has(frame.log, "enter 2"));
    EXPECT_TRUE(Dialog().IsEntryPending());
    EXPECT_EQ(Dialog().windowTitle(), "Connecting the server......");
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_TRUE(Dialog().isVisible());

    Entered(2);
    EXPECT_FALSE(Dialog().IsOpen());
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Dialog().windowTitle(), "Please select a classroom");
}

TEST_F(SelectClassroomTest, TheCurrentClassroomIsNotEnteredAgain)
{
    env->m_classroom.id = 3;
    handler->OnSelectClassroom();
    SelectRow(3);
    Dialog().OnOk();
    ASSERT_EQ(boxes->Count(), 1u);
    EXPECT_EQ(boxes->Last().text, "You have already in the classroom!");
    EXPECT_EQ(boxes->Last().caption, "Information");
    EXPECT_FALSE(Has(frame.log, "enter 3"));
    EXPECT_FALSE(Dialog().IsEntryPending());
}

// After the logout of a restart that did not come the classroom is no longer the current one: the
// login again enters it by itself, and choosing it sends the entry instead of "already in".
TEST_F(SelectClassroomTest, TheClassroomLeftByTheLogoutIsEnteredAgain)
{
    env->m_classroom.id = 3;
    Send(SessionEventLoggedOut, 0, nullptr);
    handler->OnSelectClassroomTimer();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Has(frame.log, "enter 3")) << ::testing::PrintToString(frame.log);
    Dialog().CloseWindow();

    frame.log.clear();
    env->m_commandLine.clear();
    handler->OnSelectClassroom();
    SelectRow(3);
    Dialog().OnOk();
    EXPECT_EQ(boxes->Count(), 0u);
    EXPECT_TRUE(Has(frame.log, "enter 3"));
}

TEST_F(SelectClassroomTest, CommandLineClassroomIsEnteredWithoutTheUser)
{
    env->m_commandLine = "127.0.0.1;student;student;2";
    env->m_cmdClassroom = 2;
    handler->OnSelectClassroomTimer();
    // The dialog posts OK to itself.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Has(frame.log, "enter 2")) << ::testing::PrintToString(frame.log);
    EXPECT_TRUE(Dialog().IsEntryPending());
}

// Classroom 0 is a classroom: a client in it does not enter the command line's classroom again by
// itself.
TEST_F(SelectClassroomTest, AClientInClassroomZeroIsInAClassroom)
{
    env->m_classroom.id = 0;
    env->m_commandLine = "127.0.0.1;student;student;2";
    env->m_cmdClassroom = 2;
    handler->OnSelectClassroomTimer();
    QCoreApplication::processEvents();
    EXPECT_FALSE(Has(frame.log, "enter 2")) << ::testing::PrintToString(frame.log);
    EXPECT_FALSE(Dialog().IsEntryPending());
}

TEST_F(SelectClassroomTest, CommandLineClassroomThatIsNotListedWaitsForTheUser)
{
    env->m_commandLine = "127.0.0.1;student;student;9";
    env->m_cmdClassroom = 9;
    handler->OnSelectClassroom();
    QCoreApplication::processEvents();
    EXPECT_FALSE(Dialog().IsEntryPending());
    EXPECT_TRUE(Dialog().IsOpen());
}

TEST_F(SelectClassroomTest, ListEventsRefreshTheRows)
{
    handler->OnSelectClassroom();
    ClassroomRecord changed = *env->m_classroomList.FindClassroom(3);
    changed.onlineCount = 12;
    changed.teacherOnline = 1;
    auto data = std::make_shared<SessionEventData>();
    data->classroom = env->m_classroomList.UpdateClassroom(changed);
    CPayloadOf<std::shared_ptr<const SessionEventData>> payload(data);
    Dialog().SendMessage(WM_NETEVENT, SessionEventClassroomChanged, 3, &payload);
    EXPECT_EQ(List()->topLevelItem(1)->text(1), "12/40");
    EXPECT_EQ(List()->topLevelItem(1)->text(2), "The teacher is online");

    env->m_classroomList.ReplaceAll({changed});
    Dialog().SendMessage(WM_NETEVENT, SessionEventClassroomList, 0, nullptr);
    ASSERT_EQ(List()->topLevelItemCount(), 1);
}

TEST_F(SelectClassroomTest, KickOutNoticeEndsThePendingEntry)
{
    handler->OnSelectClassroom();
    SelectRow(1);
    Dialog().OnOk();
    ASSERT_TRUE(Dialog().IsEntryPending());

    // The session handler's notice: the box, and the dialog no longer waits.
    boxes->SetDefaultAnswer(IDOK);
    CNetLinkWnd link;
    link.RegisterFrame(nullptr, handler->SelectWnd());
    const std::vector<uint8_t> seconds = {90, 0, 0, 0};
    session->Handle(link, DecodeSessionCommand(CommandWord(0x01210400), seconds.data(), seconds.size()));
    link.UnregisterFrame();
    EXPECT_FALSE(Dialog().IsEntryPending());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Dialog().windowTitle(), "Please select a classroom");
    EXPECT_TRUE(Dialog().IsOpen());
    EXPECT_EQ(boxes->Last().text,
              "You have been kickouted by the teacher,you can login the classroom after 1.50 minute!");
}

TEST_F(SelectClassroomTest, CancelAndLinkLossCloseTheDialog)
{
    handler->OnSelectClassroom();
    SelectRow(1);
    Dialog().OnOk();
    Dialog().reject();
    EXPECT_FALSE(Dialog().IsOpen());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Dialog().windowTitle(), "Please select a classroom");

    // Opened again, a lost link empties and cancels it.
    handler->OnSelectClassroom();
    ASSERT_TRUE(Dialog().IsOpen());
    env->m_classroomList.DeleteAll();
    Send(SessionEventLinkLost, 0, nullptr);
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(Dialog().IsOpen());
}

TEST_F(SelectClassroomTest, EventsWhileTheWindowIsClosedChangeNothing)
{
    Entered(1);
    Dialog().SendMessage(WM_NETEVENT, SessionEventClassroomList, 0, nullptr);
    EXPECT_FALSE(Dialog().IsOpen());
    EXPECT_EQ(List()->topLevelItemCount(), 0);
}

// ---- the entry reply, applied once by the session handler ----

TEST(FileServerUrlTest, SchemeAndSlashRules)
{
    const std::string longHost(300, 'h');
    const struct
    {
        const char* given;
        std::string host;
        const char* expected;
    } cases[] = {
        {"files", "10.0.0.1", "http://10.0.0.1/Tempdir/"}, // a bare host name is replaced
        {"", "10.0.0.1", "http://10.0.0.1/Tempdir/"},
        {"http://files", "x", "http://files/"},
        {"HTTP://Files/", "x", "HTTP://Files/"}, // the scheme in any case; a final slash is kept
        {"ftp://files/", "srv", "http://srv/Tempdir/"},
        {"", longHost, ""}, // does not fit the field: refused, not cut
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(MakeFileServerUrl(c.given, c.host), c.expected);
    }
    const std::string full = "http://" + std::string(248, 'a'); // 255 bytes: no room for the slash
    EXPECT_EQ(MakeFileServerUrl(full, "x"), "");
    EXPECT_EQ(MakeFileServerUrl(full.substr(0, 254), "x"), full.substr(0, 254) + "/");
}

// The frame as the network object knows it, forwarding its session events to the handler.
class ForwardingFrame : public CMessageTarget, public INetFrame
{
public:
    void OnClassCommand(WPARAM, const PacketInfo&) override {}
    void PostNetEvent(WPARAM wParam, LPARAM lParam) override { PostMessage(WM_NETEVENT, wParam, lParam); }
    CSessionEventHandler* handler = nullptr;
    uint32_t flagsDuringEntry = 0;
    CClientEnv* env = nullptr;

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override
    {
        if (msg != WM_NETEVENT)
            return 0;
        if ((wParam & 0xFFFF) == SessionEventClassroomEntered)
            flagsDuringEntry = env->OwnFlags();
        handler->OnNetEvent(wParam, lParam, payload);
        return 0;
    }
};

std::vector<uint8_t> EntryReplyBytes(uint32_t classroom, uint16_t welcomeLength, size_t welcomeBytes)
{
    ByteWriter w;
    w.U32(classroom).U32(0x014DFFEF).U16(12001).I32(128).U16(0);
    w.U16(welcomeLength).Bytes(std::string(welcomeBytes, 'w').data(), welcomeBytes);
    return w.Take();
}

TEST_F(SessionEventHandlerTest, EntryReplyIsAppliedOnceAndLyingRepliesChangeNothing)
{
    boxes->SetDefaultAnswer(IDOK);
    env->m_classroom.id = kNoClassroomId;
    env->SetOwnFlags(UserFlagLoggedIn);
    ClassroomRecord room;
    room.id = 4;
    room.name = "Four";
    room.owner = kTeacherId;
    env->m_classroomList.ReplaceAll({room});
    CNetLinkWnd link;
    ForwardingFrame forwarding;
    forwarding.handler = handler.get();
    forwarding.env = env.get();
    link.RegisterFrame(&forwarding, handler->SelectWnd());
    auto reply = [&](const std::vector<uint8_t>& bytes) {
        session->Handle(link, DecodeSessionCommand(CommandWord(0x01210401), bytes.data(), bytes.size()));
    };

    reply(EntryReplyBytes(4, 20, 5)); // the welcome text is shorter than its count
    reply(EntryReplyBytes(9, 0, 0));  // not a listed classroom
    EXPECT_EQ(env->m_classroom.id, kNoClassroomId);
    EXPECT_FALSE(Has(frame.log, "capture.open"));

    reply(EntryReplyBytes(4, 5, 5));
    link.UnregisterFrame();
    EXPECT_EQ(env->m_classroom.id, 4u);
    EXPECT_EQ(env->m_classBandwidth.load(), 128);
    EXPECT_EQ(env->m_multicastPort.load(), 12001u);
    EXPECT_EQ(frame.forum.text, "wwwww");
    // The frame's part ran once, inside the reply, before the in-classroom bit was added.
    EXPECT_EQ(std::count(frame.log.begin(), frame.log.end(), "capture.open"), 1);
    EXPECT_EQ(forwarding.flagsDuringEntry & UserFlagInClassroom, 0u);
    EXPECT_EQ(env->OwnFlags(), UserFlagLoggedIn | UserFlagInClassroom | UserFlagRecord);
}

} // namespace
