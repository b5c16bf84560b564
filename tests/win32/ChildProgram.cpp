#include "ChildProgram.h"

#include <cwchar>

#include "platform/win32/WindowsApi.h"

namespace upd::test {
namespace {

LRESULT CALLBACK ChildWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) ::DestroyWindow(window);  // nobody closed it: a test gave up
    if (message == WM_DESTROY) ::PostQuitMessage(0);
    return ::DefWindowProcW(window, message, wParam, lParam);
}

unsigned RunWindow() {
    WNDCLASSW kind{};
    kind.lpfnWndProc = ChildWindow;
    kind.hInstance = ::GetModuleHandleW(nullptr);
    kind.lpszClassName = L"Win32TestsChild";
    ::RegisterClassW(&kind);
    const HWND window = ::CreateWindowW(L"Win32TestsChild", L"Kind", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                        nullptr, nullptr, kind.hInstance, nullptr);
    if (!window) return 1;
    ::SetTimer(window, 1, 60000, nullptr);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    return 0;
}

}  // namespace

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
    if (argc >= 2 && std::wcscmp(argv[1], L"--child-window") == 0) return RunWindow();
    return std::nullopt;
}

std::wstring ChildCommand(const std::wstring& arguments) {
    wchar_t self[MAX_PATH * 4] = L"";
    ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    return L"\"" + std::wstring(self) + L"\" " + arguments;
}

}  // namespace upd::test
