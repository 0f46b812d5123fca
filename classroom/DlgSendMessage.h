#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CClientEnv;
namespace Ui {
class DlgSendMessage;
}

// How a message reaches its receivers: the packet, and the send group the server must hold while it
// is sent to two or more of them.
struct MessageSend
{
    uint32_t groupToCreate = 0; // 0: none
    std::vector<uint32_t> groupMembers;
    std::vector<uint8_t> packet;
};
// To all: the whole class; two or more: the group (own id << 24) | 3; one: that member.
MessageSend BuildMessageSend(uint32_t ownId, const std::vector<uint32_t>& receivers, bool toAll,
                             const std::string& text, uint32_t tick);

// The "Send message" dialog (template 410), run modally by the main frame: Send (or Ctrl+Enter in
// the text) sends the message to the receivers and closes; an empty text is refused.
class CDlgSendMessage : public QDialog
{
    Q_OBJECT

public:
    // How the built message goes out: the send, then the group's deletion 300 ms later, each after
    // the waits the server needs; the running client's session link by default.
    using Sender = std::function<void(const MessageSend& send)>;

    CDlgSendMessage(std::vector<uint32_t> receivers, bool toAll, CClientEnv* env = nullptr, QWidget* parent = nullptr);
    ~CDlgSendMessage() override;

    void SetSender(Sender sender) { m_sender = std::move(sender); }
    void SetText(const std::string& text);
    std::string Text() const { return m_text; }
    void OnOK();
    // Sends on the session link: the group is created, the message goes 300 ms later and the group
    // is deleted 300 ms after that, without holding up the window.
    static void SendOnSessionLink(const MessageSend& send);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void accept() override { OnOK(); }

private:
    CClientEnv& Env() const;

    CClientEnv* m_env;
    std::unique_ptr<Ui::DlgSendMessage> m_ui;
    std::vector<uint32_t> m_receivers;
    bool m_toAll = false;
    std::string m_text;
    Sender m_sender;
};
