#include "core/settings/PPNetwork.h"

#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "platform/framework/ByteStream.h"
#include "ui_PPNetwork.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace {

constexpr size_t kTextBytes = 1023;
constexpr char kAnyAddress[] = "0.0.0.0";

} // namespace

CPPNetwork::CPPNetwork(CClientEnv& env, QWidget* parent)
    : CSettingsPage(env, parent), m_ui(std::make_unique<Ui::PPNetwork>())
{
    m_ui->setupUi(this);
    for (QRadioButton* radio : {m_ui->directRadio, m_ui->gatewayRadio, m_ui->proxyRadio})
        connect(radio, &QRadioButton::clicked, this, [this] {
            TakeValues();
            UpdateProxyFields();
        });
    for (QRadioButton* radio : {m_ui->tcpRadio, m_ui->udpRadio, m_ui->multicastRadio})
        connect(radio, &QRadioButton::clicked, this, [this] {
            TakeValues();
            UpdateBindList();
        });

    CClientEnv& e = m_env;
    m_bind.Radio({m_ui->directRadio, m_ui->gatewayRadio, m_ui->proxyRadio}, e.Connect);
    m_bind.Text(m_ui->proxyIpEdit, e.ProxyServerIP, kTextBytes);
    m_bind.Number(m_ui->proxyPortEdit, e.ProxyServerPort, 1, 65535);
    m_bind.Text(m_ui->proxyUserEdit, e.ProxyServerUSERNAME, kTextBytes);
    m_bind.Text(m_ui->proxyPasswordEdit, e.ProxyServerPASSWORD, kTextBytes);
    m_bind.Radio({m_ui->tcpRadio, m_ui->udpRadio, m_ui->multicastRadio}, e.ReceiveProtocol);
    // The bind address is the list's text; an address the list does not have shows "0.0.0.0".
    QComboBox* list = m_ui->bindIpList;
    m_bind.Add<std::string, QString>(
        list, [&e] { return e.MulticastBindIP; }, [&e](const std::string& v) { e.MulticastBindIP = v; },
        [](const std::string& v) { return QString::fromStdString(v); },
        [](const QString& v) {
            std::string text = v.toStdString();
            text.resize(Utf8PrefixLength(text, kBindAddressBytes));
            return text;
        },
        [list] { return list->currentText(); },
        [list](const QString& v) {
            const int at = list->findText(v, Qt::MatchFixedString);
            list->setCurrentIndex(at >= 0 ? at : 0);
        });
    m_bind.Slider(m_ui->sendSpeedSlider, e.NetSendSpeed, 0, 5, 2);
}

CPPNetwork::~CPPNetwork() = default;

void CPPNetwork::OnInitDialog()
{
    LangTranslateWindow(this, true);
    FillBindAddresses();
    m_bind.Load();
    UpdateProxyFields();
    UpdateBindList();
}

void CPPNetwork::FillBindAddresses()
{
    QComboBox* list = m_ui->bindIpList;
    list->clear();
    list->addItem(QString::fromLatin1(kAnyAddress));
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            list->addItem(address.toString());
    }
}

void CPPNetwork::UpdateProxyFields()
{
    const bool proxy = m_env.Connect == 2;
    for (QWidget* w : {static_cast<QWidget*>(m_ui->proxyIpEdit), static_cast<QWidget*>(m_ui->proxyPortEdit),
                       static_cast<QWidget*>(m_ui->proxyUserEdit), static_cast<QWidget*>(m_ui->proxyPasswordEdit)})
        w->setEnabled(proxy);
}

void CPPNetwork::UpdateBindList()
{
    m_ui->bindIpList->setEnabled(m_env.ReceiveProtocol == 2);
}
