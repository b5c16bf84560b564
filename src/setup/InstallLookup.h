#pragma once
// Finds the installed product through its "App Paths" registry entry.
#include <optional>
#include <string>

#include "face/RunFace.h"
#include "platform/Platform.h"

namespace upd {

struct UpdateState;

inline const std::wstring kAppPathsKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// Reads one value as text. REG_SZ gives its text, REG_DWORD its number;
// any other type gives `text` back unchanged. Nothing when the value cannot be read.
std::optional<std::wstring> ReadRegValue(Platform& platform, RegistryRoot root, const std::wstring& subKey,
                                         const std::wstring& valueName, const std::wstring& text);

// Trims, cuts at NUL, cuts a trailing "*.EXE" file name back to its folder,
// then keeps what stands before the first ";".
std::wstring CleanUpInstallPath(std::wstring text);

struct LookupResult {
    std::wstring directory;       // for the directory box; may be empty
    bool registered = true;       // false: neither value was found
};

// TargetProduct followed by ".EXE".
std::wstring DefaultProductExe();

// Sets ProductExe and finds the directory. Asks nothing.
LookupResult LookUpInstallation(Platform& platform, UpdateState& state);

// The warning shown when the product is not registered; true to go on.
bool ConfirmUnregisteredInstallation(Platform& platform, const RunFace& face);

}  // namespace upd
