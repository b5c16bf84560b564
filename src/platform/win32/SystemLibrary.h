#pragma once
// Libraries beyond the few that Update.exe imports, loaded at run time from the
// system folder only. An import would be looked for in the updater's own
// folder (a download folder) before wWinMain can restrict the search; a
// library loaded here never is.
#include <string>

#include "platform/win32/Handles.h"

namespace upd::win32 {

// `name` (e.g. L"bcrypt.dll") from the system folder; nothing when it cannot be loaded.
ModuleHandle LoadSystemLibrary(const std::wstring& name);

// The function `name` of `module` as a pointer of type F; nullptr when missing.
template <class F>
F SystemFunction(const ModuleHandle& module, const char* name) {
    if (!module) return nullptr;
    // Through void(*)(): the one cast between function types the compiler accepts silently.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(module.get(), name)));
}

}  // namespace upd::win32
