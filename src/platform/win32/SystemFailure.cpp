#include "platform/win32/SystemFailure.h"

#include <memory>

namespace upd::win32 {

std::wstring SystemErrorText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const std::unique_ptr<wchar_t, decltype(&::LocalFree)> owner(buffer, &::LocalFree);
    if (length == 0 || buffer == nullptr) return {};
    std::wstring text(buffer, length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    return text;
}

Failure FailureOf(DWORD code) {
    return Failure{static_cast<std::int32_t>(code), SystemErrorText(code)};
}

Failure LastFailure() { return FailureOf(::GetLastError()); }

}  // namespace upd::win32
