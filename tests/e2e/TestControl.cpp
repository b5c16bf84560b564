// A control for the copy-run scenarios. Its registration leaves a marker, so a
// scenario sees that the updater registered it and from where, and answers the
// HRESULT named in TEST_CONTROL_RESULT (hex; 0 when unset). The updater loads
// the control into its own process, so the variable comes from the updater's
// environment. The marker lies under HKLM\SOFTWARE, which 64-bit Windows keeps
// apart for 32-bit programs: the view it lands in shows the bitness of the
// process that registered the control (built for i686 and for x86_64).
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

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    wchar_t path[MAX_PATH * 2] = L"";
    const DWORD length = ::GetModuleFileNameW(ThisModule(), path, MAX_PATH * 2);
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KestrovaE2E", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    const LSTATUS written = ::RegSetValueExW(key, L"Registered", 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                                             (length + 1) * sizeof(wchar_t));
    ::RegCloseKey(key);
    return written == ERROR_SUCCESS ? ChosenResult() : E_FAIL;
}
