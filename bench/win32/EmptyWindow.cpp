// The yardstick for the updater's start-up: a Win32 program that shows one
// window with a line of text and waits to be closed, nothing more.
#include "platform/win32/WindowsApi.h"

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"LeeresFenster";
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    ::RegisterClassW(&windowClass);
    HWND window = ::CreateWindowExW(0, L"LeeresFenster", L"Leer", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 100, 100,
                                    400, 150, nullptr, nullptr, instance, nullptr);
    ::CreateWindowExW(0, L"STATIC", L"3 Dateien, 1.234 Bytes", WS_CHILD | WS_VISIBLE, 10, 10, 300, 20, window,
                      reinterpret_cast<HMENU>(1), instance, nullptr);
    ::ShowWindow(window, SW_SHOW);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}
