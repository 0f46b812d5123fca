#pragma once

// The course page view's browser will not start as root with its sandbox on: it ends the whole
// process instead. Called before the browser starts: when the process runs as root and the
// environment does not already say how to run the browser's sandbox, it turns the sandbox off
// (QTWEBENGINE_DISABLE_SANDBOX=1) and says so once on the log. True when it turned it off.
bool DisableWebEngineSandboxForRoot(bool runningAsRoot);

// The effective user is root.
bool RunningAsRoot();
