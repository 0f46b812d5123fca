#include "classroom/ForumView.h"

#include "controls/LinePane.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "platform/framework/ByteStream.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QResizeEvent>
#include <QSplitter>
#include <QTabBar>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kPictureSize = 16;
constexpr int kMaxPaneLines = 100;
// Longest free text of a system message taken from its block.
constexpr size_t kMaxFreeTextBytes = 1024;

CLinePane* MakePane(QWidget* parent, const char* name)
{
    auto* pane = new CLinePane(parent, kMaxPaneLines);
    pane->setObjectName(QString::fromLatin1(name));
    pane->setFrameShape(QFrame::NoFrame);
    return pane;
}

// The default pages: read-only text, until the chat, message and talk features give their own.
class CTextMessagePage : public IForumMessagePage
{
public:
    explicit CTextMessagePage(QWidget* parent) : m_pane(MakePane(parent, "MessagePage")) {}
    ~CTextMessagePage() override { delete m_pane; }
    QWidget* Widget() override { return m_pane; }
    bool IsUnread() const override { return m_unread; }
    void ClearUnread() override { m_unread = false; }

private:
    CLinePane* m_pane;
    bool m_unread = false;
};

class CTextChatPage : public IForumChatPage
{
public:
    explicit CTextChatPage(QWidget* parent) : m_page(new QSplitter(Qt::Horizontal, parent))
    {
        m_page->setObjectName(QStringLiteral("DiscussionPage"));
        m_text = MakePane(m_page, "DiscussionText");
        m_system = MakePane(m_page, "SystemMessageText");
        m_page->addWidget(m_text);
        m_page->addWidget(m_system);
        m_page->setStretchFactor(0, 3);
        m_page->setStretchFactor(1, 2);
    }
    ~CTextChatPage() override { delete m_page; }
    QWidget* Widget() override { return m_page; }
    void AddText(const std::string& text) override { m_text->AppendText(text); }
    void AddSystemText(const std::string& text) override { m_system->AppendText(text); }
    void ClearText() override { m_text->ClearLines(); }

private:
    QSplitter* m_page;
    CLinePane* m_text;
    CLinePane* m_system;
};

class CTextTalkPage : public IForumTalkPage
{
public:
    CTextTalkPage(QWidget* parent, uint32_t peer) : m_pane(MakePane(parent, "TalkPage")), m_peer(peer) {}
    ~CTextTalkPage() override { delete m_pane; }
    QWidget* Widget() override { return m_pane; }
    uint32_t PeerId() const override { return m_peer; }
    void AppendLine(int, const std::string& text) override
    {
        m_pane->AppendText(text);
        m_activity = true;
    }
    void MarkSpeaking() override { m_activity = true; }
    bool HasActivity() const override { return m_activity; }

private:
    CLinePane* m_pane;
    uint32_t m_peer;
    bool m_activity = false;
};

std::string ReplaceName(std::string line, const std::string& name)
{
    const size_t at = line.find("%s");
    if (at != std::string::npos)
        line.replace(at, 2, name);
    return line;
}

std::string TimeText(std::time_t now)
{
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof(text), " (%H:%M:%S)", &local);
    return text;
}

std::string BandwidthText(uint32_t kbps)
{
    if (kbps == 0)
        return LangString("No limited");
    char text[48];
    if (kbps < 1024)
        std::snprintf(text, sizeof(text), "%ukbps", kbps);
    else
        std::snprintf(text, sizeof(text), "%.2fMbps", kbps / 1024.0);
    return text;
}

std::string PowersText(uint32_t powers)
{
    static constexpr std::pair<uint32_t, const char*> kNames[] = {
        {0x1, "Cast video control"}, {0x2, "Cast voice control"}, {0x4, "Cast screen control"},
        {0x8, "Run course"},         {0x10, "Control student"},
    };
    std::string list;
    for (const auto& [bit, name] : kNames) {
        if (!(powers & bit))
            continue;
        if (!list.empty())
            list += ",";
        list += LangString(name);
    }
    return list;
}

// The text of a code with a flag: the first for a set flag, the second for a clear one.
const char* PairText(uint8_t flag, const char* set, const char* clear)
{
    return flag != 0 ? set : clear;
}

} // namespace

// ---- the system messages ----

std::optional<std::string> CForumView::FormatSystemMessage(int code, const void* block, size_t len,
                                                           const SystemMessageContext& context)
{
    ByteReader r(block, len);
    const uint32_t userId = r.U32();
    if (!r.Ok() || !context.loginName)
        return std::nullopt;
    const std::optional<std::string> login = context.loginName(userId);
    if (!login)
        return std::nullopt;
    const std::string prefix = LangString("System message:");
    const std::string time = TimeText(context.now);

    if (code == 9) {
        const uint32_t kbps = r.U32();
        if (!r.Ok())
            return std::nullopt;
        return LangString("The system limited the bandwidth of the classroom to:") + BandwidthText(kbps) + time +
               "\r\n";
    }
    if (code == 11) {
        const size_t n = std::min(r.Remaining(), kMaxFreeTextBytes);
        const char* p = reinterpret_cast<const char*>(r.Current());
        const std::string text(p, std::find(p, p + n, '\0'));
        return prefix + text + time + "\r\n";
    }

    const uint8_t flag = r.U8(); // codes without a flag do not read it
    const bool hasFlag = r.Ok();
    const char* text = nullptr;
    switch (code) {
    case 0:
        text = "%s logined the classroom";
        break;
    case 1:
        text = "%s leaved the classroom";
        break;
    case 2:
        text = "%s handup";
        break;
    case 3:
        text = PairText(flag, "The teacher authonize %s to user the whiteboard",
                        "The teacher disable %s to user the whiteboard");
        break;
    case 4:
        text = PairText(flag, "The teacher authonize %s to record the course",
                        "The teacher disable %s to record the course");
        break;
    case 5:
        text = PairText(flag, "The teacher start to remote tutor %s", "The teacher stop remote tutor %s");
        break;
    case 6:
        text = PairText(flag, "The teacher share the program with %s", "The teacher canceled the share with %s");
        break;
    case 7:
        text = PairText(flag, "The teacher allow %s to speaking", "The teacher disable %s speaking");
        break;
    case 8:
        text = flag == 1   ? "The teacher start casting %s's video"
               : flag == 0 ? "The teacher stop casting %s's video"
               : flag == 2 ? "The teacher start casting %s's video is error"
                           : nullptr;
        break;
    case 10:
        text = PairText(flag, "The teacher lock %s's computer", "The teacher unlock %s's computer");
        break;
    case 12:
        break;
    case 13:
        text = flag == 1   ? "%s start viewing my video"
               : flag == 0 ? "%s stop viewing my video"
               : flag == 2 ? "View %s's video is error"
               : flag == 3 ? "%s's video is baned viewing"
                           : nullptr;
        break;
    case 14:
        text = flag == 1 ? "The teacher start set me as speaker!" : "The teacher stop set me as speaker!";
        break;
    default:
        return std::nullopt;
    }
    // The codes with a flag need it in the block.
    if (code >= 3 && code != 12 && !hasFlag)
        return std::nullopt;
    std::string message;
    if (code == 12)
        message = LangString("The teacher has modifyed %s's power,") + PowersText(context.assistantPowers);
    else if (text)
        message = LangString(text);
    if (message.empty())
        return std::nullopt;
    return ReplaceName(prefix + message + time + "\r\n", *login);
}

QImage CForumView::TabPictures()
{
    QImage strip(kPictureSize * 5, kPictureSize, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const auto letter = [&p](int i, QColor fill) {
        const QRectF box(i * kPictureSize + 2, 3, 12, 10);
        p.setPen(QPen(QColor(40, 40, 40), 1));
        p.setBrush(fill);
        p.drawRect(box);
        p.drawLine(box.topLeft(), box.center());
        p.drawLine(box.topRight(), box.center());
    };
    const auto bubble = [&p](int i, QColor fill) {
        p.setPen(QPen(QColor(40, 40, 40), 1));
        p.setBrush(fill);
        p.drawEllipse(QRectF(i * kPictureSize + 1, 2, 14, 10));
        const QPointF tail[] = {
            {i * kPictureSize + 4.0, 11.0}, {i * kPictureSize + 3.0, 15.0}, {i * kPictureSize + 8.0, 11.5}};
        p.drawPolygon(tail, 3);
    };
    letter(PictureMessage, QColor(235, 235, 220));
    bubble(PictureDiscussion, QColor(120, 170, 230));
    bubble(PictureTalk, QColor(140, 210, 140));
    letter(PictureMessageLit, QColor(255, 200, 40));
    bubble(PictureTalkLit, QColor(255, 200, 40));
    return strip;
}

// ---- the view ----

CForumView::CForumView(QWidget* parent, CClientEnv* env, ForumPageFactory pages)
    : QWidget(parent), m_env(env ? env : g_env), m_pages(std::move(pages))
{
    setObjectName(QStringLiteral("ForumView"));
    if (!m_pages.message)
        m_pages.message = [](QWidget* p) { return std::make_unique<CTextMessagePage>(p); };
    if (!m_pages.chat)
        m_pages.chat = [](QWidget* p) { return std::make_unique<CTextChatPage>(p); };
    if (!m_pages.talk)
        m_pages.talk = [](QWidget* p, uint32_t id, int) { return std::make_unique<CTextTalkPage>(p, id); };

    m_pageArea = new QWidget(this);
    m_tab = new QTabBar(this);
    m_tab->setObjectName(QStringLiteral("ForumTabs"));
    m_tab->setProperty("controlId", 1021);
    m_tab->setShape(QTabBar::RoundedSouth);
    m_tab->setDrawBase(false);
    m_tab->setExpanding(false);
    m_message = m_pages.message(m_pageArea);
    m_chat = m_pages.chat(m_pageArea);
    const QImage pictures = TabPictures();
    m_tab->addTab(QIcon(QPixmap::fromImage(pictures.copy(0, 0, kPictureSize, kPictureSize))), LangQString("Message"));
    m_tab->addTab(QIcon(QPixmap::fromImage(pictures.copy(kPictureSize, 0, kPictureSize, kPictureSize))),
                  LangQString("Full discussion"));
    m_tab->setTabData(0, PictureMessage);
    m_tab->setTabData(1, PictureDiscussion);
    m_message->Widget()->hide();
    m_chat->Widget()->hide();
    connect(m_tab, &QTabBar::currentChanged, this, [this](int index) { OnSelChange(index); });
    ShowPage(kTabDiscussion, true);
    SetTimer(kTimerBlink, kBlinkMs);
}

CForumView::~CForumView()
{
    KillTimer(kTimerBlink);
    std::lock_guard lock(m_talkLock);
    m_talks.clear();
}

void CForumView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout();
}

void CForumView::Layout()
{
    // The strip along the bottom edge, the pages above it.
    const int strip = m_tab->sizeHint().height();
    m_tab->setGeometry(0, height() - strip, width(), strip);
    m_pageArea->setGeometry(0, 0, width(), std::max(0, height() - strip));
    const QSize area = m_pageArea->size();
    m_message->Widget()->setGeometry(0, 0, area.width(), std::max(0, area.height() - 2));
    m_chat->Widget()->setGeometry(0, 0, area.width(), std::max(0, area.height() - 2));
    std::lock_guard lock(m_talkLock);
    for (const Talk& t : m_talks)
        t.page->Widget()->setGeometry(0, 0, area.width(), std::max(0, area.height() - 2));
}

int CForumView::TabCount() const
{
    return m_tab->count();
}

QString CForumView::TabText(int index) const
{
    return m_tab->tabText(index);
}

int CForumView::TabPicture(int index) const
{
    return m_tab->tabData(index).toInt();
}

void CForumView::SetTabPicture(int index, int picture)
{
    if (index < 0 || index >= m_tab->count() || m_tab->tabData(index).toInt() == picture)
        return;
    static const QImage pictures = TabPictures();
    m_tab->setTabData(index, picture);
    m_tab->setTabIcon(index,
                      QIcon(QPixmap::fromImage(pictures.copy(picture * kPictureSize, 0, kPictureSize, kPictureSize))));
}

IForumTalkPage* CForumView::TalkPage(size_t i) const
{
    std::lock_guard lock(m_talkLock);
    return i < m_talks.size() ? m_talks[i].page.get() : nullptr;
}

size_t CForumView::TalkCount() const
{
    std::lock_guard lock(m_talkLock);
    return m_talks.size();
}

IForumPage* CForumView::PageAt(int index) const
{
    if (index == kTabMessage)
        return m_message.get();
    if (index == kTabDiscussion)
        return m_chat.get();
    const size_t talk = static_cast<size_t>(index - 2);
    return index >= 2 && talk < m_talks.size() ? m_talks[talk].page.get() : nullptr;
}

void CForumView::ShowPage(int index, bool show)
{
    if (index == kTabMessage)
        m_message->ClearUnread();
    IForumPage* page = nullptr;
    uint32_t peer = 0;
    {
        std::lock_guard lock(m_talkLock);
        page = PageAt(index);
        if (index >= 2 && page)
            peer = static_cast<IForumTalkPage*>(page)->PeerId();
    }
    if (!page)
        return;
    page->Widget()->setVisible(show);
    if (!show)
        return;
    m_current = index;
    m_activeTalkUser.store(index >= 2 ? static_cast<int32_t>(peer) : -1);
    m_switching = true;
    m_tab->setCurrentIndex(index);
    m_switching = false;
    if (index >= 2 && m_env) {
        // The own voice follows the talk that is shown.
        if (const UserPtr user = m_env->m_userList.FindUser(peer); user && m_env->m_voiceSender)
            m_env->m_voiceSender->SetDestination(user->address, user->port, IVoiceSender::kPeerTarget);
    }
}

void CForumView::OnSelChange(int index)
{
    if (m_switching || index < 0)
        return;
    ShowPage(m_current, false);
    ShowPage(index, true);
}

void CForumView::OpenUserTab(uint32_t userId, int open, int announce)
{
    std::unique_ptr<IForumTalkPage> closing;
    int showAfter = -1;
    bool showNew = false;
    {
        std::lock_guard lock(m_talkLock);
        auto it = std::find_if(m_talks.begin(), m_talks.end(),
                               [userId](const Talk& t) { return t.page->PeerId() == userId; });
        if (it != m_talks.end() && !open) {
            const int index = static_cast<int>(it - m_talks.begin()) + 2;
            closing = std::move(it->page);
            m_talks.erase(it);
            m_switching = true;
            m_tab->removeTab(index);
            m_switching = false;
            if (m_current == index) {
                // The shown talk went: the page now in its place, or the one before when it was last.
                m_activeTalkUser.store(-1);
                showAfter = index < m_tab->count() ? index : index - 1;
            } else if (m_current > index) {
                --m_current;
            }
        } else if (it == m_talks.end() && open) {
            const UserPtr user = m_env ? m_env->m_userList.FindUser(userId) : nullptr;
            if (!user)
                return;
            Talk t;
            t.page = m_pages.talk(m_pageArea, userId, announce);
            if (!t.page)
                return;
            t.page->Widget()->hide();
            m_talks.push_back(std::move(t));
            static const QImage pictures = TabPictures();
            m_switching = true;
            const int index = m_tab->insertTab(
                1 + static_cast<int>(m_talks.size()),
                QIcon(QPixmap::fromImage(pictures.copy(PictureTalk * kPictureSize, 0, kPictureSize, kPictureSize))),
                QString::fromStdString(user->displayName));
            m_tab->setTabData(index, PictureTalk);
            m_switching = false;
            showNew = true;
        }
    }
    closing.reset();
    if (showAfter >= 0) {
        m_current = showAfter;
        ShowPage(showAfter, true);
    }
    if (showNew) {
        Layout();
        ShowPage(m_current, false);
        ShowPage(m_tab->count() - 1, true);
    }
}

void CForumView::CloseAllUserTabs()
{
    {
        std::lock_guard lock(m_talkLock);
        m_switching = true;
        for (size_t i = m_talks.size(); i-- > 0;)
            m_tab->removeTab(static_cast<int>(i) + 2);
        m_switching = false;
        m_talks.clear();
        m_activeTalkUser.store(-1);
    }
    if (m_current >= 2)
        m_current = kTabDiscussion;
    ShowPage(kTabDiscussion, true);
}

bool CForumView::HasTalkTab(uint32_t userId) const
{
    std::lock_guard lock(m_talkLock);
    return std::any_of(m_talks.begin(), m_talks.end(), [userId](const Talk& t) { return t.page->PeerId() == userId; });
}

void CForumView::MarkTalkSpeaking(uint32_t userId)
{
    std::lock_guard lock(m_talkLock);
    for (const Talk& t : m_talks)
        if (t.page->PeerId() == userId)
            t.page->MarkSpeaking();
}

void CForumView::OnChatText(uint8_t subCode, uint32_t senderId, const std::string& text)
{
    if (subCode == 0) {
        m_chat->AddText(text);
        return;
    }
    if (subCode != 2)
        return;
    std::lock_guard lock(m_talkLock);
    for (const Talk& t : m_talks)
        if (t.page->PeerId() == senderId)
            t.page->AppendLine(1, text);
}

void CForumView::ClearChat()
{
    m_chat->ClearText();
}

SystemMessageContext CForumView::Context() const
{
    SystemMessageContext c;
    c.now = std::time(nullptr);
    if (!m_env)
        return c;
    c.ownId = m_env->m_self.id;
    c.assistantPowers = m_env->m_assistantPowers.load();
    CClientEnv* env = m_env;
    c.loginName = [env](uint32_t id) -> std::optional<std::string> {
        if (id == env->m_self.id)
            return env->m_self.loginName;
        if (const UserPtr user = env->m_userList.FindUser(id))
            return user->loginName;
        return std::nullopt;
    };
    return c;
}

void CForumView::AddSystemMessage(int code, const void* block, size_t len)
{
    if (const std::optional<std::string> line = FormatSystemMessage(code, block, len, Context()))
        m_chat->AddSystemText(*line);
}

void CForumView::OnTimer(UINT id)
{
    if (id == kTimerBlink)
        OnBlink();
}

void CForumView::OnBlink()
{
    {
        std::lock_guard lock(m_talkLock);
        for (size_t i = 0; i < m_talks.size(); ++i) {
            Talk& t = m_talks[i];
            const int index = static_cast<int>(i) + 2;
            if (index == m_current) {
                if (t.blink == 0) {
                    t.blink = 1;
                    SetTabPicture(index, PictureTalk);
                    t.page->Widget()->update();
                }
            } else if (t.page->HasActivity()) {
                SetTabPicture(index, t.blink == 1 ? PictureTalkLit : PictureTalk);
                t.blink = t.blink ? 0 : 1;
            } else if (t.blink == 0) {
                t.blink = 1;
                SetTabPicture(index, PictureTalk);
            }
        }
    }
    if (m_message->IsUnread() && m_current != kTabMessage) {
        SetTabPicture(kTabMessage, m_messageBlink == 1 ? PictureMessageLit : PictureMessage);
        m_messageBlink = m_messageBlink ? 0 : 1;
    } else if (m_messageBlink == 0) {
        m_messageBlink = 1;
        SetTabPicture(kTabMessage, PictureMessage);
        m_message->Widget()->update();
    }
}
