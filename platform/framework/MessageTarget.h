#pragma once

#include "platform/framework/WindowMessages.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

// What a posted message may carry besides its two words. The message event owns it and frees it
// after the handler returns, unless the handler takes it with TakeMessagePayload.
class CMessagePayload
{
public:
    virtual ~CMessagePayload() = default;
};

// A payload holding one value of any type.
template <typename T> class CPayloadOf : public CMessagePayload
{
public:
    explicit CPayloadOf(T v) : value(std::move(v)) {}
    T value;
};

template <typename T> std::unique_ptr<CMessagePayload> MakePayload(T value)
{
    return std::make_unique<CPayloadOf<T>>(std::move(value));
}

class CMessageTarget;
class CMessageReceiver;

// Shared between a target and the handles to it; the receiver is cleared when the target goes.
struct MessageTargetState
{
    std::mutex mutex;
    CMessageReceiver* receiver = nullptr; // guarded by mutex
};

// A handle that worker threads keep instead of a pointer to the target: posting through it after the
// target is gone is safe (the message is dropped and its payload freed).
class CMessageTargetRef
{
public:
    CMessageTargetRef() = default;

    bool PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0,
                     std::unique_ptr<CMessagePayload> payload = nullptr) const;
    bool PostCommand(UINT id) const;
    bool IsAlive() const;

private:
    friend class CMessageTarget;
    explicit CMessageTargetRef(std::shared_ptr<MessageTargetState> state) : m_state(std::move(state)) {}
    std::shared_ptr<MessageTargetState> m_state;
};

// Message-target mixin for window and engine classes. Messages posted from any thread are delivered
// in the order they were posted, on the thread that made the target (through a hidden QObject that
// lives there, so the mixin works for widgets and for plain objects alike). SendMessage is a direct
// call and may be used only on that thread: the receive thread must never block on the UI thread.
//
// Delivery: WM_COMMAND goes to OnCommand (low word of wParam), WM_TIMER to OnTimer (wParam), every
// other message to OnMessage. A target is destroyed on its own thread; messages still queued for it
// are then dropped and their payloads freed. A target made on a thread that runs no event loop never
// receives posted messages or timers.
class CMessageTarget
{
public:
    CMessageTarget();
    virtual ~CMessageTarget();
    CMessageTarget(const CMessageTarget&) = delete;
    CMessageTarget& operator=(const CMessageTarget&) = delete;

    // From any thread. False when the target is being destroyed.
    bool PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0,
                     std::unique_ptr<CMessagePayload> payload = nullptr);
    // Posts WM_COMMAND with the command id, like a button or menu item of the window.
    bool PostCommand(UINT id);
    // From any thread: posts msg unless one posted through the same flag still waits, so that a
    // flood of requests costs one message. The handler clears the flag before it reads what the
    // message stands for (the newest value, stored before this call), so that nothing set later is
    // missed.
    void PostOnce(std::atomic<bool>& waiting, UINT msg);
    // On the target's thread: the handler's result at once. The payload is only borrowed. From any
    // other thread nothing is delivered and 0 is returned.
    LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0, CMessagePayload* payload = nullptr);

    CMessageTargetRef MessageRef() const { return CMessageTargetRef(m_state); }

    // Timers by id on the target's thread; setting an id that runs restarts it with the new interval.
    // Intervals below 10 ms run at 10 ms.
    bool SetTimer(UINT id, UINT elapseMs);
    bool KillTimer(UINT id);

    bool IsOwnerThread() const;

protected:
    virtual LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload);
    // True when the command was handled.
    virtual bool OnCommand(UINT id);
    virtual void OnTimer(UINT id);

    // Inside a handler of a posted message: takes over its payload (nullptr for sent messages).
    std::unique_ptr<CMessagePayload> TakeMessagePayload();

private:
    friend class CMessageReceiver;
    LRESULT Dispatch(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload,
                     std::unique_ptr<CMessagePayload>* owned);
    void DeliverTimer(int qtTimerId);

    std::shared_ptr<MessageTargetState> m_state;
    std::unique_ptr<CMessageReceiver> m_receiver;
    std::map<UINT, int> m_timers;                                 // our id -> Qt timer id
    std::unique_ptr<CMessagePayload>* m_currentPayload = nullptr; // posted message being handled
};
