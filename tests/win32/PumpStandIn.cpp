// Stand-in for the forms' message pump, used only until it is in the library.
#include "platform/win32/MessagePump.h"

namespace upd::win32 {

void PumpWindowMessages() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

HWND ActiveFormWindow() { return nullptr; }

}  // namespace upd::win32
