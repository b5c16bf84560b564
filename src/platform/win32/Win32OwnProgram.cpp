// The program's own file, held open from the start: Windows lets a running
// program's file be renamed, so whoever may write the delivery folder could
// otherwise put another program under its name before it is copied for the
// finishing step, which runs as LocalSystem.
#include <string>
#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/SystemFailure.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/WindowsApi.h"

namespace upd::win32 {

Status Win32Platform::HoldOwnProgram() {
    if (ownProgram_) return Status::Ok();
    const std::wstring path = ExecutablePath();
    if (path.empty()) return LastFailure();
    // Others may read it, nobody may write, rename or delete it while it is open.
    ownProgram_.reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!ownProgram_) return LastFailure();
    return Status::Ok();
}

Status Win32Platform::CopyOwnProgram(const std::wstring& target) {
    if (!ownProgram_) return FailureOf(ERROR_INVALID_HANDLE);
    FileHandle copy(::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    if (!copy) return LastFailure();
    std::vector<char> buffer(1 << 16);
    ULONGLONG offset = 0;
    Status outcome = Status::Ok();
    for (;;) {
        // At an offset of its own: the handle's position is nobody's business.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD read = 0;
        if (!::ReadFile(ownProgram_.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, &at) &&
            ::GetLastError() != ERROR_HANDLE_EOF) {
            outcome = LastFailure();
            break;
        }
        if (read == 0) break;
        DWORD written = 0;
        if (!::WriteFile(copy.get(), buffer.data(), read, &written, nullptr) || written != read) {
            outcome = LastFailure();
            break;
        }
        offset += read;
    }
    if (outcome.ok() && !::FlushFileBuffers(copy.get())) outcome = LastFailure();
    copy.reset();
    if (!outcome.ok()) ::DeleteFileW(target.c_str());
    return outcome;
}

}  // namespace upd::win32
