#include "platform/win32/SecureRandom.h"

#include "platform/win32/SystemLibrary.h"
#include "platform/win32/WindowsApi.h"

namespace upd::win32 {
namespace {

constexpr ULONG kSystemPreferredGenerator = 0x00000002;  // BCRYPT_USE_SYSTEM_PREFERRED_RNG
using GenRandomFn = LONG(WINAPI*)(void* algorithm, unsigned char* buffer, ULONG size, ULONG flags);

}  // namespace

// The system's cryptographic generator from bcrypt.dll, loaded at run time
// from the system folder (a run draws a few names, so loading it each time
// costs nothing that shows). Not advapi32's RtlGenRandom: Windows forwards it
// to cryptbase.dll, which is no known DLL, so importing it would have the
// loader look for cryptbase.dll beside the updater first.
void FillRandom(void* buffer, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    const ModuleHandle bcrypt = LoadSystemLibrary(L"bcrypt.dll");
    const GenRandomFn generate = SystemFunction<GenRandomFn>(bcrypt, "BCryptGenRandom");
    while (size > 0) {
        const auto chunk = static_cast<ULONG>(size > 0x10000 ? 0x10000 : size);
        if (!generate || generate(nullptr, bytes, chunk, kSystemPreferredGenerator) < 0) {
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
