#include "board/MainCourseFrame.h"

#include "board/DlgRecording.h"
#include "board/DrawCanvasWnd.h"
#include "core/frame/ClassControl.h"
#include "core/services/ClassroomServices.h"
#include "core/settings/ClientEnv.h"
#include "core/frame/BottomView.h"
#include "core/frame/MainFrame.h"
#include "core/frame/SeatView.h"
#include "core/frame/TopView.h"
#include "core/services/MediaServices.h"
#include "core/services/ServiceRegistry.h"

QWidget* CMainCourseFrame::MainWindow()
{
    return g_pMainFrame;
}

void CMainCourseFrame::OnClassCommand(WPARAM wParam, const PacketInfo& info)
{
    if (g_pMainFrame)
        g_pMainFrame->OnClassCommand(wParam, info);
}

void CMainCourseFrame::SetPaneButtonCheck(CommandPane pane, UINT id, bool checked)
{
    if (g_pMainFrame)
        g_pMainFrame->SetPaneButtonCheck(pane, id, checked);
}

void CMainCourseFrame::SetPaneButtonEnabled(CommandPane pane, UINT id, bool enabled)
{
    CSkinFormView* view = nullptr;
    switch (pane) {
    case CommandPane::Seat:
        view = g_pSeatView;
        break;
    case CommandPane::Top:
        view = g_pTopView;
        break;
    case CommandPane::Bottom:
        view = g_pBottomView;
        break;
    }
    if (view)
        view->SetButtonEnabled(id, enabled ? 1 : 0);
}

void CMainCourseFrame::SetToolBarButtonState(UINT id, uint32_t state)
{
    if (g_pMainFrame)
        g_pMainFrame->SetToolBarButtonState(id, state);
}

void CMainCourseFrame::SetWorkMode(WorkMode mode)
{
    if (g_pMainFrame)
        g_pMainFrame->SetWorkMode(mode);
}

void CMainCourseFrame::PrepareClassForPlayback()
{
    if (!g_pMainFrame)
        return;
    if (ILumivarentaView* view = g_pMainFrame->MainView())
        if (auto* canvas = dynamic_cast<CDrawCanvasWnd*>(view->Canvas()))
            canvas->ClearAll();
    if (IForumView* forum = g_pMainFrame->ForumView())
        forum->ClearChat();
    CClassControl& control = g_pMainFrame->ClassControlImpl();
    control.RevokeSpeaking(1);
    control.StopVideoCasters(1);
    control.StopStudentScreenCast(1);
    ClassroomServices().SendRemoteTutorStop();
    if (IForumView* forum = g_pMainFrame->ForumView())
        forum->CloseAllUserTabs();
}

CDlgRecording* CMainCourseFrame::RecordingDialog()
{
    return g_pMainFrame ? dynamic_cast<CDlgRecording*>(g_pMainFrame->DlgRecording()) : nullptr;
}

uint32_t CMainCourseFrame::GetMaxQueuedVoiceBytes()
{
    return g_env && g_env->m_voiceWnd ? g_env->m_voiceWnd->GetMaxQueuedBytes() : 0;
}

void CMainCourseFrame::StopAllVoiceChannels()
{
    if (g_env && g_env->m_voiceWnd)
        g_env->m_voiceWnd->StopAllChannels();
}
