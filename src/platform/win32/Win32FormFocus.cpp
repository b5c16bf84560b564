// Where a form's keyboard focus goes, and which button Enter presses.
#include "platform/win32/Win32FormView.h"

namespace upd::win32 {
namespace {

bool TakesFocus(ControlKind kind) {
    return kind == ControlKind::Button || kind == ControlKind::TextBox || kind == ControlKind::CheckBox;
}

}  // namespace

// While the form is hidden the wish is only kept in pendingFocus_; ShowModal applies it through
// InitialFocus and then clears it. A later call before showing replaces an earlier one.
void Win32FormView::SetFocus(const std::wstring& control) {
    HWND window = Window(control);
    if (!window) return;
    if (::IsWindowVisible(window_)) FocusControl(window);
    else pendingFocus_ = window;
}

void Win32FormView::FocusControl(HWND control) {
    // Through the dialog manager, so that it moves the default button along.
    ::SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
}

// A kept wish counts only if its control is still enabled; otherwise the first enabled control in
// tab order is taken, as controls_ is sorted by tabIndex. On nullptr ShowModal focuses the form
// itself.
HWND Win32FormView::InitialFocus() const {
    if (pendingFocus_ && ::IsWindowEnabled(pendingFocus_)) return pendingFocus_;
    for (const Control& control : controls_) {
        if (control.window && TakesFocus(control.layout.kind) && ::IsWindowEnabled(control.window)) {
            return control.window;
        }
    }
    return nullptr;
}

void Win32FormView::SetDefaultButton(const std::wstring& control, bool isDefault) {
    const Control* found = Find(control);
    if (!found || !found->window || found->layout.kind != ControlKind::Button) return;
    if (isDefault) {
        // 0 means no default button. The old one gives up its heavy border first, so that two
        // buttons never look like the default.
        if (defaultId_ && defaultId_ != found->layout.id) {
            if (const Control* old = FindById(defaultId_)) {
                ::SendMessageW(old->window, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
            }
        }
        defaultId_ = found->layout.id;
        ::SendMessageW(window_, DM_SETDEFID, static_cast<WPARAM>(defaultId_), 0);
        ::SendMessageW(found->window, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    } else if (defaultId_ == found->layout.id) {
        // DM_GETDEFID is answered from this record, so Enter then presses nothing.
        defaultId_ = 0;
        ::SendMessageW(window_, DM_SETDEFID, 0, 0);
        ::SendMessageW(found->window, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    }
}

}  // namespace upd::win32
