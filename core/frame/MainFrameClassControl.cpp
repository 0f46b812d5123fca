#include "core/frame/MainFrameClassControl.h"

#include "core/frame/BottomView.h"
#include "core/frame/StudentListCtrl.h"
#include "core/frame/TopView.h"
#include "core/session/SessionRequests.h"

#include <QMenu>

CSkinFormView* CMainFrame::PaneView(CommandPane pane) const
{
    switch (pane) {
    case CommandPane::Seat:
        return m_seatView.get();
    case CommandPane::Top:
        return m_topView.get();
    case CommandPane::Bottom:
        return m_bottomView.get();
    }
    return nullptr;
}

void CMainFrame::SetPaneButtonEnabled(CommandPane pane, UINT id, bool enabled)
{
    if (CSkinFormView* view = PaneView(pane))
        view->SetButtonEnabled(id, enabled ? 1 : 0);
}

IClassControl& CMainFrame::ClassControl()
{
    return *m_classControl;
}

void CMainFrame::CreateClassControl(std::unique_ptr<ISessionRequests> requests,
                                    std::function<void(uint32_t, std::function<void()>)> scheduler)
{
    m_classControl.reset();
    m_sessionRequests = requests ? std::move(requests) : std::make_unique<CNetLinkSessionRequests>(g_netLink);
    if (!m_classControlSeat)
        m_classControlSeat = std::make_unique<CClassControlSeat>(*this);
    m_classControl =
        std::make_unique<CClassControl>(*m_classControlSeat, m_env, *m_sessionRequests, std::move(scheduler));
}

void CMainFrame::SetClassControlRequests(std::unique_ptr<ISessionRequests> requests,
                                         std::function<void(uint32_t, std::function<void()>)> scheduler)
{
    CreateClassControl(std::move(requests), std::move(scheduler));
}

void CMainFrame::ConnectClassControlMenus()
{
    if (CStudentListCtrl* list = m_seatView ? m_seatView->StudentList() : nullptr)
        list->SetMenuUpdater([this](QMenu& menu) { m_classControl->UpdateMenu(menu); });
}
