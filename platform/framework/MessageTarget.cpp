#include "platform/framework/MessageTarget.h"

#include "platform/framework/HandOff.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <atomic>

namespace {

// Windows never runs a timer faster than this; a 0 ms Qt timer would spin.
constexpr UINT kMinTimerMs = 10;

QEvent::Type MessageEventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class CMessageEvent : public QEvent
{
public:
    CMessageEvent(UINT msg, WPARAM wParam, LPARAM lParam, std::unique_ptr<CMessagePayload> payload)
        : QEvent(MessageEventType()), m_msg(msg), m_wParam(wParam), m_lParam(lParam), m_payload(std::move(payload))
    {
    }
    // Also when dropped undelivered, on the receiver's thread.
    ~CMessageEvent() override { HandOffAcquire(this); }

    UINT m_msg;
    WPARAM m_wParam;
    LPARAM m_lParam;
    std::unique_ptr<CMessagePayload> m_payload;
};

} // namespace

// Lives on the thread that made the target and hands it its events there.
class CMessageReceiver : public QObject
{
public:
    explicit CMessageReceiver(CMessageTarget* target) : m_target(target) {}
    void ClearTarget() { m_target.store(nullptr); }

protected:
    void customEvent(QEvent* event) override
    {
        if (event->type() != MessageEventType())
            return;
        auto* message = static_cast<CMessageEvent*>(event);
        HandOffAcquire(message);
        CMessageTarget* target = m_target.load();
        if (target)
            target->Dispatch(message->m_msg, message->m_wParam, message->m_lParam, message->m_payload.get(),
                             &message->m_payload);
    }

    void timerEvent(QTimerEvent* event) override
    {
        CMessageTarget* target = m_target.load();
        if (target)
            target->DeliverTimer(event->timerId());
    }

private:
    std::atomic<CMessageTarget*> m_target;
};

namespace {

bool PostTo(MessageTargetState& state, UINT msg, WPARAM wParam, LPARAM lParam, std::unique_ptr<CMessagePayload> payload)
{
    std::lock_guard lock(state.mutex);
    if (!state.receiver)
        return false; // payload freed on return
    // Qt keeps posted events of one receiver in posting order.
    auto* event = new CMessageEvent(msg, wParam, lParam, std::move(payload));
    HandOffRelease(event);
    QCoreApplication::postEvent(state.receiver, event);
    return true;
}

} // namespace

bool CMessageTargetRef::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam,
                                    std::unique_ptr<CMessagePayload> payload) const
{
    return m_state && PostTo(*m_state, msg, wParam, lParam, std::move(payload));
}

bool CMessageTargetRef::PostCommand(UINT id) const
{
    return PostMessage(WM_COMMAND, id & 0xFFFF, 0);
}

bool CMessageTargetRef::IsAlive() const
{
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->receiver != nullptr;
}

CMessageTarget::CMessageTarget()
    : m_state(std::make_shared<MessageTargetState>()), m_receiver(std::make_unique<CMessageReceiver>(this))
{
    std::lock_guard lock(m_state->mutex);
    m_state->receiver = m_receiver.get();
}

CMessageTarget::~CMessageTarget()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->receiver = nullptr;
    }
    m_receiver->ClearTarget();
    if (IsOwnerThread()) {
        // Deleting the receiver drops its queued events (freeing their payloads) and its timers.
        m_receiver.reset();
    } else {
        // A QObject is deleted on its own thread; queued events reach a receiver without a target.
        m_receiver.release()->deleteLater();
    }
}

bool CMessageTarget::IsOwnerThread() const
{
    return m_receiver && m_receiver->thread() == QThread::currentThread();
}

bool CMessageTarget::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam, std::unique_ptr<CMessagePayload> payload)
{
    return PostTo(*m_state, msg, wParam, lParam, std::move(payload));
}

bool CMessageTarget::PostCommand(UINT id)
{
    return PostMessage(WM_COMMAND, id & 0xFFFF, 0);
}

void CMessageTarget::PostOnce(std::atomic<bool>& waiting, UINT msg)
{
    if (!waiting.exchange(true) && !PostMessage(msg))
        waiting.store(false);
}

LRESULT CMessageTarget::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload)
{
    if (!IsOwnerThread()) {
        qWarning("CMessageTarget::SendMessage(0x%x) from another thread ignored; post it instead", msg);
        return 0;
    }
    return Dispatch(msg, wParam, lParam, payload, nullptr);
}

LRESULT CMessageTarget::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload,
                                 std::unique_ptr<CMessagePayload>* owned)
{
    std::unique_ptr<CMessagePayload>* const outer = m_currentPayload;
    m_currentPayload = owned;
    LRESULT result = 0;
    if (msg == WM_COMMAND)
        result = OnCommand(UINT(wParam & 0xFFFF)) ? 1 : 0;
    else if (msg == WM_TIMER)
        OnTimer(UINT(wParam));
    else
        result = OnMessage(msg, wParam, lParam, payload);
    m_currentPayload = outer;
    return result;
}

std::unique_ptr<CMessagePayload> CMessageTarget::TakeMessagePayload()
{
    if (!m_currentPayload)
        return nullptr;
    return std::move(*m_currentPayload);
}

bool CMessageTarget::SetTimer(UINT id, UINT elapseMs)
{
    if (!IsOwnerThread()) {
        qWarning("CMessageTarget::SetTimer(%u) from another thread ignored", id);
        return false;
    }
    KillTimer(id);
    const int qtId = m_receiver->startTimer(int(std::min<UINT>(std::max(elapseMs, kMinTimerMs), 0x7FFFFFFF)));
    if (qtId == 0)
        return false;
    m_timers[id] = qtId;
    return true;
}

bool CMessageTarget::KillTimer(UINT id)
{
    if (!IsOwnerThread())
        return false;
    const auto it = m_timers.find(id);
    if (it == m_timers.end())
        return false;
    m_receiver->killTimer(it->second);
    m_timers.erase(it);
    return true;
}

void CMessageTarget::DeliverTimer(int qtTimerId)
{
    for (const auto& [id, qtId] : m_timers) {
        if (qtId == qtTimerId) {
            const UINT ourId = id; // the handler may kill or reset timers
            Dispatch(WM_TIMER, ourId, 0, nullptr, nullptr);
            return;
        }
    }
}

LRESULT CMessageTarget::OnMessage(UINT, WPARAM, LPARAM, CMessagePayload*)
{
    return 0;
}

bool CMessageTarget::OnCommand(UINT)
{
    return false;
}

void CMessageTarget::OnTimer(UINT) {}
