#include "media/VoiceWnd.h"

#include "core/settings/ClientEnv.h"
#include "media/VoicePacket.h"
#include "platform/sound/SoundBuffer.h"
#include "platform/sound/WaveRecord.h"

#include <QWidget>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace {

constexpr uint32_t kPumpStopWaitMs = 2000;

uint32_t SteadyMs()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

CVoiceWnd::CVoiceWnd(std::shared_ptr<sound::ISoundBackend> backend) : m_backend(std::move(backend)) {}

CVoiceWnd::~CVoiceWnd()
{
    Close();
    std::lock_guard lock(m_lock);
    m_records.clear();
    m_mixer.Clear();
    m_channels.clear();
}

bool CVoiceWnd::Create(QWidget* parent)
{
    if (m_window)
        return false;
    auto* window = new QWidget(parent);
    window->setObjectName(QStringLiteral("VocWnd"));
    window->hide();
    m_window = window;
    Settings s;
    if (g_env) {
        s.maxChannels = g_env->MaxVocChannel;
        s.playFrames = g_env->VocPlayBuf > 0 ? static_cast<uint32_t>(g_env->VocPlayBuf) : 40;
        s.formatFlag = static_cast<uint32_t>(g_env->WaveFormat);
        s.playDevice = g_env->WavePlayDevice;
        m_followsEnv = true;
    }
    Open(s);
    return true;
}

bool CVoiceWnd::HasWindow() const
{
    return !m_window.isNull();
}

void CVoiceWnd::SetHardwareMixing(int mode)
{
    m_hardwareMixing.store(mode);
}

void CVoiceWnd::SetClock(std::function<uint32_t()> clock)
{
    m_clock = std::move(clock);
}

uint32_t CVoiceWnd::Now() const
{
    return m_clock ? m_clock() : SteadyMs();
}

bool CVoiceWnd::Open(const Settings& settings)
{
    if (m_open.load())
        return false;
    SetTimer(kTimerIdleCheck, kIdleCheckMs);
    if (!m_backend)
        m_backend = sound::Backend();
    m_settings = settings;
    const std::string device = DeviceOf(settings.playDevice);

    std::unique_ptr<CWavePlay> player;
    std::vector<std::unique_ptr<CDSoundWnd>> channels =
        OpenStreams(size_t(std::max(0, settings.maxChannels)), device, player);
    {
        std::lock_guard lock(m_lock);
        m_channels = std::move(channels);
        m_mixer.SetPlayer(std::move(player));
        m_device = device;
    }
    m_open.store(true);
    if (settings.runPump) {
        m_pumpStop.store(false);
        m_pump.Start([this] { PumpThread(); });
    }
    return true;
}

void CVoiceWnd::Close()
{
    if (!m_open.exchange(false))
        return;
    KillTimer(kTimerIdleCheck);
    m_pumpStop.store(true);
    // The pump ends within one period; should it not, the channels stay until it has (the thread
    // object waits for it before they are freed).
    WaitThreadOrTerminate(&m_pump, kPumpStopWaitMs);
    DropAllDecoders();
    std::vector<CDSoundWnd*> channels;
    {
        std::lock_guard lock(m_lock);
        for (auto& c : m_channels)
            channels.push_back(c.get());
    }
    // Released outside the lock: a channel's stream waits for the device's pull to finish.
    for (CDSoundWnd* c : channels) {
        c->Stop();
        c->Release();
    }
}

std::string CVoiceWnd::DeviceOf(int32_t playDevice)
{
    // 0 is the default device; k is the k-th device of the list, and a number past the list (the
    // device has gone) is the default again.
    return playDevice == 0 ? std::string() : sound::DeviceAt(m_backend->Sinks(), int64_t(playDevice) - 1, "playback");
}

std::vector<std::unique_ptr<CDSoundWnd>> CVoiceWnd::OpenStreams(size_t count, const std::string& device,
                                                                std::unique_ptr<CWavePlay>& player)
{
    std::vector<std::unique_ptr<CDSoundWnd>> channels;
    for (size_t i = 0; i < count; ++i) {
        auto channel = std::make_unique<CDSoundWnd>(m_settings.playFrames, m_backend);
        channel->m_userId = -1;
        channel->m_channelNumber = static_cast<int32_t>(i) + 1;
        // A channel that fails stays in the array: it is handed out but plays nothing.
        channel->Init(m_settings.formatFlag, device);
        channels.push_back(std::move(channel));
    }
    player = std::make_unique<CWavePlay>(m_backend);
    player->Open(m_settings.formatFlag, device);
    return channels;
}

std::string CVoiceWnd::PlayDevice() const
{
    std::lock_guard lock(m_lock);
    return m_device;
}

bool CVoiceWnd::SetPlayDevice(int32_t playDevice)
{
    if (!m_open.load() || playDevice == m_settings.playDevice)
        return false;
    m_settings.playDevice = playDevice;
    const std::string device = DeviceOf(playDevice);
    if (device == PlayDevice())
        return false;
    // The new streams are opened outside the lock, as opening waits for the sound server, and
    // change places with the old ones under it.
    std::unique_ptr<CWavePlay> player;
    std::vector<std::unique_ptr<CDSoundWnd>> channels = OpenStreams(m_channels.size(), device, player);
    std::unique_ptr<CWavePlay> oldPlayer;
    {
        std::lock_guard lock(m_lock);
        for (size_t i = 0; i < channels.size(); ++i) {
            channels[i]->m_userId = m_channels[i]->m_userId;
            if (m_channels[i]->GetState() == CDSoundWnd::kStatePlaying)
                channels[i]->Play();
            for (const auto& record : m_records)
                if (record->m_channel == m_channels[i].get())
                    record->m_channel = channels[i].get();
        }
        m_channels.swap(channels);
        oldPlayer = m_mixer.TakePlayer();
        m_mixer.SetPlayer(std::move(player));
        m_device = device;
    }
    // The old streams go outside the lock: each waits for the device's pull to finish.
    for (auto& c : channels)
        c->Release();
    return true;
}

void CVoiceWnd::OnTimer(UINT id)
{
    if (id != kTimerIdleCheck)
        return;
    OnIdleCheck();
    if (m_followsEnv && g_env)
        SetPlayDevice(g_env->WavePlayDevice);
}

CDSoundWnd* CVoiceWnd::Channel(size_t index) const
{
    return index < m_channels.size() ? m_channels[index].get() : nullptr;
}

size_t CVoiceWnd::RecordCount()
{
    std::lock_guard lock(m_lock);
    return m_records.size();
}

void CVoiceWnd::WithLock(const std::function<void(CVoiceMixer& mixer)>& fn)
{
    std::lock_guard lock(m_lock);
    fn(m_mixer);
}

uint32_t CVoiceWnd::Encode(uint32_t codec, const uint8_t* pcm, int32_t length, uint8_t* out)
{
    return m_encoders.Encode(codec, pcm, length, out);
}

uint32_t CVoiceWnd::DecodeVoiceFrame(uint32_t codec, const uint8_t* frame, int32_t size, uint8_t* pcm, uint32_t userId,
                                     int32_t* channelNumber, uint32_t streamKey)
{
    std::lock_guard lock(m_lock);
    const uint32_t now = Now();
    for (const auto& record : m_records) {
        if (record->m_userId != userId || record->m_streamKey != streamKey)
            continue;
        const uint32_t n = record->Decode(frame, size, pcm, codec, now);
        if (n == static_cast<uint32_t>(kVoiceFrameBytes)) {
            if (record->m_channel) {
                record->WriteToChannel(pcm);
                if (channelNumber)
                    *channelNumber = record->m_channel->m_channelNumber;
            } else {
                m_mixer.Put(userId, static_cast<uint32_t>(kVoiceFrameBytes), pcm);
            }
        }
        return n;
    }
    if (codec >= VoiceCodecCount)
        return 0;

    CDSoundWnd* channel = nullptr;
    if (m_hardwareMixing.load() != 0 && m_open.load()) {
        for (const auto& c : m_channels) {
            if (c->m_userId == -1) {
                channel = c.get();
                channel->m_userId = static_cast<int32_t>(userId);
                if (channelNumber)
                    *channelNumber = channel->m_channelNumber;
                channel->Play();
                break;
            }
        }
    }
    auto record = std::make_unique<VoiceDecoderRecord>();
    if (!record->Init(codec, userId, streamKey, channel, now))
        return 0;
    // A speaker who finds every channel taken is mixed, so more speakers than channels are all heard.
    if (!channel && userId != m_mixer.LocalUserId())
        m_mixer.AddSlot(userId);
    VoiceDecoderRecord& r = *record;
    m_records.push_back(std::move(record));
    const uint32_t n = r.Decode(frame, size, pcm, codec, now);
    if (n == static_cast<uint32_t>(kVoiceFrameBytes)) {
        if (channel)
            r.WriteToChannel(pcm);
        else
            m_mixer.Put(userId, static_cast<uint32_t>(kVoiceFrameBytes), pcm);
    }
    return n;
}

CVoiceWnd::PacketResult CVoiceWnd::OnVoicePacket(const uint8_t* data, size_t length, uint32_t sender, uint32_t subCode)
{
    PacketResult result;
    const std::optional<VoicePacketView> packet = ReadVoicePacket(data, length);
    if (!packet)
        return result;
    result.accepted = true;
    uint8_t pcm[kVoiceFrameBytes];
    uint8_t last[kVoiceFrameBytes];
    for (int i = 0; i < packet->count; ++i) {
        const uint32_t n = DecodeVoiceFrame(packet->codec, packet->Frame(i), packet->frameSize, pcm, sender,
                                            &result.channelNumber, subCode >> 4);
        if (n == static_cast<uint32_t>(kVoiceFrameBytes)) {
            std::copy(std::begin(pcm), std::end(pcm), std::begin(last));
            ++result.decoded;
        }
    }
    if (result.decoded > 0)
        result.level = CWaveBase::CalcVolume(last, kVoiceFrameBytes, 16);
    return result;
}

void CVoiceWnd::OnIdleCheck()
{
    std::lock_guard lock(m_lock);
    const uint32_t now = Now();
    for (size_t i = m_records.size(); i-- > 0;) {
        VoiceDecoderRecord& r = *m_records[i];
        if (now - r.m_lastUsed < kIdleMs && r.m_lastUsed != 0)
            continue;
        if (r.m_channel) {
            r.m_channel->m_userId = -1;
            r.m_channel->Stop();
        } else {
            m_mixer.RemoveSlot(r.m_userId);
        }
        m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void CVoiceWnd::DropAllDecoders()
{
    std::lock_guard lock(m_lock);
    for (const auto& r : m_records)
        m_mixer.RemoveSlot(r->m_userId);
    m_records.clear();
}

void CVoiceWnd::StopAllChannels()
{
    std::lock_guard lock(m_lock);
    for (const auto& c : m_channels) {
        if (c->GetState() == CDSoundWnd::kStatePlaying) {
            c->Reset();
            c->Play();
        }
    }
}

uint32_t CVoiceWnd::GetMaxQueuedBytes()
{
    std::lock_guard lock(m_lock);
    uint32_t most = 0;
    for (const auto& c : m_channels) {
        if (c->m_userId == 0)
            most = std::max(most, c->GetQueuedBytes());
    }
    return most;
}

uint32_t CVoiceWnd::GetMinQueuedBytes()
{
    std::lock_guard lock(m_lock);
    uint32_t least = std::numeric_limits<uint32_t>::max();
    bool any = false;
    for (const auto& c : m_channels) {
        if (c->m_userId == 0) {
            least = std::min(least, c->GetQueuedBytes());
            any = true;
        }
    }
    return any ? least : 0;
}

void CVoiceWnd::PumpOnce()
{
    for (size_t i = 0;; ++i) {
        // One channel at a time, so the receive thread waits at most one top-up. The list is read
        // under the lock only: a change of device swaps it meanwhile.
        std::lock_guard lock(m_lock);
        if (i >= m_channels.size())
            break;
        CDSoundWnd& c = *m_channels[i];
        if (c.GetState() == CDSoundWnd::kStatePlaying && c.GetQueuedBytes() < kPumpLowWater)
            c.WriteSilence(kPumpSilence);
    }
}

void CVoiceWnd::PumpThread()
{
    while (!m_pumpStop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPumpPeriodMs));
        if (m_pumpStop.load())
            break;
        PumpOnce();
    }
}
