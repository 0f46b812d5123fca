#pragma once

#include "classroom/DialogWindow.h"
#include "core/services/ClassroomServices.h"

#include <QPointer>

// A modeless dialog of the main frame: the object lives as long as the frame, its window is made on
// demand and may go and come back. The window is a child window of the frame, so it is deleted here
// unless the frame already took it with it.
class CModelessDialog : public IClassroomDialog
{
public:
    CModelessDialog() = default;
    ~CModelessDialog() override;
    CModelessDialog(const CModelessDialog&) = delete;
    CModelessDialog& operator=(const CModelessDialog&) = delete;

    bool HasWindow() const override { return m_wnd != nullptr; }
    bool IsShown() const { return m_wnd && m_wnd->isVisible(); }
    void Show();
    void Hide() override;
    void DestroyWindow() override;
    CDialogWindow* Window() const { return m_wnd; }

protected:
    // The new window, empty, as a child window of parent; none when one exists.
    CDialogWindow* NewWindow(QWidget* parent);

    QPointer<CDialogWindow> m_wnd;
};
