// Starting the updater with a chosen environment, and waiting for its end.
#include "Robot.h"

#include <algorithm>
#include <cwctype>

namespace e2e {

RobotError::RobotError(const std::wstring& message) : std::runtime_error(Narrow(message)) {}

std::string Narrow(const std::wstring& text) {
    if (text.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::wstring Widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

namespace {

std::wstring Upper(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// "NAME=value" -> "NAME"; entries such as "=C:=C:\x" keep their leading "=".
std::wstring EntryName(const std::wstring& entry) {
    size_t equals = entry.find(L'=', 1);
    return entry.substr(0, equals);
}

}  // namespace

std::vector<wchar_t> EnvironmentBlock(const std::vector<EnvChange>& changes) {
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) entries.emplace_back(p);
        FreeEnvironmentStringsW(block);
    }
    for (const auto& change : changes) {
        // Names are compared without regard to case, as Windows does.
        std::erase_if(entries, [&](const std::wstring& e) {
            return Upper(EntryName(e)) == Upper(change.name);
        });
        if (change.value) entries.push_back(change.name + L"=" + *change.value);
    }
    std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return Upper(EntryName(a)) < Upper(EntryName(b));
    });
    std::vector<wchar_t> out;
    for (const auto& e : entries) {
        out.insert(out.end(), e.begin(), e.end());
        out.push_back(L'\0');
    }
    out.push_back(L'\0');
    if (entries.empty()) out.push_back(L'\0');
    return out;
}

namespace {

// The token of a start without elevation: this process's own unless it is
// elevated with a linked, limited token.
KernelHandle StandardToken() {
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY, &own))
        throw RobotError(L"cannot open the robot's token");
    KernelHandle self(own);
    TOKEN_ELEVATION_TYPE type{};
    DWORD size = 0;
    HANDLE base = own;
    TOKEN_LINKED_TOKEN linked{};
    if (GetTokenInformation(own, TokenElevationType, &type, sizeof type, &size) && type == TokenElevationTypeFull &&
        GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size))
        base = linked.LinkedToken;
    KernelHandle linkedOwner(base == own ? nullptr : base);
    HANDLE primary = nullptr;
    if (!DuplicateTokenEx(base, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary, &primary))
        throw RobotError(L"cannot make a token without elevation");
    return KernelHandle(primary);
}

}  // namespace

Process Process::Start(const std::wstring& exe, const std::wstring& arguments,
                       const std::wstring& workDir, const std::vector<EnvChange>& env,
                       HANDLE standardOutput, Rights rights) {
    std::wstring commandLine = L"\"" + exe + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    std::vector<wchar_t> mutableLine(commandLine.begin(), commandLine.end());
    mutableLine.push_back(L'\0');
    std::vector<wchar_t> block;
    if (!env.empty()) block = EnvironmentBlock(env);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (standardOutput) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = startup.hStdError = standardOutput;
    }
    PROCESS_INFORMATION info{};
    const KernelHandle token = rights == Rights::Standard ? StandardToken() : KernelHandle();
    if (!CreateProcessAsUserW(token.Get(), exe.c_str(), mutableLine.data(), nullptr, nullptr,
                              standardOutput ? TRUE : FALSE, CREATE_UNICODE_ENVIRONMENT,
                              block.empty() ? nullptr : block.data(), workDir.empty() ? nullptr : workDir.c_str(),
                              &startup, &info)) {
        throw RobotError(L"cannot start " + exe + L" (error " + std::to_wstring(GetLastError()) +
                         L")");
    }
    CloseHandle(info.hThread);
    return Process(info.hProcess, info.dwProcessId);
}

Process::~Process() {
    if (handle_ && Running()) {
        TerminateProcess(handle_.Get(), 0xDEAD);
        WaitForSingleObject(handle_.Get(), 5000);
    }
}

void Process::Kill() {
    if (!TerminateProcess(handle_.Get(), 0xDEAD)) throw RobotError(L"cannot end the updater");
    WaitForSingleObject(handle_.Get(), static_cast<DWORD>(Scaled(10s).count()));
}

bool Process::Running() const {
    return handle_ && WaitForSingleObject(handle_.Get(), 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> Process::WaitForExit(Duration timeout) {
    if (WaitForSingleObject(handle_.Get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(handle_.Get(), &code);
    return code;
}

DWORD Process::ExpectExit(Duration timeout) {
    timeout = Scaled(timeout);
    auto code = WaitForExit(timeout);
    if (!code) {
        std::wstring windows;
        for (HWND w : TopLevelWindows(id_)) {
            if (IsWindowVisible(w)) windows += L" [" + WindowClass(w) + L" \"" + WindowTitle(w) + L"\"]";
        }
        throw RobotError(L"the updater is still running after " +
                         std::to_wstring(timeout.count()) + L" ms; its visible windows:" +
                         (windows.empty() ? L" none" : windows));
    }
    return *code;
}

bool IsCrashExitCode(DWORD code) { return (code & 0xF0000000u) == 0xC0000000u; }

}  // namespace e2e
