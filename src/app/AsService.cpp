#include "app/AsService.h"

#include "platform/win32/WindowsApi.h"

#include <winsvc.h>

namespace upd {
namespace {

// The service's entry point takes no context: the one service of the process
// finds its work here.
const std::function<ExitCode()>* work_ = nullptr;
ExitCode code_ = ExitCode::Failed;
SERVICE_STATUS_HANDLE status_ = nullptr;

// It accepts no control: stopping it half-way would only leave the run for the next start.
DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
    return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void Report(DWORD state, DWORD exitCode) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = exitCode;
    ::SetServiceStatus(status_, &status);
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
    // The one service of its own process: its name is not looked at.
    status_ = ::RegisterServiceCtrlHandlerExW(L"", Control, nullptr);
    if (!status_) return;
    Report(SERVICE_RUNNING, 0);
    code_ = (*work_)();
    Report(SERVICE_STOPPED, Number(code_));
    // Its own process ends with it: nothing waits for the dispatcher to give
    // up, and its file is free for the command interpreter to remove.
    ::ExitProcess(Number(code_));
}

}  // namespace

bool RunAsService(const std::function<ExitCode()>& work, ExitCode& code) {
    work_ = &work;
    wchar_t name[] = L"";
    const SERVICE_TABLE_ENTRYW services[] = {{name, ServiceMain}, {nullptr, nullptr}};
    // Fails at once (ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) where no service control manager started it.
    if (!::StartServiceCtrlDispatcherW(services)) return false;
    code = code_;
    return true;
}

}  // namespace upd
