#include "ChildProgram.h"

#include <cwchar>

#include "platform/win32/WindowsApi.h"

namespace upd::test {

std::optional<unsigned> RunAsChild(int argc, wchar_t** argv) {
    if (argc >= 4 && std::wcscmp(argv[1], L"--child") == 0) {
        ::Sleep(std::wcstoul(argv[2], nullptr, 10));
        return static_cast<unsigned>(std::wcstoul(argv[3], nullptr, 0));
    }
    if (argc >= 2 && std::wcscmp(argv[1], L"--child-show") == 0) {
        STARTUPINFOW startup{};
        ::GetStartupInfoW(&startup);
        return (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : 1000u;
    }
    return std::nullopt;
}

std::wstring ChildCommand(const std::wstring& arguments) {
    wchar_t self[MAX_PATH * 4] = L"";
    ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    return L"\"" + std::wstring(self) + L"\" " + arguments;
}

}  // namespace upd::test
