#include "platform/win32/SecureRandom.h"

#include "platform/win32/WindowsApi.h"
// After <windows.h>: it needs its types.
#include <ntsecapi.h>

namespace upd::win32 {

// The system's cryptographic generator through advapi32, which Windows always
// loads from the system folder: a statically imported bcrypt.dll would be
// looked up beside the updater before the library search is restricted.
void FillRandom(void* buffer, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const auto chunk = static_cast<ULONG>(size > 0x10000 ? 0x10000 : size);
        if (!::RtlGenRandom(bytes, chunk)) {
            // Never seen to fail; should it, the names stay safe through exclusive
            // creation, so the clock's low bits are good enough here.
            LARGE_INTEGER clock{};
            ::QueryPerformanceCounter(&clock);
            for (ULONG i = 0; i < chunk; ++i) bytes[i] ^= static_cast<unsigned char>(clock.QuadPart >> (8 * (i % 8)));
        }
        bytes += chunk;
        size -= chunk;
    }
}

}  // namespace upd::win32
