// A lock that a file is. A named lock of the machine cannot be one for every
// start: only an elevated process may enter the administrators' namespace,
// and a lock under a global name can be taken first by any user's program.
// A file can be made only by whoever may create files in its folder, and it
// is seen alike by every process, elevated or not.
#include "platform/win32/Handles.h"
#include "platform/win32/RecordTrust.h"
#include "platform/win32/SystemFailure.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/WindowsApi.h"

namespace upd::win32 {
namespace {

class HeldLockFile : public Held {
public:
    explicit HeldLockFile(FileHandle file) : file_(std::move(file)) {}

private:
    FileHandle file_;
};

// Opened by nobody else while it is open (no sharing at all), never through a link.
HANDLE OpenLock(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags) {
    return ::CreateFileW(path.c_str(), access, 0, nullptr, disposition,
                         FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr);
}

}  // namespace

Result<std::unique_ptr<Held>> Win32Platform::HoldLockFile(const std::wstring& path) {
    // Removed with the last handle, however its process ends.
    FileHandle file(OpenLock(path, GENERIC_READ | DELETE, OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE));
    DWORD error = file ? ERROR_SUCCESS : ::GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
        // A start that may not remove it, while another holds it, still
        // sees that it is held: reading is refused for the sharing, not the rights.
        file.reset(OpenLock(path, GENERIC_READ, OPEN_EXISTING, 0));
        if (!file && ::GetLastError() == ERROR_SHARING_VIOLATION) error = ERROR_SHARING_VIOLATION;
    }
    if (error == ERROR_SHARING_VIOLATION) return std::unique_ptr<Held>();
    if (!file) return FailureOf(error);
    return std::unique_ptr<Held>(std::make_unique<HeldLockFile>(std::move(file)));
}

bool Win32Platform::OnShare(const std::wstring& path) {
    wchar_t volume[MAX_PATH + 1] = L"";
    return ::GetVolumePathNameW(path.c_str(), volume, MAX_PATH) && ::GetDriveTypeW(volume) == DRIVE_REMOTE;
}

bool Win32Platform::KeepsOwners(const std::wstring& path) { return win32::KeepsOwners(path); }

bool Win32Platform::OnlyAdministratorsMayWriteIn(const std::wstring& folder) {
    // The folder itself, never what a link in its place points to.
    FileHandle handle(::CreateFileW(folder.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle || !::GetFileInformationByHandle(handle.get(), &info)) return false;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    return win32::OnlyAdministratorsMayWrite(handle.get(), SystemFolder().c_str());
}

}  // namespace upd::win32
