#include "platform/win32/Win32FormView.h"

#include <algorithm>
#include <string>

#include "platform/win32/FormWindows.h"
#include "platform/win32/MessagePump.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace upd::win32 {
namespace {

// The views that exist, for drawing what they hold back before a box appears.
// One user-interface thread: plain module state needs no lock.
std::vector<Win32FormView*> liveViews;

std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

}  // namespace

Win32FormView::Win32FormView(const FormSpec& layout, FormEvents& events) : layout_(layout), events_(events) {
    liveViews.push_back(this);
    for (const ControlSpec& control : layout.controls) controls_.push_back({control, nullptr});
    std::stable_sort(controls_.begin(), controls_.end(),
                     [](const Control& a, const Control& b) { return a.layout.tabIndex < b.layout.tabIndex; });
}

Win32FormView::~Win32FormView() {
    liveViews.erase(std::remove(liveViews.begin(), liveViews.end(), this), liveViews.end());
    *alive_ = false;
    if (window_) ::DestroyWindow(window_);
}

void Win32FormView::Load() {
    events_.Bind(*this);
    ready_ = true;
    Raise([this] { events_.Form_Load(); });
}

template <class Handler>
void Win32FormView::Raise(Handler&& handler) {
    const std::shared_ptr<bool> alive = alive_;
    ++handlersRunning_;
    try {
        handler();
    } catch (...) {
        if (*alive) --handlersRunning_;
        throw;
    }
    if (*alive) --handlersRunning_;
}

INT_PTR CALLBACK Win32FormView::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* view = reinterpret_cast<Win32FormView*>(lParam);
        ::SetWindowLongPtrW(window, DWLP_USER, lParam);
        view->window_ = window;
        RegisterFormWindow(window);
        return FALSE;  // the focus is set when the form is shown
    }
    auto* view = reinterpret_cast<Win32FormView*>(::GetWindowLongPtrW(window, DWLP_USER));
    if (!view) return FALSE;
    try {
        return view->HandleMessage(message, wParam, lParam);
    } catch (...) {
        KeepHandlerException(std::current_exception());
        return TRUE;
    }
}

INT_PTR Win32FormView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
            return TRUE;
        case DM_GETDEFID:
            // Our own record, so that a default taken away stays away.
            ::SetWindowLongPtrW(window_, DWLP_MSGRESULT, defaultId_ ? MAKELONG(defaultId_, DC_HASDEFID) : 0);
            return TRUE;
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE && !activatePosted_) {
                activatePosted_ = true;
                ::PostMessageW(window_, kActivateMessage, 0, 0);
            }
            return FALSE;  // the dialog manager still restores the focus
        case kActivateMessage:
            if (!activated_) {
                activated_ = true;
                Raise([this] { events_.Form_Activate(); });
            }
            return TRUE;
        case WM_CLOSE:
            // The close box unloads the form, but not under a running handler
            // (the copy run needs its window until it ends).
            if (handlersRunning_ == 0) Unload();
            return TRUE;
        case WM_DPICHANGED:
            OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return TRUE;
        case WM_NCDESTROY:
            ForgetFormWindow(window_);
            ::SetWindowLongPtrW(window_, DWLP_USER, 0);
            window_ = nullptr;
            for (Control& control : controls_) control.window = nullptr;
            return FALSE;
        default: return FALSE;
    }
}

void Win32FormView::OnCommand(int id, int code, HWND sender) {
    // IDOK from Enter without a default button, IDCANCEL from Escape: there
    // is neither an OK nor a cancel button, so both do nothing.
    const Control* control = FindById(id);
    if (!control || !ready_ || sender != control->window) return;
    const std::wstring name = control->layout.name;
    switch (control->layout.kind) {
        case ControlKind::TextBox:
            if (code == EN_CHANGE && settingText_ == 0) Raise([this, &name] { events_.Changed(name); });
            break;
        case ControlKind::Button:
        case ControlKind::CheckBox:
            // Enter on a default button that has been disabled must not press it.
            if (code == BN_CLICKED && ::IsWindowEnabled(sender)) Raise([this, &name] { events_.Clicked(name); });
            break;
        default: break;
    }
}

const Win32FormView::Control* Win32FormView::Find(const std::wstring& name) const {
    auto found = std::find_if(controls_.begin(), controls_.end(),
                              [&name](const Control& control) { return control.layout.name == name; });
    return found == controls_.end() ? nullptr : &*found;
}

const Win32FormView::Control* Win32FormView::FindById(int id) const {
    auto found = std::find_if(controls_.begin(), controls_.end(),
                              [id](const Control& control) { return control.layout.id == id; });
    return found == controls_.end() ? nullptr : &*found;
}

HWND Win32FormView::Window(const std::wstring& name) const {
    if (name.empty()) return window_;
    const Control* control = Find(name);
    return control ? control->window : nullptr;
}

void Win32FormView::SetCaption(const std::wstring& control, const std::wstring& text) {
    HWND window = Window(control);
    if (!window) return;
    const Control* found = Find(control);
    if (found && found->layout.showsData && window_ && ::IsWindowVisible(window_)) {
        // The labels that name the file in hand change with every file, and
        // Wine draws a label's text at once: they are drawn with the icon and
        // the bar, at most every 40 ms (and before a box appears).
        pendingTexts_[window] = text;
        DrawIfDue(false);
        return;
    }
    if (!found || found->layout.kind != ControlKind::TextBox) {
        ::SetWindowTextW(window, text.c_str());
        return;
    }
    // The edit control reports the change itself on Windows; Wine's may not
    // in every version. Raise it here, exactly once, hidden form or not.
    ++settingText_;
    ::SetWindowTextW(window, text.c_str());
    --settingText_;
    if (ready_) Raise([this, &control] { events_.Changed(control); });
}

std::wstring Win32FormView::Caption(const std::wstring& control) {
    HWND window = Window(control);
    if (const auto pending = pendingTexts_.find(window); window && pending != pendingTexts_.end())
        return pending->second;
    return window ? WindowText(window) : std::wstring();
}

void Win32FormView::SetEnabled(const std::wstring& control, bool enabled) {
    HWND window = Window(control);
    if (!window) return;
    // A disabled window keeps the keyboard focus and would swallow the keys:
    // pass the focus on to the next control first.
    if (!enabled && ::GetFocus() == window) ::SendMessageW(window_, WM_NEXTDLGCTL, 0, FALSE);
    ::EnableWindow(window, enabled ? TRUE : FALSE);
}

bool Win32FormView::Enabled(const std::wstring& control) {
    HWND window = Window(control);
    return window && ::IsWindowEnabled(window);
}

bool Win32FormView::Checked(const std::wstring& control) {
    HWND window = Window(control);
    return window && ::SendMessageW(window, BM_GETCHECK, 0, 0) != BST_UNCHECKED;
}

void Win32FormView::Unload() {
    if (window_) ::DestroyWindow(window_);
}

void FlushFormVisuals() {
    for (Win32FormView* view : liveViews) view->DrawIfDue(true);
}

void DrawFormVisualsIfDue() {
    for (Win32FormView* view : liveViews) view->DrawIfDue(false);
}

}  // namespace upd::win32
