// What an update that waits for the restart of Windows hands to Windows: the
// renames carried out early in the next start; and whether Windows still has
// them to do, that is, whether that start has happened.
#include <string>
#include <vector>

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

namespace {

// Whether a path as Windows keeps it in its list (\??\C:\...) names `path`.
bool SamePath(std::wstring listed, const std::wstring& path) {
    if (listed.starts_with(L"\\??\\")) listed.erase(0, 4);
    return listed.size() == path.size() &&
           ::CompareStringOrdinal(listed.c_str(), static_cast<int>(listed.size()), path.c_str(),
                                  static_cast<int>(path.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

Result<bool> Win32Platform::RenamesPending(const std::vector<std::wstring>& fromPaths) {
    RegistryKey key;
    const LONG opened = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0,
                                        KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.receive());
    if (opened != ERROR_SUCCESS) return FailureOf(static_cast<DWORD>(opened));
    std::vector<std::wstring> wanted;
    for (const auto& path : fromPaths) wanted.push_back(AsTheStartSeesIt(path));
    // Windows keeps source and new name in pairs, one list per value.
    for (const wchar_t* value : {L"PendingFileRenameOperations", L"PendingFileRenameOperations2"}) {
        DWORD type = 0, size = 0;
        LONG read = ::RegQueryValueExW(key.get(), value, nullptr, &type, nullptr, &size);
        if (read == ERROR_FILE_NOT_FOUND) continue;
        if (read != ERROR_SUCCESS) return FailureOf(static_cast<DWORD>(read));
        std::vector<wchar_t> list(size / sizeof(wchar_t) + 2, L'\0');
        read = ::RegQueryValueExW(key.get(), value, nullptr, &type, reinterpret_cast<BYTE*>(list.data()), &size);
        if (read != ERROR_SUCCESS) return FailureOf(static_cast<DWORD>(read));
        bool source = true;
        for (const wchar_t* entry = list.data(); entry < list.data() + size / sizeof(wchar_t); source = !source) {
            const std::wstring text(entry);
            entry += text.size() + 1;
            if (!source) continue;
            if (text.empty()) break;
            for (const auto& path : wanted)
                if (SamePath(text, path)) return true;
        }
    }
    return false;
}

}  // namespace upd::win32
