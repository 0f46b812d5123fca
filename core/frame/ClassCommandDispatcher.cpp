#include "core/frame/ClassCommandDispatcher.h"

#include "core/frame/MainFrame.h"
#include "core/services/BoardServices.h"
#include "core/services/ClassroomServices.h"
#include "core/services/MediaServices.h"
#include "core/services/ServiceRegistry.h"
#include "core/session/SlicedQueue.h"
#include "core/session/UiBacklog.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/CommandRights.h"
#include "core/wire/ExchangePeers.h"
#include "core/wire/Protocol.h"
#include "platform/desktop/MessageBox.h"
#include "platform/framework/ByteStream.h"
#include "platform/framework/FilePath.h"
#include "platform/framework/MessageTarget.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

namespace {

constexpr char kCaptionInformation[] = "Information";
constexpr uint32_t kNoPartner = 0xFFFFFFFFu;

// The text of a chat payload: up to its first NUL.
std::string PayloadText(const PacketInfo& info)
{
    if (!info.data || info.length == 0)
        return {};
    const char* text = reinterpret_cast<const char*>(info.data);
    return std::string(text, std::find(text, text + info.length, '\0'));
}

uint32_t PayloadU32(const PacketInfo& info)
{
    ByteReader reader(info.data, info.length);
    return reader.U32();
}

} // namespace

// Runs the work that other threads post, on the thread that built the dispatcher, in arrival order;
// a burst in slices between the event loop's other work. Each piece holds its share of the bound
// of what waits for the UI thread until it has run. Once the main window closes, what waits is
// dropped at once.
class CClassCommandDispatcher::CUiQueue : public CMessageTarget
{
public:
    using Work = std::function<void()>;

    explicit CUiQueue(const std::atomic<uint32_t>& closing) : m_closing(closing) {}

    void Post(Work work, CUiBacklog::Share share)
    {
        if (m_work.Push({std::move(work), std::move(share)}))
            PostMessage(kMsgRun);
    }

protected:
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM, CMessagePayload*) override
    {
        if (msg != kMsgRun)
            return 0;
        if (m_closing.load() != 0) {
            m_work.DropAll();
            return 0;
        }
        // The work may end the main window, and this queue with it.
        const std::weak_ptr<int> alive = m_alive;
        m_work.OnToken(
            [&alive](Piece piece) {
                piece.work();
                return !alive.expired();
            },
            [this] { PostMessage(kMsgRun); });
        return 0;
    }

private:
    struct Piece
    {
        Work work;
        CUiBacklog::Share share;
    };
    static constexpr UINT kMsgRun = WM_USER + 1;
    const std::atomic<uint32_t>& m_closing;
    CSlicedQueue<Piece> m_work;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

CClassCommandDispatcher::CClassCommandDispatcher(IClassCommandFrame& frame, CClientEnv& env)
    : m_frame(frame), m_env(env), m_chunkWriter(dynamic_cast<ICourseChunkWriter*>(env.m_recorder.get())),
      m_runner(ClassroomServices().CreateProgramRunner()), m_uiQueue(std::make_unique<CUiQueue>(env.m_closing)),
      m_lifetime(std::make_shared<int>(0))
{
}

CClassCommandDispatcher::CClassCommandDispatcher(CMainFrame& frame, CClientEnv& env)
    : CClassCommandDispatcher(static_cast<IClassCommandFrame&>(frame), env)
{
}

CClassCommandDispatcher::~CClassCommandDispatcher()
{
    DestroyChatInvites();
}

void CClassCommandDispatcher::SetProgramRunner(std::unique_ptr<IProgramRunner> runner)
{
    m_runner = std::move(runner);
}

// ---- entry ----

void CClassCommandDispatcher::OnClassCommand(WPARAM wParam, const PacketInfo& info)
{
    if (IsDropped(info.source))
        return;
    const Command c{static_cast<uint16_t>(wParam & 0xFFFF), static_cast<uint16_t>((wParam >> 16) & 0xFFFF), info};
    // Who may send what, and by which path, is decided here from the rights table before any case
    // runs; a command it refuses changes nothing and is not recorded.
    if (!IsPermitted(c))
        return;
    if (IsUiThread()) {
        RunOnUi(c);
        return;
    }
    // Media frames go on at once on the receive (or lesson reader) thread; everything else is window
    // work, carried out on the UI thread in arrival order with a copy of the payload.
    if (c.command == ClassCommandVideoFrame || c.command == ClassCommandVoice) {
        RunMedia(c);
        return;
    }
    // What waits for the UI thread is bounded: past the bound, a command that came by datagram is
    // dropped here, and a link that keeps adding to it is paused.
    std::optional<CUiBacklog::Share> share = CUiBacklog::AdmitToIntake(info.length);
    if (!share)
        return;
    std::shared_ptr<PacketInfo> copy = PacketInfo::Copy(info.data, info.length, nullptr);
    copy->source = info.source;
    copy->path = info.path;
    const uint16_t command = c.command;
    const uint16_t subCode = c.subCode;
    m_uiQueue->Post(
        [this, command, subCode, copy] {
            if (IsDropped(copy->source))
                return;
            RunOnUi(Command{command, subCode, *copy});
        },
        std::move(*share));
}

bool CClassCommandDispatcher::IsDropped(uint32_t sender) const
{
    // Sender 0 is a replayed lesson, never the own packet.
    if (sender != 0 && sender == OwnId())
        return true;
    return m_env.m_closing.load() != 0;
}

bool CClassCommandDispatcher::IsUiThread() const
{
    return m_uiQueue->IsOwnerThread();
}

bool CClassCommandDispatcher::PostToUi(std::function<void()> work)
{
    std::optional<CUiBacklog::Share> share = CUiBacklog::AdmitToIntake(0);
    if (!share)
        return false;
    m_uiQueue->Post(std::move(work), std::move(*share));
    return true;
}

void CClassCommandDispatcher::RunOnUi(const Command& c)
{
    // A case may end the main window (kick-out) and with it this dispatcher.
    const std::weak_ptr<int> alive = m_lifetime;
    const bool record = RunCase(c);
    if (alive.expired() || !record)
        return;
    RecordCommand(c.command, c.subCode, c.info);
}

void CClassCommandDispatcher::RunMedia(const Command& c)
{
    if (c.command == ClassCommandVideoFrame)
        MediaServices().OnVideoPacket(c.info, static_cast<uint8_t>(c.subCode));
    else
        OnVoice(c);
    RecordCommand(c.command, c.subCode, c.info);
}

void CClassCommandDispatcher::RecordCommand(uint16_t command, uint16_t subCode, const PacketInfo& info)
{
    const std::optional<CourseChunkType> type = CommandToChunkType(command);
    if (!type || !m_chunkWriter || !m_chunkWriter->IsRecording())
        return;
    // The voice receiver writes received voice itself, under the stream of the channel it played on.
    if (command == ClassCommandVoice)
        return;
    if (command == ClassCommandVideoFrame && !m_env.m_userList.IsTeacherId(info.source))
        return;
    // Only class lines are written: a private talk line stays out of a lesson that is played back to
    // the whole class, and the word that empties the discussion is no line.
    if (command == ClassCommandChat && subCode != 0)
        return;
    m_chunkWriter->WriteChunk(*type, info.data, info.length);
}

bool CClassCommandDispatcher::RunCase(const Command& c)
{
    if (c.command > kClassCommandLast)
        return true;
    const uint32_t sender = c.Sender();
    switch (c.command) {
    case ClassCommandChat:
        OnChat(c);
        break;
    case ClassCommandWhiteboard:
        OnWhiteboard(c);
        break;
    case ClassCommandVideoFrame:
        MediaServices().OnVideoPacket(c.info, static_cast<uint8_t>(c.subCode));
        break;
    case ClassCommandVoice:
        OnVoice(c);
        break;
    case ClassCommandMessage:
        if (IDlgMessage* messages = m_frame.MessageDialog())
            messages->AddReceivedMessage(sender, c.info.data, c.info.length);
        break;
    case ClassCommandScreenFrame:
        OnScreenFrame(c);
        break;
    case ClassCommandCoursePage:
        OnCoursePage(c);
        break;
    case ClassCommandCursor:
        if (ILumivarentaView* view = m_frame.MainView())
            if (IScreenWnd* screen = view->ScreenWnd())
                screen->OnRemoteCursor(c.info.data, c.info.length);
        break;
    case ClassCommandVideoCast:
        OnVideoCast(c);
        break;
    case ClassCommandVoiceCast:
        OnVoiceCast(c);
        break;
    case ClassCommandScreenBroadcast:
    case ClassCommandCoursewareMode:
    case ClassCommandWhiteboardMode:
        m_frame.SetWorkMode(c.command | static_cast<WorkMode>(c.subCode) << 16);
        break;
    case ClassCommandPrivateTalk:
        OnPrivateTalk(c);
        break;
    case ClassCommandAllowSpeaking:
        OnAllowSpeaking(c);
        break;
    case ClassCommandWatchVideo:
        OnWatchVideo(c);
        break;
    case ClassCommandCastVideo:
        OnCastVideo(c);
        break;
    case ClassCommandNetMovie:
        OnNetMovie(c);
        break;
    case ClassCommandNetMovieOp:
        m_frame.NetMovie().OnNetMovieCommand(c.info.data, c.info.length);
        break;
    case ClassCommandMasterMode:
        if (m_env.m_self.role != UserRoleTeacher) {
            m_env.m_masterMode = c.subCode;
            m_frame.ClassControl().ApplyMasterMode();
        }
        break;
    case ClassCommandRemoteInput:
        OnRemoteInput(c);
        break;
    case ClassCommandShareProgram:
        OnShareProgram(c);
        break;
    case ClassCommandKickOut:
        OnKickOut(c);
        break;
    case ClassCommandRemoteCommand:
        OnRemoteCommand(c);
        break;
    case ClassCommandRemoteTutor:
        return OnRemoteTutor(c);
    case ClassCommandComputer:
        if (c.info.length >= 1)
            ClassroomServices().OnComputerCommand(sender, c.info.data, c.info.length);
        break;
    case ClassCommandPointerDrawing:
        MediaServices().OnScreenDrawing(c.info.data, c.info.length);
        break;
    case ClassCommandAssistantPowers:
        if (c.info.length >= 4)
            m_frame.ClassControl().OnAssistantPowers(c.Sender(), PayloadU32(c.info));
        break;
    case ClassCommandAskPower:
        if (c.info.length >= 4)
            m_frame.ClassControl().OnAssistantPowerRequest(PayloadU32(c.info));
        break;
    case ClassCommandAudition:
        OnAudition(c);
        break;
    case ClassCommandScreenCastRight:
        if (c.subCode == 0)
            m_frame.ClassControl().StopStudentScreenCast(0);
        break;
    case ClassCommandRemoteSettings:
        OnRemoteSettings(c);
        break;
    case ClassCommandClassStarted:
        m_env.PlayEventSound(EventSoundStartClass, false);
        break;
    case ClassCommandSpeaker:
        m_frame.ClassControl().OnSpeakerChanged(static_cast<uint8_t>(c.subCode));
        break;
    case ClassCommandFreeSpeak:
        if (m_env.m_self.role != UserRoleTeacher) {
            m_env.m_freeSpeakMode = c.subCode;
            m_frame.ClassControl().ApplyFreeSpeakMode();
        }
        break;
    default:
        // 0x0C, 0x18, 0x1D, 0x1E and 0x24 have no case.
        break;
    }
    return true;
}

// ---- helpers ----

uint32_t CClassCommandDispatcher::OwnId() const
{
    return m_env.m_self.id;
}

bool CClassCommandDispatcher::IsPermitted(const Command& c) const
{
    if (c.command > 0xFF || c.subCode > 0xFF)
        return false;
    const auto command = static_cast<uint8_t>(c.command);
    return MayObey(command, static_cast<uint8_t>(c.subCode), c.info.path, FactsOf(c.Sender())) &&
           IsPayloadOpAllowed(command, {c.info.data, c.info.data ? c.info.length : 0}, c.info.path);
}

SenderFacts CClassCommandDispatcher::FactsOf(uint32_t sender) const
{
    SenderFacts facts;
    facts.ownRole = m_env.m_self.role;
    if (facts.ownRole == UserRoleTeacher)
        facts.grantedPowers = m_env.m_assistantPowers.load();
    facts.id = sender;
    facts.masterMode = m_env.m_masterMode.load() != 0;
    const UserPtr user = m_env.m_userList.FindUser(sender);
    if (!user)
        return facts;
    facts.listed = true;
    facts.role = user->role;
    facts.flags = user->flags;
    facts.exchanges = ExchangePeers().KindsOf(sender);
    constexpr uint32_t kTutoring = ExchangeBit(Exchange::RemoteTutor) | ExchangeBit(Exchange::RemoteControl);
    const auto id = static_cast<int32_t>(sender);
    if (m_env.IsTeacher()) {
        // A teacher keeps the student it tutors, and the one it shares a program with (who then drives
        // that program), in the environment.
        if (m_env.m_tutorPartner.load() == id)
            facts.exchanges |= ExchangeBit(Exchange::RemoteTutor);
        if (m_env.m_shareTarget.load() == id)
            facts.exchanges |= ExchangeBit(Exchange::RemoteControl);
    } else if (m_env.m_tutorPartner.load() != static_cast<int32_t>(OwnId())) {
        // A student's tutor counts only while the tutoring runs (a class reset ends it).
        facts.exchanges &= ~kTutoring;
    }
    facts.holdsControl = (facts.exchanges & ExchangeBit(Exchange::RemoteControl)) != 0;
    return facts;
}

bool CClassCommandDispatcher::IsLeadingSender(uint32_t sender) const
{
    if (sender == 0)
        return true;
    const std::shared_ptr<const CUserList::Roster> roster = m_env.m_userList.Snapshot();
    return roster->IsSpeakerId(sender) || roster->IsTeacherId(sender);
}

void CClassCommandDispatcher::SystemMessage(int code, uint32_t userId, uint8_t flag)
{
    if (IForumView* forum = m_frame.ForumView()) {
        const SystemMessageArgs args{userId, flag};
        forum->AddSystemMessage(code, &args, sizeof(args));
    }
}

void CClassCommandDispatcher::SendToUser(uint32_t userId, uint32_t innerWord, std::span<const uint8_t> payload)
{
    ByteWriter w(CommandHeader::kSize + payload.size());
    CommandHeader::ToUser(userId, OwnId(), CommandWord(innerWord)).Write(w);
    w.Bytes(payload);
    m_frame.SendSession(w.Buffer());
}

void CClassCommandDispatcher::InformationBox(QWidget* owner, const char* text)
{
    LangMessageBox(owner, text, kCaptionInformation, MB_OK | MB_ICONINFORMATION);
}

void CClassCommandDispatcher::StatusPanel(uint16_t subCode)
{
    if (m_env.ShowInfo)
        m_frame.SlideStatusPanel(subCode);
}

// ---- cases ----

void CClassCommandDispatcher::OnChat(const Command& c)
{
    IForumView* forum = m_frame.ForumView();
    if (!forum)
        return;
    if (c.subCode == kChatDiscussionEmptied)
        forum->ClearChat();
    else
        forum->OnChatText(static_cast<uint8_t>(c.subCode), c.Sender(), PayloadText(c.info));
}

void CClassCommandDispatcher::OnWhiteboard(const Command& c)
{
    if (!m_frame.IsDisplayVisible(WorkDisplay::Whiteboard) && IsLeadingSender(c.Sender()))
        m_frame.SetWorkMode(kWorkModeWhiteboard);
    if (ILumivarentaView* view = m_frame.MainView())
        if (IDrawCanvasWnd* canvas = view->Canvas())
            canvas->OnWhiteboardData(c.info.data, c.info.length, c.Sender());
}

void CClassCommandDispatcher::OnVoice(const Command& c)
{
    const uint32_t sender = c.Sender();
    if (IForumView* forum = m_frame.ForumView()) {
        if (IsUiThread()) {
            forum->MarkTalkSpeaking(sender);
        } else if (forum->HasTalkTab(sender) && WaitTalkMark(sender)) {
            // Only a talk page's member has a page to mark: anyone else's voice posts nothing.
            const bool posted = PostToUi([this, sender] {
                EndTalkMark(sender);
                if (m_env.m_closing.load())
                    return;
                if (IForumView* view = m_frame.ForumView())
                    view->MarkTalkSpeaking(sender);
            });
            if (!posted)
                EndTalkMark(sender);
        }
        // While a private talk tab is shown only its member is heard, and not while that member
        // also casts voice to the class.
        const int32_t talkUser = forum->GetActiveTalkUser();
        if (talkUser != -1) {
            if (sender != static_cast<uint32_t>(talkUser))
                return;
            const UserPtr user = m_env.m_userList.FindUser(sender);
            if (user && user->HasFlag(UserFlagVoice))
                return;
        }
    }
    MediaServices().OnVoicePacket(c.info, static_cast<uint8_t>(c.subCode));
}

bool CClassCommandDispatcher::WaitTalkMark(uint32_t sender)
{
    std::lock_guard lock(m_talkMarksLock);
    if (std::find(m_talkMarks.begin(), m_talkMarks.end(), sender) != m_talkMarks.end())
        return false;
    m_talkMarks.push_back(sender);
    return true;
}

void CClassCommandDispatcher::EndTalkMark(uint32_t sender)
{
    std::lock_guard lock(m_talkMarksLock);
    std::erase(m_talkMarks, sender);
}

void CClassCommandDispatcher::OnScreenFrame(const Command& c)
{
    if (!m_frame.IsDisplayVisible(WorkDisplay::Screen))
        m_frame.SetWorkMode(kWorkModeScreenView);
    if (ILumivarentaView* view = m_frame.MainView())
        if (IScreenWnd* screen = view->ScreenWnd())
            screen->OnScreenFrame(c.info.data, c.info.length);
}

void CClassCommandDispatcher::OnCoursePage(const Command& c)
{
    if (!m_frame.IsDisplayVisible(WorkDisplay::Courseware) && IsLeadingSender(c.Sender()))
        m_frame.SetWorkMode(kWorkModeCourseware);
    if (ILumivarentaView* view = m_frame.MainView())
        if (IVExplorer* explorer = view->Explorer())
            explorer->FollowRemotePage(c.info.data, c.info.length);
}

void CClassCommandDispatcher::OnVideoCast(const Command& c)
{
    if (c.subCode == 1)
        return;
    if (IVideoPlayWnd* window = MediaServices().FindOrAllocVideoWindow(c.Sender(), 0))
        window->StopWatch();
}

void CClassCommandDispatcher::OnVoiceCast(const Command& c)
{
    // Who casts voice to the class changes a few times a lesson; the notices of a flood are carried
    // out a few times a second, the last one as it came, and every talk closes when one of them
    // started a cast.
    if (c.subCode == 1)
        m_castClosesTalks = true;
    m_castTalking = c.subCode == 1;
    m_castNotices.Request();
}

void CClassCommandDispatcher::ApplyCastNotices()
{
    if (m_env.m_closing.load())
        return;
    if (std::exchange(m_castClosesTalks, false))
        if (IForumView* forum = m_frame.ForumView())
            forum->CloseAllUserTabs();
    if (IAVView* av = m_frame.AVView()) {
        if (m_castTalking)
            av->ListenTalkWnd().SetTalking();
        else
            av->ListenTalkWnd().ClearTalking();
    }
}

void CClassCommandDispatcher::OnPrivateTalk(const Command& c)
{
    const uint32_t sender = c.Sender();
    switch (c.subCode) {
    case 0:
    case 1:
        if (IForumView* forum = m_frame.ForumView())
            forum->OpenUserTab(sender, c.subCode, 0);
        break;
    case 2: {
        if (c.info.length < 1)
            break;
        const uint8_t request = c.info.data[0];
        if (request == 1) {
            OnTalkRequest(sender);
        } else if (request == 0) {
            // The requester withdrew: its invitations go without an answer.
            CloseChatInvites(sender);
            const auto now = std::chrono::steady_clock::now();
            std::erase_if(m_withdrawn, [now](const auto& e) { return now - e.second >= kReaskGap; });
            m_withdrawn[sender] = now;
        }
        break;
    }
    case 3: {
        if (c.info.length < 1)
            break;
        const uint8_t answer = c.info.data[0];
        if (m_frame.HasWindow(FrameDialog::ChatRequest))
            m_frame.ChatRequest().OnAnswer(answer);
        if (answer != 0)
            m_frame.PostFrameMessage(WM_OPENCHAT, sender, 1);
        break;
    }
    default:
        break;
    }
}

void CClassCommandDispatcher::OnTalkRequest(uint32_t requester)
{
    // One invitation a requester: asking again while it is open starts its countdown afresh instead
    // of opening another window, and the invitations that closed by themselves go.
    std::erase_if(m_chatInvites, [](const ChatInvite& e) { return !e.dialog || !e.dialog->HasWindow(); });
    const auto open = std::find_if(m_chatInvites.begin(), m_chatInvites.end(),
                                   [requester](const ChatInvite& e) { return e.requester == requester; });
    if (open != m_chatInvites.end()) {
        open->dialog->SetRequester(requester);
        return;
    }
    const auto withdrawn = m_withdrawn.find(requester);
    if (withdrawn != m_withdrawn.end() && std::chrono::steady_clock::now() - withdrawn->second < kReaskGap) {
        m_reasks[requester] = withdrawn->second + kReaskGap;
        ScheduleReasks();
        return;
    }
    OpenChatInvite(requester);
}

void CClassCommandDispatcher::OpenChatInvite(uint32_t requester)
{
    std::unique_ptr<IDlgChatInvite> invite = ClassroomServices().CreateDlgChatInvite();
    if (!invite)
        return;
    invite->SetRequester(requester);
    if (m_frame.ShowChatInvite(*invite))
        m_chatInvites.push_back({requester, std::move(invite)});
}

void CClassCommandDispatcher::ScheduleReasks()
{
    if (m_reaskScheduled || m_reasks.empty())
        return;
    auto first = m_reasks.begin()->second;
    for (const auto& [requester, due] : m_reasks)
        first = std::min(first, due);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(first - std::chrono::steady_clock::now());
    m_reaskScheduled = true;
    QTimer::singleShot(std::max(wait, std::chrono::milliseconds(0)), [this, alive = std::weak_ptr<int>(m_lifetime)] {
        if (!alive.expired())
            OnReaskTimer();
    });
}

void CClassCommandDispatcher::OnReaskTimer()
{
    m_reaskScheduled = false;
    const auto now = std::chrono::steady_clock::now();
    std::vector<uint32_t> due;
    for (auto it = m_reasks.begin(); it != m_reasks.end();) {
        if (it->second <= now) {
            due.push_back(it->first);
            it = m_reasks.erase(it);
        } else {
            ++it;
        }
    }
    for (uint32_t requester : due)
        OnTalkRequest(requester);
    ScheduleReasks();
}

void CClassCommandDispatcher::CloseChatInvites(uint32_t requester)
{
    // A request that waits for its gap goes with the invitation it would have opened.
    m_reasks.erase(requester);
    for (auto it = m_chatInvites.begin(); it != m_chatInvites.end();) {
        if (it->requester != requester) {
            ++it;
            continue;
        }
        std::unique_ptr<IDlgChatInvite> dialog = std::move(it->dialog);
        it = m_chatInvites.erase(it);
        if (dialog && dialog->HasWindow())
            dialog->DestroyWindow();
    }
}

void CClassCommandDispatcher::DestroyChatInvites()
{
    m_reasks.clear();
    std::vector<ChatInvite> invites = std::move(m_chatInvites);
    m_chatInvites.clear();
    for (ChatInvite& entry : invites)
        if (entry.dialog && entry.dialog->HasWindow())
            entry.dialog->DestroyWindow();
}

void CClassCommandDispatcher::OnAllowSpeaking(const Command& c)
{
    IAVView* av = m_frame.AVView();
    if (c.subCode != 0) {
        if (av)
            av->OwnTalkWnd().StartTalk({}, 1);
        m_frame.SetPaneButtonCheck(CommandPane::Seat, kButtonOwnVoiceCast, true);
        if (m_env.OwnFlags() & UserFlagHandUp)
            ClassroomServices().OnHandUp();
        if (m_env.m_sounds[EventSoundStartVoiceCast].play)
            m_env.PlayEventSound(EventSoundStartVoiceCast, false);
    } else {
        if (av)
            av->OwnTalkWnd().StopTalk();
        m_frame.SetPaneButtonCheck(CommandPane::Seat, kButtonOwnVoiceCast, false);
    }
    SystemMessage(SystemMessageSpeaking, OwnId(), static_cast<uint8_t>(c.subCode));
    StatusPanel(c.subCode);
}

void CClassCommandDispatcher::OnWatchVideo(const Command& c)
{
    IAVView* av = m_frame.AVView();
    if (!av)
        return;
    IVideoCaptureWnd& capture = av->CaptureWnd();
    const uint32_t sender = c.Sender();
    bool report = true;
    switch (c.subCode) {
    case 1: {
        if (c.info.length < kWatchVideoRequestSize)
            return;
        ByteReader reader(c.info.data, c.info.length);
        reader.Skip(kWatchVideoAddressOffset);
        const uint32_t address = reader.U32();
        const uint16_t port = reader.U16();
        capture.SetViewerAddress(address, port);
        if (!capture.StartCastToUser(sender))
            SendToUser(sender, kCmdWatchVideoFailed);
        break;
    }
    case 0:
        if (capture.IsCasting())
            report = false;
        capture.RemoveViewer(static_cast<int32_t>(sender));
        break;
    case 2:
        MediaServices().RemoveMonitoredId(sender);
        if (IVideoPlayWnd* window = MediaServices().FindOrAllocVideoWindow(sender, 0))
            window->StopWatch();
        break;
    default:
        break;
    }
    if (report)
        SystemMessage(SystemMessageViewingMyVideo, sender, static_cast<uint8_t>(c.subCode));
    // Only the own-video button follows: 32811 of the bottom pane is the lesson's play button.
    m_frame.SetPaneButtonCheck(CommandPane::Seat, kButtonOwnVideoWindow, m_frame.IsOwnVideoShown());
}

void CClassCommandDispatcher::OnCastVideo(const Command& c)
{
    const uint32_t sender = c.Sender();
    if (c.subCode == 2) {
        // A member reports that casting its video failed.
        SystemMessage(SystemMessageVideoToClass, sender, 2);
        return;
    }
    IAVView* av = m_frame.AVView();
    if (!av)
        return;
    IVideoCaptureWnd& capture = av->CaptureWnd();
    if (c.subCode == 1) {
        std::vector<uint32_t> ids;
        for (const UserPtr& user : m_env.m_userList.Snapshot()->Users())
            ids.push_back(user->id);
        capture.StopCast();
        if (capture.StartCast(ids, 0)) {
            m_frame.SetPaneButtonCheck(CommandPane::Seat, kButtonOwnVideoCast, true);
        } else {
            SendToUser(sender, kCmdVideoCastFailed);
            m_frame.SetUserFlag(OwnId(), UserFlagVideo, 0);
        }
    } else if (c.subCode == 0) {
        capture.StopCast();
        m_frame.SetPaneButtonCheck(CommandPane::Seat, kButtonOwnVideoCast, false);
    }
    SystemMessage(SystemMessageVideoToClass, OwnId(), static_cast<uint8_t>(c.subCode));
    StatusPanel(c.subCode);
}

void CClassCommandDispatcher::OnNetMovie(const Command& c)
{
    if (m_env.IsTeacher())
        return;
    IDlgNetMovie& movie = m_frame.NetMovie();
    if (c.subCode == 1) {
        movie.SetPacketSize(m_env.NetMoviePackSize);
        if (!m_frame.HasWindow(FrameDialog::NetMovie) && !m_frame.CreateNetMovieWindow())
            return;
        m_frame.ShowDialogWindow(FrameDialog::NetMovie, true);
    } else if (m_frame.HasWindow(FrameDialog::NetMovie)) {
        m_frame.ShowDialogWindow(FrameDialog::NetMovie, false);
        movie.StopAndClose();
        m_frame.DestroyDialogWindow(FrameDialog::NetMovie);
    }
}

void CClassCommandDispatcher::OnRemoteInput(const Command& c)
{
    if (!m_frame.HasWindow(FrameDialog::CastScreen))
        return;
    IDlgCastScreen* cast = m_frame.CastScreen();
    // Only the member who holds control of this machine drives it.
    if (!cast || c.Sender() == IDlgCastScreen::kNoController || c.Sender() != cast->ControllerId())
        return;
    cast->OnRemoteInput(c.info.data, c.info.length);
}

void CClassCommandDispatcher::OnShareProgram(const Command& c)
{
    const int32_t own = static_cast<int32_t>(OwnId());
    ILumivarentaView* view = m_frame.MainView();
    IScreenWnd* screen = view ? view->ScreenWnd() : nullptr;
    QWidget* owner = m_frame.FullScreenDisplay() ? m_frame.FullScreenDisplay() : m_frame.MainWindow();
    uint8_t flag = 0;
    if (c.subCode == 1) {
        m_env.m_shareTarget = own;
        if (screen)
            screen->StartRemoteControl(c.Sender());
        InformationBox(owner, "The teacher share the program with you!");
        flag = 1;
    } else {
        if (m_env.m_shareTarget.load() != own)
            return;
        m_env.m_shareTarget = -1;
        if (screen)
            screen->StopRemoteControl();
        InformationBox(owner, "The teacher canceled the share with you!");
        m_frame.SetToolBarButtonState(kButtonProgramShare, 1);
    }
    SystemMessage(SystemMessageShareProgram, OwnId(), flag);
}

void CClassCommandDispatcher::OnKickOut(const Command& c)
{
    if (c.info.length < 4)
        return;
    const uint32_t minutes = PayloadU32(c.info);
    ByteWriter ack(8);
    ack.U32(kCmdKickOutAck).U32(minutes);
    m_frame.SendSession(ack.Buffer());
    m_frame.ClassControl().OnKickedOut(minutes);
}

void CClassCommandDispatcher::OnRemoteCommand(const Command& c)
{
    const std::optional<RemoteCommandRequest> request = ReadRemoteCommand(c.info.data, c.info.length);
    if (!request)
        return;
    const std::optional<std::string> file = ResolveRemoteCommandPath(request->file, m_env.m_programDir);
    if (!file)
        return;
    if (request->kind == kRemoteCommandEnd) {
        ClassroomServices().CloseProgram(*file, 1);
        return;
    }
    // Only the four show modes run anything.
    if (request->show > kRemoteCommandLastShow)
        return;
    const std::optional<std::string> directory = ResolveRemoteCommandPath(request->directory, m_env.m_programDir);
    if (!directory || !m_runner)
        return;
    m_runner->Run(*file, request->parameters, *directory, request->show);
}

std::optional<RemoteCommandRequest> CClassCommandDispatcher::ReadRemoteCommand(const uint8_t* data, size_t length)
{
    ByteReader reader(data, length);
    RemoteCommandRequest request;
    request.kind = reader.U8();
    if (!reader.Ok())
        return std::nullopt;
    if (request.kind == kRemoteCommandRun) {
        if (length < kRemoteCommandRunSize)
            return std::nullopt;
        request.file = reader.FixedText(kRemoteCommandField);
        request.parameters = reader.FixedText(kRemoteCommandField);
        request.directory = reader.FixedText(kRemoteCommandField);
        request.show = reader.U8();
    } else if (request.kind == kRemoteCommandEnd) {
        if (length < kRemoteCommandEndSize)
            return std::nullopt;
        request.file = reader.FixedText(kRemoteCommandField);
    } else {
        return std::nullopt;
    }
    if (!reader.Ok())
        return std::nullopt;
    return request;
}

bool CClassCommandDispatcher::OnRemoteTutor(const Command& c)
{
    if (c.subCode != 1) {
        OnRemoteTutorReply(c);
        return true;
    }
    if (c.info.length < 1)
        return true;
    // A request longer than its op byte carries the teacher's address and port whole.
    if (c.info.length > 1 && c.info.length < kTutorRequestWithPeerSize)
        return true;
    if (c.info.data[0] == 1 && m_frame.HasWindow(FrameDialog::CastScreen)) {
        const uint8_t busy = RemoteTutorBusy;
        SendToUser(c.Sender(), kCmdRemoteTutorStatus, {&busy, 1});
        return false;
    }
    OnRemoteTutorRequest(c);
    return true;
}

void CClassCommandDispatcher::OnRemoteTutorRequest(const Command& c)
{
    const uint32_t sender = c.Sender();
    const uint32_t own = OwnId();
    IDlgCastScreen* cast = m_frame.CastScreen();
    if (!cast)
        return;
    uint8_t status = RemoteTutorStopped;
    bool started = false;
    if (c.info.data[0] == 1) {
        if (c.info.length >= kTutorRequestWithPeerSize) {
            ByteReader reader(c.info.data + 1, c.info.length - 1);
            const uint32_t address = reader.U32();
            const uint16_t port = reader.U16();
            cast->SetTutorPeer(address, port);
        }
        m_env.m_screenCastKind = 0;
        m_env.m_tutorPartner = static_cast<int32_t>(own);
        if (cast->StartCast(m_frame.MainWindow(), {sender}, 0, 0, 1)) {
            // The tutor drives this machine, and its screen view takes this cast, from now on.
            ExchangePeers().CloseAll(Exchange::RemoteControl);
            ExchangePeers().CloseAll(Exchange::RemoteTutor);
            ExchangePeers().Open(Exchange::RemoteControl, sender);
            ExchangePeers().Open(Exchange::RemoteTutor, sender);
            // Linux has no platform split here: the teacher flag goes to the hook whenever it exists.
            m_frame.RunAsTeacher(0);
            m_frame.StartHook();
            status = RemoteTutorStarted;
            started = true;
        } else {
            // Nothing is cast, so the teacher must not wait for a screen to control.
            m_env.m_tutorPartner = -1;
        }
    } else {
        m_frame.StopHook();
        m_env.m_tutorPartner = -1;
        ExchangePeers().CloseAll(Exchange::RemoteControl);
        ExchangePeers().CloseAll(Exchange::RemoteTutor);
        m_frame.DestroyDialogWindow(FrameDialog::CastScreen);
        ClassroomServices().ReleaseModifierKeys();
    }
    SendToUser(sender, kCmdRemoteTutorStatus, {&status, 1});
    if (started || c.info.data[0] != 1)
        SystemMessage(SystemMessageRemoteTutor, own, started ? 1 : 0);
}

void CClassCommandDispatcher::OnRemoteTutorReply(const Command& c)
{
    if (c.info.length < 1)
        return;
    // Only the student this teacher asked answers for the tutoring.
    const uint32_t partner = static_cast<uint32_t>(m_env.m_tutorPartner.load());
    if (partner == kNoPartner || c.Sender() != partner)
        return;
    ILumivarentaView* view = m_frame.MainView();
    IScreenWnd* screen = view ? view->ScreenWnd() : nullptr;
    switch (c.info.data[0]) {
    case RemoteTutorStarted:
        if (screen)
            screen->StartRemoteControl(partner);
        break;
    case RemoteTutorStopped:
        if (screen)
            screen->StopRemoteControl();
        break;
    case RemoteTutorBusy:
        InformationBox(m_frame.MainWindow(), "The student is remote controled by another!");
        break;
    default:
        break;
    }
}

void CClassCommandDispatcher::OnAudition(const Command& c)
{
    const uint32_t sender = c.Sender();
    IDlgAudition* audition = m_frame.Audition();
    if (!audition)
        return;
    if (m_env.IsTeacher()) {
        // Only the auditioned student talks to the teacher's dialog.
        if (m_frame.HasWindow(FrameDialog::Audition) && sender == audition->Peer())
            audition->OnNetCommand(static_cast<uint8_t>(c.subCode), c.info.data, c.info.length);
        return;
    }
    if (c.subCode == 0) {
        if (m_frame.HasWindow(FrameDialog::Audition)) {
            // A running audition is not broken off by another teacher's request: that one hears busy.
            if (m_frame.IsWindowVisible(FrameDialog::Audition) && sender != audition->Peer()) {
                SendToUser(sender, kCmdAuditionBusy);
                return;
            }
            m_frame.DestroyDialogWindow(FrameDialog::Audition);
        }
        m_auditionHost = sender;
        ExchangePeers().CloseAll(Exchange::Audition);
        ExchangePeers().Open(Exchange::Audition, sender);
        audition->SetPeer(sender);
        audition->Create(m_frame.MainWindow());
    } else if (sender == m_auditionHost && m_auditionHost != 0 && m_frame.HasWindow(FrameDialog::Audition) &&
               sender == audition->Peer()) {
        audition->OnNetCommand(static_cast<uint8_t>(c.subCode), c.info.data, c.info.length);
        // The host's end of the audition closes it here too.
        if (c.subCode == 1)
            ExchangePeers().Close(Exchange::Audition, sender);
    }
}

void CClassCommandDispatcher::OnRemoteSettings(const Command& c)
{
    if (c.subCode == 0) {
        if (c.info.length >= 1 && c.info.data[0] < kRemotePresetCount)
            m_env.ApplyPreset(c.info.data[0]);
    } else {
        m_env.ApplySettingsBlock(c.info.data, c.info.length);
    }
}
