#pragma once
// The product's "App Paths" entry, which the updater reads to find the
// installation. A scenario owns the entry for its duration.
#include "platform/win32/WindowsApi.h"

#include <optional>
#include <string>

namespace e2e {

inline constexpr const wchar_t* kAppPathsKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\KESTROVA.EXE";

void SetRegistryText(HKEY root, const std::wstring& key, const std::wstring& valueName,
                     const std::wstring& value, DWORD type = REG_SZ);
std::optional<std::wstring> RegistryText(HKEY root, const std::wstring& key,
                                         const std::wstring& valueName);
void DeleteRegistryKey(HKEY root, const std::wstring& key);

// Clears the product's App Paths entry on creation and again on destruction,
// so each scenario starts from and leaves an unregistered product.
class ProductRegistration {
public:
    ProductRegistration();
    ProductRegistration(const ProductRegistration&) = delete;
    ProductRegistration& operator=(const ProductRegistration&) = delete;
    ~ProductRegistration();

    void SetPath(const std::wstring& directories, DWORD type = REG_SZ);  // value "PATH"
    void SetDefault(const std::wstring& exePath, DWORD type = REG_SZ);  // the default value
    void Remove();
};

}  // namespace e2e
