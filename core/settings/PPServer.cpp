#include "core/settings/PPServer.h"

#include "core/settings/ClientEnv.h"
#include "ui_PPServer.h"

namespace {

constexpr size_t kServerAddressBytes = 1023;

} // namespace

CPPServer::CPPServer(CClientEnv& env, QWidget* parent)
    : CSettingsPage(env, parent), m_ui(std::make_unique<Ui::PPServer>())
{
    m_ui->setupUi(this);
    m_bind.Text(m_ui->serverIpList, m_env.ServerListenIP, kServerAddressBytes);
    m_bind.Number(m_ui->serverPortEdit, m_env.ServerListenPort, 1, 65535);
}

CPPServer::~CPPServer() = default;
