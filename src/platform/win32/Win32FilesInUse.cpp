// Files in use: the restart manager where it names the holders; otherwise
// each target tried as the replace step needs it, and the programs that run
// from the installation directory.
#include <algorithm>

#include "platform/win32/Handles.h"
#include "platform/win32/RestartManager.h"
#include "platform/win32/SystemFailure.h"
#include "platform/win32/Win32Platform.h"

#include <tlhelp32.h>

namespace upd::win32 {
namespace {

// The executable's full path; empty when the process cannot be asked.
std::wstring ImagePath(DWORD processId) {
    ProcessHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process) return {};
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!::QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) return {};
    path.resize(size);
    return path;
}

// The directory as the system writes it in an executable's path: full, long
// names, ending in a backslash.
std::wstring Canonical(const std::wstring& directory) {
    std::wstring full(32768, L'\0');
    DWORD length = ::GetFullPathNameW(directory.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) return directory;
    full.resize(length);
    std::wstring longName(32768, L'\0');
    length = ::GetLongPathNameW(full.c_str(), longName.data(), static_cast<DWORD>(longName.size()));
    if (length != 0 && length < longName.size()) full = longName.substr(0, length);
    if (full.empty() || full.back() != L'\\') full += L'\\';
    return full;
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() &&
           ::CompareStringOrdinal(text.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                                  static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

HolderKind KindOf(const RM_PROCESS_INFO& holder) {
    if (MayBeAskedToEnd(holder)) return HolderKind::Application;
    switch (holder.ApplicationType) {
        case RmService: return HolderKind::Service;
        case RmExplorer: return HolderKind::Explorer;
        case RmCritical: return HolderKind::Critical;
        case RmMainWindow:
        case RmOtherWindow:
        case RmConsole: return HolderKind::Service;  // a program outside users' sessions
        default: return HolderKind::Unknown;
    }
}

std::vector<FileUser> NamedBySystem(const std::vector<RM_PROCESS_INFO>& holders) {
    std::vector<FileUser> users;
    for (const auto& holder : holders) {
        if (holder.Process.dwProcessId == ::GetCurrentProcessId()) continue;
        FileUser user{holder.Process.dwProcessId, {}, ImagePath(holder.Process.dwProcessId), true, KindOf(holder)};
        if (user.path.empty()) user.program = holder.strAppName;
        users.push_back(std::move(user));
    }
    return users;
}

// A program found by its executable alone: outside users' sessions (session
// 0 holds the services and what they start) it is no application to close.
HolderKind KindOfProcess(DWORD processId) {
    DWORD session = 0;
    if (!::ProcessIdToSessionId(processId, &session)) return HolderKind::Unknown;
    return session == 0 ? HolderKind::Service : HolderKind::Application;
}

// The replace step renames or moves the target: it needs delete access, which
// a holder that does not share it denies.
bool HeldAgainstReplacing(const std::wstring& target) {
    FileHandle file(::CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
    if (file) return false;
    const DWORD error = ::GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Programs whose executable lies in the installation directory (or below).
std::vector<FileUser> ProgramsRunningFrom(const std::wstring& installDir) {
    FileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return {};
    const std::wstring directory = Canonical(installDir);
    std::vector<FileUser> users;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == 0 || entry.th32ProcessID == ::GetCurrentProcessId()) continue;
        std::wstring image = ImagePath(entry.th32ProcessID);
        if (image.empty() || !StartsWithNoCase(image, directory)) continue;
        users.push_back(FileUser{entry.th32ProcessID, {}, std::move(image), false, KindOfProcess(entry.th32ProcessID)});
    }
    return users;
}

struct WindowsOf {
    std::vector<std::uint32_t> processes;
    int posted = 0;
};

BOOL CALLBACK PostCloseToWindowOf(HWND window, LPARAM context) {
    auto& target = *reinterpret_cast<WindowsOf*>(context);
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    const bool theirs =
        std::find(target.processes.begin(), target.processes.end(), std::uint32_t{processId}) != target.processes.end();
    if (theirs && ::IsWindowVisible(window) && !::GetWindow(window, GW_OWNER) &&
        ::PostMessageW(window, WM_CLOSE, 0, 0))
        ++target.posted;
    return TRUE;
}

}  // namespace

Result<std::vector<FileUser>> Win32Platform::FindFileUsers(const std::vector<std::wstring>& targets,
                                                           const std::wstring& installDir) {
    std::vector<FileUser> users;
    {
        RestartManagerSession session(targets);
        if (const auto holders = session.Holders()) users = NamedBySystem(*holders);
    }
    // Where the restart manager names nobody (it may not exist, or answer
    // nothing), the files are tried one by one.
    if (users.empty())
        for (const auto& target : targets)
            if (HeldAgainstReplacing(target)) users.push_back(FileUser{0, {}, target, false});
    for (auto& user : ProgramsRunningFrom(installDir)) users.push_back(std::move(user));
    return users;
}

namespace {

bool IsAmong(const std::vector<std::uint32_t>& processes, DWORD processId) {
    return std::find(processes.begin(), processes.end(), std::uint32_t{processId}) != processes.end();
}

// Asks the applications among the files' holders whose ids are given to end,
// through a session over those programs alone: a session over the files
// would stop every holder, services and Explorer too. 0, or the system's error.
DWORD AskApplicationsToEnd(const std::vector<std::wstring>& targets, const std::vector<std::uint32_t>& processes) {
    std::vector<RM_UNIQUE_PROCESS> chosen;
    {
        RestartManagerSession files(targets);
        const auto holders = files.Holders();
        if (!holders) return ERROR_PROC_NOT_FOUND;
        for (const auto& holder : *holders)
            if (MayBeAskedToEnd(holder) && IsAmong(processes, holder.Process.dwProcessId))
                chosen.push_back(holder.Process);
    }
    if (chosen.empty()) return ERROR_SUCCESS;  // ended meanwhile, or no longer an application to ask
    return RestartManagerSession(chosen).AskToEnd();
}

}  // namespace

Status Win32Platform::AskToEnd(const std::vector<std::wstring>& targets, const std::vector<FileUser>& users) {
    Status outcome;
    WindowsOf others;
    std::vector<std::uint32_t> namedBySystem;
    for (const auto& user : users) {
        if (user.processId == 0 || user.kind != HolderKind::Application) continue;
        if (user.namedBySystem) namedBySystem.push_back(user.processId);
        else others.processes.push_back(user.processId);
    }
    if (!namedBySystem.empty())
        if (const DWORD result = AskApplicationsToEnd(targets, namedBySystem); result != ERROR_SUCCESS)
            outcome = FailureOf(result);
    // Those the restart manager does not know are asked as the user would:
    // their windows are closed.
    if (!others.processes.empty()) {
        ::EnumWindows(PostCloseToWindowOf, reinterpret_cast<LPARAM>(&others));
        if (others.posted == 0 && outcome.ok())
            outcome = Failure{ERROR_INVALID_WINDOW_HANDLE,
                              L"Die Programme haben kein Fenster, das sich schlie\u00dfen lie\u00dfe"};
    }
    return outcome;
}

void Win32Platform::Pause(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

}  // namespace upd::win32
