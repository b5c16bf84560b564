// Runs the end-to-end scenarios against the updater named by --updater=PATH
// or by the environment variable UPDATER_EXE. --control=PATH names the test
// control of the updater's bitness; --wait-scale=N lengthens every wait of the
// robot N times, for an updater that runs under emulation.
#include "Scenario.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>
#include <shellapi.h>

namespace {

// The value of the last argument that starts with `prefix`, or empty text.
std::wstring ArgumentValue(const std::wstring& prefix) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring found;
    for (int i = 1; arguments && i < count; ++i) {
        std::wstring argument = arguments[i];
        if (argument.rfind(prefix, 0) == 0) found = argument.substr(prefix.size());
    }
    LocalFree(arguments);
    return found;
}

std::wstring UpdaterFromArguments() {
    std::wstring found = ArgumentValue(L"--updater=");
    if (found.empty()) {
        wchar_t value[MAX_PATH * 2] = {};
        if (GetEnvironmentVariableW(L"UPDATER_EXE", value, MAX_PATH * 2)) found = value;
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    std::wstring updater = UpdaterFromArguments();
    if (updater.empty() || GetFileAttributesW(updater.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "e2e_tests: give the updater as --updater=PATH or UPDATER_EXE (got \"%s\")\n",
                     e2e::Narrow(updater).c_str());
        return 2;
    }
    e2e::SetUpdaterExe(updater);
    const std::wstring keyed = ArgumentValue(L"--keyed-updater=");
    if (!keyed.empty()) e2e::SetKeyedUpdaterExe(keyed);
    const std::wstring control = ArgumentValue(L"--control=");
    if (!control.empty()) e2e::SetTestControlPath(control);
    const std::wstring scale = ArgumentValue(L"--wait-scale=");
    if (!scale.empty()) e2e::SetWaitScale(static_cast<int>(std::wcstol(scale.c_str(), nullptr, 10)));
    return RUN_ALL_TESTS();
}
