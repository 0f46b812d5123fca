#include "core/session/DlgLogin.h"

#include "core/session/DlgConnecting.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/settings/LoginHistory.h"
#include "core/wire/Login.h"
#include "platform/desktop/MessageBox.h"
#include "platform/framework/FilePath.h"
#include "ui_DlgLogin.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkInterface>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr size_t kFieldChars = 31; // a 32-byte field holds 31 characters and the terminator

bool EqualNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

int FindNoCase(const std::vector<std::string>& list, const std::string& value)
{
    for (size_t i = 0; i < list.size(); ++i) {
        if (EqualNoCase(list[i], value))
            return static_cast<int>(i);
    }
    return -1;
}

std::string CutField(const std::string& text)
{
    return text.substr(0, Utf8PrefixLength(text, kFieldChars));
}

std::string Text(const QString& s)
{
    return s.toStdString();
}
QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

CDlgLogin::CDlgLogin(CClientEnv& env, QWidget* parent)
    : QDialog(parent), m_env(env), m_ui(std::make_unique<Ui::DlgLogin>())
{
    m_ui->setupUi(this);
    m_connectRunner = [this](QWidget* owner) {
        CDlgConnecting connecting(m_env, owner);
        return RunModalDialog(connecting) == QDialog::Accepted;
    };
    connect(m_ui->connectButton, &QPushButton::clicked, this, &CDlgLogin::OnConnect);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->advanceButton, &QPushButton::clicked, this, &CDlgLogin::ToggleAdvanced);
    connect(m_ui->autoPatchButton, &QPushButton::clicked, this, &CDlgLogin::OnAutoPatch);
    for (QRadioButton* radio : {m_ui->tcpRadio, m_ui->udpRadio, m_ui->multicastRadio}) {
        connect(radio, &QRadioButton::toggled, this, [this](bool on) {
            if (on) {
                TakeValues();
                UpdateBindListEnabled();
            }
        });
    }
    connect(m_ui->userList, &QComboBox::activated, this, &CDlgLogin::OnUserSelected);
    InitDialog();
}

CDlgLogin::~CDlgLogin() = default;

void CDlgLogin::InitDialog()
{
    m_loginName = m_env.m_self.loginName;
    m_password = m_env.m_self.password;
    m_advancedShown = true;

    LangTranslateWindow(this, true);
    ToggleAdvanced();
    setWindowTitle(LangQString("Ready to connect the server"));

    for (const auto& server : m_env.m_serverHistory) {
        if (!server.empty())
            m_ui->serverList->addItem(Q(server));
    }
    bool found = false;
    for (size_t i = 0; i < m_env.m_userHistory.size(); ++i) {
        const std::string& name = m_env.m_userHistory[i];
        if (name.empty())
            continue;
        m_ui->userList->addItem(Q(name));
        if (m_env.m_commandLine.empty() && EqualNoCase(name, m_loginName)) {
            found = true;
            if (m_env.RemPass && i < m_env.m_passwordHistory.size())
                m_password = m_env.m_passwordHistory[i];
        }
    }
    // A name from the command line joins the history like a typed one, without evicting a
    // remembered name for nothing or listing the same name twice.
    if (!found && !m_loginName.empty())
        RememberUser(m_env.m_userHistory, m_env.m_passwordHistory, m_loginName, m_password);

    bool proxy = m_env.Connect == 2;
    for (QWidget* w : {static_cast<QWidget*>(m_ui->proxyIpEdit), static_cast<QWidget*>(m_ui->proxyPortEdit),
                       static_cast<QWidget*>(m_ui->proxyUserEdit), static_cast<QWidget*>(m_ui->proxyPasswordEdit)})
        w->setEnabled(proxy);
    FillBindAddresses();
    PutValues();
    UpdateBindListEnabled();

    m_ui->userList->setEditText(Q(m_loginName));
    m_ui->serverList->setEditText(Q(m_env.ServerListenIP));

    // An unattended start connects at once.
    if (!m_env.m_commandLine.empty())
        QMetaObject::invokeMethod(this, &CDlgLogin::OnConnect, Qt::QueuedConnection);
}

void CDlgLogin::FillBindAddresses()
{
    QComboBox* list = m_ui->bindIpList;
    list->clear();
    list->addItem(QStringLiteral("0.0.0.0"));
    list->setCurrentIndex(0);
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        QString text = address.toString();
        list->addItem(text);
        if (text.toStdString() == m_env.MulticastBindIP)
            list->setCurrentIndex(list->count() - 1);
    }
}

void CDlgLogin::UpdateBindListEnabled()
{
    m_ui->bindIpList->setEnabled(m_env.ReceiveProtocol == 2);
}

void CDlgLogin::ToggleAdvanced()
{
    m_advancedShown = !m_advancedShown;
    // The dialog's size follows its layout, so hiding the lower part cuts it just below the separator.
    m_ui->advancedPart->setVisible(m_advancedShown);
    adjustSize();
}

void CDlgLogin::TakeValues()
{
    m_env.ServerListenIP = Text(m_ui->serverList->currentText().trimmed());
    m_loginName = Text(m_ui->userList->currentText());
    m_password = Text(m_ui->passwordEdit->text());
    m_env.RemPass = m_ui->rememberCheck->isChecked() ? 1 : 0;
    m_env.Connect = m_ui->proxyRadio->isChecked() ? 2 : (m_ui->gatewayRadio->isChecked() ? 1 : 0);
    m_env.ProxyServerIP = Text(m_ui->proxyIpEdit->text().trimmed());
    m_env.ProxyServerPort = std::atoi(Text(m_ui->proxyPortEdit->text()).c_str());
    m_env.ProxyServerUSERNAME = Text(m_ui->proxyUserEdit->text());
    m_env.ProxyServerPASSWORD = Text(m_ui->proxyPasswordEdit->text());
    m_env.ReceiveProtocol = m_ui->multicastRadio->isChecked() ? 2 : (m_ui->udpRadio->isChecked() ? 1 : 0);
    // The speed list has no entries, so its selection reads as none.
    m_env.NetworkSpeed = m_ui->speedList->currentIndex();
    m_env.RelayMultiData = m_ui->relayCheck->isChecked() ? 1 : 0;
}

void CDlgLogin::PutValues()
{
    m_ui->serverList->setEditText(Q(m_env.ServerListenIP));
    m_ui->userList->setEditText(Q(m_loginName));
    m_ui->passwordEdit->setText(Q(m_password));
    m_ui->rememberCheck->setChecked(m_env.RemPass != 0);
    m_ui->directRadio->setChecked(m_env.Connect == 0);
    m_ui->gatewayRadio->setChecked(m_env.Connect == 1);
    m_ui->proxyRadio->setChecked(m_env.Connect == 2);
    m_ui->proxyIpEdit->setText(Q(m_env.ProxyServerIP));
    m_ui->proxyPortEdit->setText(QString::number(m_env.ProxyServerPort));
    m_ui->proxyUserEdit->setText(Q(m_env.ProxyServerUSERNAME));
    m_ui->proxyPasswordEdit->setText(Q(m_env.ProxyServerPASSWORD));
    {
        QSignalBlocker block0(m_ui->tcpRadio), block1(m_ui->udpRadio), block2(m_ui->multicastRadio);
        m_ui->tcpRadio->setChecked(m_env.ReceiveProtocol == 0);
        m_ui->udpRadio->setChecked(m_env.ReceiveProtocol == 1);
        m_ui->multicastRadio->setChecked(m_env.ReceiveProtocol == 2);
    }
    m_ui->speedList->setCurrentIndex(m_env.NetworkSpeed < m_ui->speedList->count() ? m_env.NetworkSpeed : -1);
    m_ui->relayCheck->setChecked(m_env.RelayMultiData != 0);
}

void CDlgLogin::OnUserSelected(int index)
{
    if (!m_env.RemPass)
        return;
    TakeValues();
    std::string selected = Text(m_ui->userList->itemText(index));
    int found = FindNoCase(m_env.m_userHistory, selected);
    if (found < 0)
        return;
    if (static_cast<size_t>(found) < m_env.m_passwordHistory.size())
        m_password = m_env.m_passwordHistory[found];
    m_loginName = selected;
    PutValues();
    m_ui->userList->setCurrentIndex(index);
}

void CDlgLogin::OnAutoPatch()
{
    SetCurrentDir(m_env.m_programDir);
    if (!StartUpdater(m_env.m_programDir)) {
        LangMessageBox(this, "Can not start the update program!", "Error", MB_ICONERROR);
        return;
    }
    QCoreApplication::exit(0);
    std::exit(0);
}

void CDlgLogin::OnConnect()
{
    const std::string before = m_env.ServerListenIP;
    TakeValues();
    m_env.MulticastBindIP = Text(m_ui->bindIpList->currentText());

    QComboBox* servers = m_ui->serverList;
    bool listed = false;
    for (int i = 0; i < std::min(servers->count(), 5); ++i) {
        if (Text(servers->itemText(i)) == before) {
            listed = true;
            break;
        }
    }
    if (!listed && !before.empty()) {
        QString typed = servers->currentText();
        servers->insertItem(0, Q(before));
        servers->setEditText(typed);
    }

    m_env.m_self.loginName = CutField(m_loginName);
    m_env.m_self.password = CutField(m_password);

    if (!m_env.ServerListenIP.empty())
        RememberServer(m_env.m_serverHistory, m_env.ServerListenIP);
    if (!m_env.m_self.loginName.empty())
        RememberUser(m_env.m_userHistory, m_env.m_passwordHistory, m_env.m_self.loginName, m_env.m_self.password);
    m_env.SaveHistory();

    if (m_connectRunner && m_connectRunner(this)) {
        PutValues();
        accept();
    }
}
