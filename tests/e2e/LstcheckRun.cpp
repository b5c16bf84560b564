#include "LstcheckRun.h"

#include "WinHandle.h"

namespace e2e {
namespace {

// Built beside this program.
std::wstring LstcheckPath() {
    wchar_t self[MAX_PATH * 2] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
    std::wstring path = self;
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"lstcheck.exe";
}

}  // namespace

nlohmann::json RunLstcheck(const std::vector<std::wstring>& arguments, const std::wstring& outPath) {
    std::wstring command = L"\"" + LstcheckPath() + L"\" --json";
    for (const auto& argument : arguments) command += L" \"" + argument + L"\"";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    {
        FileHandle out(CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out) throw RobotError(L"cannot create " + outPath);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out.Get();
        startup.hStdError = out.Get();
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        PROCESS_INFORMATION started{};
        std::vector<wchar_t> line(command.begin(), command.end());
        line.push_back(L'\0');
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                            &startup, &started)) {
            throw RobotError(L"cannot start " + command);
        }
        KernelHandle process(started.hProcess);
        KernelHandle thread(started.hThread);
        if (WaitForSingleObject(process.Get(), 60000) != WAIT_OBJECT_0) throw RobotError(L"lstcheck.exe hangs");
        DWORD code = 99;
        GetExitCodeProcess(process.Get(), &code);
        if (code > 1) throw RobotError(L"lstcheck.exe ended with " + std::to_wstring(code));
    }
    return nlohmann::json::parse(ReadBytes(outPath));
}

std::vector<std::string> FindingTexts(const nlohmann::json& report, const std::string& severity) {
    std::vector<std::string> texts;
    for (const auto& finding : report.at("findings"))
        if (finding.at("severity") == severity) texts.push_back(finding.at("text").get<std::string>());
    return texts;
}

}  // namespace e2e
