// Registry access of the scenarios, on the wide Win32 API.
#include "Registry.h"

#include "Robot.h"
#include "Scenario.h"
#include "WinHandle.h"

#include <vector>

namespace e2e {

void SetRegistryText(HKEY root, const std::wstring& key, const std::wstring& valueName,
                     const std::wstring& value, DWORD type, REGSAM view) {
    HKEY raw = nullptr;
    LONG status = RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &raw,
                                  nullptr);
    if (status != ERROR_SUCCESS)
        throw RobotError(L"cannot create registry key " + key + L" (error " +
                         std::to_wstring(status) + L")");
    RegKey opened(raw);
    status = RegSetValueExW(opened.Get(), valueName.empty() ? nullptr : valueName.c_str(), 0, type,
                            reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS)
        throw RobotError(L"cannot set registry value " + key + L"\\" + valueName + L" (error " +
                         std::to_wstring(status) + L")");
}

std::optional<std::wstring> RegistryText(HKEY root, const std::wstring& key,
                                         const std::wstring& valueName, REGSAM view) {
    HKEY raw = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &raw) != ERROR_SUCCESS)
        return std::nullopt;
    RegKey opened(raw);
    DWORD type = 0, size = 0;
    const wchar_t* name = valueName.empty() ? nullptr : valueName.c_str();
    if (RegQueryValueExW(opened.Get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(opened.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(data.data());
}

void DeleteRegistryKey(HKEY root, const std::wstring& key, REGSAM view) {
    HKEY raw = nullptr;
    LONG status = RegOpenKeyExW(root, key.c_str(), 0, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE |
                                                         KEY_SET_VALUE | view, &raw);
    if (status == ERROR_FILE_NOT_FOUND) return;
    if (status == ERROR_SUCCESS) {
        RegKey opened(raw);
        status = RegDeleteTreeW(opened.Get(), nullptr);
    }
    if (status == ERROR_SUCCESS) status = RegDeleteKeyExW(root, key.c_str(), view, 0);
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return;
    throw RobotError(L"cannot delete registry key " + key + L" (error " + std::to_wstring(status) +
                     L")");
}

ProductRegistration::ProductRegistration() : view_(UpdaterView()) { Remove(); }

ProductRegistration::~ProductRegistration() {
    try {
        Remove();
    } catch (const RobotError&) {
        // The next scenario clears it again before it starts.
    }
}

void ProductRegistration::SetPath(const std::wstring& directories, DWORD type) {
    SetRegistryText(HKEY_LOCAL_MACHINE, kAppPathsKey, L"PATH", directories, type, view_);
}

void ProductRegistration::SetDefault(const std::wstring& exePath, DWORD type) {
    SetRegistryText(HKEY_LOCAL_MACHINE, kAppPathsKey, L"", exePath, type, view_);
}

void ProductRegistration::Remove() {
    DeleteRegistryKey(HKEY_LOCAL_MACHINE, kAppPathsKey, KEY_WOW64_64KEY);
    DeleteRegistryKey(HKEY_LOCAL_MACHINE, kAppPathsKey, KEY_WOW64_32KEY);
}

}  // namespace e2e
