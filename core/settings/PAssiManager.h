#pragma once

#include "core/settings/SettingsPage.h"

#include <memory>

namespace Ui {
class PAssiManager;
}

// "Assistant mangager" (the teacher's only): which powers an assistant gets by itself on entering
// the classroom.
class CPAssiManager : public CSettingsPage
{
    Q_OBJECT

public:
    CPAssiManager(CClientEnv& env, QWidget* parent);
    ~CPAssiManager() override;

    const char* Caption() const override { return "Assistant mangager"; }
    Ui::PAssiManager& Controls() { return *m_ui; }

private:
    std::unique_ptr<Ui::PAssiManager> m_ui;
};
