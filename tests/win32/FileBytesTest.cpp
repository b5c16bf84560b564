// ReadFileBytes and CreateHeldFile on real files.
#include <gtest/gtest.h>

#include "TestFolder.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Win32Platform.h"

namespace upd::test {
namespace {

class FileBytesTest : public testing::Test {
protected:
    TestFolder folder;
    win32::Win32Platform platform;
};

std::string EveryByteAndMore() {
    std::string bytes;
    for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 7 % 256);  // NUL, CR, LF, high bytes
    return bytes;
}

TEST_F(FileBytesTest, CreatedFilesReadBackByteForByte) {
    const std::string contents[] = {std::string(), std::string("A\0B\r\nC\rD\n", 9), EveryByteAndMore()};
    int index = 0;
    for (const auto& bytes : contents) {
        const std::wstring path = folder / (L"f" + std::to_wstring(++index) + L".BAT");
        auto created = platform.CreateHeldFile(path, bytes);
        ASSERT_TRUE(created.ok()) << created.failure().number;
        created.take().reset();
        // Compared as a whole; a printed difference of 70000 bytes would say nothing.
        EXPECT_TRUE(ReadTestFile(path) == bytes) << "written wrongly: case " << index;
        const auto read = platform.ReadFileBytes(path);
        ASSERT_TRUE(read.ok()) << read.failure().number;
        EXPECT_EQ(read.value().size(), bytes.size());
        EXPECT_TRUE(read.value() == bytes) << "read wrongly: case " << index;
    }
}

TEST_F(FileBytesTest, CreateHeldFileNeverOverwrites) {
    WriteTestFile(folder / L"x.bat", "keep me");
    const auto created = platform.CreateHeldFile(folder / L"x.bat", "other");
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.failure().number, ERROR_FILE_EXISTS);
    EXPECT_FALSE(created.failure().text.empty());
    EXPECT_EQ(ReadTestFile(folder / L"x.bat"), "keep me");
}

TEST_F(FileBytesTest, CreateHeldFileInAMissingFolderFails) {
    const auto created = platform.CreateHeldFile(folder / L"none\\x.bat", "x");
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.failure().number, ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(folder.Names(), std::vector<std::wstring>{});
}

// While it is held, another program of the same user can read the file but
// cannot write, rename, replace or delete it; once released, it can go.
TEST_F(FileBytesTest, HeldFileCanBeReadButNotChanged) {
    const std::wstring path = folder / L"A1B2.BAT";
    WriteTestFile(folder / L"other.bat", "echo fremd\r\n");
    auto held = platform.CreateHeldFile(path, "@ECHO OFF\r\n");
    ASSERT_TRUE(held.ok()) << held.failure().number;

    const DWORD everyone = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    for (const DWORD access : {DWORD{GENERIC_WRITE}, DWORD{GENERIC_READ | GENERIC_WRITE}, DWORD{DELETE},
                               DWORD{FILE_APPEND_DATA}}) {
        win32::FileHandle writer(::CreateFileW(path.c_str(), access, everyone, nullptr, OPEN_EXISTING, 0, nullptr));
        EXPECT_FALSE(writer) << "opened with access " << std::hex << access;
        if (!writer) {
            EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }
    }
    EXPECT_FALSE(::DeleteFileW(path.c_str()));
    EXPECT_FALSE(::MoveFileW(path.c_str(), (folder / L"moved.bat").c_str()));
    EXPECT_FALSE(::MoveFileExW((folder / L"other.bat").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
    // Readers that share only reading, and readers that share everything, both get in.
    for (const DWORD share : {DWORD{FILE_SHARE_READ}, everyone}) {
        win32::FileHandle reader(::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
        EXPECT_TRUE(reader) << "share " << share << ", error " << ::GetLastError();
    }
    EXPECT_EQ(ReadTestFile(path), "@ECHO OFF\r\n");

    held.take().reset();
    EXPECT_TRUE(::DeleteFileW(path.c_str())) << ::GetLastError();
}

TEST_F(FileBytesTest, ReadsAFileThatAnotherHandleIsWriting) {
    const std::wstring path = folder / L"list.lst";
    WriteTestFile(path, "line\r\n");
    win32::FileHandle writer(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer);
    EXPECT_EQ(platform.ReadFileBytes(path).valueOr("?"), "line\r\n");
}

TEST_F(FileBytesTest, ReadFailures) {
    const std::wstring locked = folder / L"locked.lst";
    WriteTestFile(locked, "x");
    win32::FileHandle exclusive(::CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(exclusive);
    const struct {
        std::wstring path;
        DWORD number;
    } cases[] = {
        {folder / L"missing.lst", ERROR_FILE_NOT_FOUND},
        {folder / L"none\\missing.lst", ERROR_PATH_NOT_FOUND},
        {locked, ERROR_SHARING_VIOLATION},
    };
    for (const auto& c : cases) {
        const auto read = platform.ReadFileBytes(c.path);
        ASSERT_FALSE(read.ok()) << testing::PrintToString(c.path);
        EXPECT_EQ(read.failure().number, static_cast<std::int32_t>(c.number));
        EXPECT_FALSE(read.failure().text.empty());
    }
}

// Read in chunks of 64 KiB: a difference in the first, in a later one, in
// the last byte, or in the length past a whole chunk is found.
TEST_F(FileBytesTest, SameBytesComparesEveryByte) {
    const std::string base = EveryByteAndMore() + EveryByteAndMore();  // 140,000 bytes, three chunks
    const std::wstring first = folder / L"a.dat";
    WriteTestFile(first, base);
    struct Case {
        const char* name;
        std::string other;
        bool same;
    };
    std::string early = base, late = base, last = base;
    early[10] ^= 1;
    late[70000] ^= 1;
    last.back() ^= 1;
    const Case cases[] = {
        {"identical", base, true},
        {"first chunk differs", early, false},
        {"second chunk differs", late, false},
        {"last byte differs", last, false},
        {"one byte longer", base + "x", false},
        {"cut at a chunk", base.substr(0, 65536), false},
        {"empty", std::string(), false},
    };
    for (const auto& c : cases) {
        const std::wstring second = folder / L"b.dat";
        WriteTestFile(second, c.other);
        const auto same = platform.SameBytes(first, second);
        ASSERT_TRUE(same.ok()) << c.name;
        EXPECT_EQ(same.value(), c.same) << c.name;
    }
    const std::wstring empty = folder / L"e.dat";
    WriteTestFile(empty, "");
    WriteTestFile(folder / L"b.dat", "");
    EXPECT_TRUE(platform.SameBytes(empty, folder / L"b.dat").value());
    const auto missing = platform.SameBytes(first, folder / L"missing.dat");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.failure().number, static_cast<std::int32_t>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace upd::test
