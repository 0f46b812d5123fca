#include "platform/framework/WebEngineSandbox.h"

#include <QtGlobal>

#include <cstdlib>
#include <unistd.h>

namespace {

constexpr char kSandboxVariable[] = "QTWEBENGINE_DISABLE_SANDBOX";

} // namespace

bool DisableWebEngineSandboxForRoot(bool runningAsRoot)
{
    // A value given by the user (even "0") is theirs to keep.
    if (!runningAsRoot || std::getenv(kSandboxVariable))
        return false;
    if (setenv(kSandboxVariable, "1", 0) != 0)
        return false;
    qInfo("web engine: running as root, so the course page browser runs without its sandbox "
          "(%s=1)",
          kSandboxVariable);
    return true;
}

bool RunningAsRoot()
{
    return geteuid() == 0;
}
