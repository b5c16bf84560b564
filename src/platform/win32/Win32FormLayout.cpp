// A form's layout: twips to pixels at the window's DPI, the font fitted to
// the captions, the window centred, and all of it again when the DPI changes.
#include "platform/win32/Win32FormView.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/DpiScaling.h"

namespace upd::win32 {
namespace {

// Width of a check box's square and the gap before its caption.
int CheckBoxGlyphWidth(UINT dpi) {
    return SystemMetric(SM_CXMENUCHECK, dpi) + ::MulDiv(6, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

// The form's twips were laid out for a narrower font than today's message
// fonts. Where a fixed caption would be cut off, the whole form takes the
// same font a little smaller (not below three quarters), so that every
// caption can be read in full and the form keeps one look. One font and one
// screen context per size tried: start-up pays for little more than the
// measuring itself.
LOGFONTW FittedFont(LOGFONTW logFont, const std::vector<std::pair<std::wstring, int>>& captions) {
    const int fullHeight = std::abs(logFont.lfHeight);
    const int sign = logFont.lfHeight < 0 ? -1 : 1;
    HDC screen = ::GetDC(nullptr);
    auto allFit = [&] {
        FontHandle font(::CreateFontIndirectW(&logFont));
        HGDIOBJ previous = ::SelectObject(screen, font.get());
        bool fit = true;
        for (const auto& [caption, room] : captions) {
            if (room <= 0 || caption.empty()) continue;
            RECT rect{};
            ::DrawTextW(screen, caption.c_str(), static_cast<int>(caption.size()), &rect, DT_CALCRECT | DT_SINGLELINE);
            if (rect.right - rect.left > room) {
                fit = false;
                break;
            }
        }
        ::SelectObject(screen, previous);
        return fit;
    };
    for (int height = fullHeight - 1; !allFit() && height * 4 >= fullHeight * 3; --height) logFont.lfHeight = sign * height;
    ::ReleaseDC(nullptr, screen);
    return logFont;
}

}  // namespace

RECT Win32FormView::ControlRect(const ControlSpec& layout, UINT dpi) const {
    int left = layout.left;
    int top = layout.top;
    if (!layout.parent.empty()) {
        // Children of a frame are placed relative to it but are the dialog's
        // children, so that their notifications reach the dialog.
        if (const Control* frame = Find(layout.parent)) {
            left += frame->layout.left;
            top += frame->layout.top;
        }
    }
    return RECT{TwipsToPixels(left, dpi), TwipsToPixels(top, dpi), TwipsToPixels(left + layout.width, dpi),
                TwipsToPixels(top + layout.height, dpi)};
}

SIZE Win32FormView::WindowSize(UINT dpi) const {
    RECT rect{0, 0, TwipsToPixels(layout_.clientWidth, dpi), TwipsToPixels(layout_.clientHeight, dpi)};
    ClientToWindowRect(rect, static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE)),
                       static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_EXSTYLE)), dpi);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

void Win32FormView::Layout(UINT dpi) {
    std::vector<std::pair<std::wstring, int>> checkBoxCaptions;
    for (const Control& control : controls_) {
        if (!control.window) continue;
        const RECT rect = ControlRect(control.layout, dpi);
        ::SetWindowPos(control.window, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        if (control.layout.kind == ControlKind::CheckBox)
            checkBoxCaptions.emplace_back(control.layout.caption, rect.right - rect.left - CheckBoxGlyphWidth(dpi));
    }
    const LOGFONTW logFont = FittedFont(MessageFont(dpi), checkBoxCaptions);
    FontHandle font(::CreateFontIndirectW(&logFont));
    for (const Control& control : controls_) {
        if (control.window) ::SendMessageW(control.window, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
    }
    // The old font goes only once no control uses it.
    font_ = std::move(font);
    ::InvalidateRect(window_, nullptr, TRUE);
    LoadIcons(dpi);
}

// Centred on the work area of the screen it opens on.
void Win32FormView::CentreOnWorkArea(UINT dpi) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const SIZE size = WindowSize(dpi);
    const RECT& work = monitor.rcWork;
    const int left = work.left + std::max(0L, (work.right - work.left - size.cx) / 2);
    const int top = work.top + std::max(0L, (work.bottom - work.top - size.cy) / 2);
    ::SetWindowPos(window_, nullptr, left, top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Moved to a screen of another DPI: laid out anew, at the place Windows suggests.
void Win32FormView::OnDpiChanged(UINT dpi, const RECT& suggested) {
    Layout(dpi);
    const SIZE size = WindowSize(dpi);
    ::SetWindowPos(window_, nullptr, suggested.left, suggested.top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace upd::win32
