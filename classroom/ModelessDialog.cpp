#include "classroom/ModelessDialog.h"

CModelessDialog::~CModelessDialog()
{
    delete m_wnd.data();
}

void CModelessDialog::Show()
{
    if (!m_wnd)
        return;
    m_wnd->show();
    m_wnd->raise();
    m_wnd->activateWindow();
}

void CModelessDialog::Hide()
{
    if (m_wnd)
        m_wnd->hide();
}

void CModelessDialog::DestroyWindow()
{
    DestroyDialogWindow(m_wnd);
    m_wnd = nullptr;
}

CDialogWindow* CModelessDialog::NewWindow(QWidget* parent)
{
    if (m_wnd)
        return nullptr;
    m_wnd = new CDialogWindow(parent);
    return m_wnd;
}
