#include "media/ScreenFrameCommands.h"

#include "core/services/ServiceRegistry.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/ClassControlCommands.h"
#include "core/wire/ClassroomRecord.h"
#include "media/DlgRemoteSetting.h"
#include "media/MediaLink.h"
#include "media/ScreenCommands.h"
#include "media/ScreenPayload.h"
#include "platform/desktop/MessageBox.h"
#include "platform/framework/ByteStream.h"

#include <QThread>
#include <QTimer>

namespace {

constexpr char kInformation[] = "Information";
constexpr uint32_t kCmdRevokeVideoCast = 0x01240F00;
constexpr uint32_t kCmdRemoteTutorStop = 0x01341A01;

void ReleaseButton(uint32_t id)
{
    FrameServices().SetPaneButtonCheck(CommandPane::Seat, id, false);
}

void CheckButton(uint32_t id)
{
    FrameServices().SetPaneButtonCheck(CommandPane::Seat, id, true);
}

std::vector<uint32_t> AllUserIds(CClientEnv& env, IStudentList* list)
{
    std::vector<uint32_t> ids;
    if (list)
        list->GetAllUserIds(ids);
    else
        for (const UserPtr& user : env.m_userList.Snapshot()->Users())
            ids.push_back(user->id);
    return ids;
}

} // namespace

namespace ScreenFrameCommands {

void OnDesktopBroadcast(CClientEnv& env, IDlgCastScreen& cast, IStudentList* list, IMediaLink& link)
{
    QWidget* owner = FrameServices().MainWindow();
    if (!env.IsTeacher() && !env.IsSpeaker()) {
        LangMessageBox(owner, "You aren't the speaker!", kInformation, MB_OK | MB_ICONINFORMATION);
        ReleaseButton(ID_DESKTOP_BROADCAST);
        return;
    }
    if (env.m_classroom.id == kNoClassroomId) {
        ReleaseButton(ID_DESKTOP_BROADCAST);
        return;
    }
    const uint32_t powers = env.m_assistantPowers.load();
    if (env.m_self.role == UserRoleTeacher) {
        if ((powers & AssistantPowerScreen) && env.m_assistant.id != 0) {
            if (LangMessageBox(owner,
                               "The power of screen cast has given to assistant!Would you like to back the power?",
                               kInformation, MB_YESNO | MB_ICONQUESTION) != IDYES) {
                ReleaseButton(ID_DESKTOP_BROADCAST);
                return;
            }
            env.m_assistantPowers.store(powers & ~uint32_t(AssistantPowerScreen));
            ByteWriter w(4);
            w.U32(env.m_assistantPowers.load());
            link.SendToUser(env.m_assistant.id, 0x01241F00u | (env.m_masterMode.load() & 0xFF), w.Buffer());
        }
    } else if (env.m_self.role == UserRoleAssistant && !(powers & AssistantPowerScreen) && env.m_teacher.id != 0) {
        if (LangMessageBox(owner, "You have no screen cast power, would you like ask for it?", kInformation,
                           MB_YESNO | MB_ICONQUESTION) != IDNO) {
            ByteWriter w(4);
            w.U32(AssistantPowerScreen);
            link.SendToUser(env.m_teacher.id, 0x01242000u | (env.m_masterMode.load() & 0xFF), w.Buffer());
            LangMessageBox(owner, "Your request has been sended to the teacher!please wait for the teacher authonize!",
                           kInformation, MB_OK | MB_ICONINFORMATION);
        }
        ReleaseButton(ID_DESKTOP_BROADCAST);
        return;
    }
    const auto roster = env.m_userList.Snapshot();
    // Another member holding the screen-cast flag casts its screen, may do so by a grant, or is
    // tutored: nobody, the teacher included, cuts it off by starting a broadcast. The teacher ends
    // that right first when it wants the screen.
    for (const UserPtr& user : roster->Users()) {
        if (user->id != env.m_self.id && user->HasFlag(UserFlagScreenCast)) {
            ReleaseButton(ID_DESKTOP_BROADCAST);
            LangMessageBox(owner, "There are another broadcasting his screen or be remote controled!", kInformation,
                           MB_OK | MB_ICONINFORMATION);
            return;
        }
    }
    // The frame's stop also releases the play buttons and brings the whiteboard back.
    BoardServices().OnCoursePlayStop();
    if (env.m_player && env.m_player->IsRunning())
        env.m_player->Close();
    if (cast.IsRunning()) {
        cast.Destroy();
        ReleaseButton(ID_DESKTOP_BROADCAST);
        ReleaseButton(ID_PROGRAM_BROADCAST);
        return;
    }
    if (env.ScreenNOVideo) {
        IAVView* view = FrameServices().AVView();
        if (view && view->CaptureWnd().IsCastRunning()) {
            view->CaptureWnd().StopCast();
            FrameServices().SetPaneButtonCheck(CommandPane::Seat, ID_BUTTON_OWN_VIDEO_CAST, false);
        }
        for (const UserPtr& user : roster->Users()) {
            if (user->id != env.m_self.id && user->HasFlag(UserFlagVideo)) {
                link.SetUserFlag(user->id, UserFlagVideo, 0);
                link.SendToUser(user->id, kCmdRevokeVideoCast);
                break;
            }
        }
    }
    const int32_t tutored = env.m_tutorPartner.load();
    if (tutored != -1 && uint32_t(tutored) != env.m_self.id) {
        const uint8_t stop = 0;
        link.SendToUser(uint32_t(tutored), kCmdRemoteTutorStop, std::span<const uint8_t>(&stop, 1));
        env.m_tutorPartner.store(-1);
        QThread::msleep(300);
    }
    env.m_screenCastKind.store(0);
    cast.StartCast(FrameServices().MainWindow(), AllUserIds(env, list), 1, 0, 0);
}

void OnProgramBroadcast(CClientEnv& env, IDlgCastScreen& cast, IStudentList* list,
                        const std::function<uintptr_t()>& choose, const std::function<void(uintptr_t)>& place)
{
    QWidget* owner = FrameServices().MainWindow();
    if (!env.IsSpeaker()) {
        LangMessageBox(owner, "You aren't the speaker!", kInformation, MB_OK | MB_ICONINFORMATION);
        ReleaseButton(ID_PROGRAM_BROADCAST);
        return;
    }
    const bool castingWindow = env.m_screenCastKind.load() == 2;
    for (const UserPtr& user : env.m_userList.Snapshot()->Users()) {
        if (!user->HasFlag(UserFlagScreenCast) || (user->id == env.m_self.id && castingWindow))
            continue;
        ReleaseButton(ID_PROGRAM_BROADCAST);
        LangMessageBox(owner, "There are another broadcasting his screen or be remote controled!", kInformation,
                       MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (env.m_player && env.m_player->IsRunning()) {
        LangMessageBox(owner, "In playback, can't not user this function!", kInformation, MB_OK | MB_ICONINFORMATION);
        ReleaseButton(ID_PROGRAM_BROADCAST);
        return;
    }
    if (cast.IsRunning()) {
        cast.Destroy();
        ReleaseButton(ID_DESKTOP_BROADCAST);
        return;
    }
    const uintptr_t window = choose ? choose() : 0;
    if (!window) {
        ReleaseButton(ID_PROGRAM_BROADCAST);
        return;
    }
    env.m_screenCastKind.store(2);
    cast.StartCast(owner, AllUserIds(env, list), 1, window, 0);
    if (place)
        place(window);
    CheckButton(ID_DESKTOP_BROADCAST);
    CheckButton(ID_PROGRAM_BROADCAST);
}

void OnRemoteSetting(uint32_t id, CClientEnv& env, const IStudentList& list, IMediaLink& link)
{
    if (id < ID_REMOTE_SETTING_FIRST || id > ID_REMOTE_SETTING_CUSTOM)
        return;
    const uint32_t preset = id - ID_REMOTE_SETTING_FIRST;
    const bool all = list.IsAllSelected();
    std::vector<uint32_t> ids;
    if (!all) {
        list.GetSelectedUserIds(ids);
        if (ids.empty())
            return;
    }
    const uint32_t word = preset == 7 ? kCmdRemoteBlock : kCmdRemotePreset;
    ByteWriter payload(SettingsBlock::kSize);
    if (preset == 7) {
        CDlgRemoteSetting dialog(env, FrameServices().MainWindow());
        if (RunModalDialog(dialog) != QDialog::Accepted)
            return;
        dialog.Values().ToBlock().Write(payload);
    } else {
        payload.U8(uint8_t(preset));
    }
    ByteWriter packet(CommandHeader::kSize + payload.Size());
    const uint32_t own = link.OwnId();
    if (all) {
        CommandHeader::ToGroup(kGroupWholeClass, own, CommandWord(word)).Write(packet);
    } else if (ids.size() == 1) {
        CommandHeader::ToUser(ids.front(), own, CommandWord(word)).Write(packet);
    } else {
        CommandHeader::ToGroup(ChosenUsersGroup(own), own, CommandWord(word)).Write(packet);
    }
    packet.Bytes(payload.Buffer());
    if (!all && ids.size() > 1) {
        // The group must exist before the packet reaches the server, and outlive it there.
        const GroupId group = ChosenUsersGroup(own);
        link.CreateGroup(group, ids);
        std::vector<uint8_t> bytes = packet.Take();
        IMediaLink* target = &link;
        QTimer::singleShot(kGroupWaitMs, [target, group, bytes] {
            target->SendSession(bytes);
            QTimer::singleShot(kGroupWaitMs, [target, group] { target->DeleteGroup(group); });
        });
    } else {
        link.SendSession(packet.Buffer());
    }
    LangMessageBox(FrameServices().MainWindow(), "The setting has sended to the student!", kInformation,
                   MB_OK | MB_ICONINFORMATION);
}

void ToggleScreenCastPermission(CClientEnv& env, const UserRecord& user, IMediaLink& link)
{
    const bool grant = !user.HasFlag(UserFlagScreenCast);
    if (user.id != kCastComputerId) {
        // A class member's right is a flag the server keeps; the member is told as when a right is
        // withdrawn. The roster changes when the server reports the flag.
        link.SetUserFlag(user.id, UserFlagScreenCast, grant ? 1 : 0);
        link.SendToUser(user.id, grant ? kCmdScreenCastGrant : kCmdScreenCastRight);
        return;
    }
    ByteWriter w(ShortCommandHeader::kSize + 6);
    ShortCommandHeader{CommandWord(grant ? kCmdScreenCastGrant : kCmdScreenCastRight), link.OwnId()}.Write(w);
    if (grant) {
        w.U8(uint8_t(env.ImageCompressionStyle))
            .U8(uint8_t(env.ImageQuality))
            .U8(uint8_t(env.ImageFPS))
            .U8(uint8_t(env.SendScrBlockByBlock))
            .U16(uint16_t(env.ScrBandWidth));
    }
    link.SendCastComputer(w.Buffer());
    // Only the local roster changes: the assistant computer is no member of the server's class.
    env.m_userList.UpdateUser(user.id, [](UserRecord& r) { r.flags ^= UserFlagScreenCast; });
}

void OnAllowScreenCast(CClientEnv& env, IStudentList& list, IMediaLink& link)
{
    std::vector<UserPtr> users;
    list.GetSelectedUsers(users);
    if (users.size() != 1)
        return;
    ToggleScreenCastPermission(env, *users.front(), link);
    if (const UserPtr updated = env.m_userList.FindUser(users.front()->id))
        list.RefreshUsers({updated});
}

bool IsScreenCastAllowedChecked(const IStudentList& list)
{
    std::vector<UserPtr> users;
    list.GetSelectedUsers(users);
    return users.size() == 1 && users.front()->HasFlag(UserFlagScreenCast);
}

} // namespace ScreenFrameCommands
