#pragma once

#include "core/services/ClassroomServices.h"
#include "platform/framework/MessageTarget.h"

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CClientEnv;
class QStackedWidget;
class QTabBar;

// The pages of the discussion pane as the view uses them.
class IForumPage
{
public:
    virtual ~IForumPage() = default;
    virtual QWidget* Widget() = 0;
};

// Tab 0, the message system.
class IForumMessagePage : public IForumPage
{
public:
    // The unread flag of the mailbox, cleared when the tab is looked at.
    virtual bool IsUnread() const = 0;
    virtual void ClearUnread() = 0;
};

// Tab 1, the class discussion with its system-message pane.
class IForumChatPage : public IForumPage
{
public:
    virtual void AddText(const std::string& text) = 0;
    virtual void AddSystemText(const std::string& text) = 0;
    virtual void ClearText() = 0;
};

// Tabs 2 and up, one private talk per peer.
class IForumTalkPage : public IForumPage
{
public:
    virtual uint32_t PeerId() const = 0;
    // A line of the peer (peer 1) or the own one (0).
    virtual void AppendLine(int peer, const std::string& text) = 0;
    // The peer's voice or a line arrived: the tab blinks until the page has been looked at.
    virtual void MarkSpeaking() = 0;
    virtual bool HasActivity() const = 0;
};

// Makes the pages; the private talk, message and chat features give their own. The defaults are
// plain read-only text pages.
struct ForumPageFactory
{
    std::function<std::unique_ptr<IForumMessagePage>(QWidget* parent)> message;
    std::function<std::unique_ptr<IForumChatPage>(QWidget* parent)> chat;
    std::function<std::unique_ptr<IForumTalkPage>(QWidget* parent, uint32_t userId, int announce)> talk;
};

// What a system message needs to know of the client: the own id, the members, the powers word, the
// clock.
struct SystemMessageContext
{
    uint32_t ownId = 0;
    // The login name of a member (the own user included); none when not listed.
    std::function<std::optional<std::string>(uint32_t userId)> loginName;
    uint32_t assistantPowers = 0;
    std::time_t now = 0;
};

// The lower pane of the main frame: the message system (tab 0, "Message"), the class discussion
// (tab 1, "Full discussion") and one private talk page per peer (tabs 2 and up). It also formats
// the system messages every feature reports to the user, shown in the discussion page's system pane.
//
// Threads: UI thread, except GetActiveTalkUser, which the receive thread reads. The talk lock guards
// the talk pages and their tabs.
class CForumView : public QWidget, public CMessageTarget, public IForumView
{
    Q_OBJECT

public:
    static constexpr int kTabMessage = 0;
    static constexpr int kTabDiscussion = 1;
    static constexpr UINT kTimerBlink = 1;
    static constexpr UINT kBlinkMs = 1000;
    // Tab pictures.
    enum Picture : int { PictureMessage = 0, PictureDiscussion, PictureTalk, PictureMessageLit, PictureTalkLit };

    // env: none uses the running client's.
    explicit CForumView(QWidget* parent, CClientEnv* env = nullptr, ForumPageFactory pages = {});
    ~CForumView() override;

    // ---- IForumView ----
    QWidget* Widget() override { return this; }
    void AddSystemMessage(int code, const void* block, size_t len) override;
    void OnChatText(uint8_t subCode, uint32_t senderId, const std::string& text) override;
    void OpenUserTab(uint32_t userId, int open, int announce) override;
    void CloseAllUserTabs() override;
    bool HasTalkTab(uint32_t userId) const override;
    int32_t GetActiveTalkUser() const override { return m_activeTalkUser.load(); }
    void MarkTalkSpeaking(uint32_t userId) override;

    void ShowPage(int index, bool show);
    void ClearChat() override;
    int CurrentIndex() const { return m_current; }
    int TabCount() const;
    QString TabText(int index) const;
    int TabPicture(int index) const;
    IForumChatPage* ChatPage() const { return m_chat.get(); }
    IForumMessagePage* MessagePage() const { return m_message.get(); }
    IForumTalkPage* TalkPage(size_t i) const;
    size_t TalkCount() const;
    // One round of the blink timer.
    void OnBlink();

    // The line of a system message, or none when nothing is shown (unknown member, unknown flag or
    // code). Never used as a format: the member's login name takes the place of its "%s".
    static std::optional<std::string> FormatSystemMessage(int code, const void* block, size_t len,
                                                          const SystemMessageContext& context);
    // The pictures of the tab strip (bitmap 165: five 16-pixel pictures).
    static QImage TabPictures();

protected:
    void OnTimer(UINT id) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Talk
    {
        std::unique_ptr<IForumTalkPage> page;
        int blink = 0;
    };
    void OnSelChange(int index);
    void SetTabPicture(int index, int picture);
    IForumPage* PageAt(int index) const;
    SystemMessageContext Context() const;
    void Layout();

    CClientEnv* m_env;
    ForumPageFactory m_pages;
    QTabBar* m_tab = nullptr;      // child
    QWidget* m_pageArea = nullptr; // child holding the pages
    int m_current = kTabDiscussion;
    std::unique_ptr<IForumMessagePage> m_message;
    std::unique_ptr<IForumChatPage> m_chat;
    int m_messageBlink = 0;
    mutable std::mutex m_talkLock; // guards m_talks and the talk tabs
    std::vector<Talk> m_talks;
    std::atomic<int32_t> m_activeTalkUser{-1};
    bool m_switching = false;
};
