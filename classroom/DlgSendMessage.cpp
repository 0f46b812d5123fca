#include "classroom/DlgSendMessage.h"

#include "core/session/NetLinkWnd.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/Protocol.h"
#include "platform/desktop/MessageBox.h"
#include "ui_DlgSendMessage.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include <chrono>

namespace {

constexpr uint32_t kCmdMessage = 0x01340400;
constexpr int kGroupWaitMs = 300;

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

MessageSend BuildMessageSend(uint32_t ownId, const std::vector<uint32_t>& receivers, bool toAll,
                             const std::string& text, uint32_t tick)
{
    MessageSend send;
    ByteWriter w(CommandHeader::kSize + 5 + text.size());
    if (toAll) {
        CommandHeader::ToGroup(kGroupWholeClass, ownId, CommandWord(kCmdMessage)).Write(w);
    } else if (receivers.size() >= 2) {
        send.groupToCreate = (ownId << 24) | 3;
        send.groupMembers = receivers;
        CommandHeader::ToGroup(send.groupToCreate, ownId, CommandWord(kCmdMessage)).Write(w);
    } else {
        CommandHeader::ToUser(receivers.empty() ? 0 : receivers.front(), ownId, CommandWord(kCmdMessage)).Write(w);
    }
    w.U32(tick).Bytes(text.data(), text.size()).U8(0);
    send.packet = w.Take();
    return send;
}

CDlgSendMessage::CDlgSendMessage(std::vector<uint32_t> receivers, bool toAll, CClientEnv* env, QWidget* parent)
    : QDialog(parent), m_env(env), m_ui(std::make_unique<Ui::DlgSendMessage>()), m_receivers(std::move(receivers)),
      m_toAll(toAll), m_sender(&CDlgSendMessage::SendOnSessionLink)
{
    setObjectName(QStringLiteral("DlgSendMessage"));
    m_ui->setupUi(this);
    m_ui->text->installEventFilter(this);
    connect(m_ui->sendButton, &QPushButton::clicked, this, &CDlgSendMessage::OnOK);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &CDlgSendMessage::reject);
    LangTranslateWindow(this, true);
}

CDlgSendMessage::~CDlgSendMessage() = default;

CClientEnv& CDlgSendMessage::Env() const
{
    return m_env ? *m_env : *g_env;
}

void CDlgSendMessage::SetText(const std::string& text)
{
    m_ui->text->setPlainText(QString::fromStdString(text));
}

bool CDlgSendMessage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ui->text && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
            OnOK();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CDlgSendMessage::OnOK()
{
    const std::string text = Trimmed(m_ui->text->toPlainText().toStdString());
    if (text.empty()) {
        LangMessageBox(this, "You can not send an empty message!", "Information", MB_OK | MB_ICONINFORMATION);
        return;
    }
    m_text = text;
    using namespace std::chrono;
    const auto tick =
        static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    if (m_sender)
        m_sender(BuildMessageSend(Env().m_self.id, m_receivers, m_toAll, text, tick));
    QDialog::accept();
}

void CDlgSendMessage::SendOnSessionLink(const MessageSend& send)
{
    auto sendPacket = [packet = send.packet] {
        g_netLink.m_sessionLink.Send(packet.data(), static_cast<int>(packet.size()), 1);
    };
    if (send.groupToCreate == 0) {
        sendPacket();
        return;
    }
    const uint32_t group = send.groupToCreate;
    g_netLink.CreateGroup(group, send.groupMembers);
    QTimer::singleShot(kGroupWaitMs, qApp, [sendPacket, group] {
        sendPacket();
        QTimer::singleShot(kGroupWaitMs, qApp, [group] { g_netLink.DeleteGroup(group); });
    });
}
