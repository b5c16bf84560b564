#pragma once
// The product's "App Paths" entry, which the updater reads to find the
// installation. A scenario owns the entry for its duration.
#include "platform/win32/WindowsApi.h"

#include <optional>
#include <string>

namespace e2e {

inline constexpr const wchar_t* kAppPathsKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\KESTROVA.EXE";

// `view`: KEY_WOW64_32KEY or KEY_WOW64_64KEY for a key that 64-bit Windows
// keeps apart for 32-bit programs (HKLM\SOFTWARE); 0 for this program's own.
void SetRegistryText(HKEY root, const std::wstring& key, const std::wstring& valueName,
                     const std::wstring& value, DWORD type = REG_SZ, REGSAM view = 0);
std::optional<std::wstring> RegistryText(HKEY root, const std::wstring& key,
                                         const std::wstring& valueName, REGSAM view = 0);
void DeleteRegistryKey(HKEY root, const std::wstring& key, REGSAM view = 0);

// Clears the product's App Paths entry, in both registry views, on creation
// and again on destruction, so each scenario starts from and leaves an
// unregistered product. The entry is written into the updater's own view
// unless the scenario names the other one.
class ProductRegistration {
public:
    ProductRegistration();
    ProductRegistration(const ProductRegistration&) = delete;
    ProductRegistration& operator=(const ProductRegistration&) = delete;
    ~ProductRegistration();

    void SetPath(const std::wstring& directories, DWORD type = REG_SZ);  // value "PATH"
    void SetDefault(const std::wstring& exePath, DWORD type = REG_SZ);  // the default value
    // The view that SetPath and SetDefault write into from now on.
    void InView(REGSAM view) { view_ = view; }
    void Remove();

private:
    REGSAM view_;
};

}  // namespace e2e
