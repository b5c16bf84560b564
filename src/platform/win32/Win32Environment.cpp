#include <climits>
#include <cstdint>

#include "platform/win32/SecureRandom.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/WindowsApi.h"

namespace upd::win32 {

// Explicit lengths throughout, so that embedded NUL bytes survive; bytes the
// code page does not define become the system's replacement character.
std::wstring Win32Platform::FromAnsi(const std::string& bytes) {
    if (bytes.empty() || bytes.size() > INT_MAX) return {};
    const int size = static_cast<int>(bytes.size());
    const int length = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, text.data(), length);
    return text;
}

namespace {

std::string ToCodePage(UINT codePage, DWORD flags, const char* replacement, const std::wstring& text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    const int length = ::WideCharToMultiByte(codePage, flags, text.data(), size, nullptr, 0, replacement, nullptr);
    if (length <= 0) return {};
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(codePage, flags, text.data(), size, bytes.data(), length, replacement, nullptr);
    return bytes;
}

}  // namespace

std::string Win32Platform::ToAnsi(const std::wstring& text) { return ToCodePage(CP_ACP, 0, nullptr, text); }

std::string Win32Platform::ToOem(const std::wstring& text) {
    // Best fit would turn look-alikes such as a full-width ampersand into batch syntax.
    std::string bytes = ToCodePage(CP_OEMCP, WC_NO_BEST_FIT_CHARS, "?", text);
    // Code pages such as UTF-8 take neither flag nor replacement, and need neither.
    if (bytes.empty() && !text.empty()) bytes = ToCodePage(CP_OEMCP, 0, nullptr, text);
    return bytes;
}

std::wstring Win32Platform::EnvValue(const std::wstring& name) {
    if (name.empty()) return {};
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD length = ::GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) return {};  // not set, or set to nothing
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);  // too small: length counts the terminating NUL
    }
}

std::wstring Win32Platform::ExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);  // truncated: a long path
    }
}

std::wstring Win32Platform::ThousandsSeparator() {
    wchar_t separator[8] = L"";
    const int length = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STHOUSAND, separator, 8);
    return length > 0 ? std::wstring(separator) : std::wstring();
}

LocalTime Win32Platform::Now() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

double Win32Platform::NextRandom() {
    std::uint64_t bits = 0;
    FillRandom(&bits, sizeof bits);
    return static_cast<double>(bits >> 11) / 9007199254740992.0;  // 53 bits / 2^53
}

}  // namespace upd::win32
