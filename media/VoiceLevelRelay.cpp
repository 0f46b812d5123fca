#include "media/VoiceLevelRelay.h"

#include "controls/ZControlBarG.h"
#include "core/services/FrameCommands.h"
#include "core/services/MediaServices.h"
#include "core/services/ServiceRegistry.h"
#include "core/settings/ClientEnv.h"
#include "platform/sound/WaveRecord.h"

#include <mutex>

namespace {

constexpr UINT WM_OWNVOICELEVEL = WM_USER + 121;
constexpr UINT WM_RECEIVEDVOICELEVEL = WM_USER + 122;

std::mutex s_mutex; // guards s_relay, s_relayObject and s_sender
CMessageTargetRef s_relay;
CVoiceLevelRelay* s_relayObject = nullptr;
IVoiceSender* s_sender = nullptr;

CMessageTargetRef Relay()
{
    std::lock_guard lock(s_mutex);
    return s_relay;
}

WPARAM PackLevel(int16_t level)
{
    return static_cast<WPARAM>(static_cast<uint16_t>(level));
}

int16_t UnpackLevel(WPARAM w)
{
    return static_cast<int16_t>(static_cast<uint16_t>(w & 0xFFFF));
}

bool ShowVolume()
{
    return g_env && g_env->ShowVolumn != 0;
}

} // namespace

CVoiceLevelRelay::CVoiceLevelRelay()
{
    std::lock_guard lock(s_mutex);
    s_relay = MessageRef();
    s_relayObject = this;
}

CVoiceLevelRelay::~CVoiceLevelRelay()
{
    std::lock_guard lock(s_mutex);
    if (s_relayObject == this) {
        s_relayObject = nullptr;
        s_relay = CMessageTargetRef();
    }
}

void CVoiceLevelRelay::SetAuditionMeters(ITalkWnd* own, ITalkWnd* received)
{
    m_auditionOwn = own;
    m_auditionReceived = received;
}

LRESULT CVoiceLevelRelay::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload)
{
    if (msg == WM_OWNVOICELEVEL) {
        ShowOwn(UnpackLevel(wParam));
        return 0;
    }
    if (msg == WM_RECEIVEDVOICELEVEL) {
        ShowReceived(static_cast<uint32_t>(lParam), UnpackLevel(wParam));
        return 0;
    }
    return CMessageTarget::OnMessage(msg, wParam, lParam, payload);
}

void CVoiceLevelRelay::ShowOwn(int16_t level)
{
    // The audition takes the own voice's level before every other meter.
    if (m_auditionOwn) {
        m_auditionOwn->SetLevel(level);
        return;
    }
    if (!ShowVolume())
        return;
    IFrameServices& frame = FrameServices();
    if (IAVView* view = frame.AVView())
        view->OwnTalkWnd().SetLevel(level);
    if (CZControlBarG* bar = frame.OwnVideoBar())
        bar->ShowLevel(level);
}

void CVoiceLevelRelay::ShowReceived(uint32_t sender, int16_t level)
{
    if (m_auditionReceived)
        m_auditionReceived->SetLevel(level);
    if (!ShowVolume())
        return;
    IFrameServices& frame = FrameServices();
    if (IAVView* view = frame.AVView())
        view->ListenTalkWnd().SetLevel(level);
    for (int i = 0; i < kVideoBarCount; ++i) {
        IRVideoBar* bar = frame.RVideoBar(i);
        if (!bar || bar->GetUserId() != sender)
            continue;
        if (auto* caption = dynamic_cast<CZControlBarG*>(frame.VideoBarWnd(i)))
            caption->ShowLevel(level);
        break;
    }
}

void PostOwnVoiceLevel(int16_t level)
{
    Relay().PostMessage(WM_OWNVOICELEVEL, PackLevel(level));
}

void PostReceivedVoiceLevel(uint32_t sender, int16_t level)
{
    Relay().PostMessage(WM_RECEIVEDVOICELEVEL, PackLevel(level), static_cast<LPARAM>(sender));
}

CVoiceLevelRelay* VoiceLevelRelay()
{
    std::lock_guard lock(s_mutex);
    return s_relayObject;
}

void SetWaveInSender(IVoiceSender* sender)
{
    std::lock_guard lock(s_mutex);
    s_sender = sender;
}

void ClearWaveInSender(IVoiceSender* sender)
{
    std::lock_guard lock(s_mutex);
    if (s_sender == sender)
        s_sender = nullptr;
}

void OnWaveIn(uint32_t code, uint32_t length, const uint8_t* data)
{
    if (code != CWaveRecord::kCodeData || !data || length == 0)
        return;
    {
        // Held while queueing, so the sender cannot go away under the call.
        std::lock_guard lock(s_mutex);
        if (s_sender)
            s_sender->PutPcm(data);
    }
    PostOwnVoiceLevel(CWaveBase::CalcVolume(data, static_cast<int>(length), 16));
}
