#include "classroom/DlgChat.h"

#include "classroom/ChatLink.h"
#include "classroom/ChatPackets.h"
#include "controls/ImageComboBox.h"
#include "controls/LinePane.h"
#include "core/services/BoardServices.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/ClassCommands.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

constexpr int kRowHeight = 20;

CLinePane* MakeTextPane(QWidget* parent, const char* name, int controlId)
{
    auto* pane = new CLinePane(parent, CDlgChat::kMaxLines);
    pane->setObjectName(QString::fromLatin1(name));
    pane->setProperty("controlId", controlId);
    return pane;
}

} // namespace

CDlgChat::CDlgChat(QWidget* parent, CClientEnv* env, IChatLink* link)
    : QWidget(parent), m_env(env), m_link(link ? *link : NetChatLink())
{
    setObjectName(QStringLiteral("DlgChat"));
    m_text = MakeTextPane(this, "DiscussionText", 1014);
    m_system = MakeTextPane(this, "SystemMessageText", 1015);
    m_toLabel = new QLabel(QStringLiteral("To:"), this);
    m_toLabel->setProperty("controlId", 1020);
    m_toCombo = new CImageComboBox(this);
    m_toCombo->setObjectName(QStringLiteral("ToCombo"));
    m_toCombo->setProperty("controlId", 1016);
    m_sayLabel = new QLabel(QStringLiteral("Say:"), this);
    m_sayLabel->setProperty("controlId", 1021);
    m_sayCombo = new CImageComboBox(this);
    m_sayCombo->setObjectName(QStringLiteral("SayCombo"));
    m_sayCombo->setProperty("controlId", 1017);
    m_sayCombo->setEditable(true);
    m_sayCombo->setInsertPolicy(QComboBox::NoInsert);
    // Keys reach the combo box, which is the focus widget and hands them to its line edit directly.
    m_sayCombo->installEventFilter(this);
    m_sayCombo->lineEdit()->installEventFilter(this);
    m_sysMessage = new QCheckBox(QStringLiteral("SysMessage"), this);
    m_sysMessage->setProperty("controlId", 1285);
    connect(m_sysMessage, &QCheckBox::clicked, this, [this](bool checked) { ShowSystemPane(checked); });
    installEventFilter(this);

    FillMemberList();
    LangTranslateWindow(this, true);
    Layout();
}

CDlgChat::~CDlgChat()
{
    KillTimer(kTimerSystemPane);
}

CClientEnv& CDlgChat::Env() const
{
    return m_env ? *m_env : *g_env;
}

void CDlgChat::FillMemberList()
{
    m_toCombo->clear();
    m_toCombo->addItem(LangQString("All member"), 0u);
    const auto roster = Env().m_userList.Snapshot();
    for (const UserPtr& user : roster->Users())
        m_toCombo->addItem(QString::fromStdString(user->displayName), user->id);
    m_toCombo->setCurrentIndex(0);
}

void CDlgChat::AddMember(const UserRecord& user)
{
    m_toCombo->addItem(QString::fromStdString(user.displayName), user.id);
}

void CDlgChat::RemoveMember(const UserRecord& user)
{
    for (int i = 1; i < m_toCombo->count(); ++i) {
        if (m_toCombo->itemData(i).toUInt() == user.id) {
            m_toCombo->removeItem(i);
            return;
        }
    }
}

void CDlgChat::Reset()
{
    m_toCombo->clear();
    m_text->ClearLines();
}

void CDlgChat::ClearText()
{
    m_text->ClearLines();
}

void CDlgChat::AddText(const std::string& text)
{
    m_text->AppendText(CutBytes(text, kMaxShownLineBytes));
}

void CDlgChat::RecordOwnLine(const std::string& line)
{
    // Lines that arrive are recorded as the commands that brought them; only the own ones are
    // written here, so that a replayed lesson holds every line once.
    CClientEnv& env = Env();
    auto* writer = dynamic_cast<ICourseChunkWriter*>(env.m_recorder.get());
    if (!env.IsTeacher() || !writer || !writer->IsRecording())
        return;
    writer->WriteChunk(kChunkText, line.c_str(), static_cast<uint32_t>(line.size() + 1));
}

void CDlgChat::AddSystemText(const std::string& text)
{
    m_system->AppendText(CutBytes(text, kMaxShownLineBytes));
    if (m_systemPaneShown)
        KillTimer(kTimerSystemPane);
    ShowSystemPane(true);
    SetTimer(kTimerSystemPane, kSystemPaneMs);
}

void CDlgChat::ShowSystemPane(bool show)
{
    if (show == m_systemPaneShown)
        return;
    m_systemPaneShown = show;
    Layout();
}

void CDlgChat::OnTimer(UINT id)
{
    if (id != kTimerSystemPane)
        return;
    KillTimer(kTimerSystemPane);
    if (m_systemPaneShown && !m_sysMessage->isChecked())
        ShowSystemPane(false);
}

void CDlgChat::SendLine()
{
    const std::string text = TrimAndCut(m_sayCombo->currentText().toStdString());
    if (text.empty())
        return;
    m_sayCombo->insertItem(0, QString::fromStdString(text));
    if (m_sayCombo->count() > kMaxHistory)
        m_sayCombo->removeItem(kMaxHistory);

    const int entry = m_toCombo->currentIndex();
    if (entry < 0)
        return;
    CClientEnv& env = Env();
    uint32_t toUser = 0;
    std::string line;
    if (entry == 0) {
        line = ClassChatLine(env.m_self.displayName, text);
    } else {
        toUser = m_toCombo->itemData(entry).toUInt();
        const UserPtr member = env.m_userList.FindUser(toUser);
        if (!member || member->loginName.empty())
            return;
        line = UserChatLine(env.m_self.displayName, member->displayName, text);
    }
    AddText(line);
    RecordOwnLine(line);
    m_sayCombo->setEditText(QString());
    m_link.SendSession(ChatLinePacket(env.m_self.id, toUser, line));
}

bool CDlgChat::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape)
            return true; // the page never closes
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            (watched == m_sayCombo || watched == m_sayCombo->lineEdit())) {
            SendLine();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CDlgChat::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout();
}

void CDlgChat::Layout()
{
    const int cx = width();
    const int cy = height();
    const int w = m_systemPaneShown ? 2 * cx / 5 : 0;
    m_text->setGeometry(0, 0, cx - w, std::max(0, cy - kRowHeight));
    m_system->setGeometry(cx - w + 1, 0, std::max(0, w - 1), std::max(0, cy - kRowHeight));
    m_system->setVisible(m_systemPaneShown);
    m_toLabel->setGeometry(2, cy - 18, 24, 18);
    m_toCombo->setGeometry(28, cy - kRowHeight, 120, kRowHeight);
    m_sayLabel->setGeometry(152, cy - 18, 30, 18);
    // The check box is at least wide enough for its translated text.
    const int box = std::max(78, m_sysMessage->sizeHint().width());
    m_sayCombo->setGeometry(184, cy - kRowHeight, std::max(40, cx - box - 2 - 184), kRowHeight);
    m_sysMessage->setGeometry(cx - box, cy - kRowHeight, box, kRowHeight);
}
