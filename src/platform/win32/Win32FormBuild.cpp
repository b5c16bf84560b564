// Building a form's window: the empty dialog from its template, then its
// controls from the table, in tab order.
#include "platform/win32/Win32FormView.h"

#include <string>

#include <commctrl.h>

#include "platform/ProgressScale.h"
#include "platform/win32/DialogTemplate.h"
#include "platform/win32/DpiScaling.h"
#include "platform/win32/WindowNotCreated.h"

namespace upd::win32 {
namespace {

// Fixed dialog frame with a close box and no minimise or maximise box.
// DS_MODALFRAME is left out on purpose: its extended style hides the window
// icon from the title bar, and the copy window's turning arrow must be seen.
constexpr DWORD kFormStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_3DLOOK;
constexpr DWORD kFormExStyle = 0;

struct ControlClass {
    const wchar_t* className;
    DWORD style;
    DWORD exStyle;
};

ControlClass ClassFor(const ControlSpec& layout) {
    switch (layout.kind) {
        case ControlKind::Label:
            return {L"STATIC", static_cast<DWORD>(SS_LEFT | (layout.showsData ? SS_NOPREFIX : 0)), 0};
        case ControlKind::TextBox:
            return {L"EDIT", ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, WS_EX_CLIENTEDGE};
        case ControlKind::Frame: return {L"BUTTON", BS_GROUPBOX, 0};
        case ControlKind::CheckBox: return {L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 0};
        case ControlKind::Button:
            return {L"BUTTON",
                    static_cast<DWORD>((layout.defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP | WS_GROUP),
                    0};
        case ControlKind::ProgressBar: return {PROGRESS_CLASSW, 0, 0};
    }
    return {L"STATIC", SS_LEFT, 0};
}

}  // namespace

void Win32FormView::Create() {
    const EmptyDialogTemplate dialogTemplate(kFormStyle, kFormExStyle, layout_.caption);
    HWND window = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), dialogTemplate.get(), nullptr, DialogProc,
                                               reinterpret_cast<LPARAM>(this));
    if (!window) {
        throw WindowNotCreated("The window " + std::string(layout_.name.begin(), layout_.name.end()) +
                                 " could not be created (error " + std::to_string(::GetLastError()) + ").");
    }
    TakeOverDpiChanges(window);
    CreateControls();

    const UINT dpi = WindowDpi(window_);
    Layout(dpi);
    CentreOnWorkArea(dpi);
}

void Win32FormView::CreateControls() {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    // Created in tab order: the dialog manager tabs through the z-order.
    for (Control& control : controls_) {
        const ControlSpec& layout = control.layout;
        const ControlClass cls = ClassFor(layout);
        DWORD style = WS_CHILD | WS_VISIBLE | cls.style;
        if (!layout.enabled) style |= WS_DISABLED;
        control.window = ::CreateWindowExW(cls.exStyle, cls.className, layout.caption.c_str(), style, 0, 0, 0, 0, window_,
                                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(layout.id)), instance, nullptr);
        if (!control.window) continue;
        if (layout.kind == ControlKind::CheckBox && layout.checked) {
            ::SendMessageW(control.window, BM_SETCHECK, BST_CHECKED, 0);
        }
        if (layout.kind == ControlKind::ProgressBar) {
            ::SendMessageW(control.window, PBM_SETRANGE32, 0, kProgressRange);
            ::SendMessageW(control.window, PBM_SETPOS, 0, 0);
        }
        if (layout.kind == ControlKind::Button && layout.defaultButton) {
            defaultId_ = layout.id;
            ::SendMessageW(window_, DM_SETDEFID, static_cast<WPARAM>(layout.id), 0);
        }
    }
}

}  // namespace upd::win32
