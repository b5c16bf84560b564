// CopyOver gives the new file the security of the original it replaces.
#include <gtest/gtest.h>

#include "AccessList.h"
#include "TestFolder.h"
#include "platform/win32/Win32Platform.h"

namespace upd::test {
namespace {

using Names = std::vector<std::wstring>;

// SYSTEM and the administrators may use the file, nobody else: not what a
// new file in the test's folder gets from it.
const std::wstring kAdministratorsOnly = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";

class FileSecurityTest : public testing::Test {
protected:
    void SetUp() override {
        ::CreateDirectoryW((folder / L"from").c_str(), nullptr);
        ::CreateDirectoryW((folder / L"to").c_str(), nullptr);
        WriteTestFile(source, "new content");
        WriteTestFile(fresh, "what the folder gives");
    }
    // The original as the run leaves it before the copy: aside, with its security.
    std::wstring SecuredOriginal(const std::wstring& sddl) {
        WriteTestFile(target, "old content");
        EXPECT_TRUE(SetAccessList(target, sddl)) << ::GetLastError();
        EXPECT_TRUE(::MoveFileW(target.c_str(), aside.c_str()));
        return AccessListText(aside);
    }

    TestFolder folder;
    const std::wstring source = folder / L"from\\app.dll";
    const std::wstring target = folder / L"to\\app.dll";
    const std::wstring aside = folder / L"to\\app.dll.BAK";
    const std::wstring fresh = folder / L"to\\fresh.txt";
    win32::Win32Platform platform;
};

TEST_F(FileSecurityTest, TheNewFileTakesTheOriginalsAccessList) {
    const std::wstring original = SecuredOriginal(kAdministratorsOnly);
    // Else there would be nothing to see (under Wine the list is the file's mode).
    ASSERT_NE(original, AccessListText(fresh));
    const auto copied = platform.CopyOver(source, target, aside, {});
    ASSERT_TRUE(copied.ok()) << copied.failure().number;
    // The owner is the one who made the original: it may be given.
    EXPECT_FALSE(copied.value().ownerNotKept.has_value()) << copied.value().ownerNotKept->number;
    EXPECT_EQ(ReadTestFile(target), "new content");
    EXPECT_EQ(AccessListText(target), original);
    EXPECT_EQ(AccessListText(aside), original);
}

TEST_F(FileSecurityTest, WithoutAnOriginalTheNewFileKeepsWhatItsFolderGives) {
    SecuredOriginal(kAdministratorsOnly);
    ASSERT_TRUE(platform.CopyOver(source, target, {}, {}).ok());
    EXPECT_EQ(AccessListText(target), AccessListText(fresh));
}

// Protected from what the folder hands down, or taking it, as the original
// was. Wine keeps no such mark: there the test has nothing to compare.
TEST_F(FileSecurityTest, InheritanceIsKeptAsTheOriginalHadIt) {
    for (const std::wstring& sddl : {kAdministratorsOnly, std::wstring(L"D:(A;;FA;;;SY)(A;;FA;;;BA)")}) {
        const std::wstring original = SecuredOriginal(sddl);
        if (original.rfind(L"D:P", 0) != 0 && sddl.rfind(L"D:P", 0) == 0)
            GTEST_SKIP() << "this system keeps no protected mark on a file's access list (Wine)";
        ASSERT_TRUE(platform.CopyOver(source, target, aside, {}).ok());
        EXPECT_EQ(AccessListText(target), original) << sddl;
        ::DeleteFileW(target.c_str());
        ::DeleteFileW(aside.c_str());
    }
}

// The attributes are the delivered file's: a read-only original (which under
// Wine is an access list without the right to write) leaves the new file writable.
TEST_F(FileSecurityTest, AReadOnlyOriginalLeavesTheNewFileWritable) {
    WriteTestFile(target, "old content");
    ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(::MoveFileW(target.c_str(), aside.c_str()));
    ASSERT_TRUE(platform.CopyOver(source, target, aside, {}).ok());
    EXPECT_EQ(::GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_NE(::GetFileAttributesW(aside.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    ::SetFileAttributesW(aside.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// An original whose security cannot be read: the copy fails before it takes
// the target's name, and nothing of it stays behind.
TEST_F(FileSecurityTest, AnOriginalThatCannotBeReadFailsTheCopy) {
    WriteTestFile(target, "old content");
    const auto copied = platform.CopyOver(source, target, folder / L"to\\none.dll", {});
    ASSERT_FALSE(copied.ok());
    EXPECT_EQ(copied.failure().number, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ReadTestFile(target), "old content");
    EXPECT_EQ(NamesIn(folder / L"to"), (Names{L"app.dll", L"fresh.txt"}));
}

}  // namespace
}  // namespace upd::test
