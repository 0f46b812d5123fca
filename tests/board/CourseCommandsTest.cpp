// The frame's lesson commands: who may record, what a failed start or write tells the user, the
// file checks before playback, and how replayed chunks reach the dispatcher and the buttons.

#include "tests/board/LessonTestUtil.h"

#include "board/BoardTypes.h"
#include "board/CourseCommands.h"
#include "board/CourseRecorder.h"
#include "board/DlgPlaySlider.h"
#include "board/DlgRecording.h"
#include "core/session/NetLinkWnd.h"
#include "core/settings/ClientEnv.h"
#include "platform/desktop/MessageBox.h"
#include "tests/common/WaitUntil.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <mutex>
#include <thread>

namespace {

using namespace lesson;

struct SeenCommand
{
    WPARAM wParam;
    uint32_t source;
    CommandPath path;
    std::vector<uint8_t> payload;
    std::thread::id thread;
};

class FakeCourseFrame : public ICourseFrame
{
public:
    QWidget* MainWindow() override { return nullptr; }
    void OnClassCommand(WPARAM wParam, const PacketInfo& info) override
    {
        std::lock_guard lock(m_mutex);
        m_commands.push_back(
            {wParam, info.source, info.path, {info.data, info.data + info.length}, std::this_thread::get_id()});
    }
    void SetPaneButtonCheck(CommandPane pane, UINT id, bool checked) override
    {
        const char* name = pane == CommandPane::Seat ? "Seat" : pane == CommandPane::Bottom ? "Bottom" : "Top";
        log.push_back(std::string("Check(") + name + "," + std::to_string(id) + "," + (checked ? "1" : "0") + ")");
    }
    void SetPaneButtonEnabled(CommandPane pane, UINT id, bool on) override { enabled[{pane, id}] = on; }
    void SetToolBarButtonState(UINT id, uint32_t state) override
    {
        log.push_back("Tool(" + std::to_string(id) + "," + std::to_string(state) + ")");
    }
    void SetWorkMode(WorkMode mode) override { log.push_back("Mode(" + std::to_string(mode) + ")"); }
    void PrepareClassForPlayback() override { log.push_back("Prepare"); }
    CDlgRecording* RecordingDialog() override { return &dialog; }
    uint32_t GetMaxQueuedVoiceBytes() override { return 0; }
    void StopAllVoiceChannels() override { log.push_back("VoiceStop"); }

    std::vector<SeenCommand> Commands()
    {
        std::lock_guard lock(m_mutex);
        return m_commands;
    }
    bool Logged(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }

    std::vector<std::string> log;
    // The enabled state each pane button was last given.
    std::map<std::pair<CommandPane, UINT>, bool> enabled;
    CDlgRecording dialog;

private:
    std::mutex m_mutex;
    std::vector<SeenCommand> m_commands;
};

class CourseCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a QApplication";
        // The environment moves into its program folder; the next suites must find theirs.
        m_oldCwd = std::filesystem::current_path();
        std::filesystem::create_directories(dir.File("program"));
        env = std::make_unique<CClientEnv>(dir.File("program"));
        env->m_recorder = std::make_unique<CCourseRecorder>();
        env->m_player = std::make_unique<CCoursePlayer>();
        env->m_playSlider = std::make_unique<CDlgPlaySlider>();
        env->m_classroom.id = 1;
        env->m_self.id = 101;
        env->m_self.role = UserRoleTeacher;
        commands = std::make_unique<CCourseCommands>(*env, link, frame);
        commands->SetFileChooser([this](bool save, const std::string& folder, const std::string& proposed) {
            chooserCalls.push_back(std::string(save ? "save " : "open ") + folder + "|" + proposed);
            return chosen;
        });
    }

    void TearDown() override
    {
        commands.reset();
        env.reset();
        std::error_code ec;
        std::filesystem::current_path(m_oldCwd, ec);
    }

    CCourseRecorder& Recorder() { return *commands->Recorder(); }
    CCoursePlayer& Player() { return *commands->Player(); }

    ScratchDir dir;
    CScopedMessageBoxScript boxes;
    FakeCourseFrame frame;
    CNetLinkWnd link;
    std::unique_ptr<CClientEnv> env;
    std::unique_ptr<CCourseCommands> commands;
    std::vector<std::string> chooserCalls;
    std::string chosen;
    std::filesystem::path m_oldCwd;
};

// ---- who may record ----

struct RecordRightCase
{
    const char* name;
    bool inClassroom;
    uint32_t role;
    uint32_t flags;
    bool chooseFile;
    bool records;
    const char* box; // text of the box shown, or none
};

// clang-format off
const RecordRightCase kRecordRights[] = {
    {"Teacher",                 true,  UserRoleTeacher,   0,              true,  true,  nullptr},
    {"Assistant",               true,  UserRoleAssistant, 0,              true,  true,  nullptr},
    {"StudentWithTheRight",     true,  UserRoleStudent,   UserFlagRecord, true,  true,  nullptr},
    {"StudentWithoutTheRight",  true,  UserRoleStudent,   0,              true,  false,
        "The teacher have not authonized you to record the course!"},
    {"OutsideAClassroom",       false, UserRoleTeacher,   0,              true,  false, nullptr},
    {"FileDialogCancelled",     true,  UserRoleTeacher,   0,              false, false, nullptr},
};
// clang-format on

class CourseRecordRightTest : public CourseCommandsTest, public ::testing::WithParamInterface<RecordRightCase>
{
};

TEST_P(CourseRecordRightTest, RecordCommand)
{
    const RecordRightCase& c = GetParam();
    if (!c.inClassroom)
        env->m_classroom.id = kNoClassroomId;
    env->m_self.role = c.role;
    env->SetOwnFlags(c.flags);
    if (c.chooseFile)
        chosen = dir.File("lesson.vmc");

    commands->OnRecordCourse();

    EXPECT_EQ(Recorder().IsRecording(), c.records);
    EXPECT_EQ(frame.dialog.HasWindow(), c.records);
    EXPECT_EQ(frame.log.back(), std::string("Check(Seat,32790,") + (c.records ? "1)" : "0)"));
    if (c.box) {
        ASSERT_EQ(boxes->Count(), 1u);
        EXPECT_EQ(boxes->Last().text, c.box);
        EXPECT_EQ(boxes->Last().caption, "Information");
    } else {
        EXPECT_EQ(boxes->Count(), 0u);
    }
    // The file dialog opens only for someone who may record, in a classroom.
    const bool asked = c.inClassroom && (c.role != UserRoleStudent || c.flags);
    ASSERT_EQ(chooserCalls.size(), asked ? 1u : 0u);
    if (asked) {
        EXPECT_EQ(chooserCalls[0].rfind("save " + env->m_programDir + "Courseware/|record-", 0), 0u) << chooserCalls[0];
        EXPECT_TRUE(std::filesystem::is_directory(env->m_programDir + "Courseware"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CourseRecordRightTest, ::testing::ValuesIn(kRecordRights),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CourseCommandsTest, TheCommandAgainStopsTheRecordingAndTheDialogGoes)
{
    chosen = dir.File("lesson.vmc");
    commands->OnRecordCourse();
    ASSERT_TRUE(Recorder().IsRecording());
    commands->OnRecordCourse();
    EXPECT_FALSE(Recorder().IsRecording());
    EXPECT_FALSE(frame.dialog.HasWindow());
    EXPECT_EQ(frame.log.back(), "Check(Seat,32790,0)");
    EXPECT_EQ(ReadAll(chosen).size(), 40u);
}

TEST_F(CourseCommandsTest, AStudentWhoLostTheRightStillStopsTheOwnRecording)
{
    env->m_self.role = UserRoleStudent;
    env->SetOwnFlags(UserFlagRecord);
    chosen = dir.File("lesson.vmc");
    commands->OnRecordCourse();
    ASSERT_TRUE(Recorder().IsRecording());
    env->SetOwnFlags(0);
    commands->OnRecordCourse();
    EXPECT_FALSE(Recorder().IsRecording());
    EXPECT_EQ(boxes->Count(), 0u);
}

TEST_F(CourseCommandsTest, TheStatusDialogsStopButtonStopsTheRecording)
{
    chosen = dir.File("lesson.vmc");
    commands->OnRecordCourse();
    ASSERT_TRUE(frame.dialog.HasWindow());
    auto* stop = frame.dialog.Window()->findChild<QPushButton*>(QStringLiteral("stopButton"));
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->text(), QStringLiteral("Stop"));
    stop->click();
    ASSERT_TRUE(WaitUntil([&] { return !Recorder().IsRecording(); }, 10000));
    EXPECT_FALSE(frame.dialog.HasWindow());
}

TEST_F(CourseCommandsTest, AFailedStartTellsTheUserWhy)
{
    chosen = dir.File("no/such/folder/lesson.vmc");
    commands->OnRecordCourse();
    EXPECT_FALSE(Recorder().IsRecording());
    EXPECT_EQ(frame.log.back(), "Check(Seat,32790,0)");
    ASSERT_EQ(boxes->Count(), 1u);
    EXPECT_EQ(boxes->Last().text, "The lesson cannot be recorded into this file:\n" + chosen + "\n" +
                                      std::error_code(ENOENT, std::generic_category()).message());
    EXPECT_EQ(boxes->Last().caption, "Error");
}

TEST_F(CourseCommandsTest, AFailedWriteStopsTheRecordingAndTellsTheUser)
{
    chosen = dir.File("lesson.vmc");
    commands->OnRecordCourse();
    ASSERT_TRUE(Recorder().IsRecording());
    {
        FileSizeLimit limit(200);
        if (!limit.Ok())
            GTEST_SKIP() << "the file size limit cannot be set";
        // From another thread, as the senders write.
        std::thread writer([&] {
            const std::vector<uint8_t> frameBytes(100, 1);
            for (int i = 0; i < 5; ++i)
                Recorder().WriteChunk(kChunkScreen, frameBytes.data(), uint32_t(frameBytes.size()));
        });
        writer.join();
        // The recorder's writer finds the medium full when the chunks reach the file.
        Recorder().Flush();
    }
    EXPECT_FALSE(Recorder().IsRecording());
    ASSERT_TRUE(WaitUntil([&] { return boxes->Count() == 1; }, 10000));
    EXPECT_EQ(boxes->Last().text, "Writing the lesson failed, and the recording has stopped:\n" + chosen + "\n" +
                                      std::error_code(EFBIG, std::generic_category()).message());
    EXPECT_EQ(frame.log.back(), "Check(Seat,32790,0)");
    EXPECT_FALSE(frame.dialog.HasWindow());
    bool whole = false;
    EXPECT_EQ(ReadChunks(ReadAll(chosen), &whole).size(), 3u); // the duration, one frame, the closing chunk
    EXPECT_TRUE(whole);
}

// ---- the status dialog's texts ----

// The window opens with its frame, title bar included, at x 200 and the top of the screen's area for
// windows; slid away, the bottom 4 pixels of its client area (which feel the mouse that brings it
// back) stay on the screen, whatever the window manager's frame around it.
TEST(DlgRecordingTest, TheFrameGoesInsideTheAvailableAreaAndSlidAwayLeavesTheClientsStrip)
{
    struct Case
    {
        const char* name;
        QRect available;
        QRect frame;
        QRect client;
        bool hidden;
        QPoint expected;
    };
    const QRect screen(0, 0, 1024, 768);
    const QRect belowPanel(0, 32, 1024, 736);
    // A title bar of 20 and borders of 4 around a client area of 267 x 56.
    const QRect framed(200, 0, 275, 80);
    const QRect framedClient(204, 20, 267, 56);
    const Case cases[] = {
        {"shown", screen, {}, {}, false, {200, 0}},
        {"shown below a top panel", belowPanel, {}, {}, false, {200, 32}},
        {"shown beside a left panel", QRect(60, 0, 964, 768), {}, {}, false, {260, 0}},
        {"slid away in a frame", screen, framed, framedClient, true, {200, -72}},
        {"slid away without a frame", screen, framedClient, framedClient, true, {204, -52}},
        {"slid away below a top panel",
         belowPanel,
         framed.translated(0, 32),
         framedClient.translated(0, 32),
         true,
         {200, -40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint at = CDlgRecording::FramePosition(c.available, c.frame, c.client, c.hidden);
        EXPECT_EQ(at, c.expected);
        if (c.hidden) {
            // What stays of the client area inside the available area is its bottom strip.
            const QRect client = c.client.translated(at - c.frame.topLeft());
            EXPECT_EQ(client.intersected(c.available).height(), 4);
        }
    }
}

TEST(DlgRecordingTest, SizeAndTimeTexts)
{
    EXPECT_EQ(CDlgRecording::SizeText(0), QStringLiteral("0 B"));
    EXPECT_EQ(CDlgRecording::SizeText(1023), QStringLiteral("1023 B"));
    EXPECT_EQ(CDlgRecording::SizeText(1024), QStringLiteral("1.0 KB"));
    EXPECT_EQ(CDlgRecording::SizeText(1048575), QStringLiteral("1024.0 KB"));
    EXPECT_EQ(CDlgRecording::SizeText(1048576), QStringLiteral("1.000 MB"));
    EXPECT_EQ(CDlgRecording::TimeText(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(CDlgRecording::TimeText(3725), QStringLiteral("01:02:05"));
    EXPECT_EQ(CDlgRecording::TimeText(25 * 3600 + 1), QStringLiteral("01:00:01"));
}

// ---- playback ----

std::vector<uint8_t> LineMessage(uint32_t key1, uint32_t key2)
{
    ByteWriter w;
    w.U32(0).U32(key1).U32(key2).U32(kShapeLine).U32(0).U8(0).U8(1).U32(2).U32(PackPoint(1, 2)).U32(PackPoint(3, 4));
    return w.Take();
}

TEST_F(CourseCommandsTest, AFileThatIsNoLessonIsRefusedWithAClearMessage)
{
    const std::string path = dir.File("notes.vmc");
    WriteAll(path, {'j', 'u', 's', 't', ' ', 's', 'o', 'm', 'e', ' ', 'n', 'o', 't', 'e', 's', '.', '\n'});
    EXPECT_FALSE(commands->StartCoursePlay(path));
    ASSERT_EQ(boxes->Count(), 1u);
    EXPECT_EQ(boxes->Last().text, "The file is not a recorded lesson:\n" + path);
    EXPECT_FALSE(Player().IsPlaying());
    EXPECT_FALSE(frame.Logged("Prepare"));

    EXPECT_FALSE(commands->StartCoursePlay(dir.File("missing.vmc")));
    EXPECT_EQ(boxes->Last().text, "The file cannot be opened:\n" + dir.File("missing.vmc"));
}

TEST_F(CourseCommandsTest, PlaybackReplaysEachChunkAsSenderZeroAndEndsOnTheWhiteboard)
{
    const std::string path = dir.File("lesson.vmc");
    const std::vector<uint8_t> line = LineMessage(101, 4);
    WriteAll(path, Join({Chunk("LENR", 0, U32Bytes(30)), Chunk("EWBR", 0, line), Chunk("TEXT", 20, {'h', 'i', 0}),
                         Chunk("SCLK", 30, U32Bytes(0))}));
    ASSERT_TRUE(commands->StartCoursePlay(path));
    EXPECT_TRUE(frame.Logged("Prepare"));
    EXPECT_TRUE(frame.Logged("Check(Bottom,32811,1)"));
    EXPECT_TRUE(frame.Logged("Tool(32792,0)"));
    ASSERT_NE(commands->PlaySlider(), nullptr);
    EXPECT_TRUE(commands->PlaySlider()->HasWindow());

    // The end of the lesson stops playback and brings the whiteboard back.
    ASSERT_TRUE(WaitUntil([&] { return !Player().IsPlaying(); }, 10000));
    EXPECT_TRUE(frame.Logged("Check(Bottom,32811,0)"));
    EXPECT_TRUE(frame.Logged("Check(Seat,32815,0)"));
    EXPECT_EQ(frame.log.back(), "Mode(" + std::to_string(kWorkModeWhiteboard) + ")");
    EXPECT_FALSE(commands->PlaySlider()->HasWindow());

    const std::vector<SeenCommand> seen = frame.Commands();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].wParam, WPARAM(ClassCommandWhiteboard));
    EXPECT_EQ(seen[0].source, 0u);
    EXPECT_EQ(seen[0].path, CommandPath::Replay);
    std::vector<uint8_t> replayKeys = line;
    replayKeys[11] |= 0x80; // the second key's top bit
    EXPECT_EQ(seen[0].payload, replayKeys);
    EXPECT_EQ(seen[1].wParam, WPARAM(ClassCommandChat));
    EXPECT_EQ(seen[1].payload, (std::vector<uint8_t>{'h', 'i', 0}));
    EXPECT_EQ(seen[1].thread, std::this_thread::get_id());
}

TEST_F(CourseCommandsTest, PausePlayAndStopButtons)
{
    const std::string path = dir.File("long.vmc");
    WriteAll(path, Join({Chunk("TEXT", 0, {'a', 0}), Chunk("TEXT", 600000, {'b', 0})}));
    ASSERT_TRUE(commands->StartCoursePlay(path));
    frame.log.clear();
    commands->OnLessonCommand(ID_COURSE_PAUSE);
    EXPECT_TRUE(Player().IsPaused());
    EXPECT_EQ(frame.log, (std::vector<std::string>{"Check(Bottom,32811,0)", "Check(Seat,32815,1)"}));
    frame.log.clear();
    commands->OnLessonCommand(ID_COURSE_PLAY);
    EXPECT_FALSE(Player().IsPaused());
    EXPECT_EQ(frame.log, (std::vector<std::string>{"Check(Bottom,32811,1)", "Check(Seat,32815,0)"}));
    commands->OnLessonCommand(ID_COURSE_STOP);
    EXPECT_FALSE(Player().IsPlaying());
    EXPECT_TRUE(frame.Logged("VoiceStop"));
    // Without a lesson the three do nothing.
    frame.log.clear();
    for (UINT id : {ID_COURSE_PLAY, ID_COURSE_PAUSE, ID_COURSE_STOP})
        commands->OnLessonCommand(id);
    EXPECT_TRUE(frame.log.empty());
}

struct PlayButtonCase
{
    bool loaded;
    bool paused;
    bool play;
    bool pause;
    bool stop;
};

TEST(CourseCommandStatesTest, PlayPauseAndStopFollowThePlayer)
{
    const PlayButtonCase cases[] = {
        {false, false, false, false, false},
        {false, true, false, false, false},
        {true, false, false, true, true},
        {true, true, true, false, true},
    };
    for (const PlayButtonCase& c : cases) {
        EXPECT_EQ(CCourseCommands::IsLessonCommandEnabled(ID_COURSE_PLAY, c.loaded, c.paused), c.play);
        EXPECT_EQ(CCourseCommands::IsLessonCommandEnabled(ID_COURSE_PAUSE, c.loaded, c.paused), c.pause);
        EXPECT_EQ(CCourseCommands::IsLessonCommandEnabled(ID_COURSE_STOP, c.loaded, c.paused), c.stop);
        // Recording and opening a lesson are always there.
        EXPECT_TRUE(CCourseCommands::IsLessonCommandEnabled(ID_RECORD_COURSE, c.loaded, c.paused));
        EXPECT_TRUE(CCourseCommands::IsLessonCommandEnabled(ID_COURSE_OPEN, c.loaded, c.paused));
    }
}

TEST_F(CourseCommandsTest, PlayPauseAndStopButtonsAreEnabledAsThePlayerStands)
{
    // Each step, then play (bottom pane), pause (classroom pane), stop (bottom pane) enabled or not.
    using Buttons = std::array<bool, 3>;
    const auto buttons = [this] {
        return Buttons{frame.enabled[{CommandPane::Bottom, ID_COURSE_PLAY}],
                       frame.enabled[{CommandPane::Seat, ID_COURSE_PAUSE}],
                       frame.enabled[{CommandPane::Bottom, ID_COURSE_STOP}]};
    };
    // Before any lesson (once the frame's panes are there).
    ASSERT_TRUE(WaitUntil([&] { return frame.enabled.size() == 3; }, 5000));
    EXPECT_EQ(buttons(), (Buttons{false, false, false}));

    const std::string path = dir.File("lesson.vmc");
    // A damaged spot after the first chunk: the reader pauses by itself there. Play then replays the
    // next chunk at once and waits for the last one, far off, so the player stays playing.
    WriteAll(path, Join({Chunk("TEXT", 0, {'a', 0}), std::vector<uint8_t>(8, 'x'), Chunk("TEXT", 600000, {'b', 0}),
                         Chunk("TEXT", 1200000, {'c', 0})}));
    ASSERT_TRUE(commands->StartCoursePlay(path));
    ASSERT_TRUE(WaitUntil([&] { return Player().IsPaused() && buttons() == Buttons{true, false, true}; }, 10000));
    commands->OnLessonCommand(ID_COURSE_PLAY);
    EXPECT_EQ(buttons(), (Buttons{false, true, true}));
    commands->OnLessonCommand(ID_COURSE_PAUSE);
    EXPECT_EQ(buttons(), (Buttons{true, false, true}));
    commands->OnLessonCommand(ID_COURSE_STOP);
    EXPECT_EQ(buttons(), (Buttons{false, false, false}));
    // A file that is no lesson leaves nothing loaded, after one that was.
    ASSERT_TRUE(commands->StartCoursePlay(path));
    EXPECT_TRUE(commands->IsLessonCommandEnabled(ID_COURSE_STOP));
    WriteAll(dir.File("other.vmc"), {'n', 'o'});
    EXPECT_FALSE(commands->StartCoursePlay(dir.File("other.vmc")));
    EXPECT_EQ(buttons(), (Buttons{false, false, false}));
}

// Whether each button was last lit: play (bottom), pause and play-recorded-lesson (classroom pane).
struct LitButtons
{
    bool play;
    bool pause;
    bool open;
    bool operator==(const LitButtons&) const = default;
};

LitButtons LastLit(const FakeCourseFrame& frame)
{
    LitButtons lit{false, false, false};
    for (const std::string& entry : frame.log) {
        for (auto [name, flag] :
             {std::pair{"Check(Bottom,32811,", &lit.play}, std::pair{"Check(Seat,32815,", &lit.pause},
              std::pair{"Check(Seat,57601,", &lit.open}})
            if (entry.rfind(name, 0) == 0)
                *flag = entry[std::string(name).size()] == '1';
    }
    return lit;
}

TEST_F(CourseCommandsTest, TheButtonsAreLitOnlyWhileALessonIsLoadedAndShowWhetherItPlays)
{
    // The class tool lights when clicked; a cancelled choice leaves it dark.
    chosen.clear();
    frame.log.push_back("Check(Seat,57601,1)");
    commands->OnCourseOpen();
    EXPECT_EQ(LastLit(frame), (LitButtons{false, false, false}));

    // A damaged spot after the first chunk pauses the reader by itself: play goes dark, pause lights.
    const std::string path = dir.File("damaged.vmc");
    WriteAll(path, Join({Chunk("TEXT", 0, {'a', 0}), std::vector<uint8_t>(8, 'x'), Chunk("TEXT", 10, {'b', 0})}));
    chosen = path;
    commands->OnCourseOpen();
    EXPECT_EQ(LastLit(frame), (LitButtons{true, false, true}));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Player().IsPaused() && LastLit(frame) == LitButtons{false, true, true};
        },
        10000));
    // Played on, the lesson ends: every button goes dark.
    commands->OnLessonCommand(ID_COURSE_PLAY);
    ASSERT_TRUE(WaitUntil([&] { return !Player().IsPlaying(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(LastLit(frame), (LitButtons{false, false, false}));

    // A file that is no lesson leaves the class tool dark.
    WriteAll(dir.File("other.vmc"), {'n', 'o'});
    chosen = dir.File("other.vmc");
    frame.log.push_back("Check(Seat,57601,1)");
    commands->OnCourseOpen();
    EXPECT_EQ(LastLit(frame), (LitButtons{false, false, false}));
}

TEST_F(CourseCommandsTest, OpenOutsideAClassroomOnlyReleasesTheButton)
{
    env->m_classroom.id = kNoClassroomId;
    commands->OnCourseOpen();
    EXPECT_TRUE(chooserCalls.empty());
    EXPECT_EQ(frame.log, std::vector<std::string>{"Check(Seat,57601,0)"});
}

TEST_F(CourseCommandsTest, ChunksOfAStoppedPlaybackAreDropped)
{
    commands->PostPlayChunk(kChunkText, CourseChunk::Make(1, 0), nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame.Commands().empty());
}

TEST_F(CourseCommandsTest, VoiceAndVideoAreReplayedOnTheReadersThread)
{
    std::thread reader([&] {
        auto voice = CourseChunk::Make(2, 5);
        voice->data[0] = 4;
        commands->OnPlayChunk(kChunkVoice2, std::move(voice));
        commands->OnPlayChunk(kChunkSentVideo, CourseChunk::Make(1, 6));
    });
    const std::thread::id readerId = reader.get_id();
    reader.join();
    const std::vector<SeenCommand> seen = frame.Commands();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].wParam, WPARAM(ClassCommandVoice) | WPARAM(0x20) << 16);
    EXPECT_EQ(seen[0].payload, (std::vector<uint8_t>{4, 0}));
    EXPECT_EQ(seen[0].thread, readerId);
    EXPECT_EQ(seen[1].wParam, WPARAM(ClassCommandVideoFrame));
    EXPECT_EQ(seen[1].path, CommandPath::Replay);
}

} // namespace
