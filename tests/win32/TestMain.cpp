// Runs the tests, or acts as the child program of the process tests.
#include <gtest/gtest.h>

#include "ChildProgram.h"
#include "platform/win32/WindowsApi.h"
#include <shellapi.h>

int main(int argc, char** argv) {
    int wideCount = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &wideCount);
    const auto childCode = upd::test::RunAsChild(wideCount, wide);
    ::LocalFree(wide);
    if (childCode) return static_cast<int>(*childCode);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
