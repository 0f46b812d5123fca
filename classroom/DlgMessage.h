#pragma once

#include "classroom/ForumView.h"
#include "core/services/ClassroomServices.h"
#include "platform/framework/SpacedCall.h"

#include <QDateTime>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CClientEnv;
class QPlainTextEdit;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

// One message of the mailbox.
struct CMessageItem
{
    std::string summary; // the first 10 characters of the content and "..."
    std::string content;
    uint32_t senderId = 0;    // received messages
    std::string senderName;   // received messages: the sender's display name
    std::string receiverName; // sent messages: the first receiver's display name, or "All member"
    QDateTime receivedTime;
    QDateTime sentTime;
};

// The message system (template 409), the "Message" page of the discussion pane: a folder tree
// (Inbox, Send messages), the list of the chosen folder and the chosen message's text. Messages live
// in memory only, newest first; a received one sets the unread flag that makes the page's tab blink.
// The inbox keeps the newest kMaxInbox messages within kMaxInboxBytes of text, so a member that
// floods it cannot fill the memory. Received texts are shown as plain text. UI thread only.
class CDlgMessage : public QWidget, public IDlgMessage, public IForumMessagePage
{
    Q_OBJECT

public:
    enum Folder { FolderRoot = 0, FolderInbox = 1, FolderSent = 2 };
    // Messages that come closer together than this share one sound.
    static constexpr int kSoundGapMs = 500;
    static constexpr size_t kMaxInbox = 1000;
    static constexpr size_t kMaxInboxBytes = 8u << 20;

    explicit CDlgMessage(CClientEnv* env = nullptr, QWidget* parent = nullptr);
    ~CDlgMessage() override;

    // ---- IDlgMessage ----
    // payload: u32 send time, then the text up to its NUL (or the payload's end).
    void AddReceivedMessage(uint32_t senderId, const uint8_t* data, size_t len) override;

    void AddSentMessage(const std::vector<uint32_t>& receiverIds, const std::string& text, bool toAll);
    void ShowFolder(Folder folder);
    // The content of the list's row in the shown folder goes to the text pane.
    void ShowMessage(int row);

    // ---- IForumMessagePage ----
    QWidget* Widget() override { return this; }
    bool IsUnread() const override { return m_unread; }
    void ClearUnread() override { m_unread = false; }
    const std::vector<std::unique_ptr<CMessageItem>>& Inbox() const { return m_inbox; }
    const std::vector<std::unique_ptr<CMessageItem>>& Sent() const { return m_sent; }
    QTreeWidget* List() const { return m_list; }
    QString ContentText() const;

    // The first 10 characters (not bytes) of a text and "...".
    static std::string Summary(const std::string& text);
    static QString TimeText(const QDateTime& time);

private:
    CClientEnv& Env() const;
    void OnFolderChanged();
    void FillRoot();
    // The root's total of a folder (row 0 the inbox, 1 the sent messages).
    void ShowRootCount(int row, size_t count);

    CClientEnv* m_env;
    std::vector<std::unique_ptr<CMessageItem>> m_sent;
    std::vector<std::unique_ptr<CMessageItem>> m_inbox;
    size_t m_inboxBytes = 0; // of the inbox's contents
    Folder m_folder = FolderRoot;
    bool m_unread = false;
    CSpacedCall m_sound;           // the message sound
    QTreeWidget* m_tree = nullptr; // children
    QTreeWidget* m_list = nullptr;
    QPlainTextEdit* m_content = nullptr;
    QTreeWidgetItem* m_rootItem = nullptr;
    QTreeWidgetItem* m_inboxItem = nullptr;
    QTreeWidgetItem* m_sentItem = nullptr;
};
