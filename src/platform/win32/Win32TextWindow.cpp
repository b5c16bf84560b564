// A window that shows text laid out in columns of blanks, such as the help:
// a message box would set it in a proportional font and wrap it, and the
// columns would fall apart. The text sits in a read-only edit box, so an
// administrator can also select and copy it. The box is no tab stop: a
// dialog gives its first tab stop the focus, and an edit box that gets the
// focus selects all its text and shows its end.
#include <algorithm>
#include <string>

#include "platform/ControlIds.h"
#include "platform/win32/DialogTemplate.h"
#include "platform/win32/DpiScaling.h"
#include "platform/win32/GdiHandles.h"
#include "platform/win32/Win32Platform.h"

namespace upd::win32 {
namespace {

constexpr DWORD kWindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK;

struct TextWindow {
    const std::wstring& text;
    FontHandle fixedFont;
    FontHandle buttonFont;
};

int Scaled(int pixelsAt96, UINT dpi) { return ::MulDiv(pixelsAt96, static_cast<int>(dpi), 96); }

// The message font's size in the system's fixed-width face; where that face
// is missing the font mapper picks another of fixed pitch.
FontHandle FixedWidthFont(UINT dpi) {
    LOGFONTW font{};
    font.lfHeight = MessageFont(dpi).lfHeight;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    lstrcpynW(font.lfFaceName, L"Consolas", LF_FACESIZE);
    return FontHandle(::CreateFontIndirectW(&font));
}

SIZE TextExtent(HWND window, HFONT font, const std::wstring& text) {
    RECT area{0, 0, 0, 0};
    HDC dc = ::GetDC(window);
    HGDIOBJ previous = ::SelectObject(dc, font);
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
    ::SelectObject(dc, previous);
    ::ReleaseDC(window, dc);
    return {area.right - area.left, area.bottom - area.top};
}

void Build(HWND window, TextWindow& shown) {
    const UINT dpi = WindowDpi(window);
    shown.fixedFont = FixedWidthFont(dpi);
    const LOGFONTW messageFont = MessageFont(dpi);
    shown.buttonFont = FontHandle(::CreateFontIndirectW(&messageFont));

    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;

    // The edit box's own margins and borders, then room for the scroll bar
    // that appears only when the screen is too small for the whole text.
    const int margin = Scaled(11, dpi);
    const SIZE extent = TextExtent(window, shown.fixedFont.get(), shown.text);
    const int buttonWidth = Scaled(88, dpi), buttonHeight = Scaled(26, dpi);
    const int frame = Scaled(12, dpi);
    int textWidth = extent.cx + frame;
    int textHeight = extent.cy + frame;
    const int maxTextHeight = (work.bottom - work.top) * 4 / 5 - buttonHeight - 3 * margin;
    DWORD scroll = 0;
    if (textHeight > maxTextHeight) {
        textHeight = maxTextHeight;
        textWidth += SystemMetric(SM_CXVSCROLL, dpi);
        scroll = WS_VSCROLL;
    }
    textWidth = std::min<int>(textWidth, (work.right - work.left) * 9 / 10 - 2 * margin);

    HWND edit = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                  WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | scroll, margin,
                                  margin, textWidth, textHeight, window,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(ID_HELP_TEXT)), nullptr, nullptr);
    // The text goes in after the font, and the view starts at its first
    // line: text given at creation leaves the caret, and the view, at its end.
    ::SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(shown.fixedFont.get()), FALSE);
    ::SetWindowTextW(edit, shown.text.c_str());
    ::SendMessageW(edit, EM_SETSEL, 0, 0);
    ::SendMessageW(edit, EM_SCROLLCARET, 0, 0);

    const int clientWidth = textWidth + 2 * margin;
    const int clientHeight = textHeight + buttonHeight + 3 * margin;
    HWND ok = ::CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                                clientWidth - margin - buttonWidth, clientHeight - margin - buttonHeight, buttonWidth,
                                buttonHeight, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), nullptr,
                                nullptr);
    ::SendMessageW(ok, WM_SETFONT, reinterpret_cast<WPARAM>(shown.buttonFont.get()), FALSE);

    RECT outer{0, 0, clientWidth, clientHeight};
    ClientToWindowRect(outer, kWindowStyle, 0, dpi);
    const int width = outer.right - outer.left, height = outer.bottom - outer.top;
    ::SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
                   work.top + (work.bottom - work.top - height) / 2, width, height, SWP_NOZORDER);
    ::SetFocus(ok);
    ::SetForegroundWindow(window);
}

INT_PTR CALLBACK TextWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            Build(window, *reinterpret_cast<TextWindow*>(lParam));
            return FALSE;  // the focus is set: on OK, so that Enter closes the window
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                ::EndDialog(window, LOWORD(wParam));
                return TRUE;
            }
            break;
    }
    return FALSE;
}

}  // namespace

void Win32Platform::ShowFixedWidthText(const std::wstring& text, const std::wstring& title) {
    TextWindow shown{text, {}, {}};
    const EmptyDialogTemplate dialogTemplate(kWindowStyle, 0, title);
    ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), dialogTemplate.get(), nullptr, TextWindowProc,
                              reinterpret_cast<LPARAM>(&shown));
}

}  // namespace upd::win32
