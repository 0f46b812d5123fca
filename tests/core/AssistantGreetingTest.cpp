// The teacher takes the assistant's powers word only as the greeting of its own entry: the session
// events (entry, user list, joins, leaves, the link's loss) and the class control's answer to the word,
// together, over the teacher's environment.

#include "FakeSessionFrame.h"
#include "TeacherGreetingFrames.h"

#include "core/frame/ClassControl.h"
#include "core/services/ServiceRegistry.h"
#include "core/session/SessionCommands.h"
#include "core/session/SessionEventHandler.h"
#include "core/session/SessionRequests.h"
#include "core/settings/ClientEnv.h"
#include "core/wire/ClassCommands.h"
#include "core/wire/Protocol.h"
#include "platform/desktop/MessageBox.h"
#include "platform/framework/ByteStream.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kTeacher = 1; // this client
constexpr uint32_t kAssistant = 3;
constexpr uint32_t kOtherAssistant = 4;
constexpr uint32_t kStudent = 5;
constexpr uint32_t kAll = 0xFFFFFFFF;

UserRecord User(uint32_t id, uint32_t role)
{
    UserRecord u;
    u.id = id;
    u.role = role;
    u.loginName = "user" + std::to_string(id);
    u.displayName = u.loginName;
    return u;
}

UserRecord RecordOf(uint32_t id)
{
    return User(id, id == kTeacher ? UserRoleTeacher : id == kStudent ? UserRoleStudent : UserRoleAssistant);
}

// The powers words the teacher sends, as "to ID: P" in hex.
class PowersRequests : public ISessionRequests
{
public:
    void SendSession(std::span<const uint8_t> bytes) override
    {
        ByteReader r(bytes);
        r.U32(); // routing
        const uint32_t target = r.U32();
        r.U32();
        const CommandWord word(r.U32());
        r.U32();
        const uint32_t powers = r.U32();
        if (r.Ok() && word.Command() == ClassCommandAssistantPowers) {
            char line[48];
            std::snprintf(line, sizeof line, "to %u: %X", target, powers);
            sent.push_back(line);
        }
    }
    void SetUserFlag(uint32_t, uint32_t, uint8_t) override {}
    void CreateGroup(GroupId, std::span<const uint32_t>) override {}
    void DeleteGroup(GroupId) override {}

    std::vector<std::string> sent;
};

// One step of a case, as the teacher's client meets it.
struct Step
{
    enum Kind {
        Enter,    // the classroom entered; the entry's user list holds the teacher and ids
        List,     // a user list that follows no entry, holding the teacher and ids
        Join,     // a member joins
        Leave,    // a member leaves
        LinkLost, // the link goes; the client logs in and enters again by itself later
        Grant,    // the teacher toggles one power
        Word,     // the powers word value from the member id
    };
    Kind kind;
    std::vector<uint32_t> ids;
    uint32_t value = 0;
};

Step Enter(std::vector<uint32_t> ids = {})
{
    return {Step::Enter, std::move(ids)};
}
Step List(std::vector<uint32_t> ids)
{
    return {Step::List, std::move(ids)};
}
Step Join(uint32_t id)
{
    return {Step::Join, {id}};
}
Step Leave(uint32_t id)
{
    return {Step::Leave, {id}};
}
Step LinkLost()
{
    return {Step::LinkLost, {}};
}
Step Grant(uint32_t bit)
{
    return {Step::Grant, {}, bit};
}
Step Word(uint32_t from, uint32_t powers)
{
    return {Step::Word, {from}, powers};
}

struct GreetingCase
{
    const char* name;
    std::vector<Step> steps;
    uint32_t powers;               // the teacher's word at the end
    std::vector<std::string> sent; // the powers words the teacher sent, in order
    int32_t autoVoice = 0;         // AutoAuthoizeCastVoice
};

void PrintTo(const GreetingCase& c, std::ostream* os)
{
    *os << c.name;
}

class AssistantGreetingTest : public ::testing::TestWithParam<GreetingCase>
{
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a QApplication";
        std::string pattern = (fs::temp_directory_path() / "orv-greet-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        fs::create_directories(m_root + "/prog");
        m_oldCwd = fs::current_path();
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
            m_hadXdg = true;
            m_oldXdg = old;
        }
        ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
        RegisterClassroomServices(std::make_unique<FakeClassroomServices>(frame.log));
        RegisterMediaServices(std::make_unique<FakeMediaServices>(frame.log));
        RegisterBoardServices(std::make_unique<FakeBoardServices>(frame.log));
        env = std::make_unique<CClientEnv>(m_root + "/prog/");
        env->m_self = User(kTeacher, UserRoleTeacher);
        env->m_classroom.id = 7;
        env->m_classroom.owner = kTeacher;
        session = std::make_unique<CSessionCommands>(*env);
        handler = std::make_unique<CSessionEventHandler>(frame, *env, *session, net);
        control = std::make_unique<CClassControl>(controlFrame, *env, requests);
        frame.env = env.get();
        frame.control = control.get();
    }

    void TearDown() override
    {
        handler.reset();
        control.reset();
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
        if (!m_root.empty())
            fs::remove_all(m_root, ec);
    }

    void Event(uint32_t code, uint32_t id = 0)
    {
        auto data = std::make_shared<SessionEventData>();
        if (id != 0)
            data->user = env->m_userList.FindUser(id);
        CPayloadOf<std::shared_ptr<const SessionEventData>> payload(std::move(data));
        handler->OnNetEvent(code, static_cast<LPARAM>(id), &payload);
    }

    void Roster(const std::vector<uint32_t>& ids)
    {
        std::vector<UserRecord> users = {User(kTeacher, UserRoleTeacher)};
        for (uint32_t id : ids)
            users.push_back(RecordOf(id));
        env->m_userList.ReplaceAll(users);
    }

    void Run(const Step& step)
    {
        switch (step.kind) {
        case Step::Enter:
            // As the session handler posts them: the entry, then the roster and its event.
            Event(SessionEventClassroomEntered);
            Roster(step.ids);
            Event(SessionEventUserList);
            break;
        case Step::List:
            Roster(step.ids);
            Event(SessionEventUserList);
            break;
        case Step::Join:
            // The roster may already hold the member (its join raced the entry's list).
            if (!env->m_userList.FindUser(step.ids.front()))
                env->m_userList.AddUser(RecordOf(step.ids.front()));
            Event(SessionEventUserJoined, step.ids.front());
            break;
        case Step::Leave:
            Event(SessionEventUserLeft, step.ids.front());
            env->m_userList.RemoveUser(step.ids.front());
            break;
        case Step::LinkLost:
            env->m_userList.ReplaceAll({});
            Event(SessionEventLinkLost);
            break;
        case Step::Grant:
            control->OnGrantAssistantPower(step.value);
            break;
        case Step::Word:
            control->OnAssistantPowers(step.ids.front(), step.value);
            break;
        }
    }

    TeacherGreetingFrame<FakeSessionFrame> frame;
    FakeSessionNet net{frame.log};
    NoPanesControlFrame controlFrame;
    PowersRequests requests;
    std::unique_ptr<CClientEnv> env;
    std::unique_ptr<CSessionCommands> session;
    std::unique_ptr<CSessionEventHandler> handler;
    std::unique_ptr<CClassControl> control;
    CScopedMessageBoxScript boxes;

private:
    std::string m_root;
    fs::path m_oldCwd;
    bool m_hadXdg = false;
    std::string m_oldXdg;
};

TEST_P(AssistantGreetingTest, TheTeachersWordAfterTheSteps)
{
    const GreetingCase& c = GetParam();
    env->AutoAuthoizeCastVoice = c.autoVoice;
    for (const Step& step : c.steps)
        Run(step);
    EXPECT_EQ(env->m_assistantPowers.load(), c.powers);
    EXPECT_EQ(requests.sent, c.sent);
}

const GreetingCase kCases[] = {
    // The assistant was in class when the teacher entered: its one word greets the teacher.
    {"GreetingOfTheAssistantPresentAtEntry", {Enter({kAssistant}), Word(kAssistant, 0x01)}, 0x01, {}},
    // What a greeting claims the teacher cannot check.
    {"AnyGreetingIsTaken", {Enter({kAssistant}), Word(kAssistant, kAll)}, kAll, {}},
    // The teacher's automatic grants join the greeting, and the assistant is told the sum.
    {"AutomaticGrantJoinsTheGreeting", {Enter({kAssistant}), Word(kAssistant, 0x01)}, 0x03, {"to 3: 3"}, 1},
    // The assistant joined after the teacher: it greets nobody, its word grants nothing.
    {"AssistantAfterTheTeacher", {Enter(), Join(kAssistant), Word(kAssistant, kAll)}, 0, {}},
    {"AssistantAfterTheTeacherWithAnAutomaticGrant",
     {Enter(), Join(kAssistant), Word(kAssistant, kAll)},
     0x02,
     {"to 3: 2"},
     1},
    {"AssistantAfterTheTeacherThatGranted",
     {Enter(), Join(kAssistant), Grant(0x02), Word(kAssistant, kAll)},
     0x02,
     {"to 3: 2"}},
    // A second word, or a word from another member than the assistant at entry.
    {"SecondWord", {Enter({kAssistant}), Word(kAssistant, 0x01), Word(kAssistant, kAll)}, 0x01, {}},
    {"WordOfAStudent", {Enter({kAssistant, kStudent}), Word(kStudent, kAll), Word(kAssistant, 0x04)}, 0x04, {}},
    {"WordOfAnotherAssistantThatJoinedLater",
     {Enter({kAssistant}), Join(kOtherAssistant), Word(kOtherAssistant, kAll)},
     0,
     {}},
    // The list may hold an assistant whose join is still on its way: it came after the teacher.
    {"AssistantWhoseJoinFollowsTheList", {Enter({kAssistant}), Join(kAssistant), Word(kAssistant, kAll)}, 0, {}},
    // A list that follows no entry names nobody to wait for.
    {"ListWithoutEntry", {List({kAssistant}), Word(kAssistant, kAll)}, 0, {}},
    // The assistant left and came back: it joined after the teacher.
    {"WordAfterTheAssistantRejoined",
     {Enter({kAssistant}), Leave(kAssistant), Join(kAssistant), Word(kAssistant, kAll)},
     0,
     {}},
    {"WordAfterTheGreetingAndARejoin",
     {Enter({kAssistant}), Word(kAssistant, 0x01), Leave(kAssistant), Join(kAssistant), Word(kAssistant, kAll)},
     0x01,
     {"to 3: 1"}},
    // The teacher granted before the greeting came: its own word stands and the assistant is told.
    {"GrantBeforeTheGreeting",
     {Enter({kAssistant}), Grant(0x04), Word(kAssistant, kAll)},
     0x04,
     {"to 3: 4", "to 3: 4"}},
    // A reconnect: the teacher enters again and the assistant greets it again; the teacher keeps the
    // word it had, and tells the assistant when the greeting differs.
    {"ReconnectKeepsTheTeachersWord",
     {Enter({kAssistant}), Word(kAssistant, 0x01), LinkLost(), Enter({kAssistant}), Word(kAssistant, kAll)},
     0x01,
     {"to 3: 1"}},
    {"ReconnectWithTheSameWord",
     {Enter({kAssistant}), Grant(0x08), LinkLost(), Enter({kAssistant}), Word(kAssistant, 0x08)},
     0x08,
     {"to 3: 8"}},
    // A teacher that never had a word of its own takes the greeting of its next entry.
    {"ReconnectOfATeacherWithoutAWord", {Enter(), LinkLost(), Enter({kAssistant}), Word(kAssistant, 0x10)}, 0x10, {}},
    // The link lost before the greeting came: nothing is awaited until the next entry.
    {"WordAfterTheLinkWasLost", {Enter({kAssistant}), LinkLost(), Word(kAssistant, kAll)}, 0, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, AssistantGreetingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GreetingCase>& info) { return info.param.name; });

} // namespace
