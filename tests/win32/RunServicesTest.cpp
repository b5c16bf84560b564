// What an unattended run needs from Windows: the log file that others may
// read while it grows, and the lock that keeps a second updater out.
#include <gtest/gtest.h>

#include "TestFolder.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Win32Platform.h"

namespace upd::test {
namespace {

TEST(AppendFile, GrowsAndCanBeReadMeanwhileButNotOpenedTwice) {
    TestFolder folder;
    const std::wstring path = folder / L"update.log";
    WriteTestFile(path, "from an earlier run\r\n");
    win32::Win32Platform platform;
    auto log = platform.CreateAppendFile(path);
    ASSERT_TRUE(log.ok()) << log.failure().number;
    ASSERT_TRUE(log.value()->Append("eins\r\n").ok());
    ASSERT_TRUE(log.value()->Append("zwei\r\n").ok());
    // A reader that lets the writer go on sees what is there so far.
    win32::FileHandle reader(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(reader) << ::GetLastError();
    reader.reset();
    EXPECT_EQ(ReadTestFile(path), "eins\r\nzwei\r\n");  // created anew
    const auto second = platform.CreateAppendFile(path);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.failure().number, ERROR_SHARING_VIOLATION);
}

TEST(AppendFile, InAMissingFolderFails) {
    TestFolder folder;
    win32::Win32Platform platform;
    const auto log = platform.CreateAppendFile(folder / L"fehlt\\update.log");
    ASSERT_FALSE(log.ok());
    EXPECT_EQ(log.failure().number, ERROR_PATH_NOT_FOUND);
}

TEST(MachineLock, IsHeldOnceAndFreeAgainWhenLetGo) {
    win32::Win32Platform platform;
    const std::wstring name = L"KESTROVA-Update-Test-" + std::to_wstring(::GetCurrentProcessId());
    auto first = platform.HoldMachineLock(name);
    ASSERT_TRUE(first.ok()) << first.failure().number;
    ASSERT_TRUE(first.value());
    const auto second = platform.HoldMachineLock(name);
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(second.value());  // held: by this process too, as by any other
    first.value().reset();
    const auto third = platform.HoldMachineLock(name);
    ASSERT_TRUE(third.ok());
    EXPECT_TRUE(third.value());
}

}  // namespace
}  // namespace upd::test
