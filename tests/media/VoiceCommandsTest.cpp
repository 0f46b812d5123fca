// The teacher's speaking rights and the own broadcast as tables: which words go to whom, which flags
// are asked of the server, the MaxVocChannel limit, the refusals, and the state of the menu items.

#include "core/services/ClassroomServices.h"
#include "core/services/MediaServices.h"
#include "core/settings/ClientEnv.h"
#include "media/VoiceCommands.h"
#include "platform/desktop/MessageBox.h"
#include "tests/framework/TempDir.h"
#include "tests/media/FakeTalkLink.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

namespace {

constexpr uint32_t kOwn = 100;
constexpr uint32_t kStudentA = 201;
constexpr uint32_t kStudentB = 202;
constexpr uint32_t kAssistantId = 300;

class FakeTalk : public ITalkWnd
{
public:
    explicit FakeTalk(TalkLog& log) : m_log(log) {}
    void StartTalk(const std::vector<uint32_t>& ids, int all) override
    {
        talking = true;
        m_log.Add("OwnTalk.StartTalk(" + std::to_string(ids.size()) + "," + std::to_string(all) + ")");
    }
    void StartPeerTalk(uint32_t) override {}
    void StopTalk() override
    {
        talking = false;
        m_log.Add("OwnTalk.StopTalk");
    }
    void AddListener(uint32_t) override {}
    bool IsTalking() const override { return talking; }
    void SetTalking() override {}
    void ClearTalking() override {}
    void SetLevel(int16_t) override {}
    bool talking = false;

private:
    TalkLog& m_log;
};

class FakeAudition : public IDlgAudition
{
public:
    explicit FakeAudition(TalkLog& log) : m_log(log) {}
    void SetPeer(uint32_t id) override { peer = id; }
    uint32_t Peer() const override { return peer; }
    bool Create(QWidget*) override
    {
        window = true;
        visible = true;
        m_log.Add("Audition.Create(" + std::to_string(peer) + ")");
        return true;
    }
    bool HasWindow() const override { return window; }
    bool IsVisible() const override { return visible; }
    void DestroyWindow() override
    {
        window = visible = false;
        m_log.Add("Audition.Destroy");
    }
    void OnNetCommand(uint8_t, const uint8_t*, size_t) override {}
    uint32_t peer = 0;
    bool window = false;
    bool visible = false;

private:
    TalkLog& m_log;
};

class FakeForum : public IForumView
{
public:
    explicit FakeForum(TalkLog& log) : m_log(log) {}
    QWidget* Widget() override { return nullptr; }
    void AddSystemMessage(int, const void*, size_t) override {}
    void OnChatText(uint8_t, uint32_t, const std::string&) override {}
    void OpenUserTab(uint32_t, int, int) override {}
    void CloseAllUserTabs() override { m_log.Add("Forum.CloseAllUserTabs"); }
    bool HasTalkTab(uint32_t id) const override { return id == talkTab; }
    int32_t GetActiveTalkUser() const override { return -1; }
    void MarkTalkSpeaking(uint32_t) override {}
    uint32_t talkTab = 0;

private:
    TalkLog& m_log;
};

class FakeFrame : public IVoiceCommandFrame
{
public:
    FakeFrame(CClientEnv& env, TalkLog& log) : m_env(env), m_log(log), talk(log), audition(log), forum(log) {}
    CClientEnv& Env() override { return m_env; }
    std::vector<UserPtr> SelectedUsers() override
    {
        std::vector<UserPtr> users;
        for (uint32_t id : selected)
            if (UserPtr u = m_env.m_userList.FindUser(id))
                users.push_back(u);
        return users;
    }
    std::vector<uint32_t> AllUserIds() override
    {
        std::vector<uint32_t> ids;
        for (const UserPtr& u : m_env.m_userList.Snapshot()->Users())
            ids.push_back(u->id);
        return ids;
    }
    ITalkWnd* OwnTalk() override { return &talk; }
    IDlgAudition* Audition() override { return &audition; }
    IForumView* Forum() override { return &forum; }
    void SendSession(std::span<const uint8_t> bytes) override
    {
        ByteReader r(bytes.data(), bytes.size());
        r.U32();
        const uint32_t target = r.U32();
        r.U32();
        const uint32_t inner = r.U32();
        r.U32();
        char s[80];
        std::snprintf(s, sizeof(s), "Send(%08x,%u,", inner, target);
        m_log.Add(s + HexBytes(r.Current(), r.Remaining()) + ")");
    }
    void SendAssistantComputer(std::span<const uint8_t> bytes) override
    {
        m_log.Add("CastComputer(" + HexBytes(bytes.data(), bytes.size()) + ")");
    }
    void SetUserFlag(uint32_t id, uint32_t mask, uint8_t on) override
    {
        char s[64];
        std::snprintf(s, sizeof(s), "Flag(%u,%x,%u)", id, mask, on);
        m_log.Add(s);
    }
    void SetSeatButtonCheck(UINT id, bool checked) override
    {
        m_log.Add("Button(" + std::to_string(id) + "," + (checked ? "1" : "0") + ")");
    }
    void RefreshUsers(const std::vector<uint32_t>& ids) override
    {
        m_log.Add("Refresh(" + std::to_string(ids.empty() ? 0 : ids[0]) + ")");
    }
    bool IsLessonPlaying() override { return playing; }
    void StopLessonPlayback() override
    {
        if (playing)
            m_log.Add("StopPlayback");
        playing = false;
    }
    void PostCommand(UINT id) override { m_log.Add("Post(" + std::to_string(id) + ")"); }
    void StopStudentScreenCast(int w) override { m_log.Add("StopScreenCast(" + std::to_string(w) + ")"); }
    void SetWaitCursor(bool) override {}
    QWidget* Owner() override { return nullptr; }
    IMixerVolume* OutputVolume() override { return output; }
    void SelectRecordingLine(uint32_t line) override { m_log.Add("SelectLine(" + std::to_string(line) + ")"); }
    void OpenVolumeControl(bool recording) override { m_log.Add(recording ? "Controls(r)" : "Controls(p)"); }

    std::vector<uint32_t> selected;
    bool playing = false;
    IMixerVolume* output = nullptr;

private:
    CClientEnv& m_env;
    TalkLog& m_log;

public:
    FakeTalk talk;
    FakeAudition audition;
    FakeForum forum;
};

class VoiceCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env = std::make_unique<CClientEnv>(dir.Path() + "/");
        env->m_self.id = kOwn;
        env->m_self.role = UserRoleTeacher;
        env->m_self.loginName = "teacher";
        env->m_classroom.id = 1;
        env->MaxVocChannel = 2;
        env->VoiceCompressStyle = 2;
        env->DSV = 1;
        env->VocPack = 1;
        Add(kOwn, UserRoleTeacher);
        Add(kStudentA, UserRoleStudent);
        Add(kStudentB, UserRoleStudent);
        auto f = std::make_unique<FakeFrame>(*env, log);
        frame = f.get();
        commands = std::make_unique<CVoiceCommands>(std::move(f));
        SetMessageBoxScript(&script);
    }
    void TearDown() override { SetMessageBoxScript(nullptr); }
    void Add(uint32_t id, uint32_t role, uint32_t flags = 0)
    {
        UserRecord u;
        u.id = id;
        u.role = role;
        u.flags = flags;
        u.loginName = "user" + std::to_string(id);
        env->m_userList.AddUser(u);
    }
    void SetFlags(uint32_t id, uint32_t flags)
    {
        env->m_userList.UpdateUser(id, [flags](UserRecord& u) { u.flags = flags; });
    }

    TempDir dir;
    std::unique_ptr<CClientEnv> env;
    TalkLog log;
    FakeFrame* frame = nullptr;
    std::unique_ptr<CVoiceCommands> commands;
    CMessageBoxScript script;
};

struct AllowCase
{
    const char* name;
    uint32_t memberFlags;
    uint32_t otherFlags; // of the other student
    uint32_t ownFlags;
    std::vector<std::string> expected;
    std::string box; // the text of a refusal, empty for none
};

// Test names in the listings say which case it is.
void PrintTo(const AllowCase& c, std::ostream* os)
{
    *os << c.name;
}

class AllowSpeakingTable : public VoiceCommandsTest, public ::testing::WithParamInterface<AllowCase>
{
};

TEST_P(AllowSpeakingTable, SendsTheRightWordAndFlag)
{
    const AllowCase& c = GetParam();
    SetFlags(kStudentA, c.memberFlags);
    SetFlags(kStudentB, c.otherFlags);
    env->SetOwnFlags(c.ownFlags);
    SetFlags(kOwn, c.ownFlags);
    frame->selected = {kStudentA};
    commands->OnAllowSpeaking();
    EXPECT_EQ(log.calls, c.expected);
    if (c.box.empty()) {
        EXPECT_EQ(script.Count(), 0u);
    } else {
        ASSERT_EQ(script.Count(), 1u);
        EXPECT_EQ(script.Last().text, c.box);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AllowSpeakingTable,
    ::testing::Values(
        AllowCase{"Allow", 0, 0, 0, {"Flag(201,4,1)", "Send(01240d01,201,)"}, ""},
        AllowCase{"Stop", UserFlagVoice, 0, 0, {"Flag(201,4,0)", "Send(01240d00,201,)"}, ""},
        // One other speaker and the own broadcast make two: the limit of 2 is reached.
        AllowCase{
            "LimitReached", 0, UserFlagVoice, UserFlagVoice, {}, "There are 2 people in speaking,Please cancel one!"},
        AllowCase{"OneBelowTheLimit", 0, UserFlagVoice, 0, {"Flag(201,4,1)", "Send(01240d01,201,)"}, ""},
        // Stopping is always allowed.
        AllowCase{"StopAtTheLimit",
                  UserFlagVoice,
                  UserFlagVoice,
                  UserFlagVoice,
                  {"Flag(201,4,0)", "Send(01240d00,201,)"},
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VoiceCommandsTest, AllowSpeakingForTheAuditionedStudentIsRefused)
{
    frame->audition.peer = kStudentA;
    frame->audition.window = frame->audition.visible = true;
    frame->selected = {kStudentA};
    commands->OnAllowSpeaking();
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(script.Last().text, "The student is in audition , can not broadcast his voice!");
}

TEST_F(VoiceCommandsTest, AllowSpeakingStopsALessonPlaybackFirst)
{
    frame->playing = true;
    frame->selected = {kStudentA};
    commands->OnAllowSpeaking();
    ASSERT_FALSE(log.calls.empty());
    EXPECT_EQ(log.calls.front(), "StopPlayback");
}

TEST_F(VoiceCommandsTest, TheCastComputerIsToldOnItsOwnLinkWithTheVoiceSettings)
{
    Add(kCastComputerId, UserRoleTeacher);
    frame->selected = {kCastComputerId};
    commands->OnAllowSpeaking();
    // Short header 0x01240D01 + own id, then codec 2, DSV 1, VocPack 1.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"CastComputer(010d2401640000000201"
                                                   "01)",
                                                   "Refresh(4294967295)"}));
    EXPECT_TRUE(env->m_userList.FindUser(kCastComputerId)->HasFlag(UserFlagVoice));
    log.calls.clear();
    commands->OnAllowSpeaking();
    EXPECT_EQ(log.calls.front(), "CastComputer(000d240164000000020101)");
}

TEST_F(VoiceCommandsTest, MakingAMemberTheSpeakerTakesTheRightFromTheOldOneAndLetsTheNewOneSpeak)
{
    SetFlags(kOwn, UserFlagSpeaker);
    SetFlags(kStudentB, UserFlagSpeaker | UserFlagVoice);
    frame->selected = {kStudentA};
    commands->OnSetSpeaker();
    const std::vector<std::string> expected{
        "Send(01242600,100,)", "Flag(100,1000,0)", // the own user gives the speaker right up
        "Send(01242600,202,)", "Flag(202,1000,0)", "Send(01240d00,202,)", "Flag(202,4,0)", "Send(01242601,201,)",
        "Flag(201,1000,1)",    "Flag(201,4,1)",    "Send(01240d01,201,)", // "Allow speaking" for the new speaker
        "StopScreenCast(1)",
    };
    EXPECT_EQ(log.calls, expected);
}

TEST_F(VoiceCommandsTest, SettingTheSpeakerAgainStopsItAndTheTeacherIsSpeakerAgain)
{
    env->m_masterMode = 1;
    SetFlags(kStudentA, UserFlagSpeaker | UserFlagVoice | UserFlagVideo);
    frame->selected = {kStudentA};
    commands->OnSetSpeaker();
    const std::vector<std::string> expected{
        "Send(01242600,201,)", "Flag(201,1000,0)", "Flag(201,4,0)",
        "Send(01240d00,201,)", "Post(32805)",      "Flag(100,1000,1)",
    };
    EXPECT_EQ(log.calls, expected);
}

TEST_F(VoiceCommandsTest, TheNewSpeakerTakesTheScreenPowerFromTheAssistant)
{
    env->m_assistant.id = kAssistantId;
    env->m_assistantPowers = AssistantPowerScreen | AssistantPowerVoice;
    // The sender's master-control mode is the word's last byte.
    env->m_masterMode = 1;
    SetFlags(kStudentA, UserFlagVoice);
    frame->selected = {kStudentA};
    commands->OnSetSpeaker();
    EXPECT_TRUE(log.Has("Send(01241f01,300,02000000)"));
    EXPECT_EQ(env->m_assistantPowers.load(), uint32_t(AssistantPowerVoice));
}

TEST_F(VoiceCommandsTest, TheOwnBroadcastStartsToEveryoneAndStops)
{
    commands->OnAudioCast();
    const std::vector<std::string> started{"Forum.CloseAllUserTabs", "OwnTalk.StartTalk(3,1)", "Button(32773,1)",
                                           "Flag(100,4,1)"};
    EXPECT_EQ(log.calls, started);
    log.calls.clear();
    commands->OnAudioCast();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"OwnTalk.StopTalk", "Button(32773,0)", "Flag(100,4,0)"}));
}

struct CastRefusal
{
    const char* name;
    std::function<void(CClientEnv&, FakeFrame&)> setup;
    std::string box;
};

// Test names in the listings say which case it is.
void PrintTo(const CastRefusal& c, std::ostream* os)
{
    *os << c.name;
}

class AudioCastRefusals : public VoiceCommandsTest, public ::testing::WithParamInterface<CastRefusal>
{
};

TEST_P(AudioCastRefusals, TheButtonIsUncheckedAndNothingStarts)
{
    GetParam().setup(*env, *frame);
    commands->OnAudioCast();
    EXPECT_FALSE(log.HasPrefix("OwnTalk.StartTalk"));
    EXPECT_FALSE(log.HasPrefix("Flag"));
    EXPECT_EQ(log.calls.back(), "Button(32773,0)");
    if (GetParam().box.empty())
        EXPECT_EQ(script.Count(), 0u);
    else
        EXPECT_EQ(script.Records().front().text, GetParam().box);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AudioCastRefusals,
    ::testing::Values(
        CastRefusal{"NoClassroom",
                    [](CClientEnv& e, FakeFrame&) {
                        e.m_classroom = ClassroomRecord{};
                        e.m_classroom.id = kNoClassroomId;
                    },
                    ""},
        CastRefusal{"LeftTheClassroom", [](CClientEnv& e, FakeFrame&) { e.m_classroom.id = kNoClassroomId; }, ""},
        CastRefusal{"StudentWithATeacherPresent",
                    [](CClientEnv& e, FakeFrame&) {
                        e.m_self.role = UserRoleStudent;
                        e.m_teacher.id = 5;
                    },
                    ""},
        CastRefusal{"AssistantWithoutTheVoicePower",
                    [](CClientEnv& e, FakeFrame&) {
                        e.m_self.role = UserRoleAssistant;
                        e.m_teacher.id = 5;
                    },
                    "You have no audio cast control power, would you like ask for it?"},
        CastRefusal{"WhileAuditioning",
                    [](CClientEnv&, FakeFrame& f) { f.audition.window = f.audition.visible = true; },
                    "You are audition a student, can not broadcast your voice now!"},
        CastRefusal{"TwoOthersSpeak",
                    [](CClientEnv& e, FakeFrame&) {
                        e.m_userList.UpdateUser(kStudentA, [](UserRecord& u) { u.flags = UserFlagVoice; });
                        e.m_userList.UpdateUser(kStudentB, [](UserRecord& u) { u.flags = UserFlagVoice; });
                    },
                    "There are 2 people in speaking,Please cancel one!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VoiceCommandsTest, AStudentInFreeSpeakingModeMayBroadcast)
{
    env->m_self.role = UserRoleStudent;
    env->m_teacher.id = 5;
    env->m_freeSpeakMode = 1;
    commands->OnAudioCast();
    EXPECT_TRUE(log.Has("OwnTalk.StartTalk(3,1)"));
}

TEST_F(VoiceCommandsTest, AnAssistantWhoAsksForThePowerSendsTheRequestToTheTeacher)
{
    env->m_self.role = UserRoleAssistant;
    env->m_teacher.id = 5;
    env->m_masterMode = 1;
    script.QueueAnswer(IDYES);
    commands->OnAudioCast();
    EXPECT_TRUE(log.Has("Send(01242001,5,02000000)"));
    ASSERT_EQ(script.Count(), 2u);
    EXPECT_EQ(script.Last().text, "Your request has been sended to the teacher!please wait for the teacher authonize!");
}

TEST_F(VoiceCommandsTest, AnAuditionNeedsOneMemberAndStopsTheOwnBroadcastFirst)
{
    frame->selected = {kStudentA, kStudentB};
    commands->OnAudition();
    EXPECT_TRUE(log.calls.empty());

    frame->selected = {kStudentA};
    env->SetOwnFlags(UserFlagVoice);
    script.QueueAnswer(IDNO);
    commands->OnAudition();
    EXPECT_TRUE(log.calls.empty());

    script.QueueAnswer(IDYES);
    commands->OnAudition();
    const std::vector<std::string> expected{"OwnTalk.StopTalk", "Flag(100,4,0)", "Button(32773,0)",
                                            "Audition.Create(201)"};
    EXPECT_EQ(log.calls, expected);
    log.calls.clear();
    commands->OnAudition(); // shown already: nothing
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(VoiceCommandsTest, NoAuditionWhileTheSpeakersFillTheChannels)
{
    SetFlags(kStudentA, UserFlagVoice);
    SetFlags(kStudentB, UserFlagVoice);
    frame->selected = {kStudentA};
    commands->OnAudition();
    EXPECT_FALSE(log.HasPrefix("Audition.Create"));
    EXPECT_EQ(script.Last().text, "There are 2 people in speaking,Please cancel one!");
}

TEST_F(VoiceCommandsTest, TheMenuItemsShowTheMembersState)
{
    QMenu menu;
    const auto add = [&menu](UINT id) {
        QAction* a = menu.addAction(QString::number(id));
        a->setData(id);
        return a;
    };
    QAction* allow = add(CVoiceCommands::kCmdAllowSpeaking);
    QAction* speaker = add(CVoiceCommands::kCmdSetSpeaker);
    QAction* talk = add(CVoiceCommands::kCmdTalkDialog);
    QAction* audition = add(CVoiceCommands::kCmdAudition);

    SetFlags(kStudentA, UserFlagVoice | UserFlagSpeaker);
    frame->selected = {kStudentA};
    commands->UpdateMenu(menu);
    EXPECT_TRUE(allow->isEnabled());
    EXPECT_TRUE(allow->isChecked());
    EXPECT_TRUE(speaker->isChecked());
    EXPECT_FALSE(talk->isEnabled());     // a member casts voice
    EXPECT_FALSE(audition->isEnabled()); // the member casts voice

    SetFlags(kStudentA, 0);
    frame->forum.talkTab = kStudentA;
    commands->UpdateMenu(menu);
    EXPECT_FALSE(allow->isChecked());
    EXPECT_TRUE(talk->isEnabled());
    EXPECT_TRUE(talk->isChecked());
    EXPECT_TRUE(audition->isEnabled());

    frame->playing = true;
    commands->UpdateMenu(menu);
    EXPECT_FALSE(allow->isEnabled()); // a lesson plays

    frame->playing = false;
    env->m_self.role = UserRoleStudent;
    commands->UpdateMenu(menu);
    EXPECT_FALSE(allow->isEnabled());

    env->m_self.role = UserRoleTeacher;
    env->m_assistant.id = kAssistantId;
    env->m_assistantPowers = AssistantPowerVoice;
    commands->UpdateMenu(menu);
    EXPECT_FALSE(allow->isEnabled()); // the assistant holds the voice power

    frame->selected = {};
    commands->UpdateMenu(menu);
    EXPECT_FALSE(allow->isEnabled());
    EXPECT_FALSE(audition->isEnabled());
}

class CountingVolume : public IMixerVolume
{
public:
    uint8_t IsAvailable() const override { return 1; }
    int Enable() override { return ++enables; }
    int Disable() override { return ++disables; }
    uint32_t GetStepCount() const override { return 0; }
    uint32_t GetMinimum() const override { return 0; }
    uint32_t GetMaximum() const override { return 0; }
    uint32_t GetLevel() const override { return 0; }
    void SetLevel(uint32_t) override {}
    void SetNotifySink(NotifySink, uintptr_t) override {}
    int enables = 0;
    int disables = 0;
};

TEST_F(VoiceCommandsTest, TwoPressesOfSoundOnOffMuteAndUnmute)
{
    CountingVolume volume;
    commands->OnToggleVolumeEnable(); // no volume object: nothing
    EXPECT_TRUE(commands->VolumeEnabled());
    frame->output = &volume;
    commands->OnToggleVolumeEnable();
    EXPECT_EQ(volume.disables, 1);
    commands->OnToggleVolumeEnable();
    EXPECT_EQ(volume.enables, 1);
    EXPECT_TRUE(commands->VolumeEnabled());
}

TEST_F(VoiceCommandsTest, SourceLinesAndTheVolumeControls)
{
    commands->OnRecordSource(0);
    commands->OnRecordSource(29);
    commands->OnRecordSource(30);
    commands->OnPlaybackMixer();
    commands->OnRecordMixer();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"SelectLine(0)", "SelectLine(29)", "Controls(r)", "Controls(p)",
                                                   "Controls(r)"}));
}

} // namespace
