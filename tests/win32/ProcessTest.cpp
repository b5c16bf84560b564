// StartProgram and the Process it gives, with real child processes.
#include <gtest/gtest.h>

#include "ChildProgram.h"
#include "TestFolder.h"
#include "actions/RunActions.h"
#include "platform/Text.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/WindowsApi.h"

namespace upd::test {
namespace {

class ProcessTest : public testing::Test {
protected:
    std::unique_ptr<Process> Start(const std::wstring& commandLine, int style = kShowMinimizedNoActivate,
                                   const std::wstring& folder = {}, const std::wstring& program = {}) {
        auto started = platform.StartProgram(program, commandLine, style, folder);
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
    // The updater's 6, "minimized, the active window stays active", arrives as
    // SW_SHOWMINNOACTIVE; Windows' own 6 (SW_MINIMIZE) would activate another window.
    const struct {
        int style;
        WORD received;
    } cases[] = {{kShowMinimizedNoActivate, SW_SHOWMINNOACTIVE}, {SW_HIDE, SW_HIDE}, {SW_SHOWNORMAL, SW_SHOWNORMAL}};
    for (const auto& c : cases) {
        auto process = Start(ChildCommand(L"--child-show"), c.style);
        ASSERT_TRUE(process);
        ASSERT_EQ(process->Wait(20000), WaitOutcome::Ended);
        EXPECT_EQ(process->ExitCode().valueOr(999), c.received) << "style " << c.style;
    }
}

// The batch file of the follow-up actions, run as the updater runs it: held,
// through the command interpreter, with a temporary folder and a start folder
// whose names are full of batch syntax.
TEST_F(ProcessTest, HeldBatchRunsInTheStartFolderWhateverTheNames) {
    TestFolder root;
    const std::wstring temp = root / L"Tom&Jerry (x) 100% ^ \u00fc";
    const std::wstring work = root / L"Lief&rung (50%) Gr\u00fc\u00dfe^";
    ASSERT_TRUE(::CreateDirectoryW(temp.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(work.c_str(), nullptr));
    const std::wstring batch = temp + L"\\5A3C.BAT";
    // A mark in the folder it was started in, then one in the folder line 3 goes to.
    const std::vector<std::wstring> lines = {L"@ECHO OFF", L"echo start> start.txt", work.substr(0, 2),
                                             ChangeFolderLine(work), L"echo ok> marker.txt"};
    auto held = platform.CreateHeldFile(batch, platform.ToOem(JoinLines(lines)));
    ASSERT_TRUE(held.ok()) << held.failure().number;
    wchar_t comspec[MAX_PATH] = L"";
    ASSERT_GT(::GetEnvironmentVariableW(L"COMSPEC", comspec, MAX_PATH), 0u);

    auto process = Start(BatchCommandLine(comspec, batch), kShowMinimizedNoActivate, temp, comspec);
    ASSERT_TRUE(process);
    ASSERT_EQ(process->Wait(20000), WaitOutcome::Ended);
    EXPECT_EQ(ReadTestFile(temp + L"\\start.txt"), "start\r\n");
    EXPECT_EQ(ReadTestFile(work + L"\\marker.txt"), "ok\r\n");
    held.take().reset();
    EXPECT_TRUE(::DeleteFileW(batch.c_str()));
}

// Delayed expansion turned on for every interpreter by the registry would make
// a "!" in the updater's folder vanish from the CD line: /V:OFF keeps it.
TEST_F(ProcessTest, AnExclamationMarkSurvivesDelayedExpansionFromTheRegistry) {
    TestFolder root;
    const std::wstring work = root / L"Lieferung!neu!";
    ASSERT_TRUE(::CreateDirectoryW(work.c_str(), nullptr));
    const std::wstring batch = root / L"7B.BAT";
    const std::vector<std::wstring> lines = {L"@ECHO OFF", work.substr(0, 2), ChangeFolderLine(work),
                                             L"echo ok> marker.txt"};
    auto held = platform.CreateHeldFile(batch, platform.ToOem(JoinLines(lines)));
    ASSERT_TRUE(held.ok()) << held.failure().number;
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Command Processor", 0, nullptr, 0,
                                KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD on = 1;
    ASSERT_EQ(::RegSetValueExW(key, L"DelayedExpansion", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on),
              ERROR_SUCCESS);
    wchar_t comspec[MAX_PATH] = L"";
    ASSERT_GT(::GetEnvironmentVariableW(L"COMSPEC", comspec, MAX_PATH), 0u);
    auto process = Start(BatchCommandLine(comspec, batch), kShowMinimizedNoActivate, root.path(), comspec);
    const bool ended = process && process->Wait(20000) == WaitOutcome::Ended;
    ::RegDeleteValueW(key, L"DelayedExpansion");
    ::RegCloseKey(key);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ReadTestFile(work + L"\\marker.txt"), "ok\r\n");
    held.take().reset();
    EXPECT_TRUE(::DeleteFileW(batch.c_str()));
}

// Named as the program, a path with a space is that file: Windows never tries
// its first piece ("...\\Prog.exe") as a program, which anybody who may
// write the folder above could have placed.
TEST_F(ProcessTest, TheNamedProgramIsNeverSplitAtASpace) {
    TestFolder root;
    wchar_t self[MAX_PATH * 4] = L"";
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH * 4), 0u);
    ASSERT_TRUE(::CreateDirectoryW((root / L"Prog Files").c_str(), nullptr));
    const std::wstring program = root / L"Prog Files\\child.exe";
    ASSERT_TRUE(::CopyFileW(self, program.c_str(), TRUE));
    ASSERT_TRUE(::CopyFileW(self, (root / L"Prog.exe").c_str(), TRUE));  // planted
    // The command line's first word does not choose the program; the name does.
    auto named = Start(L"Prog --child 0 5", kShowMinimizedNoActivate, {}, program);
    ASSERT_TRUE(named);
    ASSERT_EQ(named->Wait(20000), WaitOutcome::Ended);
    EXPECT_EQ(named->ExitCode().valueOr(999), 5u);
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
        const auto started = platform.StartProgram({}, c.commandLine, kShowMinimizedNoActivate, {});
        ASSERT_FALSE(started.ok()) << testing::PrintToString(c.commandLine);
        EXPECT_EQ(started.failure().number, static_cast<std::int32_t>(c.number)) << testing::PrintToString(c.commandLine);
        EXPECT_FALSE(started.failure().text.empty());
    }
}

}  // namespace
}  // namespace upd::test
