#pragma once

#include "core/wire/Login.h"
#include "platform/framework/WorkerThread.h"
#include "platform/net/ConnectSocket.h"
#include "platform/net/UDPSocket.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct SessionCommand;

// Stages an attempt reports before its result.
enum class LoginStage {
    Connecting,   // creating the UDP socket and connecting the session link
    WaitingReply, // the request is out; waiting for the server's answer
};

// Whoever waits for a login attempt (the connecting dialog, a test). Called on the login thread; an
// implementation posts to its own thread and never blocks. Once the attempt is cancelled or replaced,
// nothing more is called.
class ILoginObserver
{
public:
    virtual void OnLoginProgress(LoginStage stage) = 0;
    virtual void OnLoginResult(LoginResult result) = 0;

protected:
    ~ILoginObserver() = default;
};

// Where and how an attempt connects. Ports are host-order numbers here; the thread converts the server
// and proxy ports to network order for the socket layer.
struct LoginSettings
{
    std::string serverHost;
    uint16_t serverPort = 0;
    int connectType = 0;
    std::string proxyHost;
    uint16_t proxyPort = 0;
    std::string proxyUser;
    std::string proxyPassword;
    int sendSpeed = 5;               // `NetSendSpeed`
    LoginRequest request;            // the thread fills in the UDP socket's address and port
    int connectTimeoutMs = 30000;    // upper bound of the connection attempt
    uint32_t replyTimeoutMs = 30000; // the server's answer after the request; 0 = no limit
};

// The sockets an attempt uses, borrowed from their owner. Attempts use them strictly one after the
// other: a new attempt touches them only once the previous thread has ended.
struct LoginSockets
{
    CConnectSocket* sessionLink = nullptr;
    CUDPCastSocket* udp = nullptr;
    net::ReceiveCallback receive;
    net::NotifyCallback notify;
    // Called on the login thread once the link is up: the server's address and the UDP socket's local
    // address (both network order).
    std::function<void(uint32_t serverAddress, uint32_t localAddress)> onConnected;
};

// The result a login reply gives: an unknown reply code or an accepting reply cut short is a failure.
LoginResult LoginResultOfReply(const SessionCommand& reply);

// The login thread: one attempt at a time, each on its own worker. An attempt connects the session link,
// sends the request and waits for the reply side (the session handler, on the UI thread) to complete it.
//
// Threads: Start, Cancel, IsAwaitingReply and CompleteReply run on the UI thread that built the object;
// the attempt's worker touches only the sockets, its own state and its observer. The reply wait is
// armed before the request goes out, and only after every packet queued on the UI thread from an
// earlier link has been handled, so a reply to an earlier attempt is never taken for this one.
class CLoginThread
{
public:
    CLoginThread();
    // Cancels the attempt in progress and waits for its thread.
    ~CLoginThread();
    CLoginThread(const CLoginThread&) = delete;
    CLoginThread& operator=(const CLoginThread&) = delete;

    // Starts one attempt. An attempt in progress is released first (it reports nothing more) and waited
    // for up to 1000 ms; the new one starts at once and waits for it before it touches the sockets.
    void Start(LoginSettings settings, LoginSockets sockets, ILoginObserver* observer);
    // Ends the attempt in progress: it reports nothing, a connection in progress is aborted and the reply
    // wait released. Waits up to waitMs for the thread; closes the session link and the UDP socket (a
    // thread still running closes them itself when it ends). True when no thread runs any more.
    bool Cancel(uint32_t waitMs = 3000);
    // Releases the reply wait of the attempt in progress without a result and without closing anything
    // (the session goes on, e.g. into the version update). Waits up to waitMs for the thread.
    bool Release(uint32_t waitMs = 1000);

    // The current attempt has sent its request and waits for the reply.
    bool IsAwaitingReply() const;
    // The reply side takes the awaited reply: from now on the attempt neither times out nor takes another
    // reply (the reply steps may ask the user). False when no attempt awaits a reply.
    bool BeginReply();
    // Wakes the waiting attempt with its result; nothing when no attempt waits.
    void CompleteReply(LoginResult result);
    // An attempt's thread still runs.
    bool IsRunning() const;

    // Period of the link check while waiting for the reply.
    static constexpr uint32_t kLinkCheckMs = 50;

private:
    struct Attempt;
    class CBarrier;

    static void Run(const std::shared_ptr<Attempt>& attempt);
    static bool Stop(const std::shared_ptr<Attempt>& attempt, uint32_t waitMs, bool closeSockets);

    std::unique_ptr<CBarrier> m_barrier;
    mutable std::mutex m_mutex; // guards m_current
    std::shared_ptr<Attempt> m_current;
    std::vector<std::unique_ptr<CWorkerThread>> m_workers; // UI thread only
};
