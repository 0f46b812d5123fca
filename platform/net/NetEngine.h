#pragma once

// The process-wide network engine: one I/O thread on epoll that serves every socket of the layer,
// runs every receive callback and paces queued UDP sends. Startup before the first Create, Cleanup
// after the last socket is closed (sockets still open are closed by Cleanup without callbacks).
// Calls nest: each Startup needs its Cleanup; the thread stops at the last one.

namespace net {

bool Startup();
void Cleanup();
bool IsStarted();
// True on the engine's I/O thread (inside a receive callback).
bool OnIoThread();

} // namespace net
