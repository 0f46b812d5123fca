#include "media/VoiceMixer.h"

#include "platform/sound/SoundBuffer.h"

#include <algorithm>
#include <cstring>

namespace {

int16_t Sample(const uint8_t* p)
{
    return static_cast<int16_t>(uint16_t(p[0]) | uint16_t(p[1]) << 8);
}

void Store(uint8_t* p, int32_t v)
{
    const auto s = static_cast<uint16_t>(static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)));
    p[0] = static_cast<uint8_t>(s & 0xFF);
    p[1] = static_cast<uint8_t>(s >> 8);
}

} // namespace

void MixSaturating(uint8_t* a, const uint8_t* b, uint32_t bytes)
{
    for (uint32_t i = 0; i + 1 < bytes; i += 2)
        Store(a + i, int32_t(Sample(a + i)) + Sample(b + i));
}

CVoiceMixer::CVoiceMixer() = default;

CVoiceMixer::~CVoiceMixer()
{
    Clear();
}

void CVoiceMixer::SetPlayer(std::unique_ptr<CWavePlay> player)
{
    m_player = std::move(player);
}

std::unique_ptr<CWavePlay> CVoiceMixer::TakePlayer()
{
    return std::move(m_player);
}

int CVoiceMixer::AddSlot(uint32_t userId)
{
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i]->userId == userId)
            return static_cast<int>(i);
    }
    auto slot = std::make_unique<Slot>();
    slot->userId = userId;
    m_slots.push_back(std::move(slot));
    return static_cast<int>(m_slots.size() - 1);
}

void CVoiceMixer::RemoveSlot(uint32_t userId)
{
    for (auto it = m_slots.begin(); it != m_slots.end(); ++it) {
        if ((*it)->userId == userId) {
            // A pending frame leaves the count with its slot.
            if ((*it)->pending && m_count > 0)
                --m_count;
            m_slots.erase(it);
            return;
        }
    }
}

bool CVoiceMixer::HasSlot(uint32_t userId) const
{
    return std::any_of(m_slots.begin(), m_slots.end(), [userId](const auto& s) { return s->userId == userId; });
}

void CVoiceMixer::Clear()
{
    m_slots.clear();
    m_localPending = false;
    m_count = 0;
}

bool CVoiceMixer::Put(uint32_t userId, uint32_t length, const uint8_t* frame)
{
    const uint32_t n = std::min(length, m_frameBytes);
    bool mixed = false;
    if (userId == m_localUserId) {
        if (m_localPending) {
            OutputMix();
            mixed = true;
        }
        std::memcpy(m_localFrame.data(), frame, n);
        std::memset(m_localFrame.data() + n, 0, m_frameBytes - n);
        m_localPending = true;
        return mixed;
    }
    Slot* slot = nullptr;
    for (const auto& s : m_slots) {
        if (s->userId == userId) {
            slot = s.get();
            break;
        }
    }
    if (!slot)
        return false;
    if (slot->pending) {
        OutputMix();
        mixed = true;
    }
    std::memcpy(slot->frame.data(), frame, n);
    std::memset(slot->frame.data() + n, 0, m_frameBytes - n);
    slot->pending = true;
    ++m_count;
    return mixed;
}

void CVoiceMixer::OutputMix()
{
    m_mix.fill(0);
    if (!m_slots.empty() && m_count > 0) {
        for (const auto& s : m_slots) {
            if (!s->pending)
                continue;
            MixSaturating(m_mix.data(), s->frame.data(), m_frameBytes);
            s->pending = false;
        }
    }
    if (m_localPending) {
        ++m_count;
        const auto count = static_cast<int32_t>(m_count);
        for (uint32_t i = 0; i + 1 < m_frameBytes; i += 2)
            Store(m_mix.data() + i, int32_t(Sample(m_mix.data() + i)) + Sample(m_localFrame.data() + i) / count);
        m_localPending = false;
    }
    if (m_output)
        m_output(m_mix.data(), m_frameBytes);
    else if (m_player)
        m_player->WaveOutReceive(static_cast<long>(m_frameBytes), reinterpret_cast<const char*>(m_mix.data()));
    m_count = 0;
}
