// What an update that waits for the restart of Windows hands to Windows: the
// renames carried out early in the next start, and the command that runs once
// after it.
#include <string>

#include "platform/win32/Handles.h"
#include "platform/win32/SystemFailure.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/WindowsApi.h"

namespace upd::win32 {
namespace {

// The start of Windows sees the 64-bit system folder under "System32": a
// 32-bit process names its own (redirected) system folder by its real name.
std::wstring AsTheStartSeesIt(const std::wstring& path) {
#ifdef _WIN64
    return path;
#else
    BOOL wow64 = FALSE;
    wchar_t system[MAX_PATH + 1] = L"", wow[MAX_PATH + 1] = L"";
    const UINT systemLength = ::GetSystemDirectoryW(system, MAX_PATH);
    const UINT wowLength = ::GetSystemWow64DirectoryW(wow, MAX_PATH);
    if (!::IsWow64Process(::GetCurrentProcess(), &wow64) || !wow64 || systemLength == 0 || systemLength > MAX_PATH ||
        wowLength == 0 || wowLength > MAX_PATH)
        return path;
    const std::wstring folder(system, systemLength);
    if (path.size() <= folder.size() || path[folder.size()] != L'\\' ||
        ::CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                               static_cast<int>(folder.size()), TRUE) != CSTR_EQUAL)
        return path;
    return std::wstring(wow, wowLength) + path.substr(folder.size());
#endif
}

}  // namespace

Status Win32Platform::RenameAtRestart(const std::wstring& from, const std::wstring& to) {
    // Without MOVEFILE_REPLACE_EXISTING: a name taken by then stays as it is,
    // and the finishing step finds the target without its new file.
    if (::MoveFileExW(AsTheStartSeesIt(from).c_str(), AsTheStartSeesIt(to).c_str(), MOVEFILE_DELAY_UNTIL_REBOOT))
        return Status::Ok();
    return LastFailure();
}

Status Win32Platform::SetRunOnce(const std::wstring& name, const std::wstring& command) {
    RegistryKey key;
    const LONG opened = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", 0,
                                          nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.receive(), nullptr);
    if (opened != ERROR_SUCCESS) return FailureOf(static_cast<DWORD>(opened));
    const LONG result =
        command.empty()
            ? ::RegDeleteValueW(key.get(), name.c_str())
            : ::RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                               static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    if (result == ERROR_FILE_NOT_FOUND && command.empty()) return Status::Ok();
    return result == ERROR_SUCCESS ? Status::Ok() : Status(FailureOf(static_cast<DWORD>(result)));
}

}  // namespace upd::win32
