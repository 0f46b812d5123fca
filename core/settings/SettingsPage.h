#pragma once

#include "core/settings/SettingBindings.h"

#include <QWidget>

class CClientEnv;

// One page of the settings sheet. Its controls are bound to the environment's settings
// (CSettingBindings); the sheet fills a page the first time it is shown, takes its values when the
// user leaves it and on OK, and puts back what it changed on Cancel. A page the user never opened
// exchanges nothing. UI thread only.
class CSettingsPage : public QWidget
{
    Q_OBJECT

public:
    CSettingsPage(CClientEnv& env, QWidget* parent);

    // The page's caption in English, the tab's text before translation.
    virtual const char* Caption() const = 0;

    // Fills the page the first time; afterwards nothing.
    void Activate();
    bool IsInitialised() const { return m_initialised; }
    // Takes the values from the controls. A refused value shows its message, gets the focus and
    // keeps the page open: false.
    bool TakeValues();

    // The sheet's OK, for a page that was filled: takes its values (already checked by
    // TakeValues when the page was left or OK pressed) and whatever the page does besides.
    virtual void OnOK();
    // The sheet's Cancel: the settings this page changed get their values from before the sheet.
    virtual void OnCancel();

protected:
    // Translates the page and puts the values into the controls; pages fill their lists first.
    virtual void OnInitDialog();

    CClientEnv& m_env;
    CSettingBindings m_bind;

private:
    bool m_initialised = false;
};
