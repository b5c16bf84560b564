// Runs the end-to-end scenarios against the updater named by --updater=PATH
// or by the environment variable UPDATER_EXE.
#include "Scenario.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <shellapi.h>

namespace {

std::wstring UpdaterFromArguments() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring found;
    const std::wstring prefix = L"--updater=";
    for (int i = 1; arguments && i < count; ++i) {
        std::wstring argument = arguments[i];
        if (argument.rfind(prefix, 0) == 0) found = argument.substr(prefix.size());
    }
    LocalFree(arguments);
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
    return RUN_ALL_TESTS();
}
