#include "board/CourseCommands.h"

#include "board/CourseRecorder.h"
#include "board/DlgPlaySlider.h"
#include "board/DlgRecording.h"
#include "core/session/NetLinkWnd.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/ClassCommands.h"
#include "core/wire/CommandRights.h"
#include "core/wire/Protocol.h"
#include "platform/desktop/MessageBox.h"
#include "platform/framework/ByteStream.h"
#include "platform/framework/FilePath.h"

#include <QDialog>
#include <QFileDialog>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// A recording that could not be written on, from the writing thread.
constexpr UINT WM_RECORDINGFAILED = WM_USER + 107;
// The player paused or played on by itself, from its reader thread; also the first update of the
// buttons once the frame's panes exist.
constexpr UINT WM_PLAYSTATECHANGED = WM_USER + 108;

// The voice cast a played lesson announces to the class, followed by the voice codec.
constexpr uint32_t kCmdLessonVoiceCast = 0x01340901;

constexpr char kLessonFilter[] = "Orvanta Course files (*.vmc)";
constexpr char kLessonSuffix[] = "vmc";

CCourseCommands* g_current = nullptr;

struct PlayChunkPayload
{
    std::unique_ptr<CourseChunk> chunk;
    std::unique_ptr<CChunkHandOver> handOver; // goes last, once the chunk was replayed
    uint32_t generation = 0;
};

} // namespace

CCourseCommands::CCourseCommands(CClientEnv& env, CNetLinkWnd& link, ICourseFrame& frame)
    : m_env(env), m_link(link), m_frame(frame)
{
    g_current = this;
    PostMessage(WM_PLAYSTATECHANGED);
}

CCourseCommands* CCourseCommands::Current()
{
    return g_current;
}

CCourseCommands::~CCourseCommands()
{
    if (g_current == this)
        g_current = nullptr;
    // The player must not hand chunks to an owner that is gone.
    if (CCoursePlayer* player = Player(); player && player->IsPlaying())
        player->Close();
    if (CCourseRecorder* recorder = Recorder())
        recorder->SetFailureHandler({});
}

CCourseRecorder* CCourseCommands::Recorder() const
{
    return dynamic_cast<CCourseRecorder*>(m_env.m_recorder.get());
}

CCoursePlayer* CCourseCommands::Player() const
{
    return dynamic_cast<CCoursePlayer*>(m_env.m_player.get());
}

CDlgPlaySlider* CCourseCommands::PlaySlider() const
{
    return dynamic_cast<CDlgPlaySlider*>(m_env.m_playSlider.get());
}

std::string CCourseCommands::CoursewareFolder() const
{
    return ResolvePathCaseInsensitive(m_env.m_programDir + "Courseware/");
}

std::string CCourseCommands::ProposedName(uint32_t tick)
{
    char name[32];
    std::snprintf(name, sizeof name, "record-%.4u.vmc", tick);
    return name;
}

bool CCourseCommands::OnLessonCommand(UINT id)
{
    switch (id) {
    case ID_RECORD_COURSE:
        OnRecordCourse();
        return true;
    case ID_COURSE_OPEN:
        OnCourseOpen();
        return true;
    case ID_COURSE_PLAY:
        OnCoursePlay();
        return true;
    case ID_COURSE_PAUSE:
        OnCoursePause();
        return true;
    case ID_COURSE_STOP:
        OnCoursePlayStop();
        return true;
    default:
        return false;
    }
}

bool CCourseCommands::IsLessonCommandEnabled(UINT id, bool loaded, bool paused)
{
    switch (id) {
    case ID_COURSE_STOP:
        return loaded;
    case ID_COURSE_PLAY:
        return loaded && paused;
    case ID_COURSE_PAUSE:
        return loaded && !paused;
    default:
        return true;
    }
}

bool CCourseCommands::IsLessonCommandEnabled(UINT id) const
{
    const CCoursePlayer* player = Player();
    const bool loaded = player && player->IsPlaying();
    return IsLessonCommandEnabled(id, loaded, loaded && player->IsPaused());
}

void CCourseCommands::UpdatePlayChecks()
{
    const CCoursePlayer* player = Player();
    const bool loaded = player && player->IsPlaying();
    const bool paused = loaded && player->IsPaused();
    m_frame.SetPaneButtonCheck(CommandPane::Bottom, ID_COURSE_PLAY, loaded && !paused);
    m_frame.SetPaneButtonCheck(CommandPane::Seat, ID_COURSE_PAUSE, paused);
}

void CCourseCommands::UpdatePlayButtons()
{
    m_frame.SetPaneButtonEnabled(CommandPane::Bottom, ID_COURSE_PLAY, IsLessonCommandEnabled(ID_COURSE_PLAY));
    m_frame.SetPaneButtonEnabled(CommandPane::Seat, ID_COURSE_PAUSE, IsLessonCommandEnabled(ID_COURSE_PAUSE));
    m_frame.SetPaneButtonEnabled(CommandPane::Bottom, ID_COURSE_STOP, IsLessonCommandEnabled(ID_COURSE_STOP));
}

std::string CCourseCommands::ChooseFile(bool save, const std::string& proposed)
{
    const std::string folder = CoursewareFolder();
    // A new program folder has none yet; the dialog would open somewhere else.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (m_chooseFile)
        return m_chooseFile(save, folder, proposed);
    QFileDialog dialog(m_frame.MainWindow());
    dialog.setObjectName(save ? QStringLiteral("SaveLessonFile") : QStringLiteral("OpenLessonFile"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(LangQString(kLessonFilter));
    dialog.setDefaultSuffix(QString::fromLatin1(kLessonSuffix));
    dialog.setDirectory(QString::fromStdString(folder));
    if (save)
        dialog.selectFile(QString::fromStdString(proposed));
    if (RunModalDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::string();
    return dialog.selectedFiles().first().toStdString();
}

void CCourseCommands::ShowError(const std::string& text)
{
    ShowMessageBox(m_frame.MainWindow(), text, LangString("Error"), MB_OK | MB_ICONERROR);
}

// ---- recording ----

void CCourseCommands::OnRecordCourse()
{
    CCourseRecorder* recorder = Recorder();
    const auto release = [this] { m_frame.SetPaneButtonCheck(CommandPane::Seat, ID_RECORD_COURSE, false); };
    if (!recorder || m_env.m_classroom.id == kNoClassroomId) {
        release();
        return;
    }
    // Stopping needs no right: a student who has just lost it still ends the own recording.
    if (recorder->IsRecording()) {
        recorder->Stop();
        release();
        if (CDlgRecording* status = m_frame.RecordingDialog())
            status->DestroyWindow();
        return;
    }
    if (!MayRecordLesson(m_env.m_self.role, m_env.OwnFlags())) {
        release();
        LangMessageBox(m_frame.MainWindow(), "The teacher have not authonized you to record the course!", "Information",
                       MB_OK | MB_ICONINFORMATION);
        return;
    }
    const std::string path = ChooseFile(true, ProposedName(CCourseRecorder::TickNow()));
    if (path.empty()) {
        release();
        return;
    }
    recorder->SetFailureHandler([self = MessageRef()](const std::string& reason) {
        self.PostMessage(WM_RECORDINGFAILED, 0, 0, MakePayload(reason));
    });
    std::string reason;
    if (!recorder->Start(path, &reason)) {
        release();
        ShowError(LangString("The lesson cannot be recorded into this file:") + "\n" + path + "\n" + reason);
        return;
    }
    m_frame.SetPaneButtonCheck(CommandPane::Seat, ID_RECORD_COURSE, true);
    if (CDlgRecording* status = m_frame.RecordingDialog())
        status->Create(m_frame.MainWindow(), *recorder, [self = MessageRef()] { self.PostCommand(ID_RECORD_COURSE); });
}

void CCourseCommands::OnRecordingFailed(const std::string& reason)
{
    m_frame.SetPaneButtonCheck(CommandPane::Seat, ID_RECORD_COURSE, false);
    if (CDlgRecording* status = m_frame.RecordingDialog())
        status->DestroyWindow();
    const CCourseRecorder* recorder = Recorder();
    ShowError(LangString("Writing the lesson failed, and the recording has stopped:") + "\n" +
              (recorder ? recorder->Path() : std::string()) + "\n" + reason);
}

// ---- playback ----

void CCourseCommands::OnCourseOpen()
{
    if (m_env.m_classroom.id == kNoClassroomId) {
        m_frame.SetPaneButtonCheck(CommandPane::Seat, ID_COURSE_OPEN, false);
        return;
    }
    const std::string path = ChooseFile(false, std::string());
    if (path.empty() || !StartCoursePlay(path)) {
        // The click lit the class tool; it stays lit only while a lesson is loaded.
        const CCoursePlayer* player = Player();
        m_frame.SetPaneButtonCheck(CommandPane::Seat, ID_COURSE_OPEN, player && player->IsPlaying());
    }
}

bool CCourseCommands::StartCoursePlay(const std::string& path)
{
    CCoursePlayer* player = Player();
    if (!player)
        return false;
    if (player->IsPlaying()) {
        player->Close();
        UpdatePlayButtons();
    }
    switch (CCoursePlayer::CheckFile(path)) {
    case CCoursePlayer::FileCheck::CannotOpen:
        ShowError(LangString("The file cannot be opened:") + "\n" + path);
        return false;
    case CCoursePlayer::FileCheck::NotLesson:
        ShowError(LangString("The file is not a recorded lesson:") + "\n" + path);
        return false;
    case CCoursePlayer::FileCheck::Lesson:
        break;
    }
    ++m_generation;
    if (!player->Open(this, path))
        return false;
    m_frame.PrepareClassForPlayback();
    EmptyClassDiscussion();
    AnnounceVoiceCast();
    m_frame.SetPaneButtonCheck(CommandPane::Bottom, ID_COURSE_PLAY, true);
    m_frame.SetPaneButtonCheck(CommandPane::Seat, ID_COURSE_OPEN, true);
    m_frame.SetToolBarButtonState(ID_SCREEN_VIEW_MODE, 0);
    if (CDlgPlaySlider* slider = PlaySlider())
        slider->Create(m_frame.MainWindow(), *player, CCoursePlayer::kSeekRange);
    UpdatePlayButtons();
    return true;
}

void CCourseCommands::EmptyClassDiscussion()
{
    // The frame empties the own discussion text; the class's goes with it, or every member would
    // show each replayed line beside the same line said live. Only a teacher-role word is obeyed.
    if (!m_env.IsTeacher())
        return;
    // The delivery mode of the lines that follow, so that a member handles it before them.
    ByteWriter w(CommandHeader::kSize);
    m_link.BuildGroupHeader(w, kGroupWholeClass,
                            CommandWord::Make(kModeImmediate, kClassFeature, ClassCommandChat, kChatDiscussionEmptied));
    m_link.m_sessionLink.Send(w.Buffer().data(), int(w.Size()), 1);
}

void CCourseCommands::AnnounceVoiceCast()
{
    // Students get ready for voice as for a teacher's voice cast.
    ByteWriter w(CommandHeader::kSize + 1);
    m_link.BuildGroupHeader(w, kGroupWholeClass, CommandWord(kCmdLessonVoiceCast));
    w.U8(static_cast<uint8_t>(m_env.VoiceCompressStyle));
    m_link.m_sessionLink.Send(w.Buffer().data(), int(w.Size()), 1);
}

void CCourseCommands::OnCoursePlay()
{
    CCoursePlayer* player = Player();
    if (!player || !player->IsPlaying())
        return;
    player->SetPlaying(true);
    m_frame.SetPaneButtonCheck(CommandPane::Bottom, ID_COURSE_PLAY, true);
    m_frame.SetPaneButtonCheck(CommandPane::Seat, ID_COURSE_PAUSE, false);
    UpdatePlayButtons();
}

void CCourseCommands::OnCoursePause()
{
    CCoursePlayer* player = Player();
    if (!player || !player->IsPlaying())
        return;
    player->SetPlaying(false);
    m_frame.SetPaneButtonCheck(CommandPane::Bottom, ID_COURSE_PLAY, false);
    m_frame.SetPaneButtonCheck(CommandPane::Seat, ID_COURSE_PAUSE, true);
    UpdatePlayButtons();
}

void CCourseCommands::OnCoursePlayStop()
{
    CCoursePlayer* player = Player();
    if (!player || !player->IsPlaying())
        return;
    ++m_generation;
    player->Close();
    if (CDlgPlaySlider* slider = PlaySlider())
        slider->DestroyWindow();
    m_frame.SetToolBarButtonState(ID_SCREEN_VIEW_MODE, 0);
    m_frame.SetPaneButtonCheck(CommandPane::Bottom, ID_COURSE_PLAY, false);
    m_frame.SetPaneButtonCheck(CommandPane::Seat, ID_COURSE_PAUSE, false);
    m_frame.SetPaneButtonCheck(CommandPane::Seat, ID_COURSE_OPEN, false);
    UpdatePlayButtons();
    m_frame.SetWorkMode(kWorkModeWhiteboard);
}

// ---- replay ----

void CCourseCommands::PostPlayChunk(CourseChunkType type, std::unique_ptr<CourseChunk> chunk,
                                    std::unique_ptr<CChunkHandOver> handOver)
{
    PostMessage(WM_PLAYCHUNK, type, 0,
                MakePayload(PlayChunkPayload{std::move(chunk), std::move(handOver), m_generation.load()}));
}

void CCourseCommands::OnPlayChunk(CourseChunkType type, std::unique_ptr<CourseChunk> chunk)
{
    if (type == kChunkEnd) {
        OnCoursePlayStop();
        return;
    }
    const std::optional<ReplayCommand> replay = ChunkTypeToCommand(type);
    if (!replay || !chunk)
        return;
    if (type == kChunkWhiteboard)
        MoveWhiteboardKeysToReplay(chunk->data.get(), chunk->length);
    const PacketInfo info = PacketInfo::BorrowReplay(chunk->data.get(), chunk->length);
    m_frame.OnClassCommand(WPARAM(replay->command) | WPARAM(replay->subCode) << 16, info);
    // A page announcement is not re-sent: the page view announces the page it shows.
    if (type != kChunkCoursePage)
        ResendToClass(*replay, *chunk);
}

void CCourseCommands::ResendToClass(const ReplayCommand& replay, const CourseChunk& chunk)
{
    ByteWriter w(CommandHeader::kSize + chunk.length);
    m_link.BuildGroupHeader(w, kGroupWholeClass,
                            CommandWord::Make(kModeImmediate, kClassFeature, replay.command, replay.subCode));
    w.Bytes(chunk.data.get(), chunk.length);
    const int length = int(w.Size());
    // Voice and video go by datagram to the server, as live voice and video do; the rest on the
    // session link, as the whiteboard and the chat send theirs, so none of it is lost.
    if (replay.onReaderThread)
        m_link.m_udpCast.Send(m_env.m_serverAddr.load(), uint32_t(m_env.m_serverUdpPort.load()), w.Buffer().data(),
                              length, 1, 1, 0);
    else
        m_link.m_sessionLink.Send(w.Buffer().data(), length, 1);
}

uint32_t CCourseCommands::GetMaxQueuedVoiceBytes()
{
    return m_frame.GetMaxQueuedVoiceBytes();
}

void CCourseCommands::StopAllVoiceChannels()
{
    m_frame.StopAllVoiceChannels();
}

bool CCourseCommands::PlayLoop()
{
    return m_env.PlayLoop != 0;
}

void CCourseCommands::OnPlayStateChanged()
{
    PostMessage(WM_PLAYSTATECHANGED);
}

LRESULT CCourseCommands::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload)
{
    switch (msg) {
    case WM_PLAYCHUNK:
        if (auto* play = dynamic_cast<CPayloadOf<PlayChunkPayload>*>(payload)) {
            // Chunks of a playback that has since stopped are dropped.
            const CCoursePlayer* player = Player();
            if (play->value.generation == m_generation.load() && player && player->IsPlaying())
                OnPlayChunk(CourseChunkType(wParam), std::move(play->value.chunk));
        }
        return 0;
    case WM_PLAYSTATECHANGED:
        // The reader paused by itself or a looped lesson plays again: the buttons show it.
        UpdatePlayChecks();
        UpdatePlayButtons();
        return 0;
    case WM_RECORDINGFAILED:
        if (auto* reason = dynamic_cast<CPayloadOf<std::string>*>(payload))
            OnRecordingFailed(reason->value);
        return 0;
    default:
        return CMessageTarget::OnMessage(msg, wParam, lParam, payload);
    }
}

bool CCourseCommands::OnCommand(UINT id)
{
    return OnLessonCommand(id);
}
