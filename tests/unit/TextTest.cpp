// The text helpers whose rules the user sees: digit grouping.
#include <gtest/gtest.h>

#include "platform/Text.h"

using namespace upd;

namespace {

struct DigitsCase {
    std::int64_t number;
    const wchar_t* pattern;
    const wchar_t* text;
};

class Digits : public ::testing::TestWithParam<DigitsCase> {};

TEST_P(Digits, GroupByThreeWithoutLeadingSeparator) {
    EXPECT_EQ(FormatDigits(GetParam().number, GetParam().pattern, L"."), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Digits,
    ::testing::Values(DigitsCase{0, L"##,###,###", L""}, DigitsCase{7, L"##,###,###", L"7"},
                      DigitsCase{999, L"##,###,###", L"999"}, DigitsCase{1000, L"#,###", L"1.000"},
                      DigitsCase{123456, L"##,###,###", L"123.456"},
                      DigitsCase{123456789, L"##,###,###", L"123.456.789"},
                      DigitsCase{1234567890, L"##,###,###", L"1.234.567.890"},
                      DigitsCase{1024, L"###", L"1024"}, DigitsCase{-1234, L"#,###", L"-1.234"}));

}  // namespace
