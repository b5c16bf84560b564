// A form shown modally: the form below takes no input, and the form's own
// message loop runs until it is unloaded.
#include "platform/win32/Win32FormView.h"

#include <memory>

#include "platform/win32/FormWindows.h"
#include "platform/win32/MessagePump.h"

namespace upd::win32 {

void Win32FormView::ShowModal() {
    if (!window_) return;
    const std::shared_ptr<bool> alive = alive_;
    HWND self = window_;

    // Modal: a form shown before this one takes no input until it returns.
    HWND owner = ActiveFormWindow();
    const bool ownerWasEnabled = owner && ::IsWindowEnabled(owner);
    if (ownerWasEnabled) ::EnableWindow(owner, FALSE);
    PushShownForm(self);
    struct Restore {
        HWND self, owner;
        bool ownerWasEnabled;
        ~Restore() {
            PopShownForm(self);
            if (ownerWasEnabled && ::IsWindow(owner)) ::EnableWindow(owner, TRUE);
        }
    } restore{self, owner, ownerWasEnabled};

    ::ShowWindow(self, SW_SHOW);
    ::SetForegroundWindow(self);
    if (HWND focus = InitialFocus()) FocusControl(focus);
    else ::SetFocus(self);
    pendingFocus_ = nullptr;
    if (!activatePosted_) {
        // Not activated (another program holds the foreground): the form
        // still gets its Form_Activate, as a shown modal form always does.
        activatePosted_ = true;
        ::PostMessageW(self, kActivateMessage, 0, 0);
    }

    MSG message;
    while (*alive && window_) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) break;
        if (got == 0) {
            // The program is ending: leave the quit for the outermost loop.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        DeliverMessage(message);
        RethrowHandlerException();
    }
}

}  // namespace upd::win32
