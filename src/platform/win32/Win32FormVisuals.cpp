// What a form shows of a run's progress: its turning icon, its bar and the
// labels that name the file in hand, drawn at most every 40 ms.
#include "platform/win32/Win32FormView.h"

#include <utility>

#include <commctrl.h>

#include "platform/ControlIds.h"
#include "platform/ProgressScale.h"
#include "platform/win32/DpiScaling.h"

namespace upd::win32 {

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
    if (!window_ || (!iconPending_ && !positionPending_ && pendingTexts_.empty())) return;
    if (!force && now - lastDrawn_ < kDrawIntervalMs) return;
    lastDrawn_ = now;
    if (std::exchange(iconPending_, false)) {
        LoadIconFrame(iconFrame_);
        ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcons_[iconFrame_].get()));
        ::SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcons_[iconFrame_].get()));
    }
    for (const auto& [label, text] : std::exchange(pendingTexts_, {})) ::SetWindowTextW(label, text.c_str());
    if (std::exchange(positionPending_, false)) {
        for (const Control& control : controls_) {
            if (control.layout.kind == ControlKind::ProgressBar && control.window)
                ::SendMessageW(control.window, PBM_SETPOS, static_cast<WPARAM>(progressPosition_), 0);
        }
    }
}

}  // namespace upd::win32
