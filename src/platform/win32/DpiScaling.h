#pragma once
// Pixels from twips at the screen's real DPI, and the DPI-dependent system
// values a form needs. The per-DPI functions of newer Windows versions are
// looked up at run time, so the program still starts where they are missing.
#include "platform/win32/WindowsApi.h"

namespace upd::win32 {

inline constexpr int kTwipsPerInch = 1440;

// Rounds to the nearest pixel. Convert edges, not sizes, so that neighbouring
// controls never open a gap or overlap through rounding.
inline int TwipsToPixels(int twips, UINT dpi) { return ::MulDiv(twips, static_cast<int>(dpi), kTwipsPerInch); }

// The DPI the window is shown at (its monitor's with per-monitor awareness).
UINT WindowDpi(HWND window);

// Grows a client rectangle to the window rectangle for the given DPI.
void ClientToWindowRect(RECT& rect, DWORD style, DWORD exStyle, UINT dpi);

// The system's message font at the given DPI.
LOGFONTW MessageFont(UINT dpi);

int SystemMetric(int index, UINT dpi);

// Controls are placed by the form itself when the DPI changes; the dialog
// manager must not rescale them a second time.
void TakeOverDpiChanges(HWND dialog);

}  // namespace upd::win32
