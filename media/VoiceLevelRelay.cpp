#include "media/VoiceLevelRelay.h"

#include "controls/ZControlBarG.h"
#include "core/services/FrameCommands.h"
#include "core/services/MediaServices.h"
#include "core/services/ServiceRegistry.h"
#include "core/settings/ClientEnv.h"
#include "platform/sound/WaveRecord.h"

#include <mutex>

namespace {

constexpr UINT WM_VOICELEVELS = WM_USER + 121;

std::mutex s_mutex; // guards s_relayObject, the relay's waiting levels and s_sender
CVoiceLevelRelay* s_relayObject = nullptr;
IVoiceSender* s_sender = nullptr;

bool ShowVolume()
{
    return g_env && g_env->ShowVolumn != 0;
}

} // namespace

CVoiceLevelRelay::CVoiceLevelRelay()
{
    std::lock_guard lock(s_mutex);
    s_relayObject = this;
}

CVoiceLevelRelay::~CVoiceLevelRelay()
{
    std::lock_guard lock(s_mutex);
    if (s_relayObject == this)
        s_relayObject = nullptr;
}

void CVoiceLevelRelay::SetAuditionMeters(ITalkWnd* own, ITalkWnd* received)
{
    m_auditionOwn = own;
    m_auditionReceived = received;
}

LRESULT CVoiceLevelRelay::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload)
{
    if (msg == WM_VOICELEVELS) {
        ShowWaiting();
        return 0;
    }
    return CMessageTarget::OnMessage(msg, wParam, lParam, payload);
}

void CVoiceLevelRelay::KeepOwn(int16_t level)
{
    m_waitingOwn = level;
    PostOnce(m_posted, WM_VOICELEVELS);
}

void CVoiceLevelRelay::KeepReceived(uint32_t sender, int16_t level)
{
    // The sender's entry moves to the end, so the last one shown is the newest level of all.
    std::erase_if(m_waitingReceived, [sender](const auto& entry) { return entry.first == sender; });
    if (m_waitingReceived.size() >= kMaxWaitingSenders)
        m_waitingReceived.erase(m_waitingReceived.begin());
    m_waitingReceived.emplace_back(sender, level);
    PostOnce(m_posted, WM_VOICELEVELS);
}

void CVoiceLevelRelay::ShowWaiting()
{
    std::optional<int16_t> own;
    std::vector<std::pair<uint32_t, int16_t>> received;
    {
        std::lock_guard lock(s_mutex);
        own = std::exchange(m_waitingOwn, std::nullopt);
        received.swap(m_waitingReceived);
        m_posted.store(false);
    }
    if (own)
        ShowOwn(*own);
    for (const auto& [sender, level] : received)
        ShowReceived(sender, level);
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
    std::lock_guard lock(s_mutex);
    if (s_relayObject)
        s_relayObject->KeepOwn(level);
}

void PostReceivedVoiceLevel(uint32_t sender, int16_t level)
{
    std::lock_guard lock(s_mutex);
    if (s_relayObject)
        s_relayObject->KeepReceived(sender, level);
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
