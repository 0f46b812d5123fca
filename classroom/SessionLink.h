#pragma once

#include <cstdint>
#include <functional>
#include <span>

// Where the dialogs of this subsystem send their commands: the session link to the server, unless a
// test gives them another sink.
using SessionSender = std::function<void(std::span<const uint8_t>)>;

// Sends on the client's session link (g_netLink).
SessionSender SessionLinkSender();
