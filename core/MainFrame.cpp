#include "core/MainFrame.h"

#include "core/ByteStream.h"
#include "core/ClientEnv.h"
#include "core/Language.h"
#include "core/SessionCommands.h"
#include "platform/framework/MessageBox.h"

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

CMainFrame* g_pMainFrame = nullptr;

namespace {

constexpr uint32_t kCmdEnterClassroom = 0x01210300;

QString RoleName(uint32_t role)
{
    switch (role) {
    case UserRoleTeacher:
        return LangQString("Teacher");
    case UserRoleAssistant:
        return LangQString("Assistant");
    default:
        return LangQString("Student");
    }
}

} // namespace

CMainFrame::CMainFrame(CClientEnv& env, CSessionCommands& session) : m_env(env), m_session(session) {}

CMainFrame::~CMainFrame()
{
    ShutDown();
    if (g_pMainFrame == this)
        g_pMainFrame = nullptr;
}

bool CMainFrame::Create()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    m_status = new QLabel(central);
    m_roster = new QListWidget(central);
    layout->addWidget(m_status);
    layout->addWidget(m_roster);
    setCentralWidget(central);
    resize(480, 360);
    g_pMainFrame = this;
    g_netLink.RegisterFrame(this, this);
    RefreshTitle();
    RefreshRoster();
    if (m_env.m_cmdClassroom >= 0)
        EnterClassroom(static_cast<uint32_t>(m_env.m_cmdClassroom));
    return true;
}

void CMainFrame::EnterClassroom(uint32_t classroomId)
{
    m_entryRequested = true;
    ByteWriter w(8);
    w.U32(kCmdEnterClassroom).U32(classroomId);
    g_netLink.m_sessionLink.Send(w.Buffer().data(), static_cast<int>(w.Size()), 1);
}

void CMainFrame::OnClassCommand(WPARAM, const PacketInfo&)
{
    // Feature commands belong to the subsystems that are not part of this window yet.
}

void CMainFrame::PostNetEvent(WPARAM wParam, LPARAM lParam)
{
    PostMessage(WM_NETEVENT, wParam, lParam);
}

LRESULT CMainFrame::OnMessage(UINT msg, WPARAM wParam, LPARAM, CMessagePayload*)
{
    if (msg != WM_NETEVENT)
        return 0;
    switch (static_cast<uint32_t>(wParam & 0xFFFF)) {
    case SessionEventClassroomEntered:
    case SessionEventClassroomChanged:
        RefreshTitle();
        break;
    case SessionEventUserList:
    case SessionEventUserJoined:
    case SessionEventUserLeft:
    case SessionEventUserFlags:
        RefreshRoster();
        RefreshTitle();
        break;
    default:
        break;
    }
    return 0;
}

void CMainFrame::RefreshTitle()
{
    const UserRecord& self = m_env.m_self;
    setWindowTitle(QStringLiteral("Orvanta - %1").arg(QString::fromStdString(self.displayName)));
    QString text = LangQString("Logged in as") + QStringLiteral(" %1 (%2)").arg(
                                                      QString::fromStdString(self.displayName), RoleName(self.role));
    if (m_env.m_classroom.id != kNoClassroomId)
        text += QStringLiteral("\n") + LangQString("Classroom") +
                QStringLiteral(": %1").arg(QString::fromStdString(m_env.m_classroom.name));
    m_status->setText(text);
}

void CMainFrame::RefreshRoster()
{
    m_roster->clear();
    auto roster = m_env.m_userList.Snapshot();
    for (const UserPtr& user : roster->Users()) {
        auto* item = new QListWidgetItem(
            QStringLiteral("%1 (%2)").arg(QString::fromStdString(user->displayName), RoleName(user->role)), m_roster);
        // Rows hold user ids, never records.
        item->setData(Qt::UserRole, user->id);
    }
}

void CMainFrame::CloseWithoutAsking()
{
    m_askOnClose = false;
    close();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (m_askOnClose &&
        LangMessageBox(this, "Would you like to exit the system?", "Information", MB_YESNO | MB_ICONQUESTION) != IDYES) {
        event->ignore();
        return;
    }
    ShutDown();
    event->accept();
}

void CMainFrame::ShutDown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_env.m_closing.store(1);
    g_netLink.UnregisterFrame();
    if (m_env.OwnFlags() & UserFlagLoggedIn)
        m_session.Logout(g_netLink);
}
