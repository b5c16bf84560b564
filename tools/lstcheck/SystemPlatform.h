#pragma once
// This machine's platform services: Win32 on Windows, POSIX elsewhere.
#include <memory>

#include "platform/Platform.h"
#include "platform/ProofServices.h"

namespace upd::lstcheck {

std::unique_ptr<Platform> MakeSystemPlatform();
// Digests and signatures: Windows' own cryptography there, OpenSSL elsewhere.
std::unique_ptr<ProofServices> MakeSystemProof();

}  // namespace upd::lstcheck
