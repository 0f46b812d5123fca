#include "media/VoiceCommands.h"

#include "core/services/ClassroomServices.h"
#include "core/services/MediaServices.h"
#include "core/services/ServiceRegistry.h"
#include "core/session/NetLinkWnd.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "media/VolumeControl.h"
#include "platform/desktop/MessageBox.h"
#include "platform/framework/ByteStream.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>

#include <functional>

namespace {

constexpr char kCaption[] = "Information";
// No member has id 0 (it stands for a replayed lesson).
constexpr uint32_t kNobody = 0;

// Every action of the menu and its sub-menus, with its command id.
void ForEachCommand(QMenu& menu, const std::function<void(QAction&, UINT)>& fn)
{
    for (QAction* action : menu.actions()) {
        if (QMenu* sub = action->menu()) {
            ForEachCommand(*sub, fn);
            continue;
        }
        bool ok = false;
        const UINT id = action->data().toUInt(&ok);
        if (ok && id != 0)
            fn(*action, id);
    }
}

void SetState(QAction& action, bool enabled, bool checked)
{
    action.setEnabled(enabled);
    action.setCheckable(true);
    action.setChecked(checked);
}

} // namespace

// ---- the running client's main frame ----

CClientEnv& CMainFrameVoiceSeat::Env()
{
    return *g_env;
}

std::vector<UserPtr> CMainFrameVoiceSeat::SelectedUsers()
{
    std::vector<UserPtr> users;
    if (IStudentList* list = FrameServices().StudentList())
        list->GetSelectedUsers(users);
    return users;
}

std::vector<uint32_t> CMainFrameVoiceSeat::AllUserIds()
{
    std::vector<uint32_t> ids;
    if (IStudentList* list = FrameServices().StudentList())
        list->GetAllUserIds(ids);
    return ids;
}

ITalkWnd* CMainFrameVoiceSeat::OwnTalk()
{
    IAVView* view = FrameServices().AVView();
    return view ? &view->OwnTalkWnd() : nullptr;
}

IDlgAudition* CMainFrameVoiceSeat::Audition()
{
    return FrameServices().Audition();
}

IForumView* CMainFrameVoiceSeat::Forum()
{
    return FrameServices().ForumView();
}

void CMainFrameVoiceSeat::SendSession(std::span<const uint8_t> bytes)
{
    g_netLink.m_sessionLink.Send(bytes.data(), static_cast<int>(bytes.size()), 1);
}

void CMainFrameVoiceSeat::SendAssistantComputer(std::span<const uint8_t> bytes)
{
    g_netLink.m_castComputerLink.Send(bytes.data(), static_cast<int>(bytes.size()), 1);
}

void CMainFrameVoiceSeat::SetUserFlag(uint32_t userId, uint32_t mask, uint8_t on)
{
    g_netLink.SetUserFlag(userId, mask, on);
}

void CMainFrameVoiceSeat::SetSeatButtonCheck(UINT id, bool checked)
{
    FrameServices().SetPaneButtonCheck(CommandPane::Seat, id, checked);
}

void CMainFrameVoiceSeat::RefreshUsers(const std::vector<uint32_t>& ids)
{
    if (IStudentList* list = FrameServices().StudentList())
        list->RefreshUserIds(ids);
}

bool CMainFrameVoiceSeat::IsLessonPlaying()
{
    return g_env && g_env->m_player && g_env->m_player->IsRunning();
}

void CMainFrameVoiceSeat::StopLessonPlayback()
{
    // The frame's stop also releases the play buttons and brings the whiteboard back.
    BoardServices().OnCoursePlayStop();
    if (IsLessonPlaying())
        g_env->m_player->Close();
}

void CMainFrameVoiceSeat::PostCommand(UINT id)
{
    FrameServices().PostCommand(id);
}

void CMainFrameVoiceSeat::StopStudentScreenCast(int withdraw)
{
    FrameServices().StopStudentScreenCast(withdraw);
}

void CMainFrameVoiceSeat::SetWaitCursor(bool wait)
{
    if (wait)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

QWidget* CMainFrameVoiceSeat::Owner()
{
    return FrameServices().MainWindow();
}

IMixerVolume* CMainFrameVoiceSeat::OutputVolume()
{
    return FrameServices().OutputVolume();
}

void CMainFrameVoiceSeat::SelectRecordingLine(uint32_t line)
{
    FrameServices().SelectRecordingLine(line);
}

void CMainFrameVoiceSeat::OpenVolumeControl(bool recording)
{
    ::OpenVolumeControl(recording, FrameServices().MainWindow());
}

// ---- the commands ----

CVoiceCommands::CVoiceCommands(std::unique_ptr<IVoiceCommandFrame> frame)
    : m_frame(frame ? std::move(frame) : std::make_unique<CMainFrameVoiceSeat>())
{
}

CVoiceCommands::~CVoiceCommands() = default;

std::string CVoiceCommands::SpeakingLimitText(int32_t limit)
{
    std::string text = LangString("There are %d people in speaking,Please cancel one!");
    const size_t at = text.find("%d");
    if (at != std::string::npos)
        text.replace(at, 2, std::to_string(limit));
    return text;
}

void CVoiceCommands::SendToUser(uint32_t userId, uint32_t word, std::span<const uint8_t> payload)
{
    ByteWriter w(CommandHeader::kSize + payload.size());
    CommandHeader::ToUser(userId, m_frame->Env().m_self.id, CommandWord(word)).Write(w);
    w.Bytes(payload);
    m_frame->SendSession(w.Buffer());
}

void CVoiceCommands::Information(const std::string& text)
{
    LangMessageBox(m_frame->Owner(), text, kCaption, MB_OK | MB_ICONINFORMATION);
}

int CVoiceCommands::CountSpeakers(uint32_t exceptA, uint32_t exceptB) const
{
    int count = 0;
    for (const UserPtr& user : m_frame->Env().m_userList.Snapshot()->Users()) {
        if (user->id != exceptA && user->id != exceptB && user->HasFlag(UserFlagVoice))
            ++count;
    }
    return count;
}

void CVoiceCommands::OnAllowSpeaking()
{
    const std::vector<UserPtr> selected = m_frame->SelectedUsers();
    if (selected.empty())
        return;
    const UserRecord member = *selected.front();
    CClientEnv& env = m_frame->Env();
    m_frame->StopLessonPlayback();
    if (IDlgAudition* audition = m_frame->Audition();
        audition && audition->IsVisible() && audition->Peer() == member.id) {
        Information("The student is in audition , can not broadcast his voice!");
        return;
    }
    const bool speaking = member.HasFlag(UserFlagVoice);
    if (!speaking) {
        int speakers = CountSpeakers(member.id, env.m_self.id);
        if (env.OwnFlags() & UserFlagVoice)
            ++speakers;
        if (speakers >= env.MaxVocChannel) {
            Information(SpeakingLimitText(env.MaxVocChannel));
            return;
        }
    }
    const uint32_t word = speaking ? kCmdStopSpeak : kCmdAllowSpeak;
    if (member.id == kCastComputerId) {
        ByteWriter w(ShortCommandHeader::kSize + 3);
        ShortCommandHeader{CommandWord(word), env.m_self.id}.Write(w);
        w.U8(static_cast<uint8_t>(env.VoiceCompressStyle)).U8(static_cast<uint8_t>(env.DSV));
        w.U8(static_cast<uint8_t>(env.VocPack));
        m_frame->SendAssistantComputer(w.Buffer());
        env.m_userList.UpdateUser(kCastComputerId, [](UserRecord& u) { u.flags ^= UserFlagVoice; });
        m_frame->RefreshUsers({kCastComputerId});
        return;
    }
    m_frame->SetUserFlag(member.id, UserFlagVoice, speaking ? 0 : 1);
    SendToUser(member.id, word);
}

void CVoiceCommands::OnSetSpeaker()
{
    const std::vector<UserPtr> selected = m_frame->SelectedUsers();
    if (selected.empty())
        return;
    const UserRecord member = *selected.front();
    CClientEnv& env = m_frame->Env();
    const bool master = env.m_masterMode.load() != 0;

    for (const UserPtr& user : env.m_userList.Snapshot()->Users()) {
        if (user->id == member.id || !user->HasFlag(UserFlagSpeaker))
            continue;
        SendToUser(user->id, kCmdSpeakerOff);
        m_frame->SetUserFlag(user->id, UserFlagSpeaker, 0);
        if (user->HasFlag(UserFlagVoice)) {
            SendToUser(user->id, kCmdStopSpeak);
            m_frame->SetUserFlag(user->id, UserFlagVoice, 0);
        }
        if (master && user->HasFlag(UserFlagVideo)) {
            SendToUser(user->id, kCmdStopVideoCast);
            m_frame->SetUserFlag(user->id, UserFlagVideo, 0);
        }
    }

    const bool wasSpeaker = member.HasFlag(UserFlagSpeaker);
    SendToUser(member.id, wasSpeaker ? kCmdSpeakerOff : kCmdSpeakerOn);
    m_frame->SetUserFlag(member.id, UserFlagSpeaker, wasSpeaker ? 0 : 1);
    if (wasSpeaker) {
        if (member.HasFlag(UserFlagVoice))
            OnAllowSpeaking();
        if (master && member.HasFlag(UserFlagVideo))
            m_frame->PostCommand(kCmdAllowCastVideo);
        m_frame->SetUserFlag(env.m_self.id, UserFlagSpeaker, 1);
        return;
    }
    if (!member.HasFlag(UserFlagVoice))
        OnAllowSpeaking();
    if (master && !member.HasFlag(UserFlagVideo))
        m_frame->PostCommand(kCmdAllowCastVideo);
    m_frame->StopStudentScreenCast(1);
    const uint32_t powers = env.m_assistantPowers.load();
    if (powers & AssistantPowerScreen) {
        const uint32_t left = powers & ~uint32_t(AssistantPowerScreen);
        env.m_assistantPowers = left;
        if (env.m_assistant.id != 0) {
            ByteWriter p(4);
            p.U32(left);
            const uint32_t word = kCmdAssistantPowers | (uint32_t(env.m_masterMode.load()) & 0xFF);
            SendToUser(env.m_assistant.id, word, p.Buffer());
        }
    }
}

void CVoiceCommands::OnAudioCast()
{
    CClientEnv& env = m_frame->Env();
    ITalkWnd* talk = m_frame->OwnTalk();
    const auto refuse = [this] { m_frame->SetSeatButtonCheck(kCmdOwnVoiceCast, false); };
    if (env.m_classroom.id == kNoClassroomId)
        return refuse();
    const bool teacherPresent = env.m_teacher.id != 0;
    if (!env.IsTeacher() && teacherPresent && env.m_freeSpeakMode.load() == 0)
        return refuse();
    const bool casting = talk && talk->IsTalking();
    if (env.m_self.role == UserRoleAssistant && !casting && teacherPresent &&
        !(env.m_assistantPowers.load() & AssistantPowerVoice)) {
        if (LangMessageBox(m_frame->Owner(), "You have no audio cast control power, would you like ask for it?",
                           kCaption, MB_YESNO | MB_ICONQUESTION) == IDYES) {
            ByteWriter p(4);
            p.U32(AssistantPowerVoice);
            const uint32_t word = kCmdAskAssistantPower | (uint32_t(env.m_masterMode.load()) & 0xFF);
            SendToUser(env.m_teacher.id, word, p.Buffer());
            Information("Your request has been sended to the teacher!please wait for the teacher authonize!");
        }
        return refuse();
    }
    if (IDlgAudition* audition = m_frame->Audition(); audition && audition->IsVisible()) {
        Information("You are audition a student, can not broadcast your voice now!");
        return refuse();
    }
    m_frame->SetWaitCursor(true);
    m_frame->StopLessonPlayback();
    if (!casting) {
        if (IForumView* forum = m_frame->Forum())
            forum->CloseAllUserTabs();
        if (CountSpeakers(env.m_self.id, env.m_self.id) >= env.MaxVocChannel) {
            m_frame->SetWaitCursor(false);
            Information(SpeakingLimitText(env.MaxVocChannel));
            return refuse();
        }
    }
    if (talk) {
        if (!casting)
            talk->StartTalk(m_frame->AllUserIds(), 1);
        else
            talk->StopTalk();
    }
    const bool nowCasting = !casting && talk;
    m_frame->SetSeatButtonCheck(kCmdOwnVoiceCast, nowCasting);
    m_frame->SetUserFlag(env.m_self.id, UserFlagVoice, nowCasting ? 1 : 0);
    m_frame->SetWaitCursor(false);
}

void CVoiceCommands::OnAudition()
{
    const std::vector<UserPtr> selected = m_frame->SelectedUsers();
    if (selected.size() != 1)
        return;
    const UserRecord member = *selected.front();
    CClientEnv& env = m_frame->Env();
    IDlgAudition* audition = m_frame->Audition();
    if (!audition || audition->IsVisible())
        return;
    if (audition->HasWindow())
        audition->DestroyWindow();
    if (env.OwnFlags() & UserFlagVoice) {
        if (LangMessageBox(m_frame->Owner(),
                           "You must stop broadcasting you voice,and then can do audition! Would you like to continue?",
                           kCaption, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        if (ITalkWnd* talk = m_frame->OwnTalk())
            talk->StopTalk();
        m_frame->SetUserFlag(env.m_self.id, UserFlagVoice, 0);
        m_frame->SetSeatButtonCheck(kCmdOwnVoiceCast, false);
    }
    if (CountSpeakers(kNobody, kNobody) >= env.MaxVocChannel) {
        Information(SpeakingLimitText(env.MaxVocChannel));
        return;
    }
    audition->SetPeer(member.id);
    audition->Create(m_frame->Owner());
}

void CVoiceCommands::UpdateMenu(QMenu& menu)
{
    CClientEnv& env = m_frame->Env();
    const std::vector<UserPtr> selected = m_frame->SelectedUsers();
    const UserPtr member = selected.empty() ? nullptr : selected.front();
    const uint32_t powers = env.m_assistantPowers.load();
    const bool teacherPresent = env.m_teacher.id != 0;
    const bool assistantPresent = env.m_assistant.id != 0;
    IDlgAudition* audition = m_frame->Audition();
    ForEachCommand(menu, [&](QAction& action, UINT id) {
        switch (id) {
        case kCmdAllowSpeaking: {
            const bool disabled =
                !env.IsTeacher() ||
                (env.m_self.role == UserRoleTeacher && assistantPresent && (powers & AssistantPowerVoice)) ||
                (env.m_self.role == UserRoleAssistant && !(powers & AssistantPowerVoice) && teacherPresent) ||
                m_frame->IsLessonPlaying() || !member;
            SetState(action, !disabled, !disabled && member->HasFlag(UserFlagVoice));
            break;
        }
        case kCmdSetSpeaker:
            SetState(action, action.isEnabled(), member && member->HasFlag(UserFlagSpeaker));
            break;
        case kCmdTalkDialog: {
            if (!member || env.m_masterMode.load() != 0) {
                SetState(action, false, false);
                break;
            }
            IForumView* forum = m_frame->Forum();
            bool anyVoice = member->HasFlag(UserFlagVoice) || (env.OwnFlags() & UserFlagVoice);
            for (const UserPtr& user : env.m_userList.Snapshot()->Users())
                anyVoice = anyVoice || user->HasFlag(UserFlagVoice);
            SetState(action, !anyVoice, forum && forum->HasTalkTab(member->id));
            break;
        }
        case kCmdAudition: {
            const bool one = selected.size() == 1;
            const bool checked = one && audition && audition->HasWindow() && audition->Peer() == member->id;
            const bool enabled = one && !(audition && audition->IsVisible()) && !member->IsTeacherRole() &&
                                 !member->HasFlag(UserFlagVoice);
            SetState(action, enabled, checked);
            break;
        }
        default:
            break;
        }
    });
}

void CVoiceCommands::OnToggleVolumeEnable()
{
    IMixerVolume* output = m_frame->OutputVolume();
    if (!output)
        return;
    m_volumeEnabled = !m_volumeEnabled;
    if (m_volumeEnabled)
        output->Enable();
    else
        output->Disable();
}

void CVoiceCommands::OnPlaybackMixer()
{
    m_frame->OpenVolumeControl(false);
}

void CVoiceCommands::OnRecordMixer()
{
    m_frame->OpenVolumeControl(true);
}

void CVoiceCommands::OnRecordSource(uint32_t line)
{
    if (line <= kCmdRecordSourceLast - kCmdRecordSourceFirst)
        m_frame->SelectRecordingLine(line);
    else if (line == kCmdRecordControls - kCmdRecordSourceFirst)
        m_frame->OpenVolumeControl(true);
}
