#include "core/session/DlgConnecting.h"

#include "core/session/NetLinkWnd.h"
#include "core/session/SessionCommands.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "ui_DlgConnecting.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

constexpr UINT kTimerNoResult = 1;
// What the dialog posts to itself when no result came in time: a code without a text, so the
// status clears and Reconnect is offered while the attempt goes on.
constexpr uint32_t kResultNone = 0xB1;

} // namespace

CDlgConnecting::CDlgConnecting(CClientEnv& env, QWidget* parent)
    : QDialog(parent), m_env(env), m_ui(std::make_unique<Ui::DlgConnecting>())
{
    m_ui->setupUi(this);
    m_self = MessageRef();
    connect(m_ui->reconnectButton, &QPushButton::clicked, this, &CDlgConnecting::BeginAttempt);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &CDlgConnecting::reject);
    m_start = [](ILoginObserver* observer) {
        if (g_pSessionCommands)
            g_pSessionCommands->StartLogin(g_netLink, observer);
    };
    m_cancel = [] {
        if (g_pSessionCommands)
            g_pSessionCommands->CancelLogin(g_netLink);
    };
    LangTranslateWindow(this, true);
}

CDlgConnecting::~CDlgConnecting()
{
    KillTimer(kTimerNoResult);
}

void CDlgConnecting::SetAttemptHandlers(AttemptStarter start, AttemptCanceller cancel)
{
    m_start = std::move(start);
    m_cancel = std::move(cancel);
}

void CDlgConnecting::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    BeginAttempt();
}

void CDlgConnecting::BeginAttempt()
{
    m_ui->reconnectButton->setEnabled(false);
    // The caption holds the server only the first time; later it stays as it is.
    QString caption = windowTitle();
    if (caption.contains(QLatin1String("%s")))
        setWindowTitle(caption.replace(QLatin1String("%s"), QString::fromStdString(m_env.ServerListenIP)));
    m_ui->statusText->setText(LangQString("Connecting the server......"));
    if (m_start)
        m_start(this);
    SetTimer(kTimerNoResult, static_cast<UINT>(m_timeoutMs));
}

QString CDlgConnecting::StatusText() const
{
    return m_ui->statusText->text();
}

bool CDlgConnecting::IsReconnectEnabled() const
{
    return m_ui->reconnectButton->isEnabled();
}

void CDlgConnecting::OnLoginProgress(LoginStage) {}

void CDlgConnecting::OnLoginResult(LoginResult result)
{
    m_self.PostMessage(WM_NETEVENT, (static_cast<WPARAM>(result) << 16) | 1, 0);
}

LRESULT CDlgConnecting::OnMessage(UINT msg, WPARAM wParam, LPARAM, CMessagePayload*)
{
    if (msg == WM_NETEVENT && (wParam & 0xFFFF) == 1)
        OnResult(static_cast<uint32_t>(wParam >> 16));
    return 0;
}

void CDlgConnecting::OnTimer(UINT id)
{
    if (id == kTimerNoResult)
        m_self.PostMessage(WM_NETEVENT, (static_cast<WPARAM>(kResultNone) << 16) | 1, 0);
}

void CDlgConnecting::OnResult(uint32_t code)
{
    KillTimer(kTimerNoResult);
    if (code == LoginResultOk) {
        accept();
        return;
    }
    m_ui->statusText->setText(QString::fromStdString(LangString(LoginResultText(code))));
    m_ui->reconnectButton->setEnabled(true);
    // After a lost link the client keeps trying by itself until the server answers.
    if (code == LoginResultConnectFailed && m_env.m_autoReconnect.load())
        QMetaObject::invokeMethod(this, &CDlgConnecting::BeginAttempt, Qt::QueuedConnection);
}

void CDlgConnecting::reject()
{
    KillTimer(kTimerNoResult);
    if (m_cancel)
        m_cancel();
    QDialog::reject();
}
