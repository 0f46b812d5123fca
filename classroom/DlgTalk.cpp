#include "classroom/DlgTalk.h"

#include "classroom/ChatLink.h"
#include "classroom/ChatPackets.h"
#include "controls/LinePane.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/ExchangePeers.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace {

constexpr int kRowHeight = 20;
// Capture buffers as the wave recorder takes them: 30 ms, 5 buffers, 3000 ms time-out.
constexpr int kCaptureBufferMs = 30;
constexpr int kCaptureBuffers = 5;
constexpr int kCaptureTimeoutMs = 3000;

} // namespace

std::unique_ptr<CDlgTalk> CDlgTalk::Create(QWidget* parent, uint32_t userId, int announce, CClientEnv* env,
                                           IChatLink* link)
{
    CClientEnv& e = env ? *env : *g_env;
    const UserPtr user = e.m_userList.FindUser(userId);
    if (!user)
        return nullptr;
    std::unique_ptr<CDlgTalk> page(new CDlgTalk(parent, *user, e, link ? *link : NetChatLink()));
    page->Start(announce);
    return page;
}

CDlgTalk::CDlgTalk(QWidget* parent, const UserRecord& peer, CClientEnv& env, IChatLink& link)
    : QWidget(parent), m_env(env), m_link(link), m_peer(peer)
{
    setObjectName(QStringLiteral("DlgTalk"));
    m_text = new CLinePane(this, kMaxLines);
    m_text->setObjectName(QStringLiteral("TalkText"));
    m_text->setProperty("controlId", 1014);
    m_label = new QLabel(QStringLiteral("Speak:"), this);
    m_label->setProperty("controlId", 1021);
    m_input = new QLineEdit(this);
    m_input->setObjectName(QStringLiteral("TalkInput"));
    m_input->setProperty("controlId", 1017);
    m_input->installEventFilter(this);
    installEventFilter(this);
}

void CDlgTalk::Start(int announce)
{
    // The peer's lines, voice and talk commands straight to this client are taken from it.
    ExchangePeers().Open(Exchange::PrivateTalk, m_peer.id);
    m_link.CallUdpUser(m_peer);
    if (IWaveRecord* mic = m_env.m_waveRecorder.get()) {
        const uint32_t device = m_env.WaveRecordDevice == 0 ? IWaveRecord::kDefaultDevice
                                                            : static_cast<uint32_t>(m_env.WaveRecordDevice - 1);
        m_micHeld = mic->WaveInBegin(static_cast<uint32_t>(m_env.WaveFormat), device, m_env.DSV, kCaptureBufferMs,
                                     kCaptureBuffers, kCaptureTimeoutMs) == 0;
    }
    if (IVoiceSender* sender = m_env.m_voiceSender.get())
        m_voiceStream = sender->Start(m_link.UdpSocket(), m_peer.address, m_peer.port, IVoiceSender::kPeerTarget,
                                      static_cast<uint32_t>(m_env.VoiceCompressStyle));
    if (announce)
        m_link.SendSession(TalkCommandPacket(m_env.m_self.id, m_peer.id, kWordTalkOpened));
    SetTimer(kTimerActivity, 1000);
    LangTranslateWindow(this, true);
}

CDlgTalk::~CDlgTalk()
{
    KillTimer(kTimerActivity);
    // Only this talk's stream and hold end: a voice cast to the class keeps running on its own.
    if (IVoiceSender* sender = m_env.m_voiceSender.get())
        sender->Stop(m_voiceStream);
    if (m_micHeld)
        if (IWaveRecord* mic = m_env.m_waveRecorder.get())
            mic->WaveInStop();
    m_link.SendSession(TalkCommandPacket(m_env.m_self.id, m_peer.id, kWordTalkClosed));
    ExchangePeers().Close(Exchange::PrivateTalk, m_peer.id);
}

void CDlgTalk::AppendLine(int fromPeer, const std::string& text)
{
    const std::string& name = fromPeer ? m_peer.displayName : m_env.m_self.displayName;
    m_text->AppendText(name + ":" + CutBytes(text, kMaxShownLineBytes) + "\r\n");
    m_activity = true;
}

void CDlgTalk::SendLine()
{
    const std::string text = TrimAndCut(m_input->text().toStdString());
    if (text.empty())
        return;
    AppendLine(0, text);
    m_input->clear();
    m_link.SendDatagram(m_peer.address, m_peer.port, TalkLinePacket(m_env.m_self.id, text));
}

void CDlgTalk::OnTimer(UINT id)
{
    if (id != kTimerActivity)
        return;
    if (m_ticks == kActivityTicks) {
        m_ticks = 0;
        m_activity = false;
    }
    ++m_ticks;
}

bool CDlgTalk::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape)
            return true;
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && watched == m_input) {
            SendLine();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CDlgTalk::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int cx = width();
    const int cy = height();
    m_text->setGeometry(0, 0, cx, std::max(0, cy - kRowHeight));
    m_label->setGeometry(2, cy - 18, 40, 18);
    m_input->setGeometry(44, cy - kRowHeight, std::max(20, cx - 44), kRowHeight);
}
