#include "board/MainCourseFrame.h"

#include "board/DlgRecording.h"
#include "board/DrawCanvasWnd.h"
#include "core/services/ClassroomServices.h"
#include "core/services/FrameServices.h"
#include "core/services/MediaServices.h"
#include "core/services/ServiceRegistry.h"
#include "core/settings/ClientEnv.h"

QWidget* CMainCourseFrame::MainWindow()
{
    return FrameServices().MainWindow();
}

void CMainCourseFrame::OnClassCommand(WPARAM wParam, const PacketInfo& info)
{
    FrameServices().OnClassCommand(wParam, info);
}

void CMainCourseFrame::SetPaneButtonCheck(CommandPane pane, UINT id, bool checked)
{
    FrameServices().SetPaneButtonCheck(pane, id, checked);
}

void CMainCourseFrame::SetPaneButtonEnabled(CommandPane pane, UINT id, bool enabled)
{
    FrameServices().SetPaneButtonEnabled(pane, id, enabled);
}

void CMainCourseFrame::SetToolBarButtonState(UINT id, uint32_t state)
{
    FrameServices().SetToolBarButtonState(id, state);
}

void CMainCourseFrame::SetWorkMode(WorkMode mode)
{
    FrameServices().SetWorkMode(mode);
}

void CMainCourseFrame::PrepareClassForPlayback()
{
    IFrameServices& frame = FrameServices();
    if (!frame.MainWindow())
        return;
    if (ILumivarentaView* view = frame.MainView())
        if (auto* canvas = dynamic_cast<CDrawCanvasWnd*>(view->Canvas()))
            canvas->ClearAll();
    if (IForumView* forum = frame.ForumView())
        forum->ClearChat();
    frame.RevokeSpeaking(1);
    frame.StopVideoCasters(1);
    frame.StopStudentScreenCast(1);
    ClassroomServices().SendRemoteTutorStop();
    if (IForumView* forum = frame.ForumView())
        forum->CloseAllUserTabs();
}

CDlgRecording* CMainCourseFrame::RecordingDialog()
{
    return dynamic_cast<CDlgRecording*>(FrameServices().DlgRecording());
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
