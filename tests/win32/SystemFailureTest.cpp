// The error texts that failures carry.
#include <gtest/gtest.h>

#include <map>

#include "TestFolder.h"
#include "platform/win32/SystemFailure.h"

namespace upd::test {
namespace {

TEST(SystemFailureTest, TextInTheUsersLanguageWithoutLineBreak) {
    const std::map<std::wstring, std::wstring> expected = {
        {L"en-US", L"File not found."},
        {L"de-DE", L"Datei nicht gefunden."},
    };
    const auto known = expected.find(UserLocaleName());
    if (known == expected.end()) GTEST_SKIP() << "no expectation for this locale";
    const Failure failure = win32::FailureOf(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(failure.number, 2);
    EXPECT_EQ(failure.text, known->second);
}

TEST(SystemFailureTest, LastFailureTakesTheNumberOfTheFailedCall) {
    ::SetLastError(ERROR_SHARING_VIOLATION);
    const Failure failure = win32::LastFailure();
    EXPECT_EQ(failure.number, ERROR_SHARING_VIOLATION);
    ASSERT_FALSE(failure.text.empty());
    EXPECT_NE(failure.text.back(), L'\n');
    EXPECT_NE(failure.text.back(), L'\r');
    EXPECT_NE(failure.text.back(), L' ');
}

TEST(SystemFailureTest, NumberWithoutTextGivesEmptyText) {
    EXPECT_EQ(win32::SystemErrorText(0x20001234), L"");
}

}  // namespace
}  // namespace upd::test
