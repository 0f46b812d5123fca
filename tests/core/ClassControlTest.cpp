#include "core/frame/ClassControl.h"
#include "core/frame/DlgClassInfo.h"
#include "core/frame/DlgFind.h"
#include "core/frame/StudentListCtrl.h"
#include "core/services/NullServices.h"
#include "core/services/ServiceRegistry.h"
#include "core/session/SessionRequests.h"
#include "core/settings/ClientEnv.h"
#include "core/wire/ClassControlCommands.h"
#include "platform/desktop/MessageBox.h"
#include "tests/common/FakeWorkArea.h"
#include "tests/core/VideoFakes.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSelf = 100;
constexpr uint32_t kTeacher = 1;
constexpr uint32_t kAnna = 2; // students
constexpr uint32_t kBen = 3;
constexpr uint32_t kCarl = 4;
constexpr uint32_t kAssistant = 5;
constexpr uint32_t kClassroom = 9;

std::string Hex(std::span<const uint8_t> bytes)
{
    std::string out;
    char buf[4];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        out += buf;
    }
    return out;
}

std::vector<uint8_t> U32s(std::initializer_list<uint32_t> values)
{
    ByteWriter w;
    for (uint32_t v : values)
        w.U32(v);
    return w.Take();
}

// The packets as the log shows them.
std::string ToGroup(GroupId group, uint32_t word, const std::vector<uint8_t>& payload = {})
{
    ByteWriter w;
    CommandHeader::ToGroup(group, kSelf, CommandWord(word)).Write(w);
    w.Bytes(payload);
    return "Send(" + Hex(w.Buffer()) + ")";
}
std::string ToUser(uint32_t user, uint32_t word, const std::vector<uint8_t>& payload = {})
{
    ByteWriter w;
    CommandHeader::ToUser(user, kSelf, CommandWord(word)).Write(w);
    w.Bytes(payload);
    return "Send(" + Hex(w.Buffer()) + ")";
}
std::string Raw(const std::vector<uint8_t>& bytes)
{
    return "Send(" + Hex(bytes) + ")";
}
std::string Flag(uint32_t id, uint32_t mask, int set)
{
    return "Flag(" + std::to_string(id) + "," + std::to_string(mask) + "," + std::to_string(set) + ")";
}
std::vector<uint8_t> ClassState(uint8_t state)
{
    ByteWriter w;
    w.U32(kCmdClassState).U32(kClassroom).U8(state);
    return w.Take();
}
std::vector<uint8_t> Score(int32_t delta, std::initializer_list<uint32_t> ids)
{
    ByteWriter w;
    w.U32(0x01211500).U8(8).U32(kClassroom).I32(delta).U32(uint32_t(ids.size()));
    for (uint32_t id : ids)
        w.U32(id);
    return w.Take();
}

using Log = std::vector<std::string>;

std::string Joined(const Log& log)
{
    std::string out;
    for (const std::string& line : log)
        out += "  " + line + "\n";
    return out;
}

// Requests as they go out, each stamped with the fake clock when it is not 0.
class FakeRequests : public ISessionRequests
{
public:
    FakeRequests(Log& log, const uint32_t& clock) : m_log(log), m_clock(clock) {}
    void SendSession(std::span<const uint8_t> bytes) override { Add("Send(" + Hex(bytes) + ")"); }
    void SetUserFlag(uint32_t id, uint32_t mask, uint8_t set) override { Add(Flag(id, mask, set)); }
    void CreateGroup(GroupId group, std::span<const uint32_t> ids) override
    {
        std::string list;
        for (uint32_t id : ids)
            list += (list.empty() ? "" : " ") + std::to_string(id);
        Add("CreateGroup(" + std::to_string(group) + ",{" + list + "})");
    }
    void DeleteGroup(GroupId group) override { Add("DeleteGroup(" + std::to_string(group) + ")"); }

private:
    void Add(std::string line) { m_log.push_back(m_clock ? "@" + std::to_string(m_clock) + " " + line : line); }
    Log& m_log;
    const uint32_t& m_clock;
};

class FakeCapture : public CStubCaptureWnd
{
public:
    explicit FakeCapture(Log& log) : m_log(log) {}
    void StopCast() override
    {
        m_log.push_back("Capture.StopCast");
        running = false;
    }
    bool IsCastRunning() const override { return running; }
    bool running = false;

private:
    Log& m_log;
};

class FakeTalk : public CNullTalkWnd
{
public:
    explicit FakeTalk(Log& log) : m_log(log) {}
    void StopTalk() override { m_log.push_back("OwnTalk.StopTalk"); }

private:
    Log& m_log;
};

class FakeAV : public CStubAVView
{
public:
    explicit FakeAV(Log& log) : capture(log), talk(log) {}
    IVideoCaptureWnd& CaptureWnd() override { return capture; }
    ITalkWnd& OwnTalkWnd() override { return talk; }
    FakeCapture capture;
    FakeTalk talk;
};

class FakeCanvas : public CFakeDrawCanvasWnd
{
public:
    explicit FakeCanvas(Log& log) : m_log(log) {}
    void SetDrawAllowed(int allowed) override
    {
        m_log.push_back("Canvas.SetDrawAllowed(" + std::to_string(allowed) + ")");
    }

private:
    Log& m_log;
};

class FakeForum : public IForumView
{
public:
    explicit FakeForum(Log& log) : m_log(log) {}
    QWidget* Widget() override { return nullptr; }
    void OnChatText(uint8_t, uint32_t, const std::string&) override {}
    void OpenUserTab(uint32_t, int, int) override {}
    void CloseAllUserTabs() override {}
    bool HasTalkTab(uint32_t) const override { return false; }
    int32_t GetActiveTalkUser() const override { return -1; }
    void MarkTalkSpeaking(uint32_t) override {}
    void AddSystemMessage(int code, const void* block, size_t len) override
    {
        SystemMessageArgs args;
        if (len >= sizeof(args))
            std::memcpy(&args, block, sizeof(args));
        m_log.push_back("SysMsg(" + std::to_string(code) + "," + std::to_string(args.userId) + "," +
                        std::to_string(args.flag) + ")");
    }

private:
    Log& m_log;
};

class FakeCourseTree : public ICourseTreeCtrl
{
public:
    explicit FakeCourseTree(Log& log) : m_log(log) {}
    QWidget* Widget() override { return nullptr; }
    bool FindNext(const std::string& text) override
    {
        m_log.push_back("Courses.FindNext(" + text + ")");
        return true;
    }

private:
    Log& m_log;
};

class FakeFrame : public IClassControlFrame
{
public:
    FakeFrame(Log& log, CStudentListCtrl& list)
        : av(log), canvas(log), forum(log), courses(log), m_log(log), m_list(list)
    {
    }

    QWidget* MainWindow() override { return nullptr; }
    void SetPaneButtonCheck(CommandPane pane, UINT id, bool checked) override
    {
        m_log.push_back(PaneName(pane) + ".Check(" + std::to_string(id) + "," + std::to_string(checked) + ")");
    }
    void SetPaneButtonEnabled(CommandPane pane, UINT id, bool enabled) override
    {
        m_log.push_back(PaneName(pane) + ".Enable(" + std::to_string(id) + "," + std::to_string(enabled) + ")");
    }
    void SetToolBarButtonState(UINT id, uint32_t state) override
    {
        m_log.push_back("Bar.State(" + std::to_string(id) + "," + std::to_string(state) + ")");
    }
    void SetToolBarButtonCheck(UINT id, bool checked) override
    {
        m_log.push_back("Bar.Check(" + std::to_string(id) + "," + std::to_string(checked) + ")");
    }
    void EnableAddressBox(bool enable) override { m_log.push_back("Bar.Address(" + std::to_string(enable) + ")"); }
    bool IsCoursewareVisible() const override { return coursewareVisible; }
    IAVView* AVView() override { return &av; }
    IDrawCanvasWnd* Canvas() override { return &canvas; }
    IForumView* ForumView() override { return &forum; }
    bool IsCastScreenRunning() const override { return castRunning; }
    void DestroyCastScreenWindow() override
    {
        m_log.push_back("Cast.Destroy");
        castRunning = false;
    }
    CStudentListCtrl* StudentList() override { return &m_list; }
    bool IsStudentListShown() const override { return listShown; }
    ICourseTreeCtrl* CourseTree() override { return &courses; }
    void ResetClassState(bool full) override { m_log.push_back("ResetClassState(" + std::to_string(full) + ")"); }
    void CloseMainWindow() override { m_log.push_back("CloseMainWindow"); }

    FakeAV av;
    FakeCanvas canvas;
    FakeForum forum;
    FakeCourseTree courses;
    bool coursewareVisible = false;
    bool castRunning = false;
    bool listShown = true;

private:
    static std::string PaneName(CommandPane pane)
    {
        return pane == CommandPane::Seat ? "Seat" : pane == CommandPane::Top ? "Top" : "Bottom";
    }
    Log& m_log;
    CStudentListCtrl& m_list;
};

class FakeMedia : public CNullMediaServices
{
public:
    explicit FakeMedia(Log& log) : m_log(log) {}
    void OnVideoCast() override { m_log.push_back("Media.OnVideoCast"); }
    void OnAudioCast() override { m_log.push_back("Media.OnAudioCast"); }
    void ClearMonitoredIds() override { m_log.push_back("Media.ClearMonitoredIds"); }

private:
    Log& m_log;
};

class FakeClassroom : public CNullClassroomServices
{
public:
    explicit FakeClassroom(Log& log) : m_log(log) {}
    void SendRemoteTutorStop() override { m_log.push_back("Classroom.SendRemoteTutorStop"); }

private:
    Log& m_log;
};

class ClassControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a QApplication";
        std::error_code ec;
        m_oldCwd = fs::current_path(ec);
        if (ec)
            m_oldCwd = fs::temp_directory_path();
        std::string pattern = (fs::temp_directory_path() / "orv-cc-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
        fs::create_directories(m_root + "/prog");
        RegisterMediaServices(std::make_unique<FakeMedia>(log));
        RegisterClassroomServices(std::make_unique<FakeClassroom>(log));
        env = std::make_unique<CClientEnv>(m_root + "/prog");
        env->m_classroom.id = kClassroom;
        env->Kickout = 5;
        env->KickoutTime = 20;
        BeMember(UserRoleTeacher);
        list = std::make_unique<CStudentListCtrl>(*env);
        list->FillUsers();
        frame = std::make_unique<FakeFrame>(log, *list);
        requests = std::make_unique<FakeRequests>(log, clock);
        control =
            std::make_unique<CClassControl>(*frame, *env, *requests, [this](uint32_t ms, std::function<void()> work) {
                timers.insert({clock + ms, std::move(work)});
            });
    }

    void TearDown() override
    {
        control.reset();
        frame.reset();
        list.reset();
        env.reset();
        RegisterMediaServices(nullptr);
        RegisterClassroomServices(nullptr);
        std::error_code ec;
        fs::current_path(m_oldCwd, ec);
        fs::remove_all(m_root, ec);
    }

    static UserRecord User(uint32_t id, uint32_t role, const std::string& login, uint32_t flags = 0)
    {
        UserRecord r;
        r.id = id;
        r.role = role;
        r.loginName = login;
        r.displayName = login;
        r.flags = flags;
        return r;
    }

    // The own role and flags, with a roster of teacher, assistant and three students.
    void BeMember(uint32_t role, uint32_t ownFlags = 0, std::map<uint32_t, uint32_t> flags = {})
    {
        env->m_self.id = kSelf;
        env->m_self.role = role;
        env->m_self.loginName = "me";
        std::vector<UserRecord> users = {
            User(kTeacher, UserRoleTeacher, "teacher", flags[kTeacher]),
            User(kAnna, UserRoleStudent, "anna", flags[kAnna]),
            User(kBen, UserRoleStudent, "ben", flags[kBen]),
            User(kCarl, UserRoleStudent, "carl", flags[kCarl]),
            User(kAssistant, UserRoleAssistant, "assist", flags[kAssistant]),
        };
        if (role == UserRoleTeacher)
            users[0].id = kSelf, users[0].flags = ownFlags;
        else
            users.push_back(User(kSelf, role, "me", ownFlags));
        env->m_userList.ReplaceAll(users);
        env->SetOwnFlags(ownFlags);
        env->m_teacher.id = role == UserRoleTeacher ? kSelf : kTeacher;
        env->m_assistant.id = role == UserRoleAssistant ? kSelf : kAssistant;
        if (list)
            list->FillUsers();
    }

    void Select(std::initializer_list<uint32_t> ids)
    {
        std::vector<int> rows;
        for (uint32_t id : ids)
            rows.push_back(id == 0 ? 0 : list->FindUserRow(id));
        list->SelectRows(rows);
    }

    // Runs the timers due until ms later, in time order.
    void Advance(uint32_t ms)
    {
        const uint32_t end = clock + ms;
        while (!timers.empty() && timers.begin()->first <= end) {
            auto it = timers.begin();
            clock = it->first;
            auto work = std::move(it->second);
            timers.erase(it);
            work();
        }
        clock = end;
    }

    Log Sent() const
    {
        Log out;
        for (const std::string& line : log)
            if (line.find("Send(") != std::string::npos || line.find("Flag(") != std::string::npos ||
                line.find("Group(") != std::string::npos)
                out.push_back(line);
        return out;
    }

    Log log;
    uint32_t clock = 0;
    std::multimap<uint32_t, std::function<void()>> timers;
    std::unique_ptr<CClientEnv> env;
    std::unique_ptr<CStudentListCtrl> list;
    std::unique_ptr<FakeFrame> frame;
    std::unique_ptr<FakeRequests> requests;
    std::unique_ptr<CClassControl> control;
    CScopedMessageBoxScript boxes;

private:
    std::string m_root;
    fs::path m_oldCwd;
};

// ---- class-wide modes ----

TEST_F(ClassControlTest, ModeCommandsGoToTheClassFromTheTeacherOnly)
{
    struct Case
    {
        uint32_t role;
        UINT command;
        uint32_t before;
        Log sent;
        bool refused;
    };
    const Case cases[] = {
        {UserRoleTeacher, ID_MASTER_CONTROL, 0, {ToGroup(kGroupWholeClass, 0x01241401)}, false},
        {UserRoleTeacher, ID_MASTER_CONTROL, 1, {ToGroup(kGroupWholeClass, 0x01241400)}, false},
        {UserRoleTeacher, ID_FREE_SPEAK, 0, {ToGroup(kGroupWholeClass, 0x01242701)}, false},
        {UserRoleTeacher, ID_FREE_SPEAK, 1, {ToGroup(kGroupWholeClass, 0x01242700)}, false},
        {UserRoleStudent, ID_MASTER_CONTROL, 0, {}, true},
        {UserRoleAssistant, ID_MASTER_CONTROL, 1, {}, true},
        {UserRoleStudent, ID_FREE_SPEAK, 0, {}, true},
        {UserRoleAssistant, ID_FREE_SPEAK, 0, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.role) + "/" + std::to_string(c.command) + "/" + std::to_string(c.before));
        BeMember(c.role);
        log.clear();
        boxes->Clear();
        std::atomic<uint32_t>& mode = c.command == ID_MASTER_CONTROL ? env->m_masterMode : env->m_freeSpeakMode;
        mode = c.before;
        EXPECT_TRUE(control->OnCommand(c.command));
        EXPECT_EQ(Sent(), c.sent) << Joined(log);
        EXPECT_EQ(mode.load(), c.refused ? c.before : 1 - c.before);
        ASSERT_EQ(boxes->Count(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(boxes->Last().text, "You can't use this function!");
            EXPECT_EQ(boxes->Last().caption, "Information");
        }
        // The button shows the mode in force either way.
        const std::string check = "Bar.Check(" + std::to_string(c.command) + "," + std::to_string(mode.load()) + ")";
        EXPECT_EQ(log.back(), check);
    }
}

TEST_F(ClassControlTest, MasterControlStopsTheOwnCameraCastBeforeTellingTheClass)
{
    frame->av.capture.running = true;
    control->OnMasterControlCommand();
    const Log expected = {"Capture.StopCast", "Seat.Check(32772,0)", Flag(kSelf, UserFlagVideo, 0),
                          ToGroup(kGroupWholeClass, 0x01241401), "Bar.Check(32818,1)"};
    EXPECT_EQ(log, expected) << Joined(log);
}

TEST_F(ClassControlTest, MembersApplyTheMasterControlMode)
{
    struct Case
    {
        const char* name;
        uint32_t role;
        uint32_t flags;
        uint32_t mode;
        bool courseware;
        Log expected;
    };
    const Log pageOff = {"Top.Enable(32783,0)", "Top.Enable(32780,0)", "Top.Enable(32784,0)", "Bar.State(32785,0)",
                         "Bar.State(32787,0)",  "Bar.State(32786,0)",  "Bar.Address(0)",      "Bar.State(32776,0)",
                         "Bar.State(32777,0)",  "Bar.State(32792,0)"};
    const Log pageOn = {"Top.Enable(32783,1)", "Top.Enable(32780,1)", "Top.Enable(32784,1)", "Bar.State(32785,1)",
                        "Bar.State(32787,1)",  "Bar.State(32786,1)",  "Bar.Address(1)",      "Bar.State(32776,1)",
                        "Bar.State(32777,1)",  "Bar.State(32792,1)"};
    const Log modesOn = {"Bar.State(32776,1)", "Bar.State(32777,1)", "Bar.State(32792,1)"};
    auto join = [](std::initializer_list<Log> parts) {
        Log out;
        for (const Log& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Case cases[] = {
        {"student with a raised hand, mode on", UserRoleStudent, UserFlagHandUp, 1, false,
         join({{Flag(kSelf, UserFlagHandUp, 0), "Top.Check(32793,0)"},
               pageOff,
               {"Capture.StopCast", "Canvas.SetDrawAllowed(0)", "Media.ClearMonitoredIds", "Bar.Check(32818,1)"}})},
        {"speaker, mode on: keeps the buttons, loses the camera and the pen", UserRoleStudent, UserFlagSpeaker, 1,
         false,
         join({modesOn,
               {"Capture.StopCast", "Canvas.SetDrawAllowed(0)", "Media.ClearMonitoredIds", "Bar.Check(32818,1)"}})},
        {"student on the courseware page, mode off, casting video", UserRoleStudent, UserFlagVideo, 0, true,
         join({pageOn,
               {"Capture.StopCast", "Canvas.SetDrawAllowed(1)", Flag(kSelf, UserFlagVideo, 0), "Seat.Check(32772,0)",
                "Bar.Check(32818,0)"}})},
        {"student without the whiteboard, mode off", UserRoleStudent, UserFlagNoDrawing, 0, false,
         join({modesOn, {"Capture.StopCast", "Canvas.SetDrawAllowed(0)", "Bar.Check(32818,0)"}})},
        {"assistant, mode on", UserRoleAssistant, 0, 1, false,
         join({pageOff,
               {"Capture.StopCast", "Canvas.SetDrawAllowed(0)", "Media.ClearMonitoredIds", "Bar.Check(32818,1)"}})},
        {"teacher (the class reset), mode off",
         UserRoleTeacher,
         UserFlagVideo,
         0,
         false,
         {Flag(kSelf, UserFlagVideo, 0), "Seat.Check(32772,0)", "Bar.Check(32818,0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BeMember(c.role, c.flags);
        frame->coursewareVisible = c.courseware;
        env->m_masterMode = c.mode;
        log.clear();
        control->ApplyMasterMode();
        EXPECT_EQ(log, c.expected) << Joined(log);
    }
}

TEST_F(ClassControlTest, FreeSpeakingOffStopsAStudentsVoiceButNotASpeakers)
{
    BeMember(UserRoleStudent, UserFlagVoice);
    env->m_freeSpeakMode = 0;
    control->ApplyFreeSpeakMode();
    const Log expected = {"OwnTalk.StopTalk", Flag(kSelf, UserFlagVoice, 0), "Seat.Check(32773,0)",
                          "Bar.Check(32816,0)"};
    EXPECT_EQ(log, expected) << Joined(log);

    BeMember(UserRoleStudent, UserFlagVoice | UserFlagSpeaker);
    log.clear();
    control->ApplyFreeSpeakMode();
    EXPECT_EQ(log, Log{"Bar.Check(32816,0)"});
    // With the mode on nobody stops.
    BeMember(UserRoleStudent, UserFlagVoice);
    env->m_freeSpeakMode = 1;
    log.clear();
    control->ApplyFreeSpeakMode();
    EXPECT_EQ(log, Log{"Bar.Check(32816,1)"});
}

// ---- class start, stop and text ----

TEST_F(ClassControlTest, StartingAndStoppingTheClassSendsItsRequestsInOrder)
{
    control->OnCommand(ID_START_CLASS);
    Log expected = {
        ToGroup(kGroupWholeClass, 0x01241401), "Bar.Check(32818,1)", "Media.OnAudioCast", Raw(ClassState(1)),
        ToGroup(kGroupWholeClass, 0x01342500), "Seat.Check(32844,1)"};
    EXPECT_EQ(log, expected) << Joined(log);
    EXPECT_TRUE(control->IsClassStarted());

    // The voice cast runs now (the server's flag change came back).
    env->SetOwnFlags(UserFlagVoice);
    log.clear();
    control->OnCommand(ID_START_CLASS);
    expected = {ToGroup(kGroupWholeClass, 0x01241400), "Bar.Check(32818,0)", "Media.OnAudioCast", Raw(ClassState(0)),
                "Seat.Check(32844,0)"};
    EXPECT_EQ(log, expected) << Joined(log);
    EXPECT_FALSE(control->IsClassStarted());

    // Stop class from the menu does nothing.
    log.clear();
    EXPECT_TRUE(control->OnCommand(ID_STOP_CLASS));
    EXPECT_TRUE(log.empty());

    // With master control and the voice already on, only the notice and the start signal go.
    env->m_masterMode = 1;
    control->OnCommand(ID_START_CLASS);
    expected = {Raw(ClassState(1)), ToGroup(kGroupWholeClass, 0x01342500), "Seat.Check(32844,1)"};
    EXPECT_EQ(log, expected) << Joined(log);
}

TEST_F(ClassControlTest, OnlyTheTeacherStartsTheClass)
{
    for (uint32_t role : {UserRoleStudent, UserRoleAssistant}) {
        BeMember(role);
        log.clear();
        boxes->Clear();
        control->OnStartClass();
        EXPECT_TRUE(log.empty()) << Joined(log);
        EXPECT_EQ(boxes->Last().text, "You can't use this function!");
        EXPECT_FALSE(control->IsClassStarted());
    }
}

TEST_F(ClassControlTest, ClassTextIsSentWithItsByteCount)
{
    std::string typed;
    boxes->SetDialogHandler([&](QDialog& dialog) {
        auto* edit = dialog.findChild<QLineEdit*>("classInfoEdit");
        EXPECT_NE(edit, nullptr);
        if (edit)
            edit->setText(QString::fromStdString(typed));
        return -1;
    });
    std::string chinese;
    for (int i = 0; i < 83; ++i)
        chinese += "\xe4\xb8\xad";
    struct Case
    {
        std::string text;
        uint16_t bytes;
    };
    const Case cases[] = {{"", 0}, {"Today: fractions", 16}, {std::string(250, 'x'), 250}, {chinese, 249}};
    for (const Case& c : cases) {
        typed = c.text;
        log.clear();
        control->OnSetClassInfo();
        ByteWriter w;
        w.U32(0x01212100).U16(c.bytes).Bytes({reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()});
        EXPECT_EQ(log, Log{Raw(w.Take())});
        EXPECT_EQ(env->m_classText, c.text);
    }
    // The dialog opens with the text in force; Cancel changes nothing.
    boxes->SetDialogHandler([&](QDialog& dialog) {
        auto* edit = dialog.findChild<QLineEdit*>("classInfoEdit");
        EXPECT_EQ(edit->text().toStdString(), chinese);
        return int(QDialog::Rejected);
    });
    log.clear();
    control->OnSetClassInfo();
    EXPECT_TRUE(log.empty());
    // A student gets nothing, not even the dialog.
    BeMember(UserRoleStudent);
    boxes->Clear();
    control->OnSetClassInfo();
    EXPECT_EQ(boxes->Count(), 0u);
}

TEST_F(ClassControlTest, ClassTextEditTakesNoMoreThanTheLimitInBytes)
{
    CDlgClassInfo dialog(250);
    auto* edit = dialog.findChild<QLineEdit*>("classInfoEdit");
    ASSERT_NE(edit, nullptr);
    std::string chinese;
    for (int i = 0; i < 90; ++i)
        chinese += "\xe4\xb8\xad";
    // A text from elsewhere is cut on a character boundary.
    dialog.SetText(chinese);
    EXPECT_EQ(dialog.Text().size(), 249u);
    // Typing past the limit is refused: one more ASCII byte fits, a wide character does not.
    edit->end(false);
    edit->insert(QString::fromUtf8("\xe4\xb8\xad"));
    EXPECT_EQ(dialog.Text().size(), 249u);
    edit->insert(QStringLiteral("x"));
    EXPECT_EQ(dialog.Text().size(), 250u);
    edit->insert(QStringLiteral("y"));
    EXPECT_EQ(dialog.Text().size(), 250u);
}

// ---- scores ----

TEST_F(ClassControlTest, ScoresGoToTheSelectionOrElseToEveryone)
{
    std::vector<std::string> prompts;
    std::vector<std::string> shown;
    std::string answer = "7";
    boxes->SetDialogHandler([&](QDialog& dialog) {
        shown.push_back(dialog.findChild<QLineEdit*>("scoreEdit")->text().toStdString());
        prompts.push_back(dialog.findChild<QLabel*>("promptText")->text().toStdString());
        dialog.findChild<QLineEdit*>("scoreEdit")->setText(QString::fromStdString(answer));
        return -1;
    });
    // Nothing selected: every member of the list, the teacher's own record too.
    control->OnCommand(ID_ADD_SCORE);
    EXPECT_EQ(Sent(), Log{Raw(Score(7, {kSelf, kAnna, kBen, kCarl, kAssistant}))});
    EXPECT_EQ(prompts.back(), "Input the score you want add to anna,ben...");

    log.clear();
    Select({kBen});
    control->OnCommand(ID_ADD_SCORE);
    EXPECT_EQ(Sent(), Log{Raw(Score(7, {kBen}))});
    EXPECT_EQ(prompts.back(), "Input the score you want add to ben,");

    log.clear();
    answer = "3";
    Select({kAnna, kCarl});
    control->OnCommand(ID_DECREASE_SCORE);
    EXPECT_EQ(Sent(), Log{Raw(Score(-3, {kAnna, kCarl}))});
    EXPECT_EQ(prompts.back(), "Input the score you want decrease from anna, carl... ");
    // The dialog always opens with 5.
    for (const std::string& value : shown)
        EXPECT_EQ(value, "5");
}

TEST_F(ClassControlTest, ScoreDialogRefusesValuesOutsideItsRange)
{
    for (const char* value : {"101", "-1", "ten", ""}) {
        SCOPED_TRACE(value);
        boxes->Clear();
        log.clear();
        boxes->SetDialogHandler([&](QDialog& dialog) {
            dialog.findChild<QLineEdit*>("scoreEdit")->setText(value);
            return -1;
        });
        control->OnAddScore();
        EXPECT_TRUE(Sent().empty()) << Joined(log);
        ASSERT_EQ(boxes->Count(), 2u); // the dialog, then its refusal of OK
        EXPECT_EQ(boxes->Records()[1].text, "Please enter an integer between 0 and 100.");
    }
    for (const char* value : {"0", "100"}) {
        log.clear();
        boxes->SetDialogHandler([&](QDialog& dialog) {
            dialog.findChild<QLineEdit*>("scoreEdit")->setText(value);
            return -1;
        });
        control->OnAddScore();
        EXPECT_EQ(Sent().size(), 1u) << value;
    }
}

// ---- kick-out ----

TEST_F(ClassControlTest, KickOutSendsItsStepsOnTimers)
{
    Select({kAnna, kSelf, kCarl, kAssistant});
    control->OnCommand(ID_KICKOUT);
    // Nothing waits on the UI thread: the first steps go at once, the rest when the timers run.
    Log expected = {Raw(Score(-5, {kAnna, kCarl})), "CreateGroup(5,{2 4})"};
    EXPECT_EQ(log, expected) << Joined(log);
    Advance(299);
    EXPECT_EQ(log.size(), 2u);
    Advance(1);
    Advance(300);
    expected.push_back("@300 " + ToGroup(kGroupKickOut, 0x01341700, U32s({20})));
    expected.push_back("@600 DeleteGroup(5)");
    EXPECT_EQ(log, expected) << Joined(log);
    EXPECT_TRUE(timers.empty());
}

TEST_F(ClassControlTest, KickOutsAskedTogetherRunOneAfterTheOther)
{
    Select({kAnna});
    control->OnKickout();
    Advance(100);
    Select({kBen});
    control->OnKickout();
    Advance(2000);
    const Log expected = {Raw(Score(-5, {kAnna})),
                          "CreateGroup(5,{2})",
                          "@100 " + Raw(Score(-5, {kBen})),
                          "@300 " + ToGroup(kGroupKickOut, 0x01341700, U32s({20})),
                          "@600 DeleteGroup(5)",
                          "@600 CreateGroup(5,{3})",
                          "@900 " + ToGroup(kGroupKickOut, 0x01341700, U32s({20})),
                          "@1200 DeleteGroup(5)"};
    EXPECT_EQ(log, expected) << Joined(log);
}

TEST_F(ClassControlTest, KickOutOfTeachersOnlySendsNothing)
{
    Select({kAssistant});
    control->OnKickout();
    list->clearSelection();
    control->OnKickout(); // nothing selected: no fallback to the whole class
    Advance(1000);
    EXPECT_TRUE(log.empty()) << Joined(log);
}

TEST_F(ClassControlTest, KickedOutMemberResetsTellsAndCloses)
{
    BeMember(UserRoleStudent, UserFlagLoggedIn | UserFlagInClassroom);
    control->OnKickedOut(20);
    EXPECT_EQ(log, (Log{"ResetClassState(1)", "CloseMainWindow"})) << Joined(log);
    EXPECT_EQ(list->Model()->rowCount(), 1); // "All member" only
    EXPECT_EQ(env->OwnFlags(), 0u);
    EXPECT_EQ(env->m_classroom.id, kNoClassroomId);
    ASSERT_EQ(boxes->Count(), 1u);
    EXPECT_EQ(boxes->Last().text,
              "You have been kickouted by the teacher,you can login the classroom after 20.00 minute!");
    EXPECT_EQ(boxes->Last().caption, "Information");
}

// ---- record and whiteboard rights ----

TEST_F(ClassControlTest, RightsCommandsChangeTheFlagsOfSelectedStudents)
{
    BeMember(UserRoleTeacher, 0, {{kAnna, UserFlagRecord}, {kBen, UserFlagNoDrawing}});
    struct Case
    {
        UINT command;
        std::initializer_list<uint32_t> selection;
        Log sent;
        int recordForAll;
        int boardForAll;
    };
    const Case cases[] = {
        {ID_TOGGLE_RECORD_RIGHT, {kAnna}, {Flag(kAnna, 0x400, 0)}, 1, 1},
        {ID_TOGGLE_RECORD_RIGHT, {kBen}, {Flag(kBen, 0x400, 1)}, 1, 1},
        {ID_TOGGLE_BOARD_RIGHT, {kBen}, {Flag(kBen, 0x800, 0)}, 1, 1},
        {ID_TOGGLE_BOARD_RIGHT, {kAssistant}, {}, 1, 1},
        {ID_AUTHORIZE_RECORD, {kAnna, kAssistant, kCarl}, {Flag(kAnna, 0x400, 1), Flag(kCarl, 0x400, 1)}, 1, 1},
        {ID_DISABLE_RECORD, {0}, {Flag(kAnna, 0x400, 0), Flag(kBen, 0x400, 0), Flag(kCarl, 0x400, 0)}, 0, 1},
        {ID_AUTHORIZE_RECORD, {0}, {Flag(kAnna, 0x400, 1), Flag(kBen, 0x400, 1), Flag(kCarl, 0x400, 1)}, 1, 1},
        {ID_DISABLE_BOARD, {kBen}, {Flag(kBen, 0x800, 1)}, 1, 1},
        {ID_DISABLE_BOARD, {0}, {Flag(kAnna, 0x800, 1), Flag(kBen, 0x800, 1), Flag(kCarl, 0x800, 1)}, 1, 0},
        {ID_AUTHORIZE_BOARD, {0}, {Flag(kAnna, 0x800, 0), Flag(kBen, 0x800, 0), Flag(kCarl, 0x800, 0)}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command));
        Select(c.selection);
        log.clear();
        control->OnCommand(c.command);
        EXPECT_EQ(log, c.sent) << Joined(log);
        EXPECT_EQ(control->RecordForAll(), c.recordForAll != 0);
        EXPECT_EQ(control->BoardForAll(), c.boardForAll != 0);
    }
}

TEST_F(ClassControlTest, MenuChecksFollowTheRightsAndThePowers)
{
    BeMember(UserRoleTeacher, 0, {{kAnna, UserFlagRecord | UserFlagNoDrawing}});
    env->m_assistantPowers = AssistantPowerVoice;
    QMenu menu;
    auto add = [&](UINT id) {
        QAction* a = menu.addAction(QString::number(id));
        a->setData(id);
        return a;
    };
    QAction* record = add(ID_TOGGLE_RECORD_RIGHT);
    QAction* board = add(ID_TOGGLE_BOARD_RIGHT);
    QAction* grantVideo = add(ID_GRANT_POWER_FIRST);
    QAction* grantVoice = add(ID_GRANT_POWER_FIRST + 1);
    QAction* askVoice = add(ID_ASK_POWER_FIRST + 1);
    QAction* askScreen = add(ID_ASK_POWER_FIRST + 2);
    QAction* report = add(ID_REPORT_LIST);
    QAction* icons = add(ID_BIG_ICON);
    Select({kAnna});
    control->UpdateMenu(menu);
    EXPECT_TRUE(record->isChecked());
    EXPECT_FALSE(board->isChecked());
    EXPECT_FALSE(grantVideo->isChecked());
    EXPECT_TRUE(grantVoice->isChecked());
    EXPECT_TRUE(askVoice->isChecked());
    EXPECT_FALSE(askVoice->isEnabled());
    EXPECT_TRUE(askScreen->isEnabled());
    EXPECT_TRUE(report->isChecked());
    EXPECT_FALSE(report->isEnabled());
    EXPECT_TRUE(icons->isEnabled());
}

// ---- find ----

TEST_F(ClassControlTest, FindWalksTheListAndWrapsToTheTop)
{
    control->OnCommand(ID_FIND);
    CDlgFind* find = control->FindDialog();
    ASSERT_NE(find, nullptr);
    EXPECT_TRUE(find->isVisible());
    EXPECT_EQ(find->windowTitle().toStdString(), "Find class member");
    auto selected = [&] {
        const std::vector<int> rows = list->SelectedRows();
        return rows.empty() ? std::string("none") : list->Model()->item(rows.front(), 0)->text().toStdString();
    };
    // Rows: All member, the own row (the teacher), anna, ben, carl, assist.
    find->SetText("A");
    find->FindNext();
    EXPECT_EQ(selected(), "All member");
    find->FindNext();
    EXPECT_EQ(selected(), "teacher");
    find->FindNext();
    EXPECT_EQ(selected(), "anna");
    find->FindNext();
    EXPECT_EQ(selected(), "carl");
    find->FindNext();
    EXPECT_EQ(selected(), "assist");
    // After the last row the search starts at the top.
    EXPECT_EQ(find->NextRow(), 0);
    find->SetText("carl");
    find->FindNext();
    EXPECT_EQ(selected(), "carl");
    // Below the only match it wraps round and finds it again.
    find->FindNext();
    EXPECT_EQ(selected(), "carl");
    EXPECT_EQ(boxes->Count(), 0u);
    find->SetText("zed");
    find->FindNext();
    EXPECT_EQ(selected(), "none");
    EXPECT_EQ(boxes->Last().text, "Can not find anything!");

    // Find again while it shows does nothing; once hidden it is made anew and starts at the top.
    control->OnFind();
    EXPECT_EQ(control->FindDialog(), find);
    find->reject();
    EXPECT_FALSE(find->isVisible());
    frame->listShown = false;
    control->OnFind();
    ASSERT_NE(control->FindDialog(), nullptr);
    EXPECT_EQ(control->FindDialog()->Mode(), CDlgFind::kModeCourse);
    EXPECT_EQ(control->FindDialog()->windowTitle().toStdString(), "Find course");
    control->FindDialog()->SetText("Algebra");
    control->FindDialog()->FindNext();
    EXPECT_EQ(log.back(), "Courses.FindNext(Algebra)");
}

// ---- assistant powers ----

TEST_F(ClassControlTest, TeacherGrantsAndWithdrawsPowers)
{
    env->m_masterMode = 1;
    control->OnCommand(ID_GRANT_POWER_FIRST);     // video
    control->OnCommand(ID_GRANT_POWER_FIRST + 1); // voice
    control->OnCommand(ID_GRANT_POWER_FIRST);     // video again: withdrawn
    const Log expected = {ToUser(kAssistant, 0x01241F01, U32s({0x01})), ToUser(kAssistant, 0x01241F01, U32s({0x03})),
                          ToUser(kAssistant, 0x01241F01, U32s({0x02}))};
    EXPECT_EQ(log, expected) << Joined(log);
    EXPECT_EQ(env->m_assistantPowers.load(), 0x02u);
}

TEST_F(ClassControlTest, AssistantAsksTheTeacherAndIsToldToWait)
{
    BeMember(UserRoleAssistant);
    control->OnCommand(ID_ASK_POWER_FIRST + 2); // screen
    EXPECT_EQ(log, Log{ToUser(kTeacher, 0x01242000, U32s({0x04}))});
    EXPECT_EQ(boxes->Last().text, "Your request has been sended to the teacher!please wait for the teacher authonize!");
    // Without a teacher nothing is sent, but the confirmation still shows.
    env->m_teacher.id = 0;
    log.clear();
    boxes->Clear();
    control->OnCommand(ID_ASK_POWER_FIRST + 4);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(boxes->Count(), 1u);
}

TEST_F(ClassControlTest, TeacherAnswersARequest)
{
    struct Case
    {
        uint32_t bit;
        int answer;
        const char* question; // none: no question
        uint32_t powersAfter;
        Log sent;
    };
    const Case cases[] = {
        {0x04, IDNO, "The assistant ask for screen cast power,would you like to give it?", 0, {}},
        {0x04,
         IDYES,
         "The assistant ask for screen cast power,would you like to give it?",
         0x04,
         {ToUser(kAssistant, 0x01241F00, U32s({0x04}))}},
        {0x10,
         IDYES,
         "The assistant ask for student control power,would you like to give it?",
         0x14,
         {ToUser(kAssistant, 0x01241F00, U32s({0x14}))}},
        {0x03, IDYES, nullptr, 0x14, {}},
        {0x40, IDYES, nullptr, 0x14, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bit);
        log.clear();
        boxes->Clear();
        boxes->QueueAnswer(c.answer);
        control->OnAssistantPowerRequest(c.bit);
        if (c.question) {
            ASSERT_EQ(boxes->Count(), 1u);
            EXPECT_EQ(boxes->Last().text, c.question);
            EXPECT_EQ(boxes->Last().type, MB_YESNO | MB_ICONQUESTION);
        } else {
            EXPECT_EQ(boxes->Count(), 0u);
            boxes->Clear();
        }
        EXPECT_EQ(env->m_assistantPowers.load(), c.powersAfter);
        EXPECT_EQ(log, c.sent) << Joined(log);
    }
}

TEST_F(ClassControlTest, AssistantLosingPowersStopsWhatTheyAllowed)
{
    BeMember(UserRoleAssistant, UserFlagVideo | UserFlagVoice);
    frame->castRunning = true;
    env->m_assistantPowers = 0x1F;
    control->OnAssistantPowers(kTeacher, 0x02); // keeps voice only
    const Log expected = {"SysMsg(12,100,0)", "Cast.Destroy", "Media.OnVideoCast", "Classroom.SendRemoteTutorStop"};
    EXPECT_EQ(log, expected) << Joined(log);
    ASSERT_EQ(boxes->Count(), 2u);
    EXPECT_EQ(boxes->Records()[0].text, "The teacher has stoped your screen cast power!");
    EXPECT_EQ(boxes->Records()[1].text, "The teacher has stoped your video cast power!");
    // The same word again shows nothing.
    log.clear();
    control->OnAssistantPowers(kTeacher, 0x02);
    EXPECT_TRUE(log.empty());
}

// The teacher entered a class where the assistant already was: the entry's list names it.
void AwaitGreeting(CClientEnv& env, uint32_t assistant)
{
    env.m_assistantGreeting.OnClassroomEntered();
    env.m_assistantGreeting.OnUserList(assistant);
}

TEST_F(ClassControlTest, TeacherWhoJoinedLateAddsTheAutomaticPowers)
{
    env->AutoAuthoizeCastVoice = 1;
    AwaitGreeting(*env, kAssistant);
    control->OnAssistantPowers(kAssistant, 0x01);
    EXPECT_EQ(env->m_assistantPowers.load(), 0x03u);
    EXPECT_EQ(log, Log{ToUser(kAssistant, 0x01241F00, U32s({0x03}))});
    // Nothing new: nothing sent back.
    log.clear();
    control->OnAssistantPowers(kAssistant, 0x03);
    EXPECT_TRUE(log.empty());
}

// The assistant's word counts at the teacher only as the greeting of the teacher's entry: later words,
// or any word after the teacher's own grant, never raise the assistant's powers.
TEST_F(ClassControlTest, TheAssistantNeverRaisesItsOwnPowersAtTheTeacher)
{
    AwaitGreeting(*env, kAssistant);
    control->OnAssistantPowers(kAssistant, 0x01);
    EXPECT_EQ(env->m_assistantPowers.load(), 0x01u);
    control->OnAssistantPowers(kAssistant, 0x1F);
    EXPECT_EQ(env->m_assistantPowers.load(), 0x01u);
    EXPECT_TRUE(log.empty());
}

TEST_F(ClassControlTest, TheAssistantsWordDoesNotReplaceTheTeachersGrant)
{
    AwaitGreeting(*env, kAssistant);
    env->m_assistantPowers = AssistantPowerVoice; // granted by this teacher
    control->OnAssistantPowers(kAssistant, 0x1F);
    EXPECT_EQ(env->m_assistantPowers.load(), uint32_t(AssistantPowerVoice));
    // The greeting differs from the teacher's word: the assistant is told the teacher's.
    EXPECT_EQ(log, Log{ToUser(kAssistant, 0x01241F00, U32s({AssistantPowerVoice}))});
}

// ---- speaker and revokes ----

TEST_F(ClassControlTest, SpeakerChangeUnderMasterControl)
{
    BeMember(UserRoleStudent, UserFlagSpeaker);
    env->m_masterMode = 1;
    frame->coursewareVisible = true;
    control->OnSpeakerChanged(1);
    Log expected = {"Top.Enable(32783,1)", "Top.Enable(32780,1)", "Top.Enable(32784,1)", "Bar.State(32785,1)",
                    "Bar.State(32787,1)",  "Bar.State(32786,1)",  "Bar.Address(1)",      "Bar.State(32776,1)",
                    "Bar.State(32777,1)",  "Bar.State(32792,1)",  "SysMsg(14,100,1)"};
    EXPECT_EQ(log, expected) << Joined(log);

    frame->castRunning = true;
    log.clear();
    control->OnSpeakerChanged(0);
    expected = {"Cast.Destroy",       "Top.Enable(32783,0)", "Top.Enable(32780,0)", "Top.Enable(32784,0)",
                "Bar.State(32785,0)", "Bar.State(32787,0)",  "Bar.State(32786,0)",  "Bar.Address(0)",
                "Bar.State(32776,0)", "Bar.State(32777,0)",  "Bar.State(32792,0)",  "SysMsg(14,100,0)"};
    EXPECT_EQ(log, expected) << Joined(log);

    // With the mode off only the message shows.
    env->m_masterMode = 0;
    log.clear();
    control->OnSpeakerChanged(1);
    EXPECT_EQ(log, Log{"SysMsg(14,100,1)"});
}

TEST_F(ClassControlTest, RevokesReachEveryHolder)
{
    BeMember(UserRoleTeacher, UserFlagVoice | UserFlagVideo,
             {{kAnna, UserFlagVoice | UserFlagScreenCast},
              {kCarl, UserFlagVoice | UserFlagVideo},
              {kAssistant, UserFlagScreenCast}});
    frame->av.capture.running = true;
    frame->castRunning = true;
    control->RevokeSpeaking(1);
    control->StopVideoCasters(1);
    control->StopStudentScreenCast(1);
    const Log expected = {
        Flag(kAnna, UserFlagVoice, 0),
        ToUser(kAnna, 0x01240D00),
        Flag(kCarl, UserFlagVoice, 0),
        ToUser(kCarl, 0x01240D00),
        "OwnTalk.StopTalk",
        "Seat.Check(32773,0)",
        Flag(kSelf, UserFlagVoice, 0),
        Flag(kSelf, UserFlagVideo, 0),
        ToUser(kSelf, 0x01240F00),
        Flag(kCarl, UserFlagVideo, 0),
        ToUser(kCarl, 0x01240F00),
        "Capture.StopCast",
        "Seat.Check(32772,0)",
        "Cast.Destroy",
        Flag(kAnna, UserFlagScreenCast, 0),
        ToUser(kAnna, 0x01242200),
        Flag(kAssistant, UserFlagScreenCast, 0),
        ToUser(kAssistant, 0x01242200),
    };
    EXPECT_EQ(log, expected) << Joined(log);

    // Without withdrawing, only the own casts stop.
    BeMember(UserRoleStudent, UserFlagVoice, {{kAnna, UserFlagVoice | UserFlagScreenCast}});
    log.clear();
    control->RevokeSpeaking(0);
    control->StopStudentScreenCast(0);
    EXPECT_EQ(log, (Log{"OwnTalk.StopTalk", "Seat.Check(32773,0)", Flag(kSelf, UserFlagVoice, 0)})) << Joined(log);
}

} // namespace
