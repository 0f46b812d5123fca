#pragma once

#include "core/settings/SettingsPage.h"

#include <memory>

namespace Ui {
class PPNetwork;
}

// "Network": connection type and proxy, how class data is received, the local address the
// multicast sockets bind to, and the UDP send speed.
class CPPNetwork : public CSettingsPage
{
    Q_OBJECT

public:
    static constexpr size_t kBindAddressBytes = 127;

    CPPNetwork(CClientEnv& env, QWidget* parent);
    ~CPPNetwork() override;

    const char* Caption() const override { return "Network"; }
    Ui::PPNetwork& Controls() { return *m_ui; }

protected:
    void OnInitDialog() override;

private:
    void FillBindAddresses();
    void UpdateProxyFields();
    void UpdateBindList();

    std::unique_ptr<Ui::PPNetwork> m_ui;
};
