#include "classroom/DlgChatRequest.h"

#include "classroom/ChatLink.h"
#include "classroom/ChatPackets.h"
#include "core/services/MediaServices.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/ExchangePeers.h"
#include "platform/desktop/MessageBox.h"

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kSoundRequest = EventSoundAskForTalk;
constexpr int kSoundInvite = EventSoundRcvRequest;

// The request and invitation windows now open, which ring while any of them is (UI thread only).
int g_ringingWindows = 0;

// A talk ring loops until another event sound replaces it, so the window that started it ends it:
// the last of them to close silences the player, unless another sound has taken it over since.
void StartRing(CClientEnv& env, int sound)
{
    ++g_ringingWindows;
    env.PlayEventSound(sound, true);
}

// The last invitation's ring; another within CDlgChatInvite::kRingGapMs of it waits for the gap to end.
QElapsedTimer g_lastInviteRing;

void EndRing(CClientEnv& env)
{
    if (g_ringingWindows > 0 && --g_ringingWindows > 0)
        return;
    IMCIWnd* player = env.m_mciWnd.get();
    if (player && player->HasWindow() && (player->OpenState() & IMCIWnd::kStateOpen) &&
        player->PlayFlags() == IMCIWnd::kPlayLoop)
        player->Open(std::string(), 0);
}

// Wide enough that the window manager shows the whole (translated) title over the short text.
void FitTitle(QWidget& dialog)
{
    dialog.setMinimumWidth(dialog.fontMetrics().horizontalAdvance(dialog.windowTitle()) + 180);
}

QLabel* SecondsLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("Seconds"));
    label->setProperty("controlId", 1186);
    return label;
}

} // namespace

// ---- the asking side ----

CDlgChatRequest::CDlgChatRequest(CClientEnv* env, IChatLink* link, QWidget* parent)
    : QDialog(parent), m_env(env), m_link(link ? *link : NetChatLink())
{
    setObjectName(QStringLiteral("DlgChatRequest"));
    setWindowTitle(QStringLiteral("Request dialog......"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("Waiting for the answer"), this);
    layout->addWidget(text);
    m_seconds = SecondsLabel(this);
    layout->addWidget(m_seconds);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
}

CDlgChatRequest::~CDlgChatRequest()
{
    KillTimer(kTimerCountdown);
    if (m_hasWindow)
        EndRing(Env());
}

CClientEnv& CDlgChatRequest::Env() const
{
    return m_env ? *m_env : *g_env;
}

int CDlgChatRequest::Run(QWidget* parent)
{
    if (parent && parentWidget() != parent)
        setParent(parent, Qt::Dialog);
    OnInitDialog();
    return RunModalDialog(*this);
}

void CDlgChatRequest::OnInitDialog()
{
    // A member that never answered an earlier request is no longer waited for.
    if (m_waitingFor != 0 && m_waitingFor != m_target && !m_link.HasTalkPage(m_waitingFor))
        ExchangePeers().Close(Exchange::PrivateTalk, m_waitingFor);
    m_remaining = kWaitSeconds;
    LangTranslateWindow(this, true);
    FitTitle(*this);
    m_answered = false;
    const bool ringing = m_hasWindow;
    m_hasWindow = true;
    m_waitingFor = m_target;
    // The member's answer is taken from it alone.
    ExchangePeers().Open(Exchange::PrivateTalk, m_target);
    m_link.SendSession(TalkCommandPacket(Env().m_self.id, m_target, kWordTalkRequest, true, 1));
    SetTimer(kTimerCountdown, 1000);
    m_seconds->setText(QString::number(m_remaining));
    if (ringing)
        Env().PlayEventSound(kSoundRequest, true);
    else
        StartRing(Env(), kSoundRequest);
}

void CDlgChatRequest::OnTimer(UINT id)
{
    if (id != kTimerCountdown || !m_hasWindow)
        return;
    --m_remaining;
    m_seconds->setText(QString::number(m_remaining));
    if (m_remaining < 1) {
        // Run out: the dialog ends without withdrawing, so a late acceptance still opens the talk.
        m_answered = true;
        PostCommand(IDCANCEL);
        KillTimer(kTimerCountdown);
    }
}

bool CDlgChatRequest::OnCommand(UINT id)
{
    if (id != IDCANCEL)
        return false;
    OnCancel();
    return true;
}

void CDlgChatRequest::OnCancel()
{
    KillTimer(kTimerCountdown);
    if (!m_hasWindow)
        return;
    if (!m_answered) {
        m_link.SendSession(TalkCommandPacket(Env().m_self.id, m_target, kWordTalkRequest, true, 0));
        if (!m_link.HasTalkPage(m_target))
            ExchangePeers().Close(Exchange::PrivateTalk, m_target);
        m_waitingFor = 0;
    }
    m_hasWindow = false;
    EndRing(Env());
    QDialog::reject();
}

void CDlgChatRequest::OnAnswer(uint8_t answer)
{
    if (answer == 0) {
        if (!m_link.HasTalkPage(m_target))
            ExchangePeers().Close(Exchange::PrivateTalk, m_target);
        m_waitingFor = 0;
        LangMessageBox(this, "The user refuse your request!", "Information", MB_OK | MB_ICONINFORMATION);
    }
    m_answered = true;
    PostCommand(IDCANCEL);
}

// ---- the asked side ----

CDlgChatInvite::CDlgChatInvite(CClientEnv* env, IChatLink* link, QWidget* parent)
    : QDialog(parent), m_env(env), m_link(link ? *link : NetChatLink())
{
    setObjectName(QStringLiteral("DlgChatInvite"));
    setWindowTitle(QStringLiteral("Received a request for dialoging"));
    auto* layout = new QVBoxLayout(this);
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("Requester"));
    m_name->setProperty("controlId", 1187);
    m_name->setTextFormat(Qt::PlainText);
    layout->addWidget(m_name);
    m_seconds = SecondsLabel(this);
    layout->addWidget(m_seconds);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* accept = buttons->addButton(QStringLiteral("Accept"), QDialogButtonBox::AcceptRole);
    QPushButton* refuse = buttons->addButton(QStringLiteral("Refuse"), QDialogButtonBox::RejectRole);
    accept->setObjectName(QStringLiteral("Accept"));
    refuse->setObjectName(QStringLiteral("Refuse"));
    layout->addWidget(buttons);
    connect(accept, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(refuse, &QPushButton::clicked, this, [this] { OnCancel(); });
    m_ringLater.setSingleShot(true);
    connect(&m_ringLater, &QTimer::timeout, this, [this] { Ring(); });
}

CDlgChatInvite::~CDlgChatInvite()
{
    KillTimer(kTimerCountdown);
    if (m_hasWindow)
        EndRing(Env());
}

CClientEnv& CDlgChatInvite::Env() const
{
    return m_env ? *m_env : *g_env;
}

QString CDlgChatInvite::RequesterText() const
{
    return m_name->text();
}

void CDlgChatInvite::SetRequester(uint32_t userId)
{
    if (m_hasWindow) {
        // The member asks again: its invitation waits afresh, and it already rings.
        if (userId == m_requester) {
            m_remaining = kWaitSeconds;
            m_seconds->setText(QString::number(m_remaining));
        }
        return;
    }
    m_requester = userId;
    const UserPtr user = Env().m_userList.FindUser(userId);
    if (!user)
        return;
    LangTranslateWindow(this, true);
    FitTitle(*this);
    m_name->setText(QString::fromStdString(user->loginName));
    m_remaining = kWaitSeconds;
    m_seconds->setText(QString::number(m_remaining));
    SetTimer(kTimerCountdown, 1000);
    m_answered = false;
    m_hasWindow = true;
    show();
    ++g_ringingWindows;
    Ring();
}

void CDlgChatInvite::Ring()
{
    if (!m_hasWindow)
        return;
    const qint64 since = g_lastInviteRing.isValid() ? g_lastInviteRing.elapsed() : kRingGapMs;
    if (since < kRingGapMs) {
        m_ringLater.start(static_cast<int>(kRingGapMs - since));
        return;
    }
    g_lastInviteRing.start();
    Env().PlayEventSound(kSoundInvite, true);
}

void CDlgChatInvite::Answer(uint8_t flag)
{
    KillTimer(kTimerCountdown);
    if (!m_hasWindow)
        return;
    m_answered = true;
    m_link.SendSession(TalkCommandPacket(Env().m_self.id, m_requester, kWordTalkAnswer, true, flag));
    DestroyWindow();
}

void CDlgChatInvite::OnOK()
{
    if (!m_hasWindow)
        return;
    // The requester's "page opened" and its lines and voice are taken from it from now on.
    ExchangePeers().Open(Exchange::PrivateTalk, m_requester);
    Answer(1);
    m_link.PostOpenChat(m_requester, 0);
}

void CDlgChatInvite::OnCancel()
{
    Answer(0);
}

void CDlgChatInvite::OnTimer(UINT id)
{
    if (id != kTimerCountdown || !m_hasWindow)
        return;
    --m_remaining;
    m_seconds->setText(QString::number(m_remaining));
    if (m_remaining < 1)
        DestroyWindow();
}

void CDlgChatInvite::DestroyWindow()
{
    KillTimer(kTimerCountdown);
    m_ringLater.stop();
    if (m_hasWindow)
        EndRing(Env());
    m_hasWindow = false;
    hide();
}
