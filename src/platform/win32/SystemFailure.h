#pragma once
// Failures carrying the system's error number and its text.
#include <string>

#include "platform/Result.h"
#include "platform/win32/WindowsApi.h"

namespace upd::win32 {

// The system's text for an error number in the user's language, without the
// trailing line break; empty when the system has none.
std::wstring SystemErrorText(DWORD code);

Failure FailureOf(DWORD code);
// The failure of the call that just failed (GetLastError).
Failure LastFailure();

}  // namespace upd::win32
