#pragma once

#include "core/services/MediaServices.h"
#include "media/TalkLink.h"
#include "platform/framework/MessageTarget.h"

#include <QColor>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// A level meter that can own one talk: it starts the microphone and a voice stream towards the
// whole class, the talk group or one peer, tells the listeners that a voice cast begins or ends,
// and draws the level of the voice as a bar. The own-video pane holds two (the one that sends the
// own voice and the one that shows received voice), the audition dialog two more.
//
// Runs on the UI thread; SetLevel may be called from any thread: only its newest level waits for
// the UI thread.
class CTalkWnd : public QWidget, public CMessageTarget, public ITalkWnd
{
    Q_OBJECT

public:
    static constexpr int32_t kModeClass = 2;
    static constexpr int32_t kModePeer = 0;
    static constexpr UINT kTimerDecay = 1;
    static constexpr UINT kDecayMs = 3000;
    static constexpr uint32_t kCmdVoiceCastStart = 0x01340901;
    static constexpr uint32_t kCmdVoiceCastEnd = 0x01340900;

    // link: none uses the running client's.
    explicit CTalkWnd(QWidget* parent = nullptr, std::unique_ptr<ITalkLink> link = nullptr);
    ~CTalkWnd() override;

    // 0x00BBGGRR; green until set.
    void SetLevelColor(uint32_t colorRef);
    // 1: the bar grows upwards (the default), 0: to the right.
    void SetVertical(int32_t vertical);

    // ---- ITalkWnd ----
    // Starts a talk to the whole class (toAll non-zero) or to the talk group of listeners.
    void StartTalk(const std::vector<uint32_t>& listeners, int toAll) override;
    void StartPeerTalk(uint32_t peerId) override;
    // A member joined while this talk runs.
    void AddListener(uint32_t userId) override;
    void StopTalk() override;
    bool IsTalking() const override { return m_talking != 0; }
    void SetTalking() override;
    void ClearTalking() override;
    void SetLevel(int16_t level) override;

    // ---- state ----
    int32_t Mode() const { return m_mode; }
    int32_t Target() const { return m_target; }
    uint32_t Peer() const { return m_peer; }
    const std::vector<uint32_t>& Listeners() const { return m_listeners; }
    int32_t Level() const { return m_level; }
    bool IsFresh() const { return m_fresh != 0; }
    // The talk started the microphone and a voice stream (not only marked talking).
    bool HoldsVoice() const { return m_stream != IVoiceSender::kNoStream || m_holdsMicrophone; }
    ITalkLink& Link() { return *m_link; }

    // The bar's rectangle in a client area of that size for a level (integer arithmetic).
    static QRect BarRect(const QSize& client, int32_t level, bool vertical);

protected:
    void paintEvent(QPaintEvent* event) override;
    void OnTimer(UINT id) override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override;

private:
    void StartVoice(uint32_t address, uint32_t port, int32_t target);
    void StopVoice();
    void SendCast(uint32_t word, GroupId target, const std::vector<uint8_t>& payload);
    void ApplyLevel(int16_t level);

    std::unique_ptr<ITalkLink> m_link;
    QColor m_color{0, 255, 0};
    int32_t m_talking = 0;
    int32_t m_target = -3;
    std::vector<uint32_t> m_listeners;
    uint32_t m_peer = 0;
    int32_t m_mode = kModeClass;
    int32_t m_fresh = 0;
    int32_t m_timerStarted = 0;
    int32_t m_vertical = 1;
    int32_t m_level = 0;
    // The newest level set from another thread, and whether a message for it waits.
    std::atomic<int16_t> m_postedLevel{0};
    std::atomic<bool> m_levelPosted{false};
    IVoiceSender::StreamKey m_stream = IVoiceSender::kNoStream;
    bool m_holdsMicrophone = false;
};
