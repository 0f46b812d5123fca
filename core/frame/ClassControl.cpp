#include "core/frame/ClassControl.h"

#include "core/frame/DlgClassInfo.h"
#include "core/frame/DlgFind.h"
#include "core/frame/DlgScore.h"
#include "core/frame/StudentListCtrl.h"
#include "core/services/BoardServices.h"
#include "core/services/ClassroomServices.h"
#include "core/services/MediaServices.h"
#include "core/services/ServiceRegistry.h"
#include "core/session/SessionCommands.h"
#include "core/session/SessionRequests.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/ClassCommands.h"
#include "core/wire/ClassControlCommands.h"
#include "core/wire/PasswordChange.h"
#include "platform/desktop/MessageBox.h"
#include "platform/framework/ByteStream.h"

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QTimer>

#include <array>
#include <cstdio>
#include <utility>

namespace {

constexpr char kCaptionInformation[] = "Information";

// The question a teacher answers when the assistant asks for power bit 1 << k.
constexpr std::array<const char*, 5> kPowerQuestions = {
    "The assistant ask for video control power,would you like to give it?",
    "The assistant ask for voice control power,would you like to give it?",
    "The assistant ask for screen cast power,would you like to give it?",
    "The assistant ask for coursewave power,would you like to give it?",
    "The assistant ask for student control power,would you like to give it?",
};

// The power bit a grant or request command stands for; 0 for other ids.
uint32_t PowerOfCommand(UINT id, UINT first, UINT last)
{
    return id >= first && id <= last ? 1u << (id - first) : 0;
}

int PowerIndex(uint32_t bit)
{
    for (int k = 0; k < 5; ++k)
        if (bit == 1u << k)
            return k;
    return -1;
}

// The first "%s" of a translated prompt takes the names; every other character stays as it is, so
// a name or a translation holding '%' is never read as a format.
std::string FillPlaceholder(std::string text, const std::string& value)
{
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

} // namespace

CClassControl::CClassControl(IClassControlFrame& frame, CClientEnv& env, ISessionRequests& requests,
                             Scheduler scheduler)
    : m_frame(frame), m_env(env), m_requests(requests), m_timerContext(std::make_unique<QObject>())
{
    if (!scheduler) {
        QObject* context = m_timerContext.get();
        scheduler = [context](uint32_t ms, std::function<void()> work) {
            QTimer::singleShot(static_cast<int>(ms), context, std::move(work));
        };
    }
    m_groupSends = std::make_unique<CGroupSendQueue>(m_requests, std::move(scheduler));
}

CClassControl::~CClassControl() = default;

// ---- commands ----

bool CClassControl::OnCommand(UINT id)
{
    if (const uint32_t bit = PowerOfCommand(id, ID_GRANT_POWER_FIRST, ID_GRANT_POWER_LAST)) {
        OnGrantAssistantPower(bit);
        return true;
    }
    if (const uint32_t bit = PowerOfCommand(id, ID_ASK_POWER_FIRST, ID_ASK_POWER_LAST)) {
        OnAskAssistantPower(bit);
        return true;
    }
    CStudentListCtrl* list = m_frame.StudentList();
    switch (id) {
    case ID_MASTER_CONTROL:
        OnMasterControlCommand();
        return true;
    case ID_FREE_SPEAK:
        OnFreeSpeakCommand();
        return true;
    case ID_START_CLASS:
        OnStartClass();
        return true;
    case ID_STOP_CLASS:
        // Stopping is the second press of Start class.
        return true;
    case ID_SET_CLASS_INFO:
        OnSetClassInfo();
        return true;
    case ID_ADD_SCORE:
        OnAddScore();
        return true;
    case ID_DECREASE_SCORE:
        OnDecreaseScore();
        return true;
    case ID_KICKOUT:
        OnKickout();
        return true;
    case ID_TOGGLE_RECORD_RIGHT:
        OnToggleRecordRight();
        return true;
    case ID_TOGGLE_BOARD_RIGHT:
        OnToggleBoardRight();
        return true;
    case ID_AUTHORIZE_RECORD:
        OnAuthorizeRecord();
        return true;
    case ID_DISABLE_RECORD:
        OnDisableRecord();
        return true;
    case ID_AUTHORIZE_BOARD:
        OnAuthorizeBoard();
        return true;
    case ID_DISABLE_BOARD:
        OnDisableBoard();
        return true;
    case ID_BIG_ICON:
        if (list)
            list->SetIconView();
        return true;
    case ID_REPORT_LIST:
        if (list)
            list->SetReportView();
        return true;
    case ID_SET_BACK_COLOR:
        if (list)
            list->ChooseBackColor();
        return true;
    case ID_FIND:
        OnFind();
        return true;
    default:
        return false;
    }
}

void CClassControl::UpdateMenu(QMenu& menu)
{
    const CStudentListCtrl* list = m_frame.StudentList();
    std::vector<UserPtr> selected;
    if (list)
        list->GetSelectedUsers(selected);
    const bool all = list && list->IsAllSelected();
    const uint32_t powers = m_env.m_assistantPowers.load();
    auto check = [](QAction* action, bool on) {
        action->setCheckable(true);
        action->setChecked(on);
    };
    for (QAction* action : menu.actions()) {
        if (QMenu* sub = action->menu()) {
            UpdateMenu(*sub);
            continue;
        }
        if (action->isSeparator())
            continue;
        const UINT id = action->data().toUInt();
        if (const uint32_t bit = PowerOfCommand(id, ID_GRANT_POWER_FIRST, ID_GRANT_POWER_LAST)) {
            check(action, (powers & bit) != 0);
        } else if (const uint32_t bit = PowerOfCommand(id, ID_ASK_POWER_FIRST, ID_ASK_POWER_LAST)) {
            check(action, (powers & bit) != 0);
            action->setEnabled((powers & bit) == 0);
        }
        switch (id) {
        case ID_TOGGLE_RECORD_RIGHT:
            if (!selected.empty())
                check(action, selected.front()->HasFlag(UserFlagRecord));
            break;
        case ID_TOGGLE_BOARD_RIGHT:
            if (!selected.empty())
                check(action, !selected.front()->HasFlag(UserFlagNoDrawing));
            break;
        case ID_AUTHORIZE_RECORD:
        case ID_DISABLE_RECORD:
            if (all)
                check(action, (id == ID_AUTHORIZE_RECORD) == (m_recordForAll != 0));
            break;
        case ID_AUTHORIZE_BOARD:
        case ID_DISABLE_BOARD:
            if (all)
                check(action, (id == ID_AUTHORIZE_BOARD) == (m_boardForAll != 0));
            break;
        case ID_BIG_ICON:
        case ID_REPORT_LIST: {
            const bool current = list && (list->IsReportView() == (id == ID_REPORT_LIST));
            check(action, current);
            action->setEnabled(!current);
            break;
        }
        case ID_REMOTE_TUTOR: {
            bool enabled = !(m_env.m_player && m_env.m_player->IsRunning()) && selected.size() == 1;
            if (enabled) {
                // Only the member that holds the screen-cast right first in roster order.
                UserPtr first;
                for (const UserPtr& user : m_env.m_userList.Snapshot()->Users()) {
                    if (user->HasFlag(UserFlagScreenCast)) {
                        first = user;
                        break;
                    }
                }
                enabled = first && first->id == selected.front()->id;
            }
            action->setEnabled(enabled);
            break;
        }
        default:
            break;
        }
    }
}

// ---- helpers ----

uint32_t CClassControl::OwnId() const
{
    return m_env.m_self.id;
}

uint32_t CClassControl::OwnRole() const
{
    return m_env.m_self.role;
}

void CClassControl::Information(const char* text)
{
    LangMessageBox(m_frame.MainWindow(), text, kCaptionInformation, MB_OK | MB_ICONINFORMATION);
}

void CClassControl::SendToClass(uint32_t innerWord)
{
    ByteWriter w(CommandHeader::kSize);
    CommandHeader::ToGroup(kGroupWholeClass, OwnId(), CommandWord(innerWord)).Write(w);
    m_requests.SendSession(w.Buffer());
}

void CClassControl::SendToUser(uint32_t userId, uint32_t innerWord, std::span<const uint8_t> payload)
{
    ByteWriter w(CommandHeader::kSize + payload.size());
    CommandHeader::ToUser(userId, OwnId(), CommandWord(innerWord)).Write(w);
    w.Bytes(payload);
    m_requests.SendSession(w.Buffer());
}

void CClassControl::EnableLeadingButtons(bool enable, bool pageButtons)
{
    if (pageButtons) {
        for (UINT id : {kButtonPageForward, kButtonPageBack, kButtonPageRefresh})
            m_frame.SetPaneButtonEnabled(CommandPane::Top, id, enable);
        for (UINT id : {kButtonBarPageFirst, kButtonBarPageGo, kButtonBarPageSecond})
            m_frame.SetToolBarButtonState(id, enable ? 1 : 0);
        m_frame.EnableAddressBox(enable);
    }
    for (UINT id : {kButtonBarWhiteboard, kButtonBarCourseware, kButtonBarScreen})
        m_frame.SetToolBarButtonState(id, enable ? 1 : 0);
}

std::vector<uint32_t> CClassControl::SelectedIds() const
{
    std::vector<uint32_t> ids;
    if (const CStudentListCtrl* list = m_frame.StudentList())
        list->GetSelectedUserIds(ids);
    return ids;
}

std::vector<uint32_t> CClassControl::ScoreTargets() const
{
    std::vector<uint32_t> ids = SelectedIds();
    if (ids.empty())
        if (const CStudentListCtrl* list = m_frame.StudentList())
            list->GetAllUserIds(ids);
    return ids;
}

// ---- class-wide modes ----

void CClassControl::OnMasterControlCommand()
{
    if (OwnRole() != UserRoleTeacher) {
        Information("You can't use this function!");
        m_frame.SetToolBarButtonCheck(ID_MASTER_CONTROL, m_env.m_masterMode.load() != 0);
        return;
    }
    // The own camera cast stops on every toggle, before the class hears of the new mode.
    if (IAVView* av = m_frame.AVView()) {
        IVideoCaptureWnd& capture = av->CaptureWnd();
        if (capture.IsCastRunning()) {
            capture.StopCast();
            m_frame.SetPaneButtonCheck(CommandPane::Seat, kButtonOwnVideoCast, false);
            m_requests.SetUserFlag(OwnId(), UserFlagVideo, 0);
        }
    }
    const uint32_t mode = 1 - (m_env.m_masterMode.load() != 0 ? 1 : 0);
    m_env.m_masterMode = mode;
    SendToClass(kCmdMasterMode | mode);
    m_frame.SetToolBarButtonCheck(ID_MASTER_CONTROL, mode != 0);
}

void CClassControl::ApplyMasterMode()
{
    const bool on = m_env.m_masterMode.load() != 0;
    const uint32_t flags = m_env.OwnFlags();
    if (OwnRole() != UserRoleTeacher) {
        if (on && (flags & UserFlagHandUp)) {
            m_requests.SetUserFlag(OwnId(), UserFlagHandUp, 0);
            m_frame.SetPaneButtonCheck(CommandPane::Top, kButtonHandUp, false);
        }
        if (on && !m_env.IsSpeaker())
            EnableLeadingButtons(false, true);
        else
            EnableLeadingButtons(true, m_frame.IsCoursewareVisible());
        if (IAVView* av = m_frame.AVView())
            av->CaptureWnd().StopCast();
        if (IDrawCanvasWnd* canvas = m_frame.Canvas())
            canvas->SetDrawAllowed(!on && !(flags & UserFlagNoDrawing) ? 1 : 0);
    }
    if (on) {
        MediaServices().ClearMonitoredIds();
    } else if (flags & UserFlagVideo) {
        m_requests.SetUserFlag(OwnId(), UserFlagVideo, 0);
        m_frame.SetPaneButtonCheck(CommandPane::Seat, kButtonOwnVideoCast, false);
    }
    m_frame.SetToolBarButtonCheck(ID_MASTER_CONTROL, on);
}

void CClassControl::OnFreeSpeakCommand()
{
    if (OwnRole() != UserRoleTeacher) {
        Information("You can't use this function!");
    } else {
        const uint32_t mode = 1 - (m_env.m_freeSpeakMode.load() != 0 ? 1 : 0);
        m_env.m_freeSpeakMode = mode;
        SendToClass(kCmdFreeSpeakMode | mode);
    }
    m_frame.SetToolBarButtonCheck(ID_FREE_SPEAK, m_env.m_freeSpeakMode.load() != 0);
}

void CClassControl::ApplyFreeSpeakMode()
{
    const bool on = m_env.m_freeSpeakMode.load() != 0;
    if (OwnRole() != UserRoleTeacher && !m_env.IsSpeaker() && !on && (m_env.OwnFlags() & UserFlagVoice)) {
        if (IAVView* av = m_frame.AVView())
            av->OwnTalkWnd().StopTalk();
        m_requests.SetUserFlag(OwnId(), UserFlagVoice, 0);
        m_frame.SetPaneButtonCheck(CommandPane::Seat, kButtonOwnVoiceCast, false);
    }
    m_frame.SetToolBarButtonCheck(ID_FREE_SPEAK, on);
}

// ---- class start, stop and text ----

void CClassControl::OnStartClass()
{
    if (OwnRole() != UserRoleTeacher) {
        Information("You can't use this function!");
        return;
    }
    m_classStarted = 1 - m_classStarted;
    if (m_classStarted)
        StartClass();
    else
        StopClass();
    m_frame.SetPaneButtonCheck(CommandPane::Seat, ID_START_CLASS, m_classStarted != 0);
}

namespace {

std::vector<uint8_t> ClassStateRequest(uint32_t classroom, uint8_t state)
{
    ByteWriter w(9);
    w.U32(kCmdClassState).U32(classroom).U8(state);
    return w.Take();
}

} // namespace

void CClassControl::StartClass()
{
    if (m_env.m_masterMode.load() == 0)
        OnMasterControlCommand();
    if (!(m_env.OwnFlags() & UserFlagVoice))
        MediaServices().OnAudioCast();
    m_requests.SendSession(ClassStateRequest(m_env.m_classroom.id, 1));
    SendToClass(kCmdClassStarted);
}

void CClassControl::StopClass()
{
    if (m_env.m_masterMode.load() != 0)
        OnMasterControlCommand();
    if (m_env.OwnFlags() & UserFlagVoice)
        MediaServices().OnAudioCast();
    m_requests.SendSession(ClassStateRequest(m_env.m_classroom.id, 0));
}

void CClassControl::OnSetClassInfo()
{
    if (OwnRole() != UserRoleTeacher && OwnRole() != UserRoleAssistant)
        return;
    CDlgClassInfo dialog(kMaxClassText, m_frame.MainWindow());
    dialog.SetText(m_env.m_classText);
    if (RunModalDialog(dialog) != QDialog::Accepted)
        return;
    // The edit box holds at most the limit; cut again in case the text came from elsewhere.
    std::string text = dialog.Text();
    text.resize(Utf8PrefixLength(text, kMaxClassText));
    m_env.m_classText = text;
    ByteWriter w(6 + text.size());
    w.U32(kCmdClassText).U16(static_cast<uint16_t>(text.size()));
    w.Bytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    m_requests.SendSession(w.Buffer());
}

// ---- roster commands ----

std::string CClassControl::AddScoreNames(std::span<const uint32_t> targets) const
{
    std::string names;
    int count = 0;
    for (uint32_t id : targets) {
        const UserPtr user = m_env.m_userList.FindUser(id);
        if (!user || m_env.m_userList.IsTeacherId(id))
            continue;
        names += user->loginName;
        if (++count == 2) {
            names += "...";
            break;
        }
        names += ",";
    }
    return names;
}

std::string CClassControl::DecreaseScoreNames(std::span<const uint32_t> targets) const
{
    std::string names;
    if (targets.empty())
        return names;
    if (const UserPtr first = m_env.m_userList.FindUser(targets[0]))
        names = first->loginName;
    if (targets.size() > 1)
        if (const UserPtr second = m_env.m_userList.FindUser(targets[1]))
            names += ", " + second->loginName + "... ";
    return names;
}

bool CClassControl::AskScore(const std::string& prompt, int& value)
{
    CDlgScore dialog(kScoreMin, kScoreMax, m_frame.MainWindow());
    dialog.SetPrompt(prompt);
    dialog.SetValue(kScoreDefault);
    if (RunModalDialog(dialog) != QDialog::Accepted)
        return false;
    value = dialog.Value();
    return true;
}

void CClassControl::OnAddScore()
{
    const std::vector<uint32_t> targets = ScoreTargets();
    const std::string prompt =
        FillPlaceholder(LangString("Input the score you want add to %s"), AddScoreNames(targets));
    int value = 0;
    if (AskScore(prompt, value))
        SendScoreCommand(targets, value);
}

void CClassControl::OnDecreaseScore()
{
    const std::vector<uint32_t> targets = ScoreTargets();
    const std::string prompt =
        FillPlaceholder(LangString("Input the score you want decrease from %s"), DecreaseScoreNames(targets));
    int value = 0;
    if (AskScore(prompt, value))
        SendScoreCommand(targets, -value);
}

void CClassControl::SendScoreCommand(std::span<const uint32_t> userIds, int32_t delta)
{
    ByteWriter w(17 + 4 * userIds.size());
    w.U32(kCmdUserUpdate).U8(kUserUpdateScore).U32(m_env.m_classroom.id).I32(delta);
    w.U32(static_cast<uint32_t>(userIds.size()));
    for (uint32_t id : userIds)
        w.U32(id);
    m_requests.SendSession(w.Buffer());
}

void CClassControl::OnKickout()
{
    std::vector<uint32_t> targets;
    for (uint32_t id : SelectedIds()) {
        const UserPtr user = m_env.m_userList.FindUser(id);
        if (user && user->role == UserRoleStudent)
            targets.push_back(id);
    }
    if (targets.empty())
        return;
    SendScoreCommand(targets, -m_env.Kickout);
    ByteWriter w(CommandHeader::kSize + 4);
    CommandHeader::ToGroup(kGroupKickOut, OwnId(), CommandWord(kCmdKickOut)).Write(w);
    w.U32(static_cast<uint32_t>(m_env.KickoutTime));
    m_groupSends->Send(kGroupKickOut, std::move(targets), w.Take(), kKickOutTiming);
}

std::string CClassControl::KickedOutText(uint32_t minutes)
{
    char value[32];
    std::snprintf(value, sizeof value, "%.2f", static_cast<double>(minutes));
    std::string text =
        LangString("You have been kickouted by the teacher,you can login the classroom after %.2 minute!");
    const size_t at = text.find("%.2");
    if (at != std::string::npos)
        text.replace(at, 3, value);
    return text;
}

void CClassControl::OnKickedOut(uint32_t minutes)
{
    if (CStudentListCtrl* list = m_frame.StudentList())
        list->RemoveAllUsers();
    m_frame.ResetClassState(true);
    m_env.SetOwnFlags(0);
    m_env.m_classroom.id = kNoClassroomId;
    const std::weak_ptr<int> alive = m_alive;
    // The text is already translated: the box shows it as it stands.
    ShowMessageBox(m_frame.MainWindow(), KickedOutText(minutes), LangString(kCaptionInformation),
                   MB_OK | MB_ICONINFORMATION);
    if (!alive.expired())
        m_frame.CloseMainWindow();
}

void CClassControl::SetFlagForSelectedStudents(uint32_t flag, uint8_t on)
{
    std::vector<UserPtr> users;
    if (const CStudentListCtrl* list = m_frame.StudentList())
        list->GetSelectedUsers(users);
    for (const UserPtr& user : users)
        if (user->role == UserRoleStudent)
            m_requests.SetUserFlag(user->id, flag, on);
}

void CClassControl::OnToggleRecordRight()
{
    std::vector<UserPtr> users;
    if (const CStudentListCtrl* list = m_frame.StudentList())
        list->GetSelectedUsers(users);
    for (const UserPtr& user : users)
        if (user->role == UserRoleStudent)
            m_requests.SetUserFlag(user->id, UserFlagRecord, user->HasFlag(UserFlagRecord) ? 0 : 1);
}

void CClassControl::OnToggleBoardRight()
{
    std::vector<UserPtr> users;
    if (const CStudentListCtrl* list = m_frame.StudentList())
        list->GetSelectedUsers(users);
    for (const UserPtr& user : users)
        if (user->role == UserRoleStudent)
            m_requests.SetUserFlag(user->id, UserFlagNoDrawing, user->HasFlag(UserFlagNoDrawing) ? 0 : 1);
}

void CClassControl::AfterClassSetting(int& forAll, int value)
{
    if (const CStudentListCtrl* list = m_frame.StudentList(); list && list->IsAllSelected())
        forAll = value;
}

void CClassControl::OnAuthorizeRecord()
{
    SetFlagForSelectedStudents(UserFlagRecord, 1);
    AfterClassSetting(m_recordForAll, 1);
}

void CClassControl::OnDisableRecord()
{
    SetFlagForSelectedStudents(UserFlagRecord, 0);
    AfterClassSetting(m_recordForAll, 0);
}

void CClassControl::OnAuthorizeBoard()
{
    SetFlagForSelectedStudents(UserFlagNoDrawing, 0);
    AfterClassSetting(m_boardForAll, 1);
}

void CClassControl::OnDisableBoard()
{
    SetFlagForSelectedStudents(UserFlagNoDrawing, 1);
    AfterClassSetting(m_boardForAll, 0);
}

void CClassControl::OnFind()
{
    if (m_dlgFind && m_dlgFind->isVisible())
        return;
    m_dlgFind.reset();
    const int mode = m_frame.IsStudentListShown() ? CDlgFind::kModeMember : CDlgFind::kModeCourse;
    m_dlgFind = std::make_unique<CDlgFind>(mode, m_frame.StudentList(), m_frame.CourseTree(), m_frame.MainWindow());
    m_dlgFind->Open();
}

// ---- assistant powers ----

void CClassControl::SendAssistantPowers(uint32_t userId)
{
    ByteWriter payload(4);
    payload.U32(m_env.m_assistantPowers.load());
    SendToUser(userId, kCmdAssistantPowers | (m_env.m_masterMode.load() & 0xFF), payload.Buffer());
}

void CClassControl::RequestAssistantPower(uint32_t bit)
{
    if (m_env.m_teacher.id == 0)
        return;
    ByteWriter payload(4);
    payload.U32(bit);
    SendToUser(m_env.m_teacher.id, kCmdAskAssistantPower | (m_env.m_masterMode.load() & 0xFF), payload.Buffer());
}

void CClassControl::OnGrantAssistantPower(uint32_t bit)
{
    // The grant entries are offered on the assistant's row only, to the teacher.
    if (OwnRole() != UserRoleTeacher)
        return;
    m_env.m_assistantPowers ^= bit;
    m_env.m_assistantGreeting.OnOwnWord();
    if (m_env.m_assistant.id != 0)
        SendAssistantPowers(m_env.m_assistant.id);
}

void CClassControl::OnAskAssistantPower(uint32_t bit)
{
    RequestAssistantPower(bit);
    Information("Your request has been sended to the teacher!please wait for the teacher authonize!");
}

uint32_t CClassControl::AutoGrantedPowers() const
{
    uint32_t powers = 0;
    if (m_env.AutoAuthoizeCastVideo)
        powers |= AssistantPowerVideo;
    if (m_env.AutoAuthoizeCastVoice)
        powers |= AssistantPowerVoice;
    if (m_env.AutoAuthoizeCastScr)
        powers |= AssistantPowerScreen;
    if (m_env.AutoAuthoizeRunCourse)
        powers |= AssistantPowerCourse;
    if (m_env.AutoAuthoizeControlStu)
        powers |= AssistantPowerControl;
    return powers;
}

void CClassControl::OnAssistantPowerRequest(uint32_t bit)
{
    // Only the teacher grants; the question keeps the UI thread in its own message loop.
    if (OwnRole() != UserRoleTeacher)
        return;
    const int k = PowerIndex(bit);
    if (k < 0)
        return;
    const std::weak_ptr<int> alive = m_alive;
    const int answer = LangMessageBox(m_frame.MainWindow(), kPowerQuestions[static_cast<size_t>(k)],
                                      kCaptionInformation, MB_YESNO | MB_ICONQUESTION);
    if (alive.expired() || answer != IDYES)
        return;
    m_env.m_assistantPowers |= bit;
    m_env.m_assistantGreeting.OnOwnWord();
    if (m_env.m_assistant.id != 0)
        SendAssistantPowers(m_env.m_assistant.id);
}

void CClassControl::OnAssistantPowers(uint32_t sender, uint32_t powers)
{
    const uint32_t role = OwnRole();
    if (role == UserRoleTeacher) {
        // The teacher grants. The assistant's word is taken only as the greeting of this teacher's
        // entry, from the assistant that was in class then, and only while the teacher has no word
        // of its own; every other word of the assistant's leaves the powers as they are.
        const uint32_t held = m_env.m_assistantPowers.load();
        uint32_t base = held;
        switch (m_env.m_assistantGreeting.OnWord(sender)) {
        case CAssistantGreeting::Verdict::Ignore:
            return;
        case CAssistantGreeting::Verdict::Take:
            // A word the teacher holds already is one it gave.
            if (held == 0)
                base = powers;
            break;
        case CAssistantGreeting::Verdict::Keep:
            break;
        }
        // The teacher's automatic grants join in; the assistant is told the word when it differs.
        const uint32_t merged = base | AutoGrantedPowers();
        m_env.m_assistantPowers = merged;
        if (merged != powers && m_env.m_assistant.id != 0)
            SendAssistantPowers(m_env.m_assistant.id);
        return;
    }
    if (powers == m_env.m_assistantPowers.load())
        return;
    m_env.m_assistantPowers = powers;
    if (role == UserRoleAssistant)
        if (IForumView* forum = m_frame.ForumView()) {
            const SystemMessageArgs args{OwnId(), 0};
            forum->AddSystemMessage(SystemMessageAssistantPowers, &args, sizeof(args));
        }
    if (role != UserRoleAssistant)
        return;
    const std::weak_ptr<int> alive = m_alive;
    if (!(powers & AssistantPowerScreen) && m_frame.IsCastScreenRunning()) {
        m_frame.DestroyCastScreenWindow();
        Information("The teacher has stoped your screen cast power!");
        if (alive.expired())
            return;
    }
    if (!(powers & AssistantPowerVideo) && (m_env.OwnFlags() & UserFlagVideo)) {
        MediaServices().OnVideoCast();
        Information("The teacher has stoped your video cast power!");
        if (alive.expired())
            return;
    }
    if (!(powers & AssistantPowerVoice) && (m_env.OwnFlags() & UserFlagVoice)) {
        MediaServices().OnAudioCast();
        Information("The teacher has stoped your voice cast power!");
        if (alive.expired())
            return;
    }
    if (!(powers & AssistantPowerControl))
        ClassroomServices().SendRemoteTutorStop();
}

// ---- speaker and revokes ----

void CClassControl::OnSpeakerChanged(uint8_t subCode)
{
    const bool master = m_env.m_masterMode.load() != 0;
    if (subCode == 1) {
        if (master)
            EnableLeadingButtons(true, m_frame.IsCoursewareVisible());
    } else {
        StopStudentScreenCast(0);
        if (master)
            EnableLeadingButtons(false, true);
    }
    if (IForumView* forum = m_frame.ForumView()) {
        const SystemMessageArgs args{OwnId(), subCode};
        forum->AddSystemMessage(SystemMessageSpeaker, &args, sizeof(args));
    }
}

void CClassControl::RevokeSpeaking(int withdrawOthers)
{
    if (withdrawOthers) {
        // Everyone who speaks to the class loses the right, not only the first in roster order.
        for (const UserPtr& user : m_env.m_userList.Snapshot()->Users()) {
            if (user->id == OwnId() || !user->HasFlag(UserFlagVoice))
                continue;
            m_requests.SetUserFlag(user->id, UserFlagVoice, 0);
            SendToUser(user->id, kCmdAllowSpeakingTo);
        }
    }
    if (m_env.OwnFlags() & UserFlagVoice) {
        if (IAVView* av = m_frame.AVView())
            av->OwnTalkWnd().StopTalk();
        m_frame.SetPaneButtonCheck(CommandPane::Seat, kButtonOwnVoiceCast, false);
        m_requests.SetUserFlag(OwnId(), UserFlagVoice, 0);
    }
}

void CClassControl::StopVideoCasters(int withdrawOthers)
{
    if (withdrawOthers) {
        for (const UserPtr& user : m_env.m_userList.Snapshot()->Users()) {
            if (!user->HasFlag(UserFlagVideo))
                continue;
            m_requests.SetUserFlag(user->id, UserFlagVideo, 0);
            SendToUser(user->id, kCmdCastVideoTo);
        }
    }
    if (IAVView* av = m_frame.AVView()) {
        IVideoCaptureWnd& capture = av->CaptureWnd();
        if (capture.IsCastRunning())
            capture.StopCast();
    }
    m_frame.SetPaneButtonCheck(CommandPane::Seat, kButtonOwnVideoCast, false);
}

void CClassControl::StopStudentScreenCast(int withdrawOthers)
{
    if (m_frame.IsCastScreenRunning())
        m_frame.DestroyCastScreenWindow();
    if (!withdrawOthers)
        return;
    // Every other member holding the screen-cast right loses it.
    for (const UserPtr& user : m_env.m_userList.Snapshot()->Users()) {
        if (user->id == OwnId() || !user->HasFlag(UserFlagScreenCast))
            continue;
        m_requests.SetUserFlag(user->id, UserFlagScreenCast, 0);
        SendToUser(user->id, kCmdScreenCastRight);
    }
}
