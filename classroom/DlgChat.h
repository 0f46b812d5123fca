#pragma once

#include "classroom/ForumView.h"
#include "controls/LinePane.h"
#include "core/services/ClassroomServices.h"
#include "platform/framework/MessageTarget.h"

#include <QWidget>

#include <cstdint>
#include <string>

class CClientEnv;
class CImageComboBox;
class IChatLink;
class QCheckBox;
class QLabel;

// The "Full discussion" page of the discussion pane (template 134): the class discussion, the To
// list (the class or one member), the Say line with the last ten lines sent, and the system-message
// pane that opens for five seconds on each message or stays open while "SysMessage" is checked.
// Received lines are shown as plain text. UI thread only.
class CDlgChat : public QWidget, public CMessageTarget, public IForumChatPage, public IDlgChat
{
    Q_OBJECT

public:
    static constexpr UINT kTimerSystemPane = 1;
    static constexpr UINT kSystemPaneMs = 5000;
    static constexpr int kMaxHistory = 10;
    static constexpr int kMaxLines = 100;

    // env, link: none uses the running client's.
    explicit CDlgChat(QWidget* parent = nullptr, CClientEnv* env = nullptr, IChatLink* link = nullptr);
    ~CDlgChat() override;

    // ---- IForumChatPage ----
    QWidget* Widget() override { return this; }
    void AddText(const std::string& text) override;
    void AddSystemText(const std::string& text) override;
    void ClearText() override;

    // ---- IDlgChat ----
    void FillMemberList() override;
    void AddMember(const UserRecord& user) override;
    void RemoveMember(const UserRecord& user) override;
    void Reset() override;

    // Enter in the page: sends the Say line to the chosen target.
    void SendLine();
    void ShowSystemPane(bool show);
    bool IsSystemPaneShown() const { return m_systemPaneShown; }
    // One tick of the page's timer.
    void OnTimer(UINT id) override;

    CImageComboBox* ToCombo() const { return m_toCombo; }
    CImageComboBox* SayCombo() const { return m_sayCombo; }
    QCheckBox* SysMessageBox() const { return m_sysMessage; }
    CLinePane* DiscussionText() const { return m_text; }
    CLinePane* SystemText() const { return m_system; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CClientEnv& Env() const;
    void Layout();
    // While the own user teaches and a lesson is recorded: the line as a "TEXT" chunk.
    void RecordOwnLine(const std::string& line);

    CClientEnv* m_env;
    IChatLink& m_link;
    bool m_systemPaneShown = false;
    CLinePane* m_text = nullptr; // children
    CLinePane* m_system = nullptr;
    QLabel* m_toLabel = nullptr;
    CImageComboBox* m_toCombo = nullptr;
    QLabel* m_sayLabel = nullptr;
    CImageComboBox* m_sayCombo = nullptr;
    QCheckBox* m_sysMessage = nullptr;
};
