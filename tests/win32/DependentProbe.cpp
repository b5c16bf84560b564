// A control that needs a library of its own (probe_dependency.dll): it loads
// only where that library can be found.
#include "platform/win32/WindowsApi.h"

extern "C" __declspec(dllimport) int ProbeDependencyAnswer();

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() { return ProbeDependencyAnswer() == 42 ? S_OK : E_FAIL; }
extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() { return DllRegisterServer(); }
