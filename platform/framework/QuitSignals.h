#pragma once

#include <functional>

// Turns SIGINT and SIGTERM into one call on the UI thread, so the program closes as its exit
// command does (settings written, session logged out) instead of dying mid-write. Call on the UI
// thread, after the application object exists; a later call replaces the function. A SIGINT that
// was ignored when the program started stays ignored.
bool InstallQuitSignals(std::function<void()> onQuit);
