// End to end: the test classroom server in process, a teacher and a student client (network object,
// session handler, dispatcher, whiteboard canvas and a discussion pane each). The teacher records a
// short lesson with whiteboard shapes, the student's chat lines and the own voice, plays it back,
// and the student receives the same shapes, lines and voice frames again, in the recorded order.

#include "tests/board/BoardE2EClient.h"
#include "tests/board/LessonTestUtil.h"
#include "tests/board/PageSyncFakes.h"
#include "tests/e2e/E2EServerConfig.h"

#include "board/CourseCommands.h"
#include "board/CourseRecorder.h"
#include "board/DlgPlaySlider.h"
#include "board/DlgRecording.h"
#include "board/PageSync.h"
#include "controls/ImageComboBox.h"
#include "classroom/ChatLink.h"
#include "classroom/DlgChat.h"
#include "classroom/ForumView.h"
#include "testserver/TestServer.h"

#include <QPlainTextEdit>

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <span>
#include <thread>

namespace {

using namespace board_e2e;

// The discussion pane: the chat lines it was given, in order (any thread).
class ChatPane : public IForumView
{
public:
    QWidget* Widget() override { return nullptr; }
    void AddSystemMessage(int, const void*, size_t) override {}
    void OpenUserTab(uint32_t, int, int) override {}
    void CloseAllUserTabs() override {}
    bool HasTalkTab(uint32_t) const override { return false; }
    int32_t GetActiveTalkUser() const override { return -1; }
    void MarkTalkSpeaking(uint32_t) override {}
    void OnChatText(uint8_t subCode, uint32_t, const std::string& text) override
    {
        if (subCode != 0)
            return;
        std::lock_guard lock(m_mutex);
        m_lines.push_back(text);
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// A client's own discussion pane: the forum view with its Full discussion page, whose lines go out
// on the client's session link as typed. It lets go of the client's dispatcher before it goes.
class Discussion
{
public:
    explicit Discussion(Client& client) : m_link(client.base->link), m_frame(*client.dispatchFrame)
    {
        ForumPageFactory pages;
        pages.chat = [this, &client](QWidget* parent) -> std::unique_ptr<IForumChatPage> {
            auto page = std::make_unique<CDlgChat>(parent, &client.Env(), &m_link);
            m_page = page.get();
            return page;
        };
        m_forum = std::make_unique<CForumView>(nullptr, &client.Env(), std::move(pages));
        m_frame.forum = m_forum.get();
    }
    ~Discussion() { m_frame.forum = nullptr; }
    Discussion(const Discussion&) = delete;
    Discussion& operator=(const Discussion&) = delete;

    // Says a line to the whole class, as typed into the Say line.
    void Say(const std::string& text)
    {
        m_page->SayCombo()->setEditText(QString::fromStdString(text));
        m_page->SendLine();
    }
    // How often the discussion text holds the words.
    qsizetype Shown(const std::string& words) const
    {
        return m_page->DiscussionText()->toPlainText().count(QString::fromStdString(words));
    }

private:
    class SessionChatLink : public IChatLink
    {
    public:
        explicit SessionChatLink(CNetLinkWnd& link) : m_link(link) {}
        void SendSession(std::span<const uint8_t> bytes) override
        {
            m_link.m_sessionLink.Send(bytes.data(), int(bytes.size()), 1);
        }
        void SendDatagram(uint32_t, uint32_t, std::span<const uint8_t>) override {}
        void CallUdpUser(const UserRecord&) override {}
        CUDPCastSocket* UdpSocket() override { return nullptr; }
        void PostOpenChat(uint32_t, int) override {}
        bool HasTalkPage(uint32_t) const override { return false; }

    private:
        CNetLinkWnd& m_link;
    };

    SessionChatLink m_link;
    DispatchFrame& m_frame;
    CDlgChat* m_page = nullptr; // the forum's
    std::unique_ptr<CForumView> m_forum;
};

// The teacher's main frame as the lesson commands see it: replays go to its dispatcher, the class
// is prepared by clearing its board and emptying its discussion pane.
class TeacherFrame : public ICourseFrame
{
public:
    explicit TeacherFrame(Client& client) : m_client(client) {}
    QWidget* MainWindow() override { return nullptr; }
    void OnClassCommand(WPARAM wParam, const PacketInfo& info) override
    {
        m_client.dispatcher->OnClassCommand(wParam, info);
    }
    void SetPaneButtonCheck(CommandPane, UINT, bool) override {}
    void SetPaneButtonEnabled(CommandPane, UINT, bool) override {}
    void SetToolBarButtonState(UINT, uint32_t) override {}
    void SetWorkMode(WorkMode) override {}
    void PrepareClassForPlayback() override
    {
        m_client.canvas->ClearAll();
        if (IForumView* forum = m_client.dispatchFrame->forum)
            forum->ClearChat();
    }
    CDlgRecording* RecordingDialog() override { return &m_dialog; }
    uint32_t GetMaxQueuedVoiceBytes() override { return 0; }
    void StopAllVoiceChannels() override {}

private:
    Client& m_client;
    CDlgRecording m_dialog;
};

std::vector<uint8_t> ChatPacket(CNetLinkWnd& link, const std::string& line)
{
    ByteWriter w;
    link.BuildGroupHeader(w, kGroupWholeClass, CommandWord(0x01140000));
    w.Bytes(line.data(), line.size()).U8(0);
    return w.Take();
}

class LessonE2ETest : public e2e::ServerTest
{
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a QApplication";
        StartServer("orv-lesson-e2e", E2EServerConfig());
    }

    void TearDown() override
    {
        commands.reset();
        teacherFrame.reset();
        clients.clear();
        StopServer();
    }

    // A client in classroom 1; the teacher with the lesson recorder and player.
    Client& Entered(const std::string& login, const std::string& password, IForumView* forum, bool lessons)
    {
        const std::string dir = scratch->path + "/" + login + "/";
        clients.push_back(std::make_unique<Client>(dir, server->Port(), login, password));
        Client& c = *clients.back();
        if (lessons) {
            c.Env().m_recorder = std::make_unique<CCourseRecorder>();
            c.Env().m_player = std::make_unique<CCoursePlayer>();
            c.Env().m_playSlider = std::make_unique<CDlgPlaySlider>();
            // Nothing has arrived yet: the dispatcher is made again to write into this recorder.
            c.dispatcher = std::make_unique<CClassCommandDispatcher>(*c.dispatchFrame, c.Env());
        }
        c.dispatchFrame->forum = forum;
        EXPECT_TRUE(c.Enter()) << login;
        return c;
    }

    // The whiteboard and chat commands the teacher sent the student, in arrival order: each its
    // command byte, with the sub-code in the byte above.
    static std::vector<uint16_t> LessonCommandsFromTeacher(Client& student)
    {
        std::vector<uint16_t> bytes;
        for (const e2e::E2EFrame::Command& c : student.base->frame.Commands()) {
            const uint8_t command = uint8_t(c.wParam & 0xFF);
            if (c.sender == kTeacher && (command == ClassCommandChat || command == ClassCommandWhiteboard))
                bytes.push_back(uint16_t(command | (c.wParam >> 16 & 0xFF) << 8));
        }
        return bytes;
    }

    // The voice frames the student gets from the teacher, in arrival order (receive thread); they
    // outlive the clients.
    std::mutex voiceMutex;
    std::vector<std::vector<uint8_t>> studentVoice;
    std::vector<std::unique_ptr<Client>> clients;
    std::unique_ptr<TeacherFrame> teacherFrame;
    std::unique_ptr<CCourseCommands> commands;
};

TEST_F(LessonE2ETest, StudentWatchesAndHearsTheRecordedLessonAgain)
{
    ChatPane teacherChat;
    ChatPane studentChat;
    Client& teacher = Entered("teacher", "t-pass", &teacherChat, true);
    Client& student = Entered("student", "s-pass", &studentChat, false);
    ASSERT_TRUE(WaitUntil([&] { return student.Env().m_userList.FindUser(kTeacher) != nullptr; }, kWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return teacher.Env().m_userList.FindUser(kStudent) != nullptr; }, kWaitMs));

    student.base->frame.onClassCommand = [this, s = &student](WPARAM wParam, const PacketInfo& info) {
        if ((wParam & 0xFFFF) == ClassCommandVoice && info.source == kTeacher) {
            std::lock_guard lock(voiceMutex);
            studentVoice.emplace_back(info.data, info.data + info.length);
        }
        s->dispatcher->OnClassCommand(wParam, info);
    };
    const auto voiceSeen = [&] {
        std::lock_guard lock(voiceMutex);
        return studentVoice;
    };

    teacherFrame = std::make_unique<TeacherFrame>(teacher);
    commands = std::make_unique<CCourseCommands>(teacher.Env(), teacher.base->link, *teacherFrame);
    const std::string path = scratch->path + "/lesson.vmc";
    commands->SetFileChooser([&](bool, const std::string&, const std::string&) { return path; });

    // ---- the lesson ----
    commands->OnRecordCourse();
    ASSERT_TRUE(commands->Recorder()->IsRecording());

    teacher.Board().m_tool = ID_DRAW_LINE;
    Drag(teacher.canvas.get(), {40, 50}, {240, 150});
    ASSERT_TRUE(WaitUntil([&] { return Find(student.Board(), kTeacher, 0) != nullptr; }, kWaitMs));

    const std::vector<uint8_t> hello = ChatPacket(student.base->link, "Student One: hello\r\n");
    student.base->link.m_sessionLink.Send(hello.data(), int(hello.size()), 1);
    ASSERT_TRUE(WaitUntil([&] { return teacherChat.Lines().size() == 1; }, kWaitMs));

    // The teacher speaks: the own voice send thread writes each frame it sends (codec byte, then
    // the coded sound).
    std::vector<std::vector<uint8_t>> voice;
    for (uint8_t i = 0; i < 3; ++i) {
        std::vector<uint8_t> frame(1 + 24, uint8_t(0x40 + i));
        frame[0] = 1;
        voice.push_back(frame);
        std::thread([&] {
            commands->Recorder()->WriteChunk(kChunkVoice, frame.data(), uint32_t(frame.size()));
        }).join();
    }

    teacher.Board().m_tool = ID_DRAW_RECT;
    Drag(teacher.canvas.get(), {300, 60}, {400, 160});
    ASSERT_TRUE(WaitUntil([&] { return Find(student.Board(), kTeacher, 1) != nullptr; }, kWaitMs));

    const std::vector<uint8_t> bye = ChatPacket(student.base->link, "Student One: bye\r\n");
    student.base->link.m_sessionLink.Send(bye.data(), int(bye.size()), 1);
    ASSERT_TRUE(WaitUntil([&] { return teacherChat.Lines().size() == 2; }, kWaitMs));

    commands->OnRecordCourse();
    ASSERT_FALSE(commands->Recorder()->IsRecording());

    // What was recorded: the sent shapes and the received lines, each once, in order.
    bool whole = false;
    const std::vector<lesson::ReadChunk> chunks = lesson::ReadChunks(lesson::ReadAll(path), &whole);
    ASSERT_TRUE(whole);
    ASSERT_GE(chunks.size(), 6u);
    EXPECT_EQ(chunks.front().type, "LENR");
    EXPECT_EQ(chunks.back().type, "SCLK");
    std::vector<uint16_t> recorded;
    std::vector<std::string> recordedLines;
    for (const lesson::ReadChunk& c : chunks) {
        if (c.type == "EWBR")
            recorded.push_back(ClassCommandWhiteboard);
        if (c.type == "TEXT") {
            recorded.push_back(ClassCommandChat);
            recordedLines.emplace_back(reinterpret_cast<const char*>(c.payload.data()));
        }
    }
    EXPECT_EQ(recordedLines, (std::vector<std::string>{"Student One: hello\r\n", "Student One: bye\r\n"}));
    // In time order (the duration in front carries the time of the stop).
    for (size_t i = 2; i < chunks.size(); ++i)
        EXPECT_LE(chunks[i - 1].time, chunks[i].time) << i;

    // ---- the playback ----
    struct Shape
    {
        uint32_t type;
        uint32_t page;
        std::vector<uint32_t> points;
    };
    std::vector<Shape> live;
    for (uint32_t key : {0u, 1u}) {
        CDrawObj* shape = Find(student.Board(), kTeacher, key);
        ASSERT_NE(shape, nullptr);
        live.push_back({shape->Type(), shape->m_boardId, shape->m_points});
    }
    const std::vector<uint16_t> before = LessonCommandsFromTeacher(student);
    ASSERT_TRUE(commands->StartCoursePlay(path));
    ASSERT_TRUE(WaitUntil([&] { return !commands->Player()->IsPlaying(); }, kWaitMs));
    // The teacher's board clear and the emptying of the discussion for the lesson go out first, then
    // every replayed command; the player may end before the last of them has reached the student.
    std::vector<uint16_t> expected{ClassCommandWhiteboard, ClassCommandChat | kChatDiscussionEmptied << 8};
    expected.insert(expected.end(), recorded.begin(), recorded.end());
    ASSERT_TRUE(WaitUntil([&] { return LessonCommandsFromTeacher(student).size() >= before.size() + expected.size(); },
                          kWaitMs));

    // The student got the clear and every replayed command, in the recorded order, and nothing else.
    const std::vector<uint16_t> after = LessonCommandsFromTeacher(student);
    ASSERT_EQ(std::vector<uint16_t>(after.begin(), after.begin() + std::ptrdiff_t(before.size())), before);
    EXPECT_EQ(std::vector<uint16_t>(after.begin() + std::ptrdiff_t(before.size()), after.end()), expected);
    ASSERT_TRUE(WaitUntil([&] { return studentChat.Lines().size() == 2; }, kWaitMs));
    EXPECT_EQ(studentChat.Lines(), recordedLines);

    // And heard the teacher's voice again, frame by frame in the recorded order.
    ASSERT_TRUE(WaitUntil([&] { return voiceSeen().size() >= voice.size(); }, kWaitMs));
    EXPECT_EQ(voiceSeen(), voice);

    // The boards were cleared for the lesson and hold the same shapes again, under the replay's keys.
    for (Client* c : {&student, &teacher}) {
        ASSERT_TRUE(WaitUntil([&] { return c->Board().ShapeCount() == live.size(); }, kWaitMs));
        for (uint32_t key : {0u, 1u}) {
            EXPECT_EQ(Find(c->Board(), kTeacher, key), nullptr) << key;
            CDrawObj* replayed = Find(c->Board(), kTeacher, key | kReplayKeyBit);
            ASSERT_NE(replayed, nullptr) << key;
            EXPECT_EQ(replayed->Type(), live[key].type);
            EXPECT_EQ(replayed->m_boardId, live[key].page);
            EXPECT_EQ(replayed->m_points, live[key].points);
        }
    }
    // The teacher's pane showed the lines live and again replayed.
    EXPECT_EQ(teacherChat.Lines().size(), 4u);

    // A shape drawn live after the lesson stands beside the replayed ones.
    teacher.Board().m_tool = ID_DRAW_LINE;
    Drag(teacher.canvas.get(), {10, 10}, {20, 30});
    ASSERT_TRUE(WaitUntil([&] { return student.Board().ShapeCount() == live.size() + 1; }, kWaitMs));
    EXPECT_NE(Find(student.Board(), kTeacher, 0 | kReplayKeyBit), nullptr);
}

// Lessons are replayed as they were written: one whose recorder wrote each received line once, and
// one from an earlier recorder that wrote each line twice at once (from the chat page and as the
// command that brought it). The student sees each line as often as the lesson holds it.
TEST_F(LessonE2ETest, ALessonIsReplayedAsItWasWritten)
{
    ChatPane teacherChat;
    ChatPane studentChat;
    Client& teacher = Entered("teacher", "t-pass", &teacherChat, true);
    Client& student = Entered("student", "s-pass", &studentChat, false);
    ASSERT_TRUE(WaitUntil([&] { return student.Env().m_userList.FindUser(kTeacher) != nullptr; }, kWaitMs));
    teacherFrame = std::make_unique<TeacherFrame>(teacher);
    commands = std::make_unique<CCourseCommands>(teacher.Env(), teacher.base->link, *teacherFrame);

    const auto text = [](const std::string& line) {
        std::vector<uint8_t> bytes(line.begin(), line.end());
        bytes.push_back(0);
        return bytes;
    };
    const std::string hello = "Student One: hello\r\n";
    const std::string bye = "Student One: bye\r\n";
    struct Lesson
    {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<std::string> lines;
    };
    const Lesson lessons[] = {
        {"once.vmc",
         lesson::Join({lesson::Chunk("LENR", 900, lesson::U32Bytes(900)), lesson::Chunk("TEXT", 100, text(hello)),
                       lesson::Chunk("TEXT", 800, text(bye)), lesson::Chunk("SCLK", 900, lesson::U32Bytes(0))}),
         {hello, bye}},
        {"twice.vmc",
         lesson::Join({lesson::Chunk("LENR", 900, lesson::U32Bytes(900)), lesson::Chunk("TEXT", 100, text(hello)),
                       lesson::Chunk("TEXT", 100, text(hello)), lesson::Chunk("TEXT", 800, text(bye)),
                       lesson::Chunk("TEXT", 801, text(bye)), lesson::Chunk("SCLK", 900, lesson::U32Bytes(0))}),
         {hello, hello, bye, bye}},
    };
    const auto clears = [&] {
        const std::vector<uint16_t> seen = LessonCommandsFromTeacher(student);
        return std::count(seen.begin(), seen.end(), uint16_t(ClassCommandWhiteboard));
    };
    for (const Lesson& l : lessons) {
        SCOPED_TRACE(l.name);
        const std::string path = scratch->path + "/" + l.name;
        lesson::WriteAll(path, l.bytes);
        const size_t shownBefore = studentChat.Lines().size();
        const auto clearsBefore = clears();
        // The playback clears the class's board first.
        ASSERT_TRUE(commands->StartCoursePlay(path));
        ASSERT_TRUE(WaitUntil([&] { return !commands->Player()->IsPlaying(); }, kWaitMs));
        // Nothing more is on its way once a clear the teacher sends now has arrived after the lines.
        teacher.canvas->ClearAll();
        ASSERT_TRUE(WaitUntil([&] { return clears() >= clearsBefore + 2; }, kWaitMs));
        const std::vector<std::string> shown = studentChat.Lines();
        EXPECT_EQ(std::vector<std::string>(shown.begin() + std::ptrdiff_t(shownBefore), shown.end()), l.lines);
    }
}

// A line the teacher says while recording is shown once at every member when the lesson plays back,
// in the real discussion panes, whether or not the member saw it said: the playback empties the
// class's discussion as it empties the teacher's, ahead of the replayed lines. Two students, one of
// whom comes in after the recording.
TEST_F(LessonE2ETest, AReplayedLineIsShownOnceAtEveryMember)
{
    Client& teacher = Entered("teacher", "t-pass", nullptr, true);
    Client& student = Entered("student", "s-pass", nullptr, false);
    ASSERT_TRUE(WaitUntil([&] { return student.Env().m_userList.FindUser(kTeacher) != nullptr; }, kWaitMs));
    Discussion teacherPane(teacher);
    Discussion studentPane(student);
    teacherFrame = std::make_unique<TeacherFrame>(teacher);
    commands = std::make_unique<CCourseCommands>(teacher.Env(), teacher.base->link, *teacherFrame);
    const std::string path = scratch->path + "/said.vmc";
    commands->SetFileChooser([&](bool, const std::string&, const std::string&) { return path; });

    const std::string said = "turn to page five";
    commands->OnRecordCourse();
    ASSERT_TRUE(commands->Recorder()->IsRecording());
    teacherPane.Say(said);
    ASSERT_TRUE(WaitUntil([&] { return studentPane.Shown(said) == 1; }, kWaitMs));
    commands->OnRecordCourse();
    ASSERT_FALSE(commands->Recorder()->IsRecording());
    bool whole = false;
    const std::vector<lesson::ReadChunk> chunks = lesson::ReadChunks(lesson::ReadAll(path), &whole);
    ASSERT_TRUE(whole);
    EXPECT_EQ(std::count_if(chunks.begin(), chunks.end(), [](const lesson::ReadChunk& c) { return c.type == "TEXT"; }),
              1);

    Client& late = Entered("student2", "s2-pass", nullptr, false);
    ASSERT_TRUE(WaitUntil([&] { return late.Env().m_userList.FindUser(kTeacher) != nullptr; }, kWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return teacher.Env().m_userList.FindUser(kStudent2) != nullptr; }, kWaitMs));
    Discussion latePane(late);

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(commands->StartCoursePlay(path));
        ASSERT_TRUE(WaitUntil([&] { return !commands->Player()->IsPlaying(); }, kWaitMs));
        // A line said now reaches each member after everything the playback sent.
        const std::string after = "end of playback " + std::to_string(round);
        teacherPane.Say(after);
        for (const Discussion* pane : {&studentPane, &latePane})
            ASSERT_TRUE(WaitUntil([&] { return pane->Shown(after) == 1; }, kWaitMs));
        for (const Discussion* pane : {&teacherPane, &studentPane, &latePane})
            EXPECT_EQ(pane->Shown(said), 1);
    }
}

// The page view of the lesson tests: page sync over a view that loads at once when told to, with the
// client's recording of what it announces; the dispatcher's page command reaches it.
class RecordingPageHost : public CFakePageSyncHost
{
public:
    explicit RecordingPageHost(CClientEnv& env) : m_env(env) {}
    void RecordPage(const std::vector<uint8_t>& payload) override
    {
        if (m_env.m_recorder && m_env.m_recorder->IsRecording())
            m_env.m_recorder->WriteChunk(kChunkCoursePage, payload.data(), uint32_t(payload.size()));
    }

private:
    CClientEnv& m_env;
};

class PageSyncExplorer : public CFakeVExplorer
{
public:
    PageSyncExplorer(CClientEnv& env, bool speaker) : host(env), sync(view, host)
    {
        host.context.speaker = speaker;
        host.context.role = UserRoleTeacher;
    }
    void FollowRemotePage(const uint8_t* data, size_t len) override { sync.FollowRemotePage(data, len); }
    // The browser loads every window navigation it was given since the last call.
    void LoadPages()
    {
        for (; loaded < view.navigations.size(); ++loaded) {
            const auto& [url, frame] = view.navigations[loaded];
            if (!frame.empty())
                continue;
            sync.OnBeforeNavigate(url, frame);
            sync.OnNavigateComplete(url, frame);
        }
    }

    CFakePageView view;
    RecordingPageHost host;
    CPageSync sync;
    size_t loaded = 0;
};

// What a running recording holds of a chat line a student says and of a page announcement that
// reaches the teacher (a replayed one, as a lesson played back while recording brings it): each
// once, as the command that brought it, through the real dispatcher, discussion pane, page sync and
// recorder. A speaker's view tells the class the page it was brought to (and the frames that page
// loads by itself) without recording it again; what it then shows of its own accord, a frame a link
// of the page turns or a page it opens, is recorded.
TEST_F(LessonE2ETest, AReceivedLineAndPageAreRecordedOnce)
{
    ChatPane unused;
    Client& teacher = Entered("teacher", "t-pass", &unused, true);
    Client& student = Entered("student", "s-pass", &unused, false);
    ASSERT_TRUE(WaitUntil([&] { return teacher.Env().m_userList.FindUser(kStudent) != nullptr; }, kWaitMs));
    CDlgChat* chatPage = nullptr;
    ForumPageFactory pages;
    pages.chat = [&](QWidget* parent) -> std::unique_ptr<IForumChatPage> {
        auto page = std::make_unique<CDlgChat>(parent, &teacher.Env());
        chatPage = page.get();
        return page;
    };
    CForumView forum(nullptr, &teacher.Env(), std::move(pages));
    ASSERT_NE(chatPage, nullptr);
    // The dispatcher lets go of the pane and the page view before they go, whatever ends the test.
    struct Unhook
    {
        DispatchFrame& frame;
        ~Unhook()
        {
            frame.forum = nullptr;
            frame.view.explorer = nullptr;
        }
    } unhook{*teacher.dispatchFrame};
    teacher.dispatchFrame->forum = &forum;
    auto* recorder = dynamic_cast<CCourseRecorder*>(teacher.Env().m_recorder.get());
    ASSERT_NE(recorder, nullptr);

    const std::string line = "Student One: good morning\r\n";
    const std::string top = "http://127.0.0.1/Tempdir/teacher/unit1/lesson.htm";
    const std::string slide1 = "http://127.0.0.1/Tempdir/teacher/unit1/slide1.htm";
    const std::string slide2 = "http://127.0.0.1/Tempdir/teacher/unit1/slide2.htm";
    const std::string own = "http://127.0.0.1/Tempdir/teacher/unit2/next.htm";
    const std::vector<uint8_t> received = Announcement(top, top, "");
    for (const bool speaker : {true, false}) {
        SCOPED_TRACE(speaker ? "the speaker" : "not the speaker");
        PageSyncExplorer explorer(teacher.Env(), speaker);
        teacher.dispatchFrame->view.explorer = &explorer;
        const std::string path = scratch->path + (speaker ? "/speaker.vmc" : "/listener.vmc");
        ASSERT_TRUE(recorder->Start(path));

        const std::vector<uint8_t> said = ChatPacket(student.base->link, line);
        student.base->link.m_sessionLink.Send(said.data(), int(said.size()), 1);
        ASSERT_TRUE(WaitUntil(
            [&] { return chatPage->DiscussionText()->toPlainText().contains(QStringLiteral("good morning")); },
            kWaitMs));
        chatPage->ClearText();

        teacher.dispatcher->OnClassCommand(WPARAM(ClassCommandCoursePage),
                                           PacketInfo::BorrowReplay(received.data(), uint32_t(received.size())));
        ASSERT_EQ(explorer.view.Location(), top);
        explorer.LoadPages();
        explorer.sync.OnNavigateComplete(slide1, "PPTSld");
        explorer.sync.OnFrameNavigatedByPage();
        explorer.sync.OnNavigateComplete(slide2, "PPTSld");
        explorer.sync.NavigateFile(own);
        explorer.LoadPages();
        recorder->Stop();
        teacher.dispatchFrame->view.explorer = nullptr;

        bool whole = false;
        std::vector<std::string> lines;
        std::vector<std::vector<uint8_t>> recordedPages;
        for (const lesson::ReadChunk& c : lesson::ReadChunks(lesson::ReadAll(path), &whole)) {
            if (c.type == "TEXT")
                lines.emplace_back(reinterpret_cast<const char*>(c.payload.data()));
            if (c.type == "WEBR")
                recordedPages.push_back(c.payload);
        }
        ASSERT_TRUE(whole);
        EXPECT_EQ(lines, std::vector<std::string>{line});
        std::vector<std::vector<uint8_t>> pagesExpected{received};
        std::vector<std::string> toClass;
        for (const PageSyncPayload& p : explorer.host.toClass)
            toClass.push_back(p.frame);
        if (speaker) {
            pagesExpected.push_back(Announcement(top, slide2, "PPTSld"));
            pagesExpected.push_back(Announcement(own, own, ""));
            EXPECT_EQ(toClass, (std::vector<std::string>{top, slide1, slide2, own}));
        } else {
            EXPECT_TRUE(toClass.empty());
        }
        EXPECT_EQ(recordedPages, pagesExpected);
    }
}

} // namespace
