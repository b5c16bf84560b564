// FileSize, the looks at a file and TimeText on real files.
#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <set>

#include "TestFolder.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Win32Platform.h"

namespace upd::test {
namespace {

class FileInfoTest : public testing::Test {
protected:
    TestFolder folder;
    win32::Win32Platform platform;
};

TEST_F(FileInfoTest, SizeOfSmallFiles) {
    for (const std::string& bytes : {std::string(), std::string("12345"), std::string(70000, 'a')}) {
        WriteTestFile(folder / L"f.bin", bytes);
        const auto size = platform.FileSize(folder / L"f.bin");
        ASSERT_TRUE(size.ok()) << size.failure().number;
        EXPECT_EQ(size.value(), static_cast<std::int64_t>(bytes.size()));
    }
}

TEST_F(FileInfoTest, SizeBeyondFourGigabytesIsWhole) {
    const std::wstring path = folder / L"big.bin";
    {
        win32::FileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(file);
        LARGE_INTEGER end{};
        end.QuadPart = 5'000'000'123LL;  // sparse on the host: no real disk space
        ASSERT_TRUE(::SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN));
        ASSERT_TRUE(::SetEndOfFile(file.get()));
    }
    EXPECT_EQ(platform.FileSize(path).valueOr(-1), 5'000'000'123LL);
    EXPECT_EQ(platform.LookAt(path).valueOr({}).size, 5'000'000'123LL);
    EXPECT_EQ(platform.LookAtWithBackup(path).valueOr({}).file.size, 5'000'000'123LL);
}

TEST_F(FileInfoTest, MissingFileFailsWithTheSystemsNumberAndText) {
    for (const std::wstring& path : {folder / L"missing.txt", folder / L"missing\\x.txt"}) {
        const auto size = platform.FileSize(path);
        ASSERT_FALSE(size.ok());
        EXPECT_TRUE(size.failure().number == ERROR_FILE_NOT_FOUND || size.failure().number == ERROR_PATH_NOT_FOUND)
            << size.failure().number;
        EXPECT_FALSE(size.failure().text.empty());
        EXPECT_NE(size.failure().text.back(), L'\n');
        // For a look, a missing file is an answer, not a failure.
        const auto look = platform.LookAt(path);
        ASSERT_TRUE(look.ok()) << look.failure().number;
        EXPECT_FALSE(look.value().exists);
        const auto both = platform.LookAtWithBackup(path);
        ASSERT_TRUE(both.ok()) << both.failure().number;
        EXPECT_FALSE(both.value().file.exists);
        EXPECT_FALSE(both.value().backup.exists);
    }
}

TEST_F(FileInfoTest, LookedAtTimesAreWholeSecondsSince1601) {
    // 2026-12-15 22:55:14 UTC in 100 ns ticks.
    constexpr std::uint64_t kSecond = 10'000'000;
    constexpr std::uint64_t kBase = 13'441'848'914ULL * kSecond;
    const struct {
        std::uint64_t ticks;
        std::int64_t seconds;
    } cases[] = {
        {kBase, 13'441'848'914},
        {kBase + 1, 13'441'848'914},
        {kBase + kSecond - 1, 13'441'848'914},  // a fraction never rounds up
        {kBase + kSecond, 13'441'848'915},
    };
    WriteTestFile(folder / L"t.txt", "t");
    for (const auto& c : cases) {
        SetWriteTime(folder / L"t.txt", c.ticks);
        EXPECT_EQ(platform.LookAt(folder / L"t.txt").valueOr({}).stamp.seconds, c.seconds) << c.ticks;
        EXPECT_EQ(platform.LookAtWithBackup(folder / L"t.txt").valueOr({}).file.stamp.seconds, c.seconds) << c.ticks;
    }
}

// One look at the folder tells about the file and its backup, and about
// nothing else whose name begins the same way.
TEST_F(FileInfoTest, OneLookSeesTheFileAndItsBackup) {
    const std::wstring file = folder / L"Grid.ocx";
    WriteTestFile(file, "12345");
    WriteTestFile(file + L".BAK", "123");
    WriteTestFile(file + L".~upd", "1234567");
    WriteTestFile(folder / L"Grid.ocx.config", "1");
    ::SetFileAttributesW((file + L".BAK").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    const auto seen = platform.LookAtWithBackup(folder / L"GRID.OCX");  // letter case aside
    ASSERT_TRUE(seen.ok()) << seen.failure().number;
    EXPECT_TRUE(seen.value().file.exists);
    EXPECT_TRUE(seen.value().file.Visible());
    EXPECT_TRUE(seen.value().file.Plain());
    EXPECT_EQ(seen.value().file.size, 5);
    EXPECT_TRUE(seen.value().backup.exists);
    EXPECT_EQ(seen.value().backup.size, 3);
    EXPECT_TRUE(seen.value().backup.readOnly);
    EXPECT_TRUE(seen.value().backup.hidden);
    EXPECT_FALSE(seen.value().backup.Visible());
    ::SetFileAttributesW((file + L".BAK").c_str(), FILE_ATTRIBUTE_NORMAL);

    ::DeleteFileW(file.c_str());
    const auto backupOnly = platform.LookAtWithBackup(file);
    ASSERT_TRUE(backupOnly.ok());
    EXPECT_FALSE(backupOnly.value().file.exists);
    EXPECT_TRUE(backupOnly.value().backup.exists);

    ::CreateDirectoryW((folder / L"Sub.dat").c_str(), nullptr);
    const auto folderNamed = platform.LookAt(folder / L"Sub.dat");
    ASSERT_TRUE(folderNamed.ok());
    EXPECT_TRUE(folderNamed.value().directory);
    EXPECT_FALSE(folderNamed.value().Visible());
}

bool SameFacts(const FileFacts& a, const FileFacts& b) {
    return a.exists == b.exists && a.directory == b.directory && a.hidden == b.hidden && a.system == b.system &&
           a.readOnly == b.readOnly && a.size == b.size && a.stamp.seconds == b.stamp.seconds && a.written == b.written;
}

// Many targets in one folder are seen in one pass over it; what that pass
// tells must be what a look at each target tells, for every kind of name.
TEST_F(FileInfoTest, ManyTargetsAtOnceAreSeenAsEachAlone) {
    std::vector<std::wstring> targets;
    for (int i = 0; i < 24; ++i) {
        targets.push_back(folder / (L"Datei" + std::to_wstring(i) + L".dll"));
        if (i % 3 == 0) WriteTestFile(targets.back(), std::string(static_cast<std::size_t>(i), 'x'));
        if (i % 4 == 0) WriteTestFile(targets.back() + L".BAK", "b");
    }
    // Letter case aside, umlauts too: the list names them otherwise than the disk.
    WriteTestFile(folder / L"änderung.txt", "1234");
    targets.push_back(folder / L"ÄNDERUNG.TXT");
    WriteTestFile(folder / L"Hilfe.CHM.bak", "12");
    targets.push_back(folder / L"hilfe.chm");
    WriteTestFile(folder / L"Versteckt.ini", "v");
    ::SetFileAttributesW((folder / L"Versteckt.ini").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    targets.push_back(folder / L"Versteckt.ini");
    ::CreateDirectoryW((folder / L"Ordner.dat").c_str(), nullptr);
    targets.push_back(folder / L"Ordner.dat");
    // One in a folder that is not there, and one in a folder of its own.
    targets.push_back(folder / L"fehlt\\neu.exe");
    ::CreateDirectoryW((folder / L"Sub").c_str(), nullptr);
    WriteTestFile(folder / L"Sub\\a.exe", "a");
    targets.push_back(folder / L"Sub\\a.exe");

    // Names a run of ours or anything earlier left beside a target: a run never takes them.
    WriteTestFile(targets[0] + L".~orig", "o");
    WriteTestFile(targets[5] + L".~BAK2", "b");
    ::CreateDirectoryW((targets[5] + L".~orig").c_str(), nullptr);

    const std::vector<Result<TargetFacts>> looked = platform.LookAtTargets(targets);
    ASSERT_EQ(looked.size(), targets.size());
    std::vector<TargetFacts> together;
    for (const auto& facts : looked) together.push_back(facts.ok() ? facts.value() : TargetFacts{});
    int found = 0;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        ASSERT_TRUE(looked[i].ok()) << testing::PrintToString(targets[i]);
        const TargetFacts alone = platform.LookAtWithBackup(targets[i]).valueOr(TargetFacts{});
        EXPECT_TRUE(SameFacts(together[i].file, alone.file)) << testing::PrintToString(targets[i]);
        EXPECT_TRUE(SameFacts(together[i].backup, alone.backup)) << testing::PrintToString(targets[i]);
        auto sorted = [](std::vector<std::wstring> names) {
            std::sort(names.begin(), names.end());
            return names;
        };
        EXPECT_EQ(sorted(together[i].leftovers), sorted(alone.leftovers)) << testing::PrintToString(targets[i]);
        found += together[i].file.exists + together[i].backup.exists;
    }
    EXPECT_EQ(together[0].leftovers, std::vector<std::wstring>{L"Datei0.dll.~orig"});
    EXPECT_EQ(together[5].leftovers.size(), 2u);
    EXPECT_TRUE(together[1].leftovers.empty());
    // The comparison means something only where files were there to be seen.
    EXPECT_EQ(found, 8 + 6 + 1 + 1 + 1 + 1 + 1);
    for (std::size_t i = 24; i < targets.size(); ++i)
        EXPECT_EQ(together[i].file.exists || together[i].backup.exists, targets[i].find(L"fehlt") == std::wstring::npos)
            << testing::PrintToString(targets[i]);
}

// The stamp of a local wall-clock time, via the system's own time zone rules.
FileStamp LocalStamp(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
    SYSTEMTIME local{year, month, 0, day, hour, minute, second, 0}, utc{};
    ::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc);
    FILETIME time{};
    ::SystemTimeToFileTime(&utc, &time);
    return FileStamp{static_cast<std::int64_t>(
        ((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 10'000'000)};
}

TEST_F(FileInfoTest, TimeTextIsTheLocalesShortDateAndTime) {
    struct Expected {
        std::wstring winter;
        std::set<std::wstring> summer;  // Wine 8's German short date is d.M.yyyy, Windows' dd.MM.yyyy
    };
    const std::map<std::wstring, Expected> expected = {
        {L"de-DE", {L"15.12.2026 23:55:14", {L"03.07.2025 08:05:09", L"3.7.2025 08:05:09"}}},
        {L"en-US", {L"12/15/2026 11:55:14 PM", {L"7/3/2025 8:05:09 AM"}}},
    };
    const auto known = expected.find(UserLocaleName());
    if (known == expected.end()) GTEST_SKIP() << "no expectation for this locale";
    // A winter and a summer date: each is shown in the time zone's rule for its own date.
    EXPECT_EQ(platform.TimeText(LocalStamp(2026, 12, 15, 23, 55, 14)), known->second.winter);
    const std::wstring summer = platform.TimeText(LocalStamp(2025, 7, 3, 8, 5, 9));
    EXPECT_EQ(known->second.summer.count(summer), 1u) << testing::PrintToString(summer);
}

TEST_F(FileInfoTest, TimeTextOfAFileShowsItsTime) {
    WriteTestFile(folder / L"t.txt", "t");
    const FileStamp stamp = LocalStamp(2024, 2, 29, 12, 0, 1);
    SetWriteTime(folder / L"t.txt", static_cast<std::uint64_t>(stamp.seconds) * 10'000'000 + 5'000'000);
    const std::wstring text = platform.TimeText(platform.LookAt(folder / L"t.txt").valueOr({}).stamp);
    EXPECT_NE(text.find(L"2024"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"12:00:01"), std::wstring::npos) << text;
}

// What tells the files apart after Windows renamed them at its start: a
// rename keeps the identity, a copy has its own, a name without a file none.
TEST_F(FileInfoTest, AFileKeepsItsIdentityAcrossARenameAndACopyHasItsOwn) {
    WriteTestFile(folder / L"a.txt", "eins");
    const auto before = platform.IdentifyFile(folder / L"a.txt");
    ASSERT_TRUE(before.ok() && before.value().has_value()) << (before.ok() ? 0 : before.failure().number);
    EXPECT_EQ(before.value()->size, 4);
    ASSERT_TRUE(::MoveFileW((folder / L"a.txt").c_str(), (folder / L"b.txt").c_str()));
    ASSERT_TRUE(::CopyFileW((folder / L"b.txt").c_str(), (folder / L"a.txt").c_str(), TRUE));
    const auto renamed = platform.IdentifyFile(folder / L"b.txt");
    const auto copied = platform.IdentifyFile(folder / L"a.txt");
    ASSERT_TRUE(renamed.ok() && copied.ok());
    EXPECT_EQ(renamed.value(), before.value());
    EXPECT_NE(copied.value(), before.value());
    const auto none = platform.IdentifyFile(folder / L"c.txt");
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value().has_value());
}

// What the look before a run saw of an original tells it again after the run
// renamed it: the size and the last-write time to the file system's
// precision, the same from the folder's listing and from a look at the name.
TEST_F(FileInfoTest, ALookTellsTheSameLastWriteTimeBeforeAndAfterARename) {
    const std::wstring original = folder / L"App.exe";
    WriteTestFile(original, "original");
    {
        win32::FileHandle file(::CreateFileW(original.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0,
                                             nullptr));
        ASSERT_TRUE(file);
        const std::uint64_t ticks = 133'000'000'001'234'567ULL;  // not a whole second
        const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        ASSERT_TRUE(::SetFileTime(file.get(), nullptr, nullptr, &time));
    }
    const auto listed = platform.LookAtWithBackup(original);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed.value().file.written, 133'000'000'001'234'567LL);
    ASSERT_TRUE(platform.RenameFile(original, original + L".BAK").ok());
    const auto moved = platform.LookAt(original + L".BAK");
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(moved.value().written, listed.value().file.written);
    EXPECT_EQ(moved.value().size, listed.value().file.size);
    // A copy keeps the time and the size: only the bytes it holds would tell it apart.
    ASSERT_TRUE(::CopyFileW((original + L".BAK").c_str(), original.c_str(), TRUE));
    EXPECT_EQ(platform.LookAt(original).value().written, listed.value().file.written);
}

TEST_F(FileInfoTest, AFolderTreeIsCopiedWhole) {
    ::CreateDirectoryW((folder / L"quelle").c_str(), nullptr);
    ::CreateDirectoryW((folder / L"quelle\\unter").c_str(), nullptr);
    WriteTestFile(folder / L"quelle\\a.cmd", "eins");
    WriteTestFile(folder / L"quelle\\unter\\b.txt", "zwei");
    const auto made = platform.CopyFolderTree(folder / L"quelle", folder / L"kopie");
    ASSERT_TRUE(made.ok()) << made.failure().number;
    EXPECT_EQ(made.value().size(), 2u);
    EXPECT_EQ(ReadTestFile(folder / L"kopie\\a.cmd"), "eins");
    EXPECT_EQ(ReadTestFile(folder / L"kopie\\unter\\b.txt"), "zwei");
    EXPECT_FALSE(platform.CopyFolderTree(folder / L"quelle", folder / L"kopie").ok()) << "the copy's folder must be new";
}

}  // namespace
}  // namespace upd::test
