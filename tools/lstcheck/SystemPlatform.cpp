#include "SystemPlatform.h"

#ifdef _WIN32
#include "platform/win32/CngProof.h"
#include "platform/win32/Win32Platform.h"
#else
#include "platform/posix/OpenSslProof.h"
#include "platform/posix/PosixPlatform.h"
#endif

namespace upd::lstcheck {

std::unique_ptr<Platform> MakeSystemPlatform() {
#ifdef _WIN32
    return std::make_unique<win32::Win32Platform>();
#else
    // The checker names the updater's path itself; this platform's is never asked.
    return std::make_unique<posix::PosixPlatform>(std::wstring());
#endif
}

std::unique_ptr<ProofServices> MakeSystemProof() {
#ifdef _WIN32
    return std::make_unique<win32::CngProof>();
#else
    return std::make_unique<posix::OpenSslProof>();
#endif
}

}  // namespace upd::lstcheck
