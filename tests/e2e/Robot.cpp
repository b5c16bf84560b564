// Finding the updater's windows and working their controls from outside.
#include "Robot.h"

#include <commctrl.h>

#include <thread>

namespace e2e {

namespace {

constexpr Duration kPoll = 20ms;
constexpr Duration kSendTimeout = 5s;
int waitScale = 1;

// Sends a message to another process's window without hanging on a program
// that no longer answers.
LRESULT SendOrFail(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const wchar_t* what) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG,
                             static_cast<UINT>(Scaled(kSendTimeout).count()), &result)) {
        throw RobotError(std::wstring(L"no answer to ") + what + L" (error " +
                         std::to_wstring(GetLastError()) + L")");
    }
    return static_cast<LRESULT>(result);
}

}  // namespace

std::vector<HWND> TopLevelWindows(DWORD processId) {
    struct Search {
        DWORD processId;
        std::vector<HWND> found;
    } search{processId, {}};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->processId) s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring WindowTitle(HWND window) {
    // For a top-level window of another process GetWindowTextW reads the
    // title without sending a message, so it cannot hang.
    wchar_t buffer[1024] = {};
    GetWindowTextW(window, buffer, 1024);
    return buffer;
}

std::wstring WindowClass(HWND window) {
    wchar_t buffer[256] = {};
    GetClassNameW(window, buffer, 256);
    return buffer;
}

bool IsDialogClass(HWND window) { return WindowClass(window) == L"#32770"; }

// A control by id among all the window's descendants: controls inside a
// frame may be children of the frame rather than of the window.
HWND FindControl(HWND window, int controlId) {
    if (HWND direct = GetDlgItem(window, controlId)) return direct;
    struct Search {
        int id;
        HWND found;
    } search{controlId, nullptr};
    EnumChildWindows(
        window,
        [](HWND child, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            if (GetDlgCtrlID(child) == s->id) {
                s->found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool HasControl(HWND window, int controlId) { return FindControl(window, controlId) != nullptr; }

void SetWaitScale(int factor) { waitScale = factor > 1 ? factor : 1; }

Duration Scaled(Duration timeout) { return timeout * waitScale; }

void WaitFor(const std::function<bool()>& check, const std::wstring& what, Duration given) {
    const Duration timeout = Scaled(given);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!check()) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw RobotError(L"timed out after " + std::to_wstring(timeout.count()) +
                             L" ms waiting for " + what);
        std::this_thread::sleep_for(kPoll);
    }
}

HWND WaitForWindow(DWORD processId, const WindowMatch& match, const std::wstring& what,
                   Duration timeout) {
    HWND found = nullptr;
    auto look = [&] {
        for (HWND w : TopLevelWindows(processId)) {
            if (match(w)) {
                found = w;
                return true;
            }
        }
        return false;
    };
    try {
        WaitFor(look, what, timeout);
    } catch (const RobotError&) {
        timeout = Scaled(timeout);
        std::wstring seen;
        for (HWND w : TopLevelWindows(processId)) {
            if (IsWindowVisible(w)) seen += L" [" + WindowClass(w) + L" \"" + WindowTitle(w) + L"\"]";
        }
        throw RobotError(L"timed out after " + std::to_wstring(timeout.count()) +
                         L" ms waiting for " + what + L"; visible windows of the process:" +
                         (seen.empty() ? L" none" : seen));
    }
    return found;
}

HWND WaitForAnyDialog(DWORD processId, Duration timeout) {
    return WaitForWindow(
        processId, [](HWND w) { return IsDialogClass(w) && IsWindowVisible(w); },
        L"a dialog window", timeout);
}

HWND WaitForDialogTitled(DWORD processId, const std::wstring& title, Duration timeout) {
    return WaitForWindow(
        processId,
        [&](HWND w) { return IsDialogClass(w) && IsWindowVisible(w) && WindowTitle(w) == title; },
        L"a window titled \"" + title + L"\"", timeout);
}

HWND WaitForDialogWithControl(DWORD processId, int controlId, Duration timeout) {
    return WaitForWindow(
        processId,
        [&](HWND w) { return IsDialogClass(w) && HasControl(w, controlId); },
        L"a window with control " + std::to_wstring(controlId), timeout);
}

void WaitUntilReady(HWND window, const std::vector<int>& controlIds, Duration timeout) {
    WaitFor(
        [&] {
            if (!IsWindow(window) || !IsWindowVisible(window)) return false;
            for (int id : controlIds) {
                if (!HasControl(window, id)) return false;
            }
            return true;
        },
        L"window \"" + WindowTitle(window) + L"\" to be shown with all its controls", timeout);
}

void WaitUntilGone(HWND window, Duration timeout) {
    std::wstring title = WindowTitle(window);
    WaitFor([&] { return !IsWindow(window) || !IsWindowVisible(window); },
            L"window \"" + title + L"\" to close", timeout);
}

HWND Control(HWND window, int controlId) {
    HWND control = FindControl(window, controlId);
    if (!control)
        throw RobotError(L"window \"" + WindowTitle(window) + L"\" has no control " +
                         std::to_wstring(controlId));
    return control;
}

std::wstring ControlText(HWND window, int controlId) {
    HWND control = Control(window, controlId);
    auto length = SendOrFail(control, WM_GETTEXTLENGTH, 0, 0, L"WM_GETTEXTLENGTH");
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    auto copied = SendOrFail(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             L"WM_GETTEXT");
    text.resize(static_cast<size_t>(copied));
    return text;
}

void SetControlText(HWND window, int controlId, const std::wstring& text) {
    SendOrFail(Control(window, controlId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
               L"WM_SETTEXT");
}

bool ControlEnabled(HWND window, int controlId) {
    return IsWindowEnabled(Control(window, controlId)) != FALSE;
}

bool ControlVisible(HWND window, int controlId) {
    return IsWindowVisible(Control(window, controlId)) != FALSE;
}

bool Checked(HWND window, int controlId) {
    return SendOrFail(Control(window, controlId), BM_GETCHECK, 0, 0, L"BM_GETCHECK") != BST_UNCHECKED;
}

ProgressReading ReadProgress(HWND window, int controlId) {
    HWND bar = Control(window, controlId);
    // With no PBRANGE to fill, PBM_GETRANGE answers the low (TRUE) or the high limit.
    return {static_cast<int>(SendOrFail(bar, PBM_GETPOS, 0, 0, L"PBM_GETPOS")),
            static_cast<int>(SendOrFail(bar, PBM_GETRANGE, TRUE, 0, L"PBM_GETRANGE")),
            static_cast<int>(SendOrFail(bar, PBM_GETRANGE, FALSE, 0, L"PBM_GETRANGE"))};
}

void SetChecked(HWND window, int controlId, bool checked) {
    if (Checked(window, controlId) == checked) return;
    Click(window, controlId);
    WaitFor([&] { return Checked(window, controlId) == checked; },
            L"check box " + std::to_wstring(controlId) + L" to change", kDefaultWait);
}

void Click(HWND window, int controlId) {
    HWND control = Control(window, controlId);
    if (!PostMessageW(control, BM_CLICK, 0, 0))
        throw RobotError(L"cannot click control " + std::to_wstring(controlId));
}

int FocusedControlId(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    DWORD thread = GetWindowThreadProcessId(window, nullptr);
    if (!GetGUIThreadInfo(thread, &info) || !info.hwndFocus) return 0;
    if (info.hwndFocus == window || !IsChild(window, info.hwndFocus)) return 0;
    return GetDlgCtrlID(info.hwndFocus);
}

void PostClose(HWND window) {
    if (!PostMessageW(window, WM_CLOSE, 0, 0))
        throw RobotError(L"cannot post WM_CLOSE to \"" + WindowTitle(window) + L"\"");
}

void PostSystemClose(HWND window) {
    if (!PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0))
        throw RobotError(L"cannot post SC_CLOSE to \"" + WindowTitle(window) + L"\"");
}

}  // namespace e2e
