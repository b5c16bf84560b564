#include "platform/win32/MessagePump.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/win32/FormWindows.h"

namespace upd::win32 {
namespace {

// One user-interface thread: plain module state needs no lock.
std::vector<HWND> formWindows;
std::vector<HWND> shownForms;
std::exception_ptr pendingFailure;

void Erase(std::vector<HWND>& windows, HWND window) {
    windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
}

bool IsFormWindow(HWND window) {
    return std::find(formWindows.begin(), formWindows.end(), window) != formWindows.end();
}

}  // namespace

void RegisterFormWindow(HWND form) { formWindows.push_back(form); }

void ForgetFormWindow(HWND form) {
    Erase(formWindows, form);
    Erase(shownForms, form);
}

void PushShownForm(HWND form) { shownForms.push_back(form); }

void PopShownForm(HWND form) { Erase(shownForms, form); }

HWND ActiveFormWindow() { return shownForms.empty() ? nullptr : shownForms.back(); }

void DeliverMessage(MSG& message) {
    HWND root = message.hwnd ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    if (root && IsFormWindow(root) && ::IsDialogMessageW(root, &message)) return;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
}

void KeepHandlerException(std::exception_ptr failure) {
    if (!pendingFailure) pendingFailure = std::move(failure);
}

void RethrowHandlerException() {
    if (pendingFailure) std::rethrow_exception(std::exchange(pendingFailure, nullptr));
}

void PumpWindowMessages() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Not ours to take: the program's end belongs to the outermost loop.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        DeliverMessage(message);
        RethrowHandlerException();
    }
}

}  // namespace upd::win32
