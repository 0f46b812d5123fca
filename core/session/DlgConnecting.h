#pragma once

#include "core/session/LoginThread.h"
#include "core/wire/Login.h"
#include "platform/framework/MessageTarget.h"

#include <QDialog>

#include <functional>
#include <memory>

class CClientEnv;
namespace Ui {
class DlgConnecting;
}

// Shows one login attempt: starts it, shows its outcome, and offers Reconnect after a failure.
// Accepted once logged in; rejected when the user gives up.
class CDlgConnecting : public QDialog, public CMessageTarget, public ILoginObserver
{
    Q_OBJECT

public:
    // Starts an attempt with the observer; the default asks the session handler. Tests replace both.
    using AttemptStarter = std::function<void(ILoginObserver* observer)>;
    using AttemptCanceller = std::function<void()>;

    explicit CDlgConnecting(CClientEnv& env, QWidget* parent = nullptr);
    ~CDlgConnecting() override;

    void SetAttemptHandlers(AttemptStarter start, AttemptCanceller cancel);
    // Time without a result after which the status is cleared and Reconnect offered.
    void SetResultTimeout(int ms) { m_timeoutMs = ms; }

    // Begins an attempt (also the Reconnect button).
    void BeginAttempt();
    QString StatusText() const;
    bool IsReconnectEnabled() const;

    // Called on the login thread: post to the dialog's own thread.
    void OnLoginProgress(LoginStage stage) override;
    void OnLoginResult(LoginResult result) override;

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override;
    void OnTimer(UINT id) override;
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void OnResult(uint32_t code);

    CClientEnv& m_env;
    std::unique_ptr<Ui::DlgConnecting> m_ui;
    AttemptStarter m_start;
    AttemptCanceller m_cancel;
    CMessageTargetRef m_self;
    int m_timeoutMs = 10000;
    bool m_started = false;
};
