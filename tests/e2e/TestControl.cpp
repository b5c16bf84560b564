// A control for the copy-run scenarios. Its registration leaves a marker, so a
// scenario sees that the updater registered it and from where, and answers the
// HRESULT named in TEST_CONTROL_RESULT (hex; 0 when unset); its unregistration
// leaves a marker of its own. The updater loads the control into its own
// process, so the variable comes from the updater's environment. The markers
// lie under HKLM\SOFTWARE, which 64-bit Windows keeps apart for 32-bit
// programs: the view they land in shows the bitness of the process that
// registered the control (built for i686 and for x86_64).
#include <cwchar>

#include "platform/win32/WindowsApi.h"

namespace {

HMODULE ThisModule() {
    HMODULE self = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&ThisModule), &self);
    return self;
}

HRESULT ChosenResult() {
    wchar_t wanted[16] = L"";
    const DWORD length = ::GetEnvironmentVariableW(L"TEST_CONTROL_RESULT", wanted, 16);
    if (length == 0 || length >= 16) return S_OK;
    return static_cast<HRESULT>(std::wcstoul(wanted, nullptr, 16));
}

// Leaves `valueName` = the control's own path in its view of HKLM; false when it cannot.
bool Mark(const wchar_t* valueName) {
    wchar_t path[MAX_PATH * 2] = L"";
    const DWORD length = ::GetModuleFileNameW(ThisModule(), path, MAX_PATH * 2);
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KestrovaE2E", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        return false;
    const LSTATUS written = ::RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                                             (length + 1) * sizeof(wchar_t));
    ::RegCloseKey(key);
    return written == ERROR_SUCCESS;
}

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() { return Mark(L"Registered") ? ChosenResult() : E_FAIL; }

// An undo takes the control away again: the mark shows it was asked to, and by whom.
extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() { return Mark(L"Unregistered") ? S_OK : E_FAIL; }
