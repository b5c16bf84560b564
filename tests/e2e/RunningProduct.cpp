// A stand-in for the installed product in the scenarios of files in use:
// started from the installation directory as KESTROVA.EXE, it runs until it
// is ended. With "/window" it shows a window and ends when the window is
// closed, as a user's program does; with "/stubborn" its window ignores the
// request to close.
#include <windows.h>

#include <cwchar>

namespace {

bool stubborn = false;

LRESULT CALLBACK ProductWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE && stubborn) return 0;
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR arguments, int) {
    stubborn = std::wcsstr(arguments, L"/stubborn") != nullptr;
    if (!stubborn && !std::wcsstr(arguments, L"/window")) {
        Sleep(INFINITE);
        return 0;
    }
    WNDCLASSW kind{};
    kind.lpfnWndProc = ProductWindow;
    kind.hInstance = instance;
    kind.lpszClassName = L"KestrovaStandIn";
    RegisterClassW(&kind);
    CreateWindowW(L"KestrovaStandIn", L"KESTROVA", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 200, nullptr, nullptr,
                  instance, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}
