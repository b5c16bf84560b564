#include "platform/win32/SecureRandom.h"

#include "platform/win32/WindowsApi.h"
// After <windows.h>: these need its types.
#include <bcrypt.h>
#include <ntsecapi.h>

namespace upd::win32 {

void FillRandom(void* buffer, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    const auto length = static_cast<ULONG>(size);
    if (BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes, length, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return;
    // The older interface to the same generator, for systems whose bcrypt refuses.
    ::RtlGenRandom(bytes, length);
}

}  // namespace upd::win32
