#pragma once

#include <functional>

// Turns SIGINT and SIGTERM into one call on the UI thread, so the program closes as its exit
// command does (settings written, session logged out) instead of dying mid-write. Call once, on
// the UI thread, after the application object exists.
bool InstallQuitSignals(std::function<void()> onQuit);
