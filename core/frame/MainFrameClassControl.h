#pragma once

#include "core/frame/ClassControl.h"
#include "core/frame/MainFrame.h"
#include "core/frame/SeatView.h"
#include "core/frame/ToolBarView.h"
#include "core/session/SessionEventHandler.h"

#include <QComboBox>
#include <QTimer>

// What the class control reaches of the frame and its panes.
class CMainFrame::CClassControlSeat : public IClassControlFrame
{
public:
    explicit CClassControlSeat(CMainFrame& frame) : m_frame(frame) {}

    QWidget* MainWindow() override { return &m_frame; }

    void SetPaneButtonCheck(CommandPane pane, UINT id, bool checked) override
    {
        m_frame.SetPaneButtonCheck(pane, id, checked);
    }
    void SetPaneButtonEnabled(CommandPane pane, UINT id, bool enabled) override
    {
        m_frame.SetPaneButtonEnabled(pane, id, enabled);
    }
    void SetToolBarButtonState(UINT id, uint32_t state) override { m_frame.SetToolBarButtonState(id, state); }
    void SetToolBarButtonCheck(UINT id, bool checked) override
    {
        if (g_pToolBarView)
            g_pToolBarView->SetButtonCheck(id, checked ? 1 : 0);
    }
    void EnableAddressBox(bool enable) override
    {
        if (g_pToolBarView)
            if (QComboBox* box = g_pToolBarView->AddressBox())
                box->setEnabled(enable);
    }
    bool IsCoursewareVisible() const override { return m_frame.m_display == WorkDisplay::Courseware; }

    IAVView* AVView() override { return m_frame.m_avView.get(); }
    IDrawCanvasWnd* Canvas() override { return m_frame.m_mainView ? m_frame.m_mainView->Canvas() : nullptr; }
    IForumView* ForumView() override { return m_frame.m_forumView.get(); }
    bool IsCastScreenRunning() const override { return m_frame.HasWindow(FrameDialog::CastScreen); }
    void DestroyCastScreenWindow() override { m_frame.DestroyDialogWindow(FrameDialog::CastScreen); }

    CStudentListCtrl* StudentList() override
    {
        return m_frame.m_seatView ? m_frame.m_seatView->StudentList() : nullptr;
    }
    bool IsStudentListShown() const override { return m_frame.m_seatView && m_frame.m_seatView->IsListShown() > 0; }
    ICourseTreeCtrl* CourseTree() override { return m_frame.m_seatView ? m_frame.m_seatView->CourseTree() : nullptr; }

    void ResetClassState(bool full) override
    {
        if (m_frame.m_sessionEvents)
            m_frame.m_sessionEvents->ResetClassState(full);
    }
    void CloseMainWindow() override
    {
        // After the handler that asked for it has returned.
        QTimer::singleShot(0, &m_frame, [frame = &m_frame] { frame->CloseWithoutAsking(); });
    }

private:
    CMainFrame& m_frame;
};
