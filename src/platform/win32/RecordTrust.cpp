#include "platform/win32/RecordTrust.h"

#include <aclapi.h>
#include <sddl.h>

namespace upd::win32 {
namespace {

bool IsAdministratorsOrSystem(PSID sid) {
    return sid && (::IsWellKnownSid(sid, WinLocalSystemSid) || ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid));
}

// Rights with which someone could make the record say something else.
constexpr ACCESS_MASK kChanging = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                  WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_WRITE | GENERIC_ALL;

}  // namespace

LocalMemory AdministratorsOnlyDescriptor() {
    LocalMemory descriptor;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;WD)",
                                                                SDDL_REVISION_1, descriptor.receive(), nullptr))
        descriptor.reset();
    return descriptor;
}

bool OnlyAdministratorsMayWrite(HANDLE file) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    LocalMemory descriptor;
    if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                          nullptr, &dacl, nullptr, descriptor.receive()) != ERROR_SUCCESS)
        return false;
    // An owner may always change the rights; no access list at all lets everyone in.
    if (!IsAdministratorsOrSystem(owner) || !dacl) return false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(dacl, i, &entry)) return false;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;  // a denial takes nothing away from us
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;
        if ((allowed->Mask & kChanging) == 0) continue;
        if (!IsAdministratorsOrSystem(const_cast<DWORD*>(&allowed->SidStart))) return false;
    }
    return true;
}

}  // namespace upd::win32
