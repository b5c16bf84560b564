#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/SystemFailure.h"
#include "platform/win32/Win32Platform.h"

namespace upd::win32 {
namespace {

class Win32Process : public Process {
public:
    Win32Process(ProcessHandle handle, DWORD id) : handle_(std::move(handle)), id_(id) {}

    std::uint32_t Id() const override { return id_; }

    WaitOutcome Wait(std::uint32_t milliseconds) override {
        switch (::WaitForSingleObject(handle_.get(), milliseconds)) {
            case WAIT_OBJECT_0: return WaitOutcome::Ended;
            case WAIT_TIMEOUT: return WaitOutcome::TimedOut;
            default: return WaitOutcome::Failed;
        }
    }

    Result<std::uint32_t> ExitCode() override {
        DWORD code = 0;
        if (!::GetExitCodeProcess(handle_.get(), &code)) return LastFailure();
        return std::uint32_t{code};
    }

private:
    ProcessHandle handle_;
    DWORD id_;
};

// The updater's window styles as Windows' show commands. Its 6, "minimized,
// the active window stays active", is SW_SHOWMINNOACTIVE (7); Windows' own 6,
// SW_MINIMIZE, would activate another window.
WORD ShowCommandOf(int windowStyle) {
    return static_cast<WORD>(windowStyle == kShowMinimizedNoActivate ? SW_SHOWMINNOACTIVE : windowStyle);
}

}  // namespace

Result<std::unique_ptr<Process>> Win32Platform::StartProgram(const std::wstring& commandLine, int windowStyle,
                                                             const std::wstring& startFolder) {
    if (commandLine.empty()) return FailureOf(ERROR_FILE_NOT_FOUND);  // nothing names a program
    // CreateProcessW may write into the command line, so it gets its own copy.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = ShowCommandOf(windowStyle);
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          startFolder.empty() ? nullptr : startFolder.c_str(), &startup, &started))
        return LastFailure();
    ProcessHandle thread(started.hThread);
    return std::unique_ptr<Process>(
        std::make_unique<Win32Process>(ProcessHandle(started.hProcess), started.dwProcessId));
}

void Win32Platform::EndProgram(std::uint32_t exitCode) { ::ExitProcess(exitCode); }

namespace {

class HeldMutex : public Held {
public:
    explicit HeldMutex(ProcessHandle mutex) : mutex_(std::move(mutex)) {}

private:
    ProcessHandle mutex_;  // Windows lets go of it when the process ends, however it ends
};

}  // namespace

Result<std::unique_ptr<Held>> Win32Platform::HoldMachineLock(const std::wstring& name) {
    // "Global\": one namespace for every session of the machine, so that a
    // second user on a terminal server is stopped too.
    ProcessHandle mutex(::CreateMutexW(nullptr, TRUE, (L"Global\\" + name).c_str()));
    const DWORD error = ::GetLastError();
    // A lock made by an elevated updater cannot be opened by a standard user's:
    // refused access means that it is there all the same.
    if (error == ERROR_ALREADY_EXISTS || (!mutex && error == ERROR_ACCESS_DENIED)) return std::unique_ptr<Held>();
    if (!mutex) return FailureOf(error);
    return std::unique_ptr<Held>(std::make_unique<HeldMutex>(std::move(mutex)));
}

}  // namespace upd::win32
