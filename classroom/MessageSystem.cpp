#include "classroom/MessageSystem.h"

#include "classroom/DlgMessage.h"
#include "classroom/DlgSendMessage.h"
#include "core/services/ServiceRegistry.h"
#include "platform/desktop/MessageBox.h"

void SendMessageToSelection(CDlgMessage* page)
{
    IStudentList* list = FrameServices().StudentList();
    if (!list)
        return;
    const bool toAll = list->IsAllSelected();
    std::vector<uint32_t> ids;
    list->GetSelectedUserIds(ids);
    if (!toAll && ids.empty())
        return;
    CDlgSendMessage dialog(ids, toAll, nullptr, FrameServices().MainWindow());
    if (RunModalDialog(dialog) != QDialog::Accepted)
        return;
    if (page)
        page->AddSentMessage(ids, dialog.Text(), toAll);
}
