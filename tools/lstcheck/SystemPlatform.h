#pragma once
// This machine's platform services: Win32 on Windows, POSIX elsewhere.
#include <memory>

#include "platform/Platform.h"

namespace upd::lstcheck {

std::unique_ptr<Platform> MakeSystemPlatform();

}  // namespace upd::lstcheck
