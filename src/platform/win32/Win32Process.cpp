#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/SystemFailure.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/WindowsApi.h"
// After <windows.h>: they need its types.
#include <sddl.h>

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

Result<std::unique_ptr<Process>> Win32Platform::StartProgram(const std::wstring& program,
                                                             const std::wstring& commandLine, int windowStyle,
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
    // Named as the application, the program is this file and no other: an
    // unquoted path with spaces is never tried piece by piece ("C:\Program.exe").
    if (!::CreateProcessW(program.empty() ? nullptr : program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          startFolder.empty() ? nullptr : startFolder.c_str(), &startup, &started))
        return LastFailure();
    ProcessHandle thread(started.hThread);
    return std::unique_ptr<Process>(
        std::make_unique<Win32Process>(ProcessHandle(started.hProcess), started.dwProcessId));
}

void Win32Platform::EndProgram(std::uint32_t exitCode) { ::ExitProcess(exitCode); }

namespace {

struct BoundaryTraits {
    using Type = HANDLE;
    static Type None() { return nullptr; }
    static void Close(Type boundary) { ::DeleteBoundaryDescriptor(boundary); }
};

struct NamespaceTraits {
    using Type = HANDLE;
    static Type None() { return nullptr; }
    static void Close(Type space) { ::ClosePrivateNamespace(space, 0); }
};

class HeldMutex : public Held {
public:
    HeldMutex(ScopedHandle<NamespaceTraits> space, ProcessHandle mutex)
        : space_(std::move(space)), mutex_(std::move(mutex)) {}

private:
    ScopedHandle<NamespaceTraits> space_;  // the mutex's namespace, if any, outlives it
    ProcessHandle mutex_;  // Windows lets go of it when the process ends, however it ends
};

// Takes the mutex `fullName`. Nothing held when another process holds it.
Result<std::unique_ptr<Held>> TakeMutex(const std::wstring& fullName, ScopedHandle<NamespaceTraits> space) {
    ProcessHandle mutex(::CreateMutexW(nullptr, TRUE, fullName.c_str()));
    const DWORD error = ::GetLastError();
    // A lock made by an elevated updater cannot be opened by a standard user's:
    // refused access means that it is there all the same.
    if (error == ERROR_ALREADY_EXISTS || (!mutex && error == ERROR_ACCESS_DENIED)) return std::unique_ptr<Held>();
    if (!mutex) return FailureOf(error);
    return std::unique_ptr<Held>(std::make_unique<HeldMutex>(std::move(space), std::move(mutex)));
}

// A namespace that only a process holding the Administrators group (elevated,
// or SYSTEM) can create or enter: no program of a user can make the lock
// there first. Nothing when this process may not enter it.
ScopedHandle<NamespaceTraits> AdministratorsNamespace(const std::wstring& name) {
    ScopedHandle<BoundaryTraits> boundary(::CreateBoundaryDescriptorW(name.c_str(), 0));
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof sid;
    if (!boundary || !::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &sidSize)) return {};
    HANDLE descriptor = boundary.release();
    const BOOL added = ::AddSIDToBoundaryDescriptor(&descriptor, sid);  // may move the descriptor
    boundary.reset(descriptor);
    if (!added) return {};
    LocalMemory rights;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;GA;;;BA)(A;;GA;;;SY)", SDDL_REVISION_1,
                                                                rights.receive(), nullptr))
        return {};
    SECURITY_ATTRIBUTES security{sizeof security, rights.get(), FALSE};
    ScopedHandle<NamespaceTraits> space(::CreatePrivateNamespaceW(&security, boundary.get(), name.c_str()));
    if (!space && ::GetLastError() == ERROR_ALREADY_EXISTS)
        space.reset(::OpenPrivateNamespaceW(boundary.get(), name.c_str()));
    return space;
}

}  // namespace

Result<std::unique_ptr<Held>> Win32Platform::HoldMachineLock(const std::wstring& name) {
    if (ScopedHandle<NamespaceTraits> space = AdministratorsNamespace(name))
        return TakeMutex(name + L"\\" + name, std::move(space));
    // Refused (a standard user, or an administrator without elevation): the
    // global name, one for every session of the machine, so that a second
    // user on a terminal server is stopped too.
    return TakeMutex(L"Global\\" + name, {});
}

}  // namespace upd::win32
