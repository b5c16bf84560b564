#include "platform/win32/Win32FormView.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include <commctrl.h>

#include "platform/ControlIds.h"
#include "platform/win32/DialogTemplate.h"
#include "platform/win32/DpiScaling.h"
#include "platform/win32/FormWindows.h"
#include "platform/win32/MessagePump.h"
#include "platform/ProgressScale.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace upd::win32 {
namespace {

// Fixed dialog frame with a close box and no minimise or maximise box.
// DS_MODALFRAME is left out on purpose: its extended style hides the window
// icon from the title bar, and the copy window's turning arrow must be seen.
constexpr DWORD kFormStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_3DLOOK;
constexpr DWORD kFormExStyle = 0;

// Posted from the first WM_ACTIVATE so that Form_Activate runs from the
// message loop and not inside the activation.
constexpr UINT kActivateMessage = WM_APP + 1;

// The views that exist, for drawing what they hold back before a box appears.
// One user-interface thread: plain module state needs no lock.
std::vector<Win32FormView*> liveViews;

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

bool TakesFocus(ControlKind kind) {
    return kind == ControlKind::Button || kind == ControlKind::TextBox || kind == ControlKind::CheckBox;
}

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

void Win32FormView::Create() {
    const EmptyDialogTemplate dialogTemplate(kFormStyle, kFormExStyle, layout_.caption);
    HWND window = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), dialogTemplate.get(), nullptr, DialogProc,
                                               reinterpret_cast<LPARAM>(this));
    if (!window) {
        throw std::runtime_error("The window " + std::string(layout_.name.begin(), layout_.name.end()) +
                                 " could not be created (error " + std::to_string(::GetLastError()) + ").");
    }
    TakeOverDpiChanges(window);
    CreateControls();

    const UINT dpi = WindowDpi(window_);
    Layout(dpi);
    // Centred on the work area of the screen it opens on.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const SIZE size = WindowSize(dpi);
    const RECT& work = monitor.rcWork;
    const int left = work.left + std::max(0L, (work.right - work.left - size.cx) / 2);
    const int top = work.top + std::max(0L, (work.bottom - work.top - size.cy) / 2);
    ::SetWindowPos(window_, nullptr, left, top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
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

void Win32FormView::Load() {
    events_.Bind(*this);
    ready_ = true;
    Raise([this] { events_.Form_Load(); });
}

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

void Win32FormView::LoadIcons(UINT dpi) {
    // Each frame is loaded when it is first drawn: the start dialog only ever shows frame 0.
    iconDpi_ = dpi;
    for (auto& icon : bigIcons_) icon.reset();
    for (auto& icon : smallIcons_) icon.reset();
    SetIconFrame(iconFrame_);
    DrawIfDue(true);
}

void Win32FormView::LoadIconFrame(int frame) {
    if (bigIcons_[frame]) return;
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    const int bigSize = SystemMetric(SM_CXICON, iconDpi_);
    const int smallSize = SystemMetric(SM_CXSMICON, iconDpi_);
    const wchar_t* name = MAKEINTRESOURCEW(IDI_ARROW0 + frame);
    bigIcons_[frame].reset(static_cast<HICON>(::LoadImageW(instance, name, IMAGE_ICON, bigSize, bigSize, LR_DEFAULTCOLOR)));
    smallIcons_[frame].reset(
        static_cast<HICON>(::LoadImageW(instance, name, IMAGE_ICON, smallSize, smallSize, LR_DEFAULTCOLOR)));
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
        case WM_DPICHANGED: {
            const UINT dpi = HIWORD(wParam);
            Layout(dpi);
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            const SIZE size = WindowSize(dpi);
            ::SetWindowPos(window_, nullptr, suggested->left, suggested->top, size.cx, size.cy,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            return TRUE;
        }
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

void Win32FormView::SetDefaultButton(const std::wstring& control, bool isDefault) {
    const Control* found = Find(control);
    if (!found || !found->window || found->layout.kind != ControlKind::Button) return;
    if (isDefault) {
        if (defaultId_ && defaultId_ != found->layout.id) {
            if (const Control* old = FindById(defaultId_)) {
                ::SendMessageW(old->window, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
            }
        }
        defaultId_ = found->layout.id;
        ::SendMessageW(window_, DM_SETDEFID, static_cast<WPARAM>(defaultId_), 0);
        ::SendMessageW(found->window, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    } else if (defaultId_ == found->layout.id) {
        defaultId_ = 0;
        ::SendMessageW(window_, DM_SETDEFID, 0, 0);
        ::SendMessageW(found->window, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    }
}

void Win32FormView::SetIconFrame(int frame) {
    if (!window_) return;
    iconFrame_ = ((frame % 4) + 4) % 4;
    iconPending_ = true;
    DrawIfDue(false);
}

void Win32FormView::SetProgressMax(std::int64_t maximum) {
    progressMax_ = maximum;
    SetProgressValue(0);
    DrawIfDue(true);
}

void Win32FormView::SetProgressValue(std::int64_t value) {
    progressPosition_ = ProgressPosition(value, progressMax_);
    positionPending_ = true;
    DrawIfDue(false);
}

// A new icon costs the window manager a few milliseconds, a bar position one:
// with thousands of small files that would be most of the run, while the
// screen shows no more than a frame every few milliseconds anyway. So both
// are drawn at most every 40 ms; every file still sets its own.
void Win32FormView::DrawIfDue(bool force) {
    constexpr ULONGLONG kDrawIntervalMs = 40;
    const ULONGLONG now = ::GetTickCount64();
    if (!window_ || (!iconPending_ && !positionPending_)) return;
    if (!force && now - lastDrawn_ < kDrawIntervalMs) return;
    lastDrawn_ = now;
    if (std::exchange(iconPending_, false)) {
        LoadIconFrame(iconFrame_);
        ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcons_[iconFrame_].get()));
        ::SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcons_[iconFrame_].get()));
    }
    if (std::exchange(positionPending_, false)) {
        for (const Control& control : controls_) {
            if (control.layout.kind == ControlKind::ProgressBar && control.window)
                ::SendMessageW(control.window, PBM_SETPOS, static_cast<WPARAM>(progressPosition_), 0);
        }
    }
}

void FlushFormVisuals() {
    for (Win32FormView* view : liveViews) view->DrawIfDue(true);
}

HWND Win32FormView::InitialFocus() const {
    if (pendingFocus_ && ::IsWindowEnabled(pendingFocus_)) return pendingFocus_;
    for (const Control& control : controls_) {
        if (control.window && TakesFocus(control.layout.kind) && ::IsWindowEnabled(control.window)) {
            return control.window;
        }
    }
    return nullptr;
}

void Win32FormView::ShowModal() {
    if (!window_) return;
    const std::shared_ptr<bool> alive = alive_;
    HWND self = window_;

    // Modal: a form shown before this one takes no input until it returns.
    HWND owner = ActiveFormWindow();
    const bool ownerWasEnabled = owner && ::IsWindowEnabled(owner);
    if (ownerWasEnabled) ::EnableWindow(owner, FALSE);
    PushShownForm(self);
    struct Restore {
        HWND self, owner;
        bool ownerWasEnabled;
        ~Restore() {
            PopShownForm(self);
            if (ownerWasEnabled && ::IsWindow(owner)) ::EnableWindow(owner, TRUE);
        }
    } restore{self, owner, ownerWasEnabled};

    ::ShowWindow(self, SW_SHOW);
    ::SetForegroundWindow(self);
    if (HWND focus = InitialFocus()) FocusControl(focus);
    else ::SetFocus(self);
    pendingFocus_ = nullptr;
    if (!activatePosted_) {
        // Not activated (another program holds the foreground): the form
        // still gets its Form_Activate, as a shown modal form always does.
        activatePosted_ = true;
        ::PostMessageW(self, kActivateMessage, 0, 0);
    }

    MSG message;
    while (*alive && window_) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) break;
        if (got == 0) {
            // The program is ending: leave the quit for the outermost loop.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        DeliverMessage(message);
        RethrowHandlerException();
    }
}

void Win32FormView::Unload() {
    if (window_) ::DestroyWindow(window_);
}

}  // namespace upd::win32
