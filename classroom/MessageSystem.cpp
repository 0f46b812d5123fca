#include "classroom/MessageSystem.h"

#include "classroom/DlgMessage.h"
#include "classroom/DlgSendMessage.h"
#include "core/frame/MainFrame.h"
#include "core/frame/SeatView.h"
#include "core/frame/StudentListCtrl.h"
#include "platform/desktop/MessageBox.h"

void SendMessageToSelection(CDlgMessage* page)
{
    CStudentListCtrl* list = g_pSeatView ? g_pSeatView->StudentList() : nullptr;
    if (!list)
        return;
    const bool toAll = list->IsAllSelected();
    std::vector<uint32_t> ids;
    list->GetSelectedUserIds(ids);
    if (!toAll && ids.empty())
        return;
    CDlgSendMessage dialog(ids, toAll, nullptr, g_pMainFrame);
    if (RunModalDialog(dialog) != QDialog::Accepted)
        return;
    if (page)
        page->AddSentMessage(ids, dialog.Text(), toAll);
}
