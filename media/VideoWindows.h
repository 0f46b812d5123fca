#pragma once

#include "core/services/MediaServices.h"

#include <cstdint>
#include <mutex>
#include <vector>

class CRVideoBar;
class CVideoPlayWnd;
struct PacketInfo;

// The main frame's video operations: giving received frames to the bar of their sender (a free bar
// on the first frame), the list of members whose video the user watches, and the video commands
// (own camera, own cast, pause, "Monitor video", "Allow cast video").
//
// Threads: OnVideoPacket and FindOrAllocVideoWindow run on the receive thread as well as on the UI
// thread; the bars' lock serialises bar allocation and the monitored list has a lock of its own.
// The commands run on the UI thread.
class CVideoWindows
{
public:
    static constexpr uint32_t kIdOwnVideoCast = 32772;
    static constexpr uint32_t kIdOwnVideoWindow = 32789;
    static constexpr uint32_t kIdMonitorVideo = 32804;
    static constexpr uint32_t kIdAllowCastVideo = 32805;
    static constexpr uint32_t kIdPauseVideo = 32813;

    // The bars register as they are made and leave when they go.
    void AddBar(CRVideoBar* bar);
    void RemoveBar(CRVideoBar* bar);
    std::vector<CRVideoBar*> Bars() const;

    CRVideoBar* FindVideoBarOfUser(uint32_t userId) const;
    CVideoPlayWnd* FindOrAllocVideoWindow(uint32_t userId, uint32_t stream);
    void OnVideoPacket(const PacketInfo& packet, uint8_t subCode);
    bool IsWatchingUser(uint32_t userId) const;

    void AddMonitoredId(uint32_t userId);
    bool IsMonitoredId(uint32_t userId) const;
    void RemoveMonitoredId(uint32_t userId);
    void ClearMonitoredIds();
    std::vector<uint32_t> MonitoredIds() const;

    void OnMonitorVideo();
    void OnAllowCastVideo();
    void OnVideoCast();
    void OnOwnVideoWindow();
    void OnPauseVideoSend();
    bool UpdateCommand(uint32_t id, bool& enabled, bool& checked) const;

private:
    CRVideoBar* FindBarLocked(uint32_t userId) const;
    // The member the commands act on: the first selected row, or 0.
    uint32_t SelectedMember() const;

    mutable std::mutex m_barsMutex;
    std::vector<CRVideoBar*> m_bars; // index order: bar ids 500 to 507
    mutable std::mutex m_monitorMutex;
    std::vector<uint32_t> m_monitored;
};

// The one set of video windows of the process.
CVideoWindows& VideoWindows();
