#include "core/settings/SettingsPage.h"

#include "core/settings/Language.h"
#include "platform/desktop/MessageBox.h"

CSettingsPage::CSettingsPage(CClientEnv& env, QWidget* parent) : QWidget(parent), m_env(env) {}

void CSettingsPage::Activate()
{
    if (m_initialised)
        return;
    m_initialised = true;
    OnInitDialog();
}

void CSettingsPage::OnInitDialog()
{
    LangTranslateWindow(this, true);
    m_bind.Load();
}

bool CSettingsPage::TakeValues()
{
    if (!m_initialised)
        return true;
    QString message;
    if (CSettingBindings::Binding* refused = m_bind.Validate(&message)) {
        LangMessageBox(this, message.toStdString(), "Information", MB_OK | MB_ICONWARNING);
        if (QWidget* control = refused->Control())
            control->setFocus();
        return false;
    }
    m_bind.Store();
    return true;
}

void CSettingsPage::OnOK()
{
    TakeValues();
}

void CSettingsPage::OnCancel()
{
    m_bind.Restore();
}
