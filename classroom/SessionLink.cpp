#include "classroom/SessionLink.h"

#include "core/session/NetLinkWnd.h"

SessionSender SessionLinkSender()
{
    return [](std::span<const uint8_t> bytes) {
        g_netLink.m_sessionLink.Send(bytes.data(), static_cast<int>(bytes.size()), 1);
    };
}
