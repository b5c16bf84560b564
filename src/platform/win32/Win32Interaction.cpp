#include <exception>

#include "platform/win32/FileWorker.h"
#include "platform/win32/MessagePump.h"
#include "platform/win32/Win32Platform.h"

namespace upd::win32 {

Answer Win32Platform::ShowMessage(const std::wstring& text, MessageStyle style, const std::wstring& title) {
    FlushFormVisuals();  // the window behind the box shows where the run stands
    switch (::MessageBoxW(ActiveFormWindow(), text.c_str(), title.c_str(), style | MB_SETFOREGROUND)) {
        case IDOK: return Answer::Ok;
        case IDCANCEL: return Answer::Cancel;
        case IDRETRY:
        case IDTRYAGAIN: return Answer::Retry;
        case IDCONTINUE: return Answer::Continue;
        case IDYES: return Answer::Yes;
        case IDNO: return Answer::No;
        default:
            // The box could not be shown: take the answer that changes nothing.
            switch (style & MB_TYPEMASK) {
                case MB_OK: return Answer::Ok;
                case MB_YESNO: return Answer::No;
                default: return Answer::Cancel;
            }
    }
}

void Win32Platform::PumpEvents() {
    PumpWindowMessages();
    DrawFormVisualsIfDue();
}

void Win32Platform::WorkAside(const std::function<void()>& work) {
    // What the work throws reaches the caller, as if it had run here.
    std::exception_ptr failure;
    FileWorker::Shared().Run(
        [&]() -> DWORD {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            return 0;
        },
        nullptr);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace upd::win32
