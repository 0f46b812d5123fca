#pragma once

#include "platform/framework/MessageTarget.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class IVoiceSender;
class ITalkWnd;

// Where the voice levels go. The capture thread (own voice) and the receive thread (received voice)
// post their levels here; on the UI thread they reach the meters: the audition dialog's two meters
// while it is shown, otherwise (with the `ShowVolumn` setting on) the own-video pane's meters, the
// own-video bar's caption and the caption of the video bar that shows the sender.
//
// The levels wait for the UI thread coalesced: the newest own level and the newest level of each
// sender, behind one posted message at most, so that a flood of voice frames costs the UI thread
// one turn's showing of the last levels instead of a message and a meter change per frame.
class CVoiceLevelRelay : public CMessageTarget
{
public:
    // Senders whose levels wait at once; a further one takes the place of the one heard longest ago.
    static constexpr size_t kMaxWaitingSenders = 64;

    CVoiceLevelRelay();
    ~CVoiceLevelRelay() override;

    // UI thread: the audition dialog's meters while it is visible; none when it is hidden or gone.
    void SetAuditionMeters(ITalkWnd* own, ITalkWnd* received);
    bool HasAuditionMeters() const { return m_auditionOwn != nullptr; }

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override;

private:
    friend void PostOwnVoiceLevel(int16_t level);
    friend void PostReceivedVoiceLevel(uint32_t sender, int16_t level);

    // Any thread, under the relay's lock: keeps the level and posts when nothing is posted yet.
    void KeepOwn(int16_t level);
    void KeepReceived(uint32_t sender, int16_t level);
    // UI thread: shows what waits.
    void ShowWaiting();
    void ShowOwn(int16_t level);
    void ShowReceived(uint32_t sender, int16_t level);

    ITalkWnd* m_auditionOwn = nullptr;
    ITalkWnd* m_auditionReceived = nullptr;
    // Under the relay's lock (VoiceLevelRelay.cpp): what waits for the UI thread, each sender once
    // in the order its newest level came; and whether a message for it waits.
    std::optional<int16_t> m_waitingOwn;
    std::vector<std::pair<uint32_t, int16_t>> m_waitingReceived;
    std::atomic<bool> m_posted{false};
};

// The process's relay (made by the voice window on the UI thread); the posts are dropped while
// there is none. Any thread.
void PostOwnVoiceLevel(int16_t level);
void PostReceivedVoiceLevel(uint32_t sender, int16_t level);
CVoiceLevelRelay* VoiceLevelRelay();

// The microphone's voice callback: queues the frame in the voice sender and shows its level.
// Capture thread.
void OnWaveIn(uint32_t code, uint32_t length, const uint8_t* data);
// The sender OnWaveIn queues into; UI thread. ClearWaveInSender forgets it only when it is that one.
void SetWaveInSender(IVoiceSender* sender);
void ClearWaveInSender(IVoiceSender* sender);
