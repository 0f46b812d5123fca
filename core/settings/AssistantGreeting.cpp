#include "core/settings/AssistantGreeting.h"

void CAssistantGreeting::OnClassroomEntered()
{
    m_entering = true;
    m_awaited = 0;
}

void CAssistantGreeting::OnUserList(uint32_t assistantId)
{
    // A list that follows no entry (the link lost, a refill) names nobody new to wait for.
    if (!m_entering)
        return;
    m_entering = false;
    m_awaited = assistantId;
}

void CAssistantGreeting::OnUserJoined(uint32_t id)
{
    // The list may already hold a member whose join is still on its way: that one came after.
    if (id == m_awaited)
        m_awaited = 0;
}

void CAssistantGreeting::OnUserLeft(uint32_t id)
{
    if (id == m_awaited)
        m_awaited = 0;
}

void CAssistantGreeting::OnLinkLost()
{
    m_entering = false;
    m_awaited = 0;
}

void CAssistantGreeting::OnOwnWord()
{
    m_ownWord = true;
}

CAssistantGreeting::Verdict CAssistantGreeting::OnWord(uint32_t sender)
{
    if (sender == 0 || sender != m_awaited)
        return Verdict::Ignore;
    // One greeting per entry.
    m_awaited = 0;
    const bool own = m_ownWord;
    m_ownWord = true;
    return own ? Verdict::Keep : Verdict::Take;
}
