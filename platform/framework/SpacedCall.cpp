#include "platform/framework/SpacedCall.h"

CSpacedCall::CSpacedCall(int gapMs, std::function<void()> call) : m_gapMs(gapMs), m_call(std::move(call))
{
    m_later.setSingleShot(true);
    QObject::connect(&m_later, &QTimer::timeout, [this] { Run(); });
}

void CSpacedCall::Request()
{
    if (m_later.isActive())
        return;
    if (m_last.isValid() && m_last.elapsed() < m_gapMs) {
        m_later.start(static_cast<int>(m_gapMs - m_last.elapsed()));
        return;
    }
    Run();
}

void CSpacedCall::Run()
{
    m_last.start();
    m_call();
}
