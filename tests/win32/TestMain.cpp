// Runs the tests, or acts as the child program of the process tests.
#include <gtest/gtest.h>

#include "ChildProgram.h"
#include "platform/win32/WindowsApi.h"
#include <shellapi.h>

int main(int argc, char** argv) {
    int wideCount = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &wideCount);
    if (const auto code = upd::test::RunAsChild(wideCount, wide)) return static_cast<int>(*code);
    ::LocalFree(wide);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
