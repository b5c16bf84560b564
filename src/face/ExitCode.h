#pragma once
// The updater's exit codes, in the numbers that deployment tools already read
// from installers.
#include <cstdint>

namespace upd {

enum class ExitCode : std::uint32_t {
    Success = 0,
    BadCommandLine = 87,       // an unknown switch or a bad value
    UserCancelled = 1602,      // closed without starting, No, Cancel
    Failed = 1603,             // a copy, rename, registration or the batch failed
    ProductNotInstalled = 1605,
    AlreadyRunning = 1618,
    FilesStillInUse = 1618,    // silent run: programs still hold files after the wait
    NothingToInstall = 1619,   // the update list is missing or leaves nothing to do
    DeliveryNotVerified = 1620,  // the delivery is not the one its vendor signed
    RestartRequired = 3010,    // prepared: the update completes at the next restart of Windows
};

inline std::uint32_t Number(ExitCode code) { return static_cast<std::uint32_t>(code); }

}  // namespace upd
