#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class CClientEnv;
namespace Ui {
class DlgLogin;
}

// The first dialog of a run: server, login name, password and the connection settings, with the
// recent servers and names. Connect runs the connecting dialog and closes only after a successful
// login (accepted); Cancel rejects.
class CDlgLogin : public QDialog
{
    Q_OBJECT

public:
    // Runs one connection attempt modally; returns true when logged in. The default runs
    // CDlgConnecting; tests replace it.
    using ConnectRunner = std::function<bool(QWidget* parent)>;

    explicit CDlgLogin(CClientEnv& env, QWidget* parent = nullptr);
    ~CDlgLogin() override;

    void SetConnectRunner(ConnectRunner runner) { m_connectRunner = std::move(runner); }

    // The lower part with the proxy, cast-protocol and bind-address fields.
    bool IsAdvancedShown() const { return m_advancedShown; }
    void ToggleAdvanced();

    // Takes the values from the controls, updates the history and runs a connection attempt.
    void OnConnect();

    Ui::DlgLogin& Controls() { return *m_ui; }

private:
    void InitDialog();
    void FillBindAddresses();
    void UpdateBindListEnabled();
    void OnUserSelected(int index);
    void OnAutoPatch();
    // Controls → members and settings, and back.
    void TakeValues();
    void PutValues();

    CClientEnv& m_env;
    std::unique_ptr<Ui::DlgLogin> m_ui;
    ConnectRunner m_connectRunner;
    bool m_advancedShown = true;
    std::string m_loginName;
    std::string m_password;
};
