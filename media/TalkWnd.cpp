#include "media/TalkWnd.h"

#include "platform/framework/ByteStream.h"
#include "platform/framework/WindowMessages.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr UINT WM_TALKLEVEL = WM_USER + 120;
constexpr int kControlId = 65535;
// The capture parameters every voice feature starts the microphone with.
constexpr int kBufferMs = 30;
constexpr int kBufferCount = 5;
constexpr int kCaptureTimeoutMs = 3000;

} // namespace

CTalkWnd::CTalkWnd(QWidget* parent, std::unique_ptr<ITalkLink> link)
    : QWidget(parent), m_link(link ? std::move(link) : std::make_unique<CTalkLink>())
{
    setObjectName(QStringLiteral("TalkWnd"));
    setProperty("controlId", kControlId);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CTalkWnd::~CTalkWnd()
{
    StopTalk();
    ClearTalking();
}

void CTalkWnd::SetLevelColor(uint32_t colorRef)
{
    m_color = QColor(int(colorRef & 0xFF), int((colorRef >> 8) & 0xFF), int((colorRef >> 16) & 0xFF));
    update();
}

void CTalkWnd::SetVertical(int32_t vertical)
{
    m_vertical = vertical;
    update();
}

void CTalkWnd::SendCast(uint32_t word, GroupId target, const std::vector<uint8_t>& payload)
{
    ByteWriter w(CommandHeader::kSize + payload.size());
    CommandHeader::ToGroup(target, m_link->OwnId(), CommandWord(word)).Write(w);
    w.Bytes(payload.data(), payload.size());
    m_link->SendSession(w.Buffer());
}

void CTalkWnd::StartVoice(uint32_t address, uint32_t port, int32_t target)
{
    const TalkSettings s = m_link->Settings();
    if (IWaveRecord* mic = m_link->Microphone()) {
        const uint32_t device =
            s.recordDevice == 0 ? IWaveRecord::kDefaultDevice : static_cast<uint32_t>(s.recordDevice - 1);
        mic->WaveInBegin(s.formatFlag, device, s.dsv, kBufferMs, kBufferCount, kCaptureTimeoutMs);
        m_holdsMicrophone = true;
    }
    if (IVoiceSender* sender = m_link->Sender())
        m_stream = sender->Start(m_link->UdpSocket(), address, port, target, s.codec);
}

void CTalkWnd::StopVoice()
{
    // Only what this talk took is given back: another feature's microphone and stream go on.
    if (m_holdsMicrophone) {
        if (IWaveRecord* mic = m_link->Microphone())
            mic->WaveInStop();
        m_holdsMicrophone = false;
    }
    if (m_stream != IVoiceSender::kNoStream) {
        if (IVoiceSender* sender = m_link->Sender())
            sender->Stop(m_stream);
        m_stream = IVoiceSender::kNoStream;
    }
}

void CTalkWnd::StartTalk(const std::vector<uint32_t>& listeners, int toAll)
{
    // A second start ends the talk that runs, so its microphone hold and stream are never left behind.
    if (HoldsVoice())
        StopTalk();
    m_mode = kModeClass;
    m_target = toAll ? static_cast<int32_t>(kGroupWholeClass) : static_cast<int32_t>(kGroupVoiceListeners);
    m_listeners = listeners;
    if (m_target != static_cast<int32_t>(kGroupWholeClass))
        m_link->CreateGroup(kGroupVoiceListeners, m_listeners);
    const TalkSettings s = m_link->Settings();
    SendCast(kCmdVoiceCastStart, static_cast<GroupId>(m_target), {static_cast<uint8_t>(s.codec)});
    StartVoice(m_link->ServerAddress(), m_link->ServerUdpPort(), m_target);
    m_talking = 1;
}

void CTalkWnd::StartPeerTalk(uint32_t peerId)
{
    if (HoldsVoice())
        StopTalk();
    m_mode = kModePeer;
    m_peer = peerId;
    const std::shared_ptr<const UserRecord> peer = m_link->FindUser(peerId);
    if (!peer)
        return;
    m_link->AddUdpUser(*peer);
    m_link->CallUdpUser(peerId);
    StartVoice(peer->address, peer->port, IVoiceSender::kPeerTarget);
    m_talking = 1;
}

void CTalkWnd::AddListener(uint32_t userId)
{
    const bool group = m_target != static_cast<int32_t>(kGroupWholeClass);
    if (group && std::find(m_listeners.begin(), m_listeners.end(), userId) == m_listeners.end())
        return;
    const TalkSettings s = m_link->Settings();
    ByteWriter w(CommandHeader::kSize + 1);
    CommandHeader::ToUser(userId, m_link->OwnId(), CommandWord(kCmdVoiceCastStart)).Write(w);
    w.U8(static_cast<uint8_t>(s.codec));
    m_link->SendSession(w.Buffer());
    if (group) {
        const uint32_t ids[] = {userId};
        m_link->AddGroupMembers(kGroupVoiceListeners, ids);
    }
}

void CTalkWnd::StopTalk()
{
    if (!m_talking)
        return;
    // A meter only marked as talking started nothing, so it has nothing to stop or announce.
    if (HoldsVoice()) {
        StopVoice();
        if (m_mode == kModeClass) {
            SendCast(kCmdVoiceCastEnd, static_cast<GroupId>(m_target), {});
            if (m_target != static_cast<int32_t>(kGroupWholeClass))
                m_link->DeleteGroup(kGroupVoiceListeners);
        } else {
            m_link->DeleteUdpUser(m_peer);
        }
    }
    m_talking = 0;
    SetLevel(0);
}

void CTalkWnd::SetTalking()
{
    m_talking = 1;
}

void CTalkWnd::ClearTalking()
{
    m_talking = 0;
    SetLevel(0);
}

void CTalkWnd::SetLevel(int16_t level)
{
    if (!IsOwnerThread()) {
        // Only the newest level waits, behind one message at most.
        m_postedLevel.store(level);
        PostOnce(m_levelPosted, WM_TALKLEVEL);
        return;
    }
    ApplyLevel(level);
}

void CTalkWnd::ApplyLevel(int16_t level)
{
    m_fresh = 1;
    m_level = level;
    // Drawn with the turn's other paints: levels that come faster than the screen shows them cost
    // one paint a turn, not one each.
    if (isVisible())
        update();
}

LRESULT CTalkWnd::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload)
{
    if (msg == WM_TALKLEVEL) {
        // Cleared before the level is read: a level stored after the read posts again.
        m_levelPosted.store(false);
        ApplyLevel(m_postedLevel.load());
        return 0;
    }
    return CMessageTarget::OnMessage(msg, wParam, lParam, payload);
}

QRect CTalkWnd::BarRect(const QSize& client, int32_t level, bool vertical)
{
    const int64_t magnitude = std::abs(static_cast<int64_t>(level));
    if (vertical) {
        const int h = static_cast<int>(magnitude * client.height() / 32767);
        return QRect(0, client.height() - h, client.width(), h);
    }
    const int w = static_cast<int>(magnitude * client.width() / 32767);
    return QRect(0, 0, w, client.height());
}

void CTalkWnd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QRect bar = BarRect(size(), m_level, m_vertical != 0).intersected(rect());
    if (!bar.isEmpty())
        p.fillRect(bar, m_color);
    if (!m_timerStarted) {
        m_timerStarted = 1;
        SetTimer(kTimerDecay, kDecayMs);
    }
}

void CTalkWnd::OnTimer(UINT id)
{
    if (id != kTimerDecay)
        return;
    if (!m_fresh) {
        m_level = 0;
        update();
    }
    m_fresh = 0;
}
