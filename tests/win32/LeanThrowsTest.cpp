// The standard library's own failures, as Update.exe links them (LeanThrows):
// each still reaches the updater's catch of std::exception with the library's
// text, its positions and sizes filled in, and memory still counts as std::bad_alloc.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace upd::test {
namespace {

struct LibraryFailureCase {
    const char* name;
    std::function<void()> fail;
    const char* text;  // what the library says
};
void PrintTo(const LibraryFailureCase& c, std::ostream* out) { *out << c.name; }

class LeanThrowsTest : public testing::TestWithParam<LibraryFailureCase> {};

TEST_P(LeanThrowsTest, IsAStdExceptionWithTheLibrarysText) {
    const auto& c = GetParam();
    try {
        c.fail();
        FAIL() << "nothing was thrown";
    } catch (const std::exception& failure) {
        EXPECT_STREQ(failure.what(), c.text);
    }
}

std::wstring volatileText = L"abc";

INSTANTIATE_TEST_SUITE_P(
    Library, LeanThrowsTest,
    testing::Values(
        LibraryFailureCase{"PositionPastTheEnd", [] { (void)volatileText.substr(volatileText.size() + 2); },
                           "basic_string::substr: __pos (which is 5) > this->size() (which is 3)"},
        LibraryFailureCase{"IndexPastTheEnd", [] { (void)std::vector<int>(2).at(volatileText.size()); },
                           "vector::_M_range_check: __n (which is 3) >= this->size() (which is 2)"},
        LibraryFailureCase{"LengthPastTheLargest", [] { std::wstring().reserve(volatileText.max_size() + 1); },
                           "basic_string::_M_create"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LeanThrowsTest, MemoryThatCannotBeHadIsBadAlloc) {
    std::allocator<std::wstring> allocator;
    const std::size_t tooMany = static_cast<std::size_t>(-1) / sizeof(std::wstring) / 2 + 1;
    EXPECT_THROW((void)allocator.allocate(tooMany), std::bad_alloc);
}

}  // namespace
}  // namespace upd::test
