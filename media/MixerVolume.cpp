#include "media/MixerVolume.h"

#include <algorithm>

namespace {

constexpr UINT WM_MIXERCHANGED = WM_USER + 123;
constexpr uint32_t kLevelMaximum = 0xFFFF;
constexpr uint32_t kLevelSteps = 0x10000;

// The newest object of each class is the one told about changes.
const CInputXxxVolume* s_notifiedInput = nullptr;
const CWaveOutputVolume* s_notifiedOutput = nullptr;

std::shared_ptr<sound::ISoundBackend> BackendOr(std::shared_ptr<sound::ISoundBackend> backend)
{
    return backend ? std::move(backend) : sound::Backend();
}

} // namespace

uint32_t MixerLevelOfVolume(uint32_t volume)
{
    const uint64_t v = std::min<uint64_t>(volume, sound::kVolumeNorm);
    return static_cast<uint32_t>((v * kLevelMaximum + sound::kVolumeNorm / 2) / sound::kVolumeNorm);
}

uint32_t VolumeOfMixerLevel(uint32_t level)
{
    const uint64_t l = std::min<uint64_t>(level, kLevelMaximum);
    return static_cast<uint32_t>((l * sound::kVolumeNorm + kLevelMaximum / 2) / kLevelMaximum);
}

// ---- CMixerLine ----

CMixerLine::CMixerLine(std::shared_ptr<sound::ISoundBackend> backend) : m_backend(BackendOr(std::move(backend)))
{
    // The null device has no mixer.
    m_mixerAvailable = !m_backend->IsNull();
}

CMixerLine::~CMixerLine()
{
    if (m_listener != 0)
        m_backend->RemoveChangeListener(m_listener);
}

void CMixerLine::Adopt(uint32_t channels)
{
    m_channels = channels;
    m_minimum = 0;
    m_maximum = kLevelMaximum;
    m_steps = kLevelSteps;
    m_lineAdopted = true;
    if (m_listener == 0) {
        const CMessageTargetRef self = MessageRef();
        m_listener = m_backend->AddChangeListener([self] { self.PostMessage(WM_MIXERCHANGED); });
    }
    m_lastLevel = GetLevel();
}

uint32_t CMixerLine::GetStepCount() const
{
    return IsAvailable() ? m_steps : kNoLevel;
}

uint32_t CMixerLine::GetMinimum() const
{
    return IsAvailable() ? m_minimum : kNoLevel;
}

uint32_t CMixerLine::GetMaximum() const
{
    return IsAvailable() ? m_maximum : kNoLevel;
}

uint32_t CMixerLine::GetLevel() const
{
    sound::VolumeInfo volume;
    if (!IsAvailable() || !ReadVolume(volume))
        return kNoLevel;
    return MixerLevelOfVolume(volume.volume);
}

void CMixerLine::SetLevel(uint32_t level)
{
    if (!IsAvailable() || level < m_minimum || level > m_maximum)
        return;
    if (WriteVolume(VolumeOfMixerLevel(level)))
        m_lastLevel = level;
}

void CMixerLine::SetNotifySink(NotifySink sink, uintptr_t user)
{
    m_sink = sink;
    m_user = user;
}

LRESULT CMixerLine::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload)
{
    if (msg != WM_MIXERCHANGED)
        return CMessageTarget::OnMessage(msg, wParam, lParam, payload);
    if (!IsNotified())
        return 0;
    // The server says only that something changed: the callback hears of this line's own level.
    const uint32_t level = GetLevel();
    if (level == kNoLevel || level == m_lastLevel)
        return 0;
    m_lastLevel = level;
    if (m_sink)
        m_sink(level, m_user);
    return 0;
}

// ---- CInputXxxVolume ----

CInputXxxVolume::CInputXxxVolume(uint32_t sourceIndex, std::shared_ptr<sound::ISoundBackend> backend)
    : CMixerLine(std::move(backend))
{
    if (!m_mixerAvailable)
        return;
    s_notifiedInput = this;
    if (!SelectSourceLine(sourceIndex)) {
        m_mixerAvailable = false;
        s_notifiedInput = nullptr;
    }
}

CInputXxxVolume::~CInputXxxVolume()
{
    if (s_notifiedInput == this)
        s_notifiedInput = nullptr;
}

bool CInputXxxVolume::SelectSourceLine(uint32_t index)
{
    const std::vector<sound::DeviceInfo> sources = m_backend->Sources();
    if (index >= sources.size())
        return false;
    m_sourceIndex = index;
    m_sourceName = sources[index].name;
    sound::VolumeInfo volume;
    m_volumeUsable = m_backend->GetSourceVolume(m_sourceName, volume);
    m_microphoneIndex = -1;
    for (size_t i = 0; i < sources.size(); ++i) {
        if (!sources[i].monitor) {
            m_microphoneIndex = static_cast<int32_t>(i);
            break;
        }
    }
    Adopt(volume.channels);
    return true;
}

bool CInputXxxVolume::EnumerateSourceLines(const IMediaServices::SourceLineCallback& callback, uintptr_t user,
                                           std::shared_ptr<sound::ISoundBackend> backend)
{
    if (!callback)
        return false;
    const std::shared_ptr<sound::ISoundBackend> b = BackendOr(std::move(backend));
    if (b->IsNull())
        return false;
    const std::vector<sound::DeviceInfo> sources = b->Sources();
    const std::vector<std::string> names = sound::DeviceNames(sources);
    for (size_t i = 0; i < sources.size(); ++i) {
        MixerLineInfo line;
        line.name = names[i];
        line.componentType = sources[i].monitor ? kComponentWaveOut : kComponentMicrophone;
        callback(static_cast<uint32_t>(i), line, user);
    }
    return true;
}

int CInputXxxVolume::Enable()
{
    if (!m_lineAdopted)
        return 0;
    return m_backend->SetDefaultSource(m_sourceName) ? 1 : 0;
}

int CInputXxxVolume::Disable()
{
    return 1;
}

bool CInputXxxVolume::ReadVolume(sound::VolumeInfo& out) const
{
    return m_backend->GetSourceVolume(m_sourceName, out);
}

bool CInputXxxVolume::WriteVolume(uint32_t volume)
{
    return m_backend->SetSourceVolume(m_sourceName, volume);
}

bool CInputXxxVolume::IsNotified() const
{
    return s_notifiedInput == this;
}

// ---- CWaveOutputVolume ----

CWaveOutputVolume::CWaveOutputVolume(std::shared_ptr<sound::ISoundBackend> backend) : CMixerLine(std::move(backend))
{
    if (!m_mixerAvailable)
        return;
    s_notifiedOutput = this;
    sound::VolumeInfo volume;
    m_volumeUsable = m_backend->GetSinkVolume({}, volume);
    if (!m_volumeUsable) {
        m_mixerAvailable = false;
        s_notifiedOutput = nullptr;
        return;
    }
    Adopt(volume.channels);
}

CWaveOutputVolume::~CWaveOutputVolume()
{
    if (s_notifiedOutput == this)
        s_notifiedOutput = nullptr;
}

int CWaveOutputVolume::Enable()
{
    if (!m_lineAdopted)
        return 0;
    return m_backend->SetSinkMute({}, false) ? 1 : 0;
}

int CWaveOutputVolume::Disable()
{
    if (!m_lineAdopted)
        return 0;
    return m_backend->SetSinkMute({}, true) ? 1 : 0;
}

bool CWaveOutputVolume::ReadVolume(sound::VolumeInfo& out) const
{
    return m_backend->GetSinkVolume({}, out);
}

bool CWaveOutputVolume::WriteVolume(uint32_t volume)
{
    return m_backend->SetSinkVolume({}, volume);
}

bool CWaveOutputVolume::IsNotified() const
{
    return s_notifiedOutput == this;
}
