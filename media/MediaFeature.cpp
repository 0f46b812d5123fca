#include "media/MediaFeature.h"

#include "core/ClassCommands.h"
#include "core/ClientEnv.h"
#include "core/NullServices.h"
#include "core/PacketInfo.h"
#include "core/ServiceRegistry.h"
#include "media/DlgAudition.h"
#include "media/DlgNetMovie.h"
#include "media/Microphone.h"
#include "media/MixerVolume.h"
#include "media/VoiceAVView.h"
#include "media/VoiceCommands.h"
#include "media/VoiceLevelRelay.h"
#include "media/VoiceSender.h"
#include "media/VoiceWnd.h"

#include <memory>

namespace {

// ---- voice ----

// The lesson recorder's chunk writer while a recording runs.
ICourseChunkWriter* RecordingWriter()
{
    if (!g_env)
        return nullptr;
    auto* writer = dynamic_cast<ICourseChunkWriter*>(g_env->m_recorder.get());
    return writer && writer->IsRecording() ? writer : nullptr;
}

// The client's voice sender: the microphone's frames reach it while it lives.
class CClientVoiceSender : public CVoiceSender
{
public:
    explicit CClientVoiceSender(CVoiceEncoderSet* encoders)
    {
        Context context;
        context.ownId = [] { return g_env ? g_env->m_self.id : 0u; };
        context.encoders = encoders;
        // A teacher's own voice goes into a running lesson recording.
        context.record = [](const uint8_t* payload, uint32_t length) {
            if (!g_env || !g_env->IsTeacher())
                return;
            if (ICourseChunkWriter* writer = RecordingWriter())
                writer->WriteChunk(kChunkVoice, payload, length);
        };
        SetContext(std::move(context));
        SetWaveInSender(this);
    }
    ~CClientVoiceSender() override { ClearWaveInSender(this); }
};

// The voice window of the client; it relays the voice levels to the meters.
class CClientVoiceWnd : public CVoiceWnd
{
public:
    bool Create(QWidget* parent) override
    {
        if (!m_levels)
            m_levels = std::make_unique<CVoiceLevelRelay>();
        return CVoiceWnd::Create(parent);
    }

private:
    std::unique_ptr<CVoiceLevelRelay> m_levels;
};

CourseChunkType VoiceChunkOfChannel(int32_t channel)
{
    switch (channel) {
    case 1:
        return MakeChunkType("VOI1");
    case 2:
        return MakeChunkType("VOI2");
    case 3:
        return MakeChunkType("VOI3");
    case 4:
        return MakeChunkType("VOI4");
    default:
        return kChunkVoice;
    }
}

// What this library implements so far; everything else still answers as the core's stand-in.
class CMediaServices : public CNullMediaServices
{
public:
    // ---- net movie ----
    std::unique_ptr<IDlgNetMovie> CreateDlgNetMovie() override { return std::make_unique<CDlgNetMovie>(); }

    // ---- voice: capture, sender, receiver, talk, audition, mixer volumes ----
    std::unique_ptr<IWaveRecord> CreateWaveRecord() override { return std::make_unique<CMicrophone>(OnWaveIn); }
    std::unique_ptr<IVoiceWnd> CreateVoiceWnd() override
    {
        auto wnd = std::make_unique<CClientVoiceWnd>();
        m_voiceWnd = wnd.get();
        return wnd;
    }
    std::unique_ptr<IVoiceSender> CreateVoiceSender() override
    {
        return std::make_unique<CClientVoiceSender>(m_voiceWnd ? m_voiceWnd->Encoders() : nullptr);
    }
    std::unique_ptr<IAVView> CreateAVView(QWidget* parent) override { return std::make_unique<CVoiceAVView>(parent); }
    std::unique_ptr<IDlgAudition> CreateDlgAudition() override { return std::make_unique<CDlgAudition>(); }
    std::unique_ptr<IMixerVolume> CreateInputVolume(uint32_t sourceLine) override
    {
        return std::make_unique<CInputXxxVolume>(sourceLine);
    }
    std::unique_ptr<IMixerVolume> CreateWaveOutputVolume() override { return std::make_unique<CWaveOutputVolume>(); }
    bool EnumerateSourceLines(const SourceLineCallback& callback, uintptr_t user) override
    {
        return CInputXxxVolume::EnumerateSourceLines(callback, user);
    }

    void OnAudioCast() override { Commands().OnAudioCast(); }
    void OnAllowSpeaking() override { Commands().OnAllowSpeaking(); }
    void OnSetSpeaker() override { Commands().OnSetSpeaker(); }
    void OnAudition() override { Commands().OnAudition(); }
    void UpdateVoiceMenu(QMenu& menu) override { Commands().UpdateMenu(menu); }
    void OnToggleVolumeEnable() override { Commands().OnToggleVolumeEnable(); }
    void OnPlaybackMixer() override { Commands().OnPlaybackMixer(); }
    void OnRecordMixer() override { Commands().OnRecordMixer(); }
    void OnRecordSource(uint32_t line) override { Commands().OnRecordSource(line); }

    // Receive thread, or the lesson player's reader thread.
    void OnVoicePacket(const PacketInfo& info, uint8_t subCode) override
    {
        auto* wnd = g_env ? dynamic_cast<CVoiceWnd*>(g_env->m_voiceWnd.get()) : nullptr;
        if (!wnd)
            return;
        const CVoiceWnd::PacketResult result = wnd->OnVoicePacket(info.data, info.length, info.source, subCode);
        if (!result.accepted)
            return;
        // Levels come only from frames that arrived and decoded.
        if (result.decoded > 0)
            PostReceivedVoiceLevel(info.source, result.level);
        if (ICourseChunkWriter* writer = RecordingWriter())
            writer->WriteChunk(VoiceChunkOfChannel(result.channelNumber), info.data, info.length);
    }

private:
    CVoiceCommands& Commands()
    {
        if (!m_commands)
            m_commands = std::make_unique<CVoiceCommands>();
        return *m_commands;
    }

    CVoiceWnd* m_voiceWnd = nullptr; // the newest, while the environment that made it lives
    std::unique_ptr<CVoiceCommands> m_commands;
};

} // namespace

void RegisterMediaFeature()
{
    RegisterMediaServices(std::make_unique<CMediaServices>());
}
