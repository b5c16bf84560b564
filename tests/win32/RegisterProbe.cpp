// A control for the self-registration tests: it registers nothing and answers
// S_OK when OLE is initialised on the calling thread, CO_E_NOTINITIALIZED if not,
// or the HRESULT named in REGISTER_PROBE_RESULT (hex) when that is set. Its
// unregistration answers the same way.
#include <cwchar>

#include "platform/win32/WindowsApi.h"
#include <ole2.h>

namespace {

HRESULT ProbeAnswer() {
    wchar_t wanted[16] = L"";
    if (::GetEnvironmentVariableW(L"REGISTER_PROBE_RESULT", wanted, 16) > 0)
        return static_cast<HRESULT>(std::wcstoul(wanted, nullptr, 16));
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (FAILED(::CoGetApartmentType(&type, &qualifier))) return CO_E_NOTINITIALIZED;
    return type == APTTYPE_STA || type == APTTYPE_MAINSTA ? S_OK : CO_E_NOTINITIALIZED;
}

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() { return ProbeAnswer(); }
extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() { return ProbeAnswer(); }
