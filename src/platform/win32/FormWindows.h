#pragma once
// Book-keeping shared by the forms and the message pump: which windows are
// forms, which of them are shown, and handler failures that must wait until
// the message loop can pass them on.
#include <exception>

#include "platform/win32/WindowsApi.h"

namespace upd::win32 {

// Every live form window, so that dialog keys reach the form they belong to.
void RegisterFormWindow(HWND form);
// Also drops the window from the shown forms.
void ForgetFormWindow(HWND form);

// Forms shown modally, the innermost last (ActiveFormWindow gives it).
void PushShownForm(HWND form);
void PopShownForm(HWND form);

// Delivers one message: dialog keys (Tab, Enter, access keys) to the form the
// target window belongs to, everything else through the window procedure.
void DeliverMessage(MSG& message);

// An exception from an event handler must not unwind through Windows' own
// frames: the window procedure keeps it, and the loop that dispatched the
// message rethrows it.
void KeepHandlerException(std::exception_ptr failure);
void RethrowHandlerException();

}  // namespace upd::win32
