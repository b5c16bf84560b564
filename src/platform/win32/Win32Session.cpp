// Holding off a logoff or shutdown while the installation's files are not
// consistent on their own: a hidden top-level window of the updater's thread
// answers WM_QUERYENDSESSION with "not now" and gives Windows the reason to
// show. It works in every run, with or without windows of its own.
#include <string>

#include "platform/win32/Win32Platform.h"
#include "platform/win32/WindowsApi.h"

namespace upd::win32 {
namespace {

constexpr wchar_t kClassName[] = L"KestrovaUpdateSessionGuard";

LRESULT CALLBACK GuardProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_QUERYENDSESSION) return FALSE;
    return ::DefWindowProcW(window, message, wParam, lParam);
}

class SessionGuard : public Held {
public:
    explicit SessionGuard(HWND window) : window_(window) {}
    ~SessionGuard() override {
        ::ShutdownBlockReasonDestroy(window_);
        ::DestroyWindow(window_);
    }

private:
    HWND window_;
};

}  // namespace

std::unique_ptr<Held> Win32Platform::HoldOffEndOfSession(const std::wstring& reason) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = GuardProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    ::RegisterClassExW(&windowClass);  // already registered on a second hold: that is fine
    const HWND window = ::CreateWindowExW(0, kClassName, reason.c_str(), WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                          instance, nullptr);
    if (!window) return nullptr;
    ::ShutdownBlockReasonCreate(window, reason.c_str());
    return std::make_unique<SessionGuard>(window);
}

}  // namespace upd::win32
