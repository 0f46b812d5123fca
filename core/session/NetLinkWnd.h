#pragma once

#include "core/session/SlicedQueue.h"
#include "core/session/UiBacklog.h"
#include "core/wire/PacketInfo.h"
#include "core/wire/Protocol.h"
#include "core/wire/UserList.h"
#include "platform/framework/MessageTarget.h"
#include "platform/framework/WindowMessages.h"
#include "platform/net/ConnectSocket.h"
#include "platform/net/ListenSocket.h"
#include "platform/net/MultiCastSocket.h"
#include "platform/net/UDPSocket.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

// The network window's token for its queued packets; also the number of session events to the main
// frame and the dialogs, and of the login result.
constexpr UINT WM_NETEVENT = WM_USER + 200;
// One feature command to the main frame.
constexpr UINT WM_CLASSCOMMAND = WM_USER + 201;

// The network window's keep-alive timer.
constexpr UINT kTimerKeepAlive = 1;
// Session event posted to the main frame when the cast computer link closes.
constexpr WPARAM kSessionEventCastComputerClosed = 36;

class CNetLinkWnd;

// What the network window calls on the main frame while the frame is registered.
class INetFrame
{
public:
    // One feature command: wParam = command byte | sub-code << 16; info borrows the payload for the call
    // and carries the sender id in source. Called on the receive thread, under the receive lock, for
    // modes 0 and 1; on the UI thread otherwise. Must not wait for the UI thread.
    virtual void OnClassCommand(WPARAM wParam, const PacketInfo& info) = 0;
    // Posts a session event (WM_NETEVENT) to the frame; any thread, never blocks.
    virtual void PostNetEvent(WPARAM wParam, LPARAM lParam) = 0;

protected:
    ~INetFrame() = default;
};

// The session handler of the network window: session commands, always on the UI thread, and the
// keep-alive timer.
class INetSessionHandler
{
public:
    // data/length: the session data (after the word, or from the fifth dword of a routed packet); socket:
    // the socket that received it. The bytes are valid only during the call.
    virtual void OnSessionCommand(CNetLinkWnd& link, CommandWord word, const uint8_t* data, uint32_t length,
                                  CNetSocket* socket) = 0;
    virtual void OnKeepAliveTimer(CNetLinkWnd& link) = 0;

protected:
    ~INetSessionHandler() = default;
};

// The environment values the network window reads. Each is one word read whole from any thread.
class INetLinkEnv
{
public:
    virtual uint32_t OwnUserId() const = 0;
    // The main window is closing: every received packet is dropped.
    virtual bool IsClosing() const = 0;
    // `RelayMultiData`: group packets are forwarded to the class multicast group.
    virtual bool RelayMultiData() const = 0;
    // Port of the class multicast group from the classroom entry.
    virtual uint16_t MulticastPort() const = 0;
    // `PollingLink`: period of the keep-alive timer in ms.
    virtual uint32_t PollingLinkMs() const = 0;

    // What the receive path checks direct packets against; the defaults read the environment object
    // (an empty roster and no server while there is none). The roster as it is now:
    virtual std::shared_ptr<const CUserList::Roster> Roster() const;
    // The classroom server's IPv4 (network order), 0 before the login.
    virtual uint32_t ServerAddress() const;
    // A datagram from this address and port (host order) comes from the server's UDP or screen port.
    virtual bool IsServerDatagramSource(uint32_t address, uint16_t port) const;

protected:
    ~INetLinkEnv() = default;
};

class CClientEnv;
// The classroom server's UDP or screen port as the environment has them from the login reply.
bool IsServerDatagramSourceOf(const CClientEnv& env, uint32_t address, uint16_t port);

// The client's one network object: owns every socket, receives every packet and routes it to the thread
// and handler that own it, and sends the group and flag requests.
//
// Threads: OnNetReceive runs on the socket layer's I/O thread; everything else on the UI thread.
// m_recvLock serialises the intake of every packet and covers the immediate dispatch of modes 0 and 1;
// the frame registration is changed under it, so no packet is dispatched to a frame being destroyed.
//
// What the receive thread hands to the UI thread, here and through the frame's dispatcher, is bounded
// by one backlog (CUiBacklog): past its marks a datagram's command is dropped, and a link that adds to
// it is no longer read until the UI thread has caught up. The receive thread never waits for it.
class CNetLinkWnd : public CMessageTarget, private net::IBatchReceiver
{
public:
    CNetLinkWnd();
    ~CNetLinkWnd() override;
    CNetLinkWnd(const CNetLinkWnd&) = delete;
    CNetLinkWnd& operator=(const CNetLinkWnd&) = delete;

    // Makes the window able to take queued packets and starts the keep-alive timer. Once, on the UI thread,
    // after the application object exists.
    bool Create();
    bool IsCreated() const { return m_created.load(); }

    // Header builders: write at buffer + offset and advance offset. The caller provides room.
    void BuildGroupHeader(uint8_t* buffer, uint32_t& offset, GroupId target, uint32_t innerWord) const;
    void BuildUserHeader(uint8_t* buffer, uint32_t& offset, uint32_t targetUser, uint32_t innerWord) const;
    void BuildShortHeader(uint8_t* buffer, uint32_t& offset, uint32_t word) const;
    // The same headers appended to a writer.
    void BuildGroupHeader(ByteWriter& w, GroupId target, CommandWord innerWord) const;
    void BuildUserHeader(ByteWriter& w, uint32_t targetUser, CommandWord innerWord) const;
    void BuildShortHeader(ByteWriter& w, CommandWord word) const;

    // Receive path: a packet, and the packets a datagram socket read at once, taken in one pass under
    // the receive lock.
    void OnNetReceive(const uint8_t* data, int32_t length, CNetSocket* socket);
    void OnNetReceiveBatch(std::span<const net::ReceivedDatagram> datagrams, CNetSocket* socket);
    void OnSocketClosed(CNetSocket* socket);
    // Handles one packet and destroys it; queued packets on the UI thread, modes 0 and 1 at once.
    void ProcessPacket(WPARAM wParam, std::unique_ptr<PacketInfo> packet);
    // data: from the sender dword on; path: the path the packet came by.
    void DispatchFeatureCommand(uint32_t word, const uint8_t* data, uint32_t length, CommandPath path);
    void OnSessionCommand(CommandWord word, const uint8_t* data, uint32_t length, CNetSocket* socket);
    // The receive callback for sockets created for this object (NetReceiveCallback is the one for g_netLink,
    // packet by packet); datagram sockets hand it their batches whole.
    net::ReceiveCallback ReceiveCallback();

    // Group and flag requests on the session link.
    void CreateGroup(GroupId group, std::span<const uint32_t> ids);
    void DeleteGroup(GroupId group);
    void AddGroupMembers(GroupId group, std::span<const uint32_t> ids);
    void RemoveGroupMembers(GroupId group, std::span<const uint32_t> ids);
    void SetUsersFlag(std::span<const uint32_t> ids, uint32_t flagMask, uint8_t set);
    void SetUserFlag(uint32_t userId, uint32_t flagMask, uint8_t set);
    // The request bytes themselves.
    static std::vector<uint8_t> GroupRequest(uint32_t word, GroupId group, std::span<const uint32_t> ids);
    static std::vector<uint8_t> DeleteGroupRequest(GroupId group);
    static std::vector<uint8_t> UserFlagRequest(std::span<const uint32_t> ids, uint32_t flagMask, uint8_t set);

    // Registration of the main frame (while it creates itself) and its removal (its destroy handler):
    // both under the receive lock. Unregistering also clears the login and selection windows.
    void RegisterFrame(INetFrame* frame, CMessageTarget* selectWnd);
    void UnregisterFrame();
    INetFrame* FrameWnd() const { return m_frameWnd.load(); }

    // Collaborators; each is borrowed and must outlive its registration.
    void SetSessionHandler(INetSessionHandler* handler) { m_sessionHandler.store(handler); }
    void SetEnv(const INetLinkEnv* env);
    const INetLinkEnv& Env() const { return *m_env.load(); }
    // Where relayed group packets go; the class multicast group unless replaced.
    void SetRelaySink(std::function<void(const uint8_t*, uint32_t)> sink);
    // What waits for the UI thread, and its bounds.
    CUiBacklog& Backlog() const { return *m_backlog; }

    // Sockets, all owned here.
    CConnectSocket m_sessionLink;
    CConnectSocket m_screenLinks[2];
    CConnectSocket m_videoLinks[2];
    CConnectSocket m_secondLink;
    CListenSocket m_listenSocket;
    CUDPCastSocket m_udpCast;
    CMultiCastSocket m_classMulticast;
    CConnectSocket m_castComputerLink;
    CMultiCastSocket m_assistMulticast;

    std::mutex m_recvLock;
    std::atomic<uint32_t> m_loginReply{0};
    std::atomic<CMessageTarget*> m_loginWnd{nullptr};
    std::atomic<CMessageTarget*> m_selectWnd{nullptr};

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override;
    void OnTimer(UINT id) override;

private:
    // Where a packet that socket delivered came from: the path, and for the direct paths the source
    // address (network order) and, for datagrams, port. Only inside the socket's receive callback.
    struct PacketOrigin
    {
        bool known = false; // one of this object's sockets
        CommandPath path = CommandPath::Session;
        uint32_t address = 0;
        uint16_t port = 0;
        bool classGroup = false; // the class multicast group, not the assistants' one
        bool datagram = false;   // the UDP socket or a multicast group: the source names the sender
    };
    // What the socket tells of the origin; a datagram's source adds the rest (WithSource).
    PacketOrigin OriginOf(CNetSocket* socket) const;
    PacketOrigin WithSource(PacketOrigin origin, const net::PacketSource& source) const;
    // A packet off the session link is taken only when the rights table lets its command come by that
    // path and its sender is a roster member (or the peer of a running exchange) whose address, and
    // for datagrams port, is where it came from; the one session command taken off it is a
    // distribution block from the server's address on the class group. The session link carries what
    // the server vouches for.
    bool IsTrusted(const PacketRoute& route, const uint8_t* data, const PacketOrigin& origin) const;

    void OnReceive(const uint8_t* data, int32_t length, CNetSocket* socket) override
    {
        OnNetReceive(data, length, socket);
    }
    void OnReceiveBatch(std::span<const net::ReceivedDatagram> datagrams, CNetSocket* socket) override
    {
        OnNetReceiveBatch(datagrams, socket);
    }
    // One packet, under the receive lock: checked, relayed, then handled at once or queued. padded: zeroed
    // spare bytes follow it where it was read, so an immediate command borrows it there.
    void TakePacket(const uint8_t* data, uint32_t size, CNetSocket* socket, const PacketOrigin& origin, bool padded);
    // route: the packet's, as RoutePacket reads it.
    void HandlePacket(const PacketInfo& packet, const PacketRoute& route);
    void SendSession(const std::vector<uint8_t>& bytes);
    void Relay(const uint8_t* data, uint32_t length);
    // The link that socket is stops being read until the backlog has drained (ResumeLinks); on the
    // receive thread.
    void PauseReading(CNetSocket* socket);
    // Reads every paused link again; any thread.
    void ResumeLinks();
    void ResumeLinksLocked();

    std::atomic<INetFrame*> m_frameWnd{nullptr};
    std::atomic<INetSessionHandler*> m_sessionHandler{nullptr};
    std::atomic<const INetLinkEnv*> m_env;
    std::atomic<bool> m_created{false};
    // Packets of modes 2 and 3 and session commands, for the UI thread in arrival order; a burst is
    // carried out in slices between the event loop's other work.
    struct QueuedPacket
    {
        std::unique_ptr<PacketInfo> packet;
        CUiBacklog::Share share;
    };
    CSlicedQueue<QueuedPacket> m_queued;
    const std::shared_ptr<CUiBacklog> m_backlog = CUiBacklog::Create();
    std::mutex m_pauseMutex; // guards what follows
    std::vector<net::ReadingControl> m_paused;
    uint32_t m_pauses = 0; // pauses since the last line of the log
    std::chrono::steady_clock::time_point m_lastPauseLog;
    std::mutex m_relayMutex; // guards m_relaySink
    std::function<void(const uint8_t*, uint32_t)> m_relaySink;
};

// The receive callback given to every socket of g_netLink.
void NetReceiveCallback(const uint8_t* data, int32_t length, CNetSocket* socket);
// The UDP socket's notify callback; it does nothing.
void NetUdpNotifyCallback(uint32_t event, uint32_t userId, uint32_t address);

extern CNetLinkWnd g_netLink;
