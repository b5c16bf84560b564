// FindFile against a real folder of ordinary, hidden and system files and directories.
#include <gtest/gtest.h>

#include "TestFolder.h"
#include "platform/win32/Win32Platform.h"

namespace upd::test {
namespace {

class FindFileTest : public testing::Test {
protected:
    void SetUp() override {
        File(L"plain.txt", 0);
        File(L"readonly.txt", FILE_ATTRIBUTE_READONLY);
        File(L"hidden.txt", FILE_ATTRIBUTE_HIDDEN);
        File(L"system.txt", FILE_ATTRIBUTE_SYSTEM);
        Folder(L"sub", 0);
        Folder(L"hiddendir", FILE_ATTRIBUTE_HIDDEN);
        // Nothing in "onlyskipped" qualifies without the flag; in "lastfile" one
        // ordinary file sits among names that must be passed over.
        Folder(L"onlyskipped", 0);
        File(L"onlyskipped\\a-hidden", FILE_ATTRIBUTE_HIDDEN);
        File(L"onlyskipped\\b-system", FILE_ATTRIBUTE_SYSTEM);
        Folder(L"onlyskipped\\c-dir", 0);
        Folder(L"lastfile", 0);
        File(L"lastfile\\a-hidden", FILE_ATTRIBUTE_HIDDEN);
        Folder(L"lastfile\\b-dir", 0);
        File(L"lastfile\\c-system", FILE_ATTRIBUTE_SYSTEM);
        File(L"lastfile\\d-file", 0);
    }

    void File(const std::wstring& name, DWORD attributes) {
        WriteTestFile(folder / name, "x");
        if (attributes) ::SetFileAttributesW((folder / name).c_str(), attributes);
    }
    void Folder(const std::wstring& name, DWORD attributes) {
        ::CreateDirectoryW((folder / name).c_str(), nullptr);
        if (attributes) ::SetFileAttributesW((folder / name).c_str(), attributes | FILE_ATTRIBUTE_DIRECTORY);
    }

    TestFolder folder;
    win32::Win32Platform platform;
};

struct FindCase {
    const wchar_t* pattern;  // below the test folder
    bool directoriesToo;
    const wchar_t* expected;
};

TEST_F(FindFileTest, MatchesOrdinaryFilesAndOnlyWithTheFlagDirectories) {
    const FindCase cases[] = {
        {L"plain.txt", false, L"plain.txt"},
        {L"plain.txt", true, L"plain.txt"},
        {L"PLAIN.TXT", false, L"plain.txt"},
        {L"readonly.txt", false, L"readonly.txt"},
        {L"hidden.txt", false, L""},
        {L"hidden.txt", true, L""},
        {L"system.txt", false, L""},
        {L"system.txt", true, L""},
        {L"sub", false, L""},
        {L"sub", true, L"sub"},
        {L"hiddendir", true, L""},
        {L"p*.t?t", false, L"plain.txt"},
        {L"s*", false, L""},
        {L"s*", true, L"sub"},
        {L"onlyskipped\\*", false, L""},
        {L"onlyskipped\\*", true, L"c-dir"},
        {L"onlyskipped\\*.*", false, L""},
        {L"lastfile\\*", false, L"d-file"},
        {L"nothing.txt", false, L""},
        {L"nothing.txt", true, L""},
        {L"missing\\*.*", false, L""},
        {L"missing\\deeper\\x.txt", true, L""},
        {L"sub\\*.*", false, L""},
    };
    for (const auto& c : cases) {
        const auto found = platform.FindFile(folder / c.pattern, c.directoriesToo);
        ASSERT_TRUE(found.ok()) << testing::PrintToString(std::wstring(c.pattern)) << " fails with "
                                << found.failure().number;
        EXPECT_EQ(found.value(), c.expected) << testing::PrintToString(std::wstring(c.pattern))
                                             << (c.directoriesToo ? " with" : " without") << " the flag";
    }
}

TEST_F(FindFileTest, DirectoryNamedWithTrailingBackslashIsNotFound) {
    const auto found = platform.FindFile(folder / L"sub\\", true);
    // Measured under Wine 8: the search reports "not found", so the text is empty.
    ASSERT_TRUE(found.ok()) << found.failure().number;
    EXPECT_EQ(found.value(), L"");
}

TEST_F(FindFileTest, TheTestFolderItselfIsFoundByItsFullPath) {
    const std::wstring name = folder.path().substr(folder.path().rfind(L'\\') + 1);
    EXPECT_EQ(platform.FindFile(folder.path(), true).valueOr(L"?"), name);
    EXPECT_EQ(platform.FindFile(folder.path(), false).valueOr(L"?"), L"");
}

// A letter that names no drive here.
std::wstring UnusedDriveLetter() {
    const DWORD drives = ::GetLogicalDrives();
    for (wchar_t letter = L'Y'; letter > L'D'; --letter)
        if (!(drives & (1u << (letter - L'A')))) return std::wstring(1, letter);
    return L"";
}

TEST_F(FindFileTest, DriveThatDoesNotExist) {
    const std::wstring letter = UnusedDriveLetter();
    ASSERT_FALSE(letter.empty());
    const auto found = platform.FindFile(letter + L":\\WINDOWS\\SYSTEM32\\*.*", false);
    // Measured under Wine 8: an unknown drive is "path not found", which means
    // "nothing there" (Windows gives the same number for a missing drive letter).
    ASSERT_TRUE(found.ok()) << found.failure().number;
    EXPECT_EQ(found.value(), L"");
}

TEST_F(FindFileTest, SearchingInsideAFileIsAFailureWithTheSystemsText) {
    // Measured under Wine 8: a file used as a folder gives ERROR_INVALID_NAME,
    // not one of the "nothing there" errors.
    const auto found = platform.FindFile(folder / L"plain.txt\\*.*", false);
    ASSERT_FALSE(found.ok()) << testing::PrintToString(found.value());
    EXPECT_EQ(found.failure().number, ERROR_INVALID_NAME);
    EXPECT_FALSE(found.failure().text.empty());
    EXPECT_NE(found.failure().text.back(), L'\n');
}

}  // namespace
}  // namespace upd::test
