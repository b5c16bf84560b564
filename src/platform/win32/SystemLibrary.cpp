#include "platform/win32/SystemLibrary.h"

namespace upd::win32 {

ModuleHandle LoadSystemLibrary(const std::wstring& name) {
    ModuleHandle module(::LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (module || ::GetLastError() != ERROR_INVALID_PARAMETER) return module;
    // Windows 7 without its update KB2533623 refuses the flag: the full path
    // then names the file, and its own dependencies come from beside it.
    wchar_t folder[MAX_PATH + 1] = L"";
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length > MAX_PATH) return module;
    const std::wstring path = std::wstring(folder, length) + L"\\" + name;
    module.reset(::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    return module;
}

}  // namespace upd::win32
