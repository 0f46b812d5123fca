#include "classroom/DlgMessage.h"

#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTreeWidget>

#include <algorithm>

namespace {

constexpr int kFolderRole = Qt::UserRole;
constexpr size_t kSummaryChars = 10;

QString Count(size_t n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

CDlgMessage::CDlgMessage(CClientEnv* env, QWidget* parent)
    : QWidget(parent), m_env(env), m_sound(kSoundGapMs, [this] { Env().PlayEventSound(EventSoundRcvMsg, false); })
{
    setObjectName(QStringLiteral("DlgMessage"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* outer = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(outer);
    m_tree = new QTreeWidget(outer);
    m_tree->setHeaderHidden(true);
    auto* right = new QSplitter(Qt::Vertical, outer);
    m_list = new QTreeWidget(right);
    m_list->setRootIsDecorated(false);
    m_content = new QPlainTextEdit(right);
    m_content->setReadOnly(true);
    outer->setSizes({110, 400});
    // The bars stop 20 pixels from either edge.
    outer->setChildrenCollapsible(false);
    right->setChildrenCollapsible(false);
    m_tree->setMinimumWidth(20);
    m_list->setMinimumHeight(20);
    m_content->setMinimumHeight(20);

    m_rootItem = new QTreeWidgetItem(m_tree, {LangQString("Message system")});
    m_rootItem->setData(0, kFolderRole, FolderRoot);
    m_inboxItem = new QTreeWidgetItem(m_rootItem, {LangQString("Inbox")});
    m_inboxItem->setData(0, kFolderRole, FolderInbox);
    m_sentItem = new QTreeWidgetItem(m_rootItem, {LangQString("Send messages")});
    m_sentItem->setData(0, kFolderRole, FolderSent);
    m_rootItem->setExpanded(true);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &CDlgMessage::OnFolderChanged);
    connect(m_list, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { ShowMessage(m_list->indexOfTopLevelItem(item)); });
    m_tree->setCurrentItem(m_rootItem);
    ShowFolder(FolderRoot);
}

CDlgMessage::~CDlgMessage() = default;

CClientEnv& CDlgMessage::Env() const
{
    return m_env ? *m_env : *g_env;
}

std::string CDlgMessage::Summary(const std::string& text)
{
    const QString q = QString::fromStdString(text);
    // Counted in characters, never cutting one in two.
    qsizetype n = 0;
    size_t chars = 0;
    while (n < q.size() && chars < kSummaryChars) {
        n += q.at(n).isHighSurrogate() && n + 1 < q.size() ? 2 : 1;
        ++chars;
    }
    return q.left(n).toStdString() + "...";
}

QString CDlgMessage::TimeText(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void CDlgMessage::AddReceivedMessage(uint32_t senderId, const uint8_t* data, size_t len)
{
    const UserPtr sender = Env().m_userList.FindUser(senderId);
    if (!sender || !data || len < 4)
        return;
    const char* text = reinterpret_cast<const char*>(data + 4);
    const size_t n = std::find(text, text + (len - 4), '\0') - text;
    auto item = std::make_unique<CMessageItem>();
    item->senderId = senderId;
    item->senderName = sender->displayName;
    item->receivedTime = QDateTime::currentDateTime();
    item->content.assign(text, n);
    item->summary = Summary(item->content);
    const CMessageItem& shown = *item;
    m_inboxBytes += shown.content.size();
    m_inbox.insert(m_inbox.begin(), std::move(item));
    if (m_folder == FolderInbox) {
        auto* row = new QTreeWidgetItem({QString::fromStdString(shown.senderName),
                                         QString::fromStdString(shown.summary), TimeText(shown.receivedTime)});
        m_list->insertTopLevelItem(0, row);
    }
    // The oldest messages go once the mailbox is full; the newest always stays.
    while (m_inbox.size() > 1 && (m_inbox.size() > kMaxInbox || m_inboxBytes > kMaxInboxBytes)) {
        m_inboxBytes -= m_inbox.back()->content.size();
        m_inbox.pop_back();
        if (m_folder == FolderInbox && m_list->topLevelItemCount() > static_cast<int>(m_inbox.size()))
            delete m_list->takeTopLevelItem(m_list->topLevelItemCount() - 1);
    }
    if (m_folder == FolderRoot)
        ShowRootCount(0, m_inbox.size());
    m_unread = true;
    // Each sound cuts off the one before it, and opening one holds the UI thread a while: the
    // messages of a burst ring once at its start and once after it.
    m_sound.Request();
}

void CDlgMessage::AddSentMessage(const std::vector<uint32_t>& receiverIds, const std::string& text, bool toAll)
{
    std::string receiver;
    if (toAll) {
        receiver = LangString("All member");
    } else {
        const UserPtr first = receiverIds.empty() ? nullptr : Env().m_userList.FindUser(receiverIds.front());
        if (!first)
            return;
        receiver = first->displayName;
    }
    auto item = std::make_unique<CMessageItem>();
    item->receiverName = receiver;
    item->sentTime = QDateTime::currentDateTime();
    item->content = text;
    item->summary = Summary(text);
    const CMessageItem& shown = *item;
    m_sent.insert(m_sent.begin(), std::move(item));
    if (m_folder == FolderSent) {
        auto* row = new QTreeWidgetItem({QString::fromStdString(shown.receiverName),
                                         QString::fromStdString(shown.summary), TimeText(shown.sentTime)});
        m_list->insertTopLevelItem(0, row);
    } else if (m_folder == FolderRoot) {
        ShowRootCount(1, m_sent.size());
    }
}

void CDlgMessage::OnFolderChanged()
{
    QTreeWidgetItem* item = m_tree->currentItem();
    if (item)
        ShowFolder(static_cast<Folder>(item->data(0, kFolderRole).toInt()));
}

void CDlgMessage::ShowRootCount(int row, size_t count)
{
    if (QTreeWidgetItem* item = m_list->topLevelItem(row))
        item->setText(1, Count(count));
}

void CDlgMessage::FillRoot()
{
    m_list->clear();
    m_list->addTopLevelItem(new QTreeWidgetItem({LangQString("Inbox"), Count(m_inbox.size())}));
    m_list->addTopLevelItem(new QTreeWidgetItem({LangQString("Send messages"), Count(m_sent.size())}));
}

void CDlgMessage::ShowFolder(Folder folder)
{
    m_folder = folder;
    m_list->clear();
    QStringList columns;
    if (folder == FolderRoot) {
        m_list->setHeaderLabels({LangQString("Mailbox"), LangQString("Total")});
        m_list->setColumnWidth(0, 80);
        m_list->setColumnWidth(1, 80);
        FillRoot();
        return;
    }
    const bool inbox = folder == FolderInbox;
    m_list->setHeaderLabels(
        {LangQString(inbox ? "Sender" : "Receiver"), LangQString("Content"), LangQString("Send time")});
    m_list->setColumnWidth(0, 60);
    m_list->setColumnWidth(1, 100);
    m_list->setColumnWidth(2, 100);
    for (const auto& item : inbox ? m_inbox : m_sent) {
        m_list->addTopLevelItem(new QTreeWidgetItem(
            {QString::fromStdString(inbox ? item->senderName : item->receiverName),
             QString::fromStdString(item->summary), TimeText(inbox ? item->receivedTime : item->sentTime)}));
    }
}

void CDlgMessage::ShowMessage(int row)
{
    const auto& items = m_folder == FolderInbox ? m_inbox : m_sent;
    if (m_folder == FolderRoot || row < 0 || static_cast<size_t>(row) >= items.size())
        return;
    m_content->setPlainText(QString::fromStdString(items[static_cast<size_t>(row)]->content));
}

QString CDlgMessage::ContentText() const
{
    return m_content->toPlainText();
}
