#include "platform/win32/FileSecurity.h"

#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/SystemFailure.h"

namespace upd::win32 {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// FAT, and shares that keep no access lists, answer so to a question about one.
bool KeepsNoSecurity(DWORD error) { return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION; }

// The handle's descriptor, self-relative; 0 or the error.
DWORD ReadSecurity(HANDLE file, SECURITY_INFORMATION parts, std::vector<BYTE>& descriptor) {
    DWORD needed = 0;
    for (int tries = 0; tries < 3; ++tries) {
        descriptor.resize(needed);
        if (::GetKernelObjectSecurity(file, parts, descriptor.empty() ? nullptr : descriptor.data(),
                                      static_cast<DWORD>(descriptor.size()), &needed))
            return 0;
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return ::GetLastError();
    }
    return ERROR_INSUFFICIENT_BUFFER;  // it kept growing while it was read
}

}  // namespace

DWORD TakeSecurity(const std::wstring& from, const std::wstring& to, std::optional<Failure>& ownerNotKept) {
    // Each file opened as itself, never through a reparse point. The kernel's
    // own calls on handles: the higher-level ones live in a DLL that is no
    // known DLL and would be looked for beside the program.
    FileHandle original(::CreateFileW(from.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!original) return ::GetLastError();
    std::vector<BYTE> descriptor;
    if (const DWORD error = ReadSecurity(original.get(),
                                         OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                             DACL_SECURITY_INFORMATION,
                                         descriptor))
        return KeepsNoSecurity(error) ? 0 : error;
    const auto sd = static_cast<PSECURITY_DESCRIPTOR>(descriptor.data());

    // What is granted at the open stays granted, whatever list the file then gets.
    constexpr DWORD kAccess = READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES;
    DWORD ownerError = 0;
    FileHandle made(::CreateFileW(to.c_str(), kAccess | WRITE_OWNER, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!made) {
        // The owner may not be changed at all here: the access list still is.
        ownerError = ::GetLastError();
        made.reset(::CreateFileW(to.c_str(), kAccess, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr));
        if (!made) return ::GetLastError();
    } else if (!::SetKernelObjectSecurity(made.get(), OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, sd)) {
        // Only a process that may restore files gives a file to someone else.
        ownerError = ::GetLastError();
    }
    if (ownerError && !KeepsNoSecurity(ownerError)) ownerNotKept = FailureOf(ownerError);

    // The list as the original has it: protected from what the folder hands
    // down, or taking it, as the original's control bits say.
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!::GetSecurityDescriptorControl(sd, &control, &revision)) return ::GetLastError();
    const SECURITY_INFORMATION inheritance =
        (control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION;
    // The basic facts only, each file of the run: the full set would ask for
    // the volume's serial number too, which costs Wine a look at every mount.
    FILE_BASIC_INFO before{};
    const bool attributesKnown = ::GetFileInformationByHandleEx(made.get(), FileBasicInfo, &before, sizeof before);
    if (!::SetKernelObjectSecurity(made.get(), DACL_SECURITY_INFORMATION | inheritance, sd)) {
        const DWORD error = ::GetLastError();
        return KeepsNoSecurity(error) ? 0 : error;
    }
    // The attributes are the new file's own. Wine keeps an access list as the
    // file's mode, whose write bits are also its read-only attribute: there
    // the list of a read-only original would make the new file read-only.
    FILE_BASIC_INFO after{};
    if (attributesKnown && ::GetFileInformationByHandleEx(made.get(), FileBasicInfo, &after, sizeof after) &&
        after.FileAttributes != before.FileAttributes)
        ::SetFileAttributesW(to.c_str(), before.FileAttributes);
    return 0;
}

}  // namespace upd::win32
