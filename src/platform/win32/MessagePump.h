#pragma once
// The window side of the platform services: message pumping and the owner of
// message boxes. Implemented with the forms, used by the platform services.
#include "platform/win32/WindowsApi.h"

namespace upd::win32 {

// Processes pending window messages, passing dialog keys (Tab, Enter, access
// keys) to the form they belong to. Returns at once when nothing is pending.
void PumpWindowMessages();

// Draws what the forms were told to show but have not drawn yet (their icon,
// progress bar and data labels are drawn at most every 40 ms); called before
// a box appears.
void FlushFormVisuals();
// The same, where 40 ms have passed since the last drawing: while the window
// waits for a file's work, what it was told still shows soon.
void DrawFormVisualsIfDue();

// The shown form that message boxes belong to, or nullptr when none is shown.
HWND ActiveFormWindow();

}  // namespace upd::win32
