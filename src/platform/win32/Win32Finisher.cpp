// The finishing step after a restart of Windows as a service of its own:
// started automatically at each start of Windows, before anyone logs on, as
// LocalSystem, until it removes itself.
#include <string>
#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/SystemFailure.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/WindowsApi.h"

namespace upd::win32 {

Status Win32Platform::InstallFinisher(const std::wstring& name, const std::wstring& commandLine) {
    ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!manager) return LastFailure();
    constexpr DWORD kAccess = SERVICE_CHANGE_CONFIG | SERVICE_QUERY_CONFIG;
    // No account named: LocalSystem. No dependencies, no load-order group.
    ServiceHandle service(::CreateServiceW(manager.get(), name.c_str(), name.c_str(), kAccess,
                                           SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                           commandLine.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (service) return Status::Ok();
    if (::GetLastError() != ERROR_SERVICE_EXISTS) return LastFailure();
    // Left by a finishing step of this installation that did not end: it takes this run's command.
    service.reset(::OpenServiceW(manager.get(), name.c_str(), kAccess));
    if (!service) return LastFailure();
    if (!::ChangeServiceConfigW(service.get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                commandLine.c_str(), nullptr, nullptr, nullptr, L"LocalSystem", L"", name.c_str()))
        return LastFailure();
    return Status::Ok();
}

Result<std::wstring> Win32Platform::FinisherCommand(const std::wstring& name) {
    ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return LastFailure();
    ServiceHandle service(::OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_CONFIG));
    if (!service) {
        if (::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return std::wstring();
        return LastFailure();
    }
    // 8 KB is the most a service's configuration takes.
    std::vector<QUERY_SERVICE_CONFIGW> buffer(8192 / sizeof(QUERY_SERVICE_CONFIGW) + 1);
    QUERY_SERVICE_CONFIGW* config = buffer.data();
    DWORD needed = 0;
    if (!::QueryServiceConfigW(service.get(), config, static_cast<DWORD>(buffer.size() * sizeof buffer[0]), &needed))
        return LastFailure();
    return std::wstring(config->lpBinaryPathName ? config->lpBinaryPathName : L"");
}

Status Win32Platform::RemoveFinisher(const std::wstring& name) {
    ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return LastFailure();
    ServiceHandle service(::OpenServiceW(manager.get(), name.c_str(), DELETE));
    if (!service) return ::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? Status::Ok() : Status(LastFailure());
    // A service that runs (this very finishing step) goes once it has ended.
    if (!::DeleteService(service.get()) && ::GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) return LastFailure();
    return Status::Ok();
}

}  // namespace upd::win32
