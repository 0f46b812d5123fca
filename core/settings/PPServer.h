#pragma once

#include "core/settings/SettingsPage.h"

#include <memory>

namespace Ui {
class PPServer;
}

// "Server": the server address and port of the next connection; links already open keep theirs.
class CPPServer : public CSettingsPage
{
    Q_OBJECT

public:
    CPPServer(CClientEnv& env, QWidget* parent);
    ~CPPServer() override;

    const char* Caption() const override { return "Server"; }
    Ui::PPServer& Controls() { return *m_ui; }

private:
    std::unique_ptr<Ui::PPServer> m_ui;
};
