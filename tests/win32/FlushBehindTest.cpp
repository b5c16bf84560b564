// The flush of a large file behind the next copy: the end of the run skips
// only a file whose content now in place was flushed, so a flush that failed
// or a later, smaller copy under the same name is flushed again at the end.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "TestFolder.h"
#include "platform/win32/FlushBehind.h"

namespace upd::test {
namespace {

using win32::FlushBehind;
constexpr std::int64_t kLarge = FlushBehind::kLargeFile;
constexpr std::int64_t kSmall = FlushBehind::kLargeFile - 1;

struct Placing {
    std::wstring name;  // under the test folder
    std::int64_t size;  // as the copy reports it
};

struct FlushCase {
    const char* what;
    std::vector<Placing> placed;
    std::wstring asked;
    bool flushed;
};

void PrintTo(const FlushCase& c, std::ostream* out) { *out << c.what; }

class FlushBehindTest : public ::testing::TestWithParam<FlushCase> {};

TEST_P(FlushBehindTest, CountsOnlyTheContentNowInPlace) {
    const FlushCase& c = GetParam();
    TestFolder folder;
    WriteTestFile(folder / L"Gross.dat", "neu");
    WriteTestFile(folder / L"Zweite.dat", "neu");
    FlushBehind flushes;
    for (const Placing& p : c.placed) flushes.Placed(folder / p.name, p.size);
    EXPECT_EQ(flushes.Flushed(folder / c.asked), c.flushed) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlushBehindTest,
    ::testing::Values(
        FlushCase{"a large file is flushed behind", {{L"Gross.dat", kLarge}}, L"Gross.dat", true},
        FlushCase{"a small one is left for the end", {{L"Gross.dat", kSmall}}, L"Gross.dat", false},
        FlushCase{"names compare as the file system does", {{L"Gross.dat", kLarge}}, L"GROSS.DAT", true},
        FlushCase{"a later, small copy under the name makes it count no more",
                  {{L"Gross.dat", kLarge}, {L"gross.dat", kSmall}}, L"Gross.dat", false},
        FlushCase{"the flush before the next one ends first",
                  {{L"Gross.dat", kLarge}, {L"Zweite.dat", kLarge}}, L"Gross.dat", true},
        FlushCase{"and the last one too", {{L"Gross.dat", kLarge}, {L"Zweite.dat", kLarge}}, L"Zweite.dat", true},
        FlushCase{"a flush that fails does not count", {{L"Fehlt.dat", kLarge}}, L"Fehlt.dat", false}),
    [](const ::testing::TestParamInfo<FlushCase>& info) { return "Case" + std::to_string(info.index); });

TEST(FlushBehind, ReleasesAFileForItsRemovalOnlyOnceItsFlushIsOver) {
    TestFolder folder;
    const std::wstring path = folder / L"Gross.dat";
    WriteTestFile(path, "neu");
    FlushBehind flushes;
    flushes.Placed(path, kLarge);
    EXPECT_TRUE(flushes.Holds(path));
    EXPECT_FALSE(flushes.Holds(folder / L"Andere.dat"));
    flushes.Release(path);
    EXPECT_FALSE(flushes.Holds(path));
    EXPECT_TRUE(::DeleteFileW(path.c_str()));
    // Released once, the flush still counts.
    EXPECT_TRUE(flushes.Flushed(path));
}

// A delivery from a CD keeps its read-only attribute: the file is flushed
// all the same and keeps its attributes.
TEST(FlushFile, AReadOnlyFileIsFlushedAndStaysReadOnly) {
    TestFolder folder;
    const std::wstring path = folder / L"Schreibgeschuetzt.dat";
    WriteTestFile(path, "neu");
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    ASSERT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(win32::FlushFileAt(path), 0u);
    EXPECT_EQ(::GetFileAttributesW(path.c_str()), attributes);
    // A file that is not there is still a failure.
    EXPECT_NE(win32::FlushFileAt(folder / L"Fehlt.dat"), 0u);
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace upd::test
