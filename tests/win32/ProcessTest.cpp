// StartProgram and the Process it gives, with real child processes.
#include <gtest/gtest.h>

#include "ChildProgram.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/WindowsApi.h"

namespace upd::test {
namespace {

class ProcessTest : public testing::Test {
protected:
    std::unique_ptr<Process> Start(const std::wstring& commandLine, int style = kShowMinimizedNoActivate) {
        auto started = platform.StartProgram(commandLine, style);
        EXPECT_TRUE(started.ok()) << started.failure().number;
        return started.ok() ? started.take() : nullptr;
    }

    win32::Win32Platform platform;
};

TEST_F(ProcessTest, ExitCodeOfTheCommandInterpreter) {
    auto process = Start(L"cmd /c exit 3");
    ASSERT_TRUE(process);
    EXPECT_NE(process->Id(), 0u);
    ASSERT_EQ(process->Wait(20000), WaitOutcome::Ended);
    EXPECT_EQ(process->ExitCode().valueOr(999), 3u);
}

TEST_F(ProcessTest, ExitCodesArePassedWhole) {
    for (const std::uint32_t code : {0u, 1u, 259u - 1, 0x80000001u, 0xFFFFFFFFu}) {
        auto process = Start(ChildCommand(L"--child 0 " + std::to_wstring(code)));
        ASSERT_TRUE(process);
        ASSERT_EQ(process->Wait(20000), WaitOutcome::Ended);
        EXPECT_EQ(process->ExitCode().valueOr(999), code);
    }
}

TEST_F(ProcessTest, WaitsForTheProcessItStarted) {
    auto slow = Start(ChildCommand(L"--child 2000 7"));
    auto quick = Start(ChildCommand(L"--child 0 5"));
    ASSERT_TRUE(slow && quick);
    EXPECT_NE(slow->Id(), quick->Id());
    ASSERT_EQ(quick->Wait(20000), WaitOutcome::Ended);
    EXPECT_EQ(quick->ExitCode().valueOr(999), 5u);
    EXPECT_EQ(slow->Wait(0), WaitOutcome::TimedOut);
    EXPECT_EQ(slow->ExitCode().valueOr(999), static_cast<std::uint32_t>(STILL_ACTIVE));
    ASSERT_EQ(slow->Wait(20000), WaitOutcome::Ended);
    EXPECT_EQ(slow->ExitCode().valueOr(999), 7u);
}

TEST_F(ProcessTest, TheWindowStyleReachesTheProgram) {
    for (const int style : {kShowMinimizedNoActivate, SW_HIDE, SW_SHOWNORMAL, SW_SHOWMINNOACTIVE}) {
        auto process = Start(ChildCommand(L"--child-show"), style);
        ASSERT_TRUE(process);
        ASSERT_EQ(process->Wait(20000), WaitOutcome::Ended);
        EXPECT_EQ(process->ExitCode().valueOr(999), static_cast<std::uint32_t>(style));
    }
}

TEST_F(ProcessTest, ProgramsThatCannotStartFail) {
    const struct {
        std::wstring commandLine;
        DWORD number;
    } cases[] = {
        {L"C:\\no\\such\\program.exe", ERROR_FILE_NOT_FOUND},  // measured: not "path not found"
        {L"no-such-program-h1.exe /c", ERROR_FILE_NOT_FOUND},
        {L"", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        const auto started = platform.StartProgram(c.commandLine, kShowMinimizedNoActivate);
        ASSERT_FALSE(started.ok()) << testing::PrintToString(c.commandLine);
        EXPECT_EQ(started.failure().number, static_cast<std::int32_t>(c.number)) << testing::PrintToString(c.commandLine);
        EXPECT_FALSE(started.failure().text.empty());
    }
}

}  // namespace
}  // namespace upd::test
