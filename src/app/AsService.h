#pragma once
// The finishing step after a restart of Windows is started by the service
// control manager, which must hear from it at once.
#include <functional>

#include "face/ExitCode.h"

namespace upd {

// Runs `work` as the process's one service and gives its exit code; nothing
// where the process was not started as a service (by hand, or in a test).
bool RunAsService(const std::function<ExitCode()>& work, ExitCode& code);

}  // namespace upd
