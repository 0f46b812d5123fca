#pragma once

#include <cstdint>
#include <vector>

class CDlgMessage;

// Command 32801 of the main frame (CMainFrame::OnSendMessage): a message to the selected members, or
// to all when the student list's "All member" row is selected; what was sent is kept in the Message
// page. UI thread only.
void SendMessageToSelection(CDlgMessage* page);
