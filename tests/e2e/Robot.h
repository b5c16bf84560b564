#pragma once
// The robot: starts the updater and does what a user does with its windows,
// through the documented Win32 API only, so it runs under Wine and on Windows.
// Every wait has a time-out and fails with a RobotError that says what was
// awaited, so a broken program fails a test instead of hanging it.
#include "WinHandle.h"

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;
using Duration = std::chrono::milliseconds;
inline constexpr Duration kDefaultWait = 10s;

// The waits are made for an updater that runs natively. One that runs under
// emulation (the i686 build where the machine cannot run 32-bit code) is many
// times slower: every time-out is then multiplied by the factor set here (1 unless set).
void SetWaitScale(int factor);
Duration Scaled(Duration timeout);

class RobotError : public std::runtime_error {
public:
    explicit RobotError(const std::wstring& message);
};

std::string Narrow(const std::wstring& text);  // UTF-8, for messages and gtest output
std::wstring Widen(const std::string& utf8);

// ---- processes --------------------------------------------------------------

// One change of the environment a program is started with; no value unsets it.
struct EnvChange {
    std::wstring name;
    std::optional<std::wstring> value;
};

// The current environment with the changes applied, as a Unicode environment
// block for CreateProcessW.
std::vector<wchar_t> EnvironmentBlock(const std::vector<EnvChange>& changes);

// With which rights a program starts: as an administrator's elevated start
// (Wine starts every program so), or with the token without elevation that
// Windows links to it, as a start without elevation goes. The updater then
// follows the environment's rules, which an elevated run does not.
enum class Rights { Elevated, Standard };

class Process {
public:
    // Starts exe with the given arguments in workDir; ends it on destruction
    // if it is still running, so a failed test leaves nothing behind.
    // standardOutput (inheritable), when given, receives its output, as a
    // redirection or a deployment tool's pipe would.
    static Process Start(const std::wstring& exe, const std::wstring& arguments,
                         const std::wstring& workDir, const std::vector<EnvChange>& env = {},
                         HANDLE standardOutput = nullptr, Rights rights = Rights::Elevated);
    Process(Process&&) noexcept = default;
    Process& operator=(Process&&) noexcept = default;
    ~Process();

    DWORD Id() const { return id_; }
    HANDLE Handle() const { return handle_.Get(); }
    bool Running() const;
    // Ends the process at once, as a task manager or a power cut does, and
    // waits until it has gone.
    void Kill();
    // The exit code once the process has ended, or nothing after the time-out.
    std::optional<DWORD> WaitForExit(Duration timeout = kDefaultWait);
    // As WaitForExit, but a process still running after the time-out is an error.
    DWORD ExpectExit(Duration timeout = kDefaultWait);

private:
    Process(HANDLE process, DWORD id) : handle_(process), id_(id) {}
    KernelHandle handle_;
    DWORD id_ = 0;
};

// An exit code that Windows gives a process ended by an unhandled exception.
bool IsCrashExitCode(DWORD code);

// ---- windows ----------------------------------------------------------------

std::vector<HWND> TopLevelWindows(DWORD processId);
std::wstring WindowTitle(HWND window);
std::wstring WindowClass(HWND window);
bool IsDialogClass(HWND window);  // "#32770": dialogs and message boxes
HWND FindControl(HWND window, int controlId);  // any descendant; nullptr when none
bool HasControl(HWND window, int controlId);

using WindowMatch = std::function<bool(HWND)>;

// Polls the process's top-level windows until one matches; `what` names it in
// the error message of the time-out.
HWND WaitForWindow(DWORD processId, const WindowMatch& match, const std::wstring& what,
                   Duration timeout = kDefaultWait);
// The first visible dialog window of the process, whatever it is.
HWND WaitForAnyDialog(DWORD processId, Duration timeout = kDefaultWait);
HWND WaitForDialogTitled(DWORD processId, const std::wstring& title,
                         Duration timeout = kDefaultWait);
HWND WaitForDialogWithControl(DWORD processId, int controlId, Duration timeout = kDefaultWait);
// A window is found while it is still being built: waits until it is visible
// and each of the given controls exists.
void WaitUntilReady(HWND window, const std::vector<int>& controlIds = {},
                    Duration timeout = kDefaultWait);
void WaitUntilGone(HWND window, Duration timeout = kDefaultWait);
// Polls until check() holds; a time-out is an error naming `what`.
void WaitFor(const std::function<bool()>& check, const std::wstring& what,
             Duration timeout = kDefaultWait);

// ---- controls of another process's window -----------------------------------

HWND Control(HWND window, int controlId);  // error when missing
std::wstring ControlText(HWND window, int controlId);  // WM_GETTEXT
void SetControlText(HWND window, int controlId, const std::wstring& text);  // WM_SETTEXT
bool ControlEnabled(HWND window, int controlId);
bool ControlVisible(HWND window, int controlId);
bool Checked(HWND window, int controlId);
// A progress bar's position and range (PBM_GETPOS, PBM_GETRANGE).
struct ProgressReading {
    int position, low, high;
};
ProgressReading ReadProgress(HWND window, int controlId);
// Clicks the check box when its state differs, so the program sees BN_CLICKED.
void SetChecked(HWND window, int controlId, bool checked);
// Posts BM_CLICK: a sent click would block until a box that it opens is closed.
void Click(HWND window, int controlId);
// The id of the control that has the keyboard focus in the window's thread,
// 0 when none of its controls has it.
int FocusedControlId(HWND window);
void PostClose(HWND window);        // WM_CLOSE
void PostSystemClose(HWND window);  // SC_CLOSE, as the title bar's close button or Alt+F4

// ---- message boxes ----------------------------------------------------------

enum class BoxIcon { None, Stop, Exclamation, Information, Question, Unknown };
const wchar_t* IconName(BoxIcon icon);
inline std::ostream& operator<<(std::ostream& out, BoxIcon icon) {
    for (const wchar_t* c = IconName(icon); *c; ++c) out << static_cast<char>(*c);
    return out;
}

// A message box of another process, read as a user sees it.
class MessageBoxView {
public:
    explicit MessageBoxView(HWND box);
    HWND Handle() const { return box_; }
    std::wstring Title() const;
    std::wstring Text() const;          // the static text, id 0xFFFF
    std::vector<int> Buttons() const;   // visible IDOK, IDRETRY, IDCANCEL, IDYES, IDNO, in that order
    int DefaultButton() const;          // the BS_DEFPUSHBUTTON one; 0 when none
    BoxIcon Icon() const;               // by the pixels of its icon on the screen
    // Presses a button and waits until the box has gone.
    void Press(int buttonId, Duration timeout = kDefaultWait);

private:
    HWND box_;
};

// A message box is a "#32770" window with the static text 0xFFFF; the start
// dialog is told apart by its directory box.
bool LooksLikeMessageBox(HWND window);
MessageBoxView WaitForMessageBox(DWORD processId, const std::wstring& title,
                             Duration timeout = kDefaultWait);

// ---- screen -----------------------------------------------------------------

// Saves the whole screen as a 24-bit BMP file.
void SaveScreenshot(const std::wstring& bmpPath);

}  // namespace e2e
