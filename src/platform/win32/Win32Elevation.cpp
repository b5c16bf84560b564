// What an elevated run takes from Windows itself rather than from its
// environment: whether it is elevated, the system folder, and a folder of
// its own that only administrators and SYSTEM can write to.
#include <string>

#include "platform/win32/Handles.h"
#include "platform/win32/SecureRandom.h"
#include "platform/win32/SystemFailure.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/WindowsApi.h"
// After <windows.h>: it needs its types.
#include <sddl.h>

namespace upd::win32 {
namespace {

constexpr int kFolderAttempts = 100;

bool TokenIsElevated(HANDLE token) {
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

bool TokenIsSystem(HANDLE token) {
    alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (!::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) return false;
    return ::IsWellKnownSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, WinLocalSystemSid) != FALSE;
}

std::wstring Hex8(std::uint32_t number) {
    static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring text(8, L'0');
    for (int i = 7; i >= 0; --i, number >>= 4) text[static_cast<std::size_t>(i)] = kDigits[number & 15];
    return text;
}

// The folder where Windows keeps its own temporary files; the machine's, not a
// terminal-server user's private Windows folder.
std::wstring WindowsTempFolder() {
    wchar_t windows[MAX_PATH + 1] = L"";
    const UINT length = ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length > MAX_PATH) return {};
    std::wstring folder(windows, length);
    if (folder.back() != L'\\') folder += L'\\';
    return folder + L"Temp";
}

bool IsReparsePoint(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Everything below a folder of the run's own, and the folder: only this run
// and the administrators could write there. A link is removed, never followed.
void RemoveOwnTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found{};
    {
        FindHandle search(::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0));
        if (search) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring path = folder + L"\\" + name;
                const DWORD attributes = found.dwFileAttributes;
                if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                    RemoveOwnTree(path);
                } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                    ::RemoveDirectoryW(path.c_str());
                } else {
                    if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                    ::DeleteFileW(path.c_str());
                }
            } while (::FindNextFileW(search.get(), &found));
        }
    }
    ::RemoveDirectoryW(folder.c_str());  // fails while something in it is held
}

class PrivateFolder : public OwnFolder {
public:
    explicit PrivateFolder(std::wstring path) : path_(std::move(path)) {}
    ~PrivateFolder() override {
        if (!kept_) RemoveOwnTree(path_);
    }
    const std::wstring& Path() const override { return path_; }
    void Keep() override { kept_ = true; }

private:
    std::wstring path_;
    bool kept_ = false;
};

}  // namespace

bool Win32Platform::RunsElevated() {
    ProcessHandle token;
    // A token that cannot be read counts as elevated: the safe side.
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.receive())) return true;
    return TokenIsElevated(token.get()) || TokenIsSystem(token.get());
}

std::wstring Win32Platform::SystemFolder() {
    wchar_t folder[MAX_PATH + 1] = L"";
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    return length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(folder, length);
}

namespace {

// A new folder `parent\<prefix><8 hex digits>` made with `security`; a name
// someone else took first is never used.
Result<std::unique_ptr<OwnFolder>> CreateNewFolder(const std::wstring& parent, const std::wstring& namePrefix,
                                                   SECURITY_ATTRIBUTES* security) {
    for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
        std::uint32_t number = 0;
        FillRandom(&number, sizeof number);
        const std::wstring path = parent + namePrefix + Hex8(number);
        if (::CreateDirectoryW(path.c_str(), security))
            return std::unique_ptr<OwnFolder>(std::make_unique<PrivateFolder>(path));
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return LastFailure();
    }
    return FailureOf(ERROR_ALREADY_EXISTS);
}

}  // namespace

Result<std::unique_ptr<OwnFolder>> Win32Platform::CreatePrivateFolder(const std::wstring& namePrefix) {
    const std::wstring parent = WindowsTempFolder();
    if (parent.empty()) return LastFailure();
    // Administrators write the Windows folder's Temp, but users may create in it:
    // it must not itself lead elsewhere.
    if (IsReparsePoint(parent)) return FailureOf(ERROR_CANT_ACCESS_FILE);
    // Full control for SYSTEM and the Administrators, inherited by what is made
    // inside; nothing from the folder above, nothing for anyone else.
    LocalMemory descriptor;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", SDDL_REVISION_1,
                                                                descriptor.receive(), nullptr))
        return LastFailure();
    SECURITY_ATTRIBUTES security{sizeof security, descriptor.get(), FALSE};
    // Made new here, so it is no reparse point and has exactly these rights.
    return CreateNewFolder(parent + L"\\", namePrefix, &security);
}

Result<std::unique_ptr<OwnFolder>> Win32Platform::CreateUserFolder(const std::wstring& parent,
                                                                   const std::wstring& namePrefix) {
    return CreateNewFolder(parent, namePrefix, nullptr);
}

}  // namespace upd::win32
