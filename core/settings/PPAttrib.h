#pragma once

#include "core/settings/SettingsPage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace Ui {
class PPAttrib;
}

// "Personal attribute": the change of the own password. The old password must be the one this
// session logged in with and the new one must be typed twice; the change goes to the server on the
// session link and becomes the own password (and the remembered one) at once.
class CPPAttrib : public CSettingsPage
{
    Q_OBJECT

public:
    using SessionSender = std::function<void(std::span<const uint8_t>)>;
    static constexpr int kPasswordChars = 31;

    CPPAttrib(CClientEnv& env, QWidget* parent, SessionSender sendSession);
    ~CPPAttrib() override;

    const char* Caption() const override { return "Personal attribute"; }
    Ui::PPAttrib& Controls() { return *m_ui; }

    // "Change".
    void OnChange();

    // The page edits no setting: OK and Cancel leave everything.
    void OnOK() override {}
    void OnCancel() override {}

private:
    void ClearEdits();

    std::unique_ptr<Ui::PPAttrib> m_ui;
    SessionSender m_sendSession;
};
