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

struct DecimalCase {
    std::int64_t number;
    const wchar_t* text;
};

class Decimals : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(Decimals, PlainDigitsWithSign) { EXPECT_EQ(Decimal(GetParam().number), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Cases, Decimals,
                         ::testing::Values(DecimalCase{0, L"0"}, DecimalCase{7, L"7"}, DecimalCase{10, L"10"},
                                           DecimalCase{-1, L"-1"}, DecimalCase{4294967295, L"4294967295"},
                                           DecimalCase{INT64_MAX, L"9223372036854775807"},
                                           DecimalCase{INT64_MIN, L"-9223372036854775808"}));

TEST(UnsignedDecimals, TheWholeRange) {
    EXPECT_EQ(UnsignedDecimal(0), L"0");
    EXPECT_EQ(UnsignedDecimal(4294967295u), L"4294967295");
    EXPECT_EQ(UnsignedDecimal(UINT64_MAX), L"18446744073709551615");
}

}  // namespace
