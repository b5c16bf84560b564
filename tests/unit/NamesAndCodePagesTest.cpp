// File name patterns, and the code pages the list and the checker's output use.
#include <gtest/gtest.h>

#include "platform/Cp1252.h"
#include "platform/Text.h"

using namespace upd;

namespace {

struct PatternCase {
    const wchar_t* pattern;
    const wchar_t* name;
    bool matches;
};

class Wildcards : public ::testing::TestWithParam<PatternCase> {};

TEST_P(Wildcards, MatchLikeFileNamePatterns) {
    EXPECT_EQ(WildcardMatch(GetParam().pattern, GetParam().name), GetParam().matches)
        << GetParam().pattern << " ~ " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Wildcards,
    ::testing::Values(PatternCase{L"*.*", L"A.TXT", true}, PatternCase{L"*.TXT", L"A.TXT", true},
                      PatternCase{L"A?C", L"ABC", true}, PatternCase{L"A?C", L"AC", false},
                      PatternCase{L"*B*B", L"ABXB", true}, PatternCase{L"*B*B", L"ABX", false},
                      PatternCase{L"ABC", L"ABD", false}, PatternCase{L"**", L"X", true},
                      PatternCase{L"A*", L"a", false}));

// Every byte survives the way through the code page and back; the five
// bytes Windows-1252 leaves open become the C1 characters Windows gives them.
TEST(Cp1252, EveryByteComesBack) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::wstring text = DecodeCp1252(all);
    ASSERT_EQ(text.size(), 256u);
    EXPECT_EQ(EncodeCp1252(text), all);
    EXPECT_EQ(text[0x80], L'\u20AC');
    EXPECT_EQ(text[0x81], L'\u0081');
    EXPECT_EQ(text[0x9F], L'\u0178');
    EXPECT_EQ(text[0xFC], L'\u00FC');
    EXPECT_EQ(EncodeCp1252(L"\u4E2D"), "?");
}

TEST(Cp1252, UndefinedBytes) {
    std::string undefined;
    for (int b = 0; b < 256; ++b) {
        if (IsUndefinedInCp1252(static_cast<unsigned char>(b))) undefined += static_cast<char>(b);
    }
    EXPECT_EQ(undefined, "\x81\x8D\x8F\x90\x9D");
}

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::size_t sequence;  // length of the valid sequence at the start, 0 for none
};
void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }

class Utf8Sequences : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Sequences, AreTakenOnlyWhenValid) {
    EXPECT_EQ(Utf8SequenceAt(GetParam().bytes, 0), GetParam().sequence);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Sequences,
    ::testing::Values(Utf8Case{"Umlaut", "\xC3\xBC", 2}, Utf8Case{"Euro", "\xE2\x82\xAC", 3},
                      Utf8Case{"Emoji", "\xF0\x9F\x98\x80", 4}, Utf8Case{"Ascii", "a", 0},
                      Utf8Case{"Latin1Umlaut", "\xFC" "r", 0}, Utf8Case{"Overlong", "\xC0\xAF", 0},
                      Utf8Case{"OverlongThree", "\xE0\x80\xAF", 0}, Utf8Case{"Surrogate", "\xED\xA0\x80", 0},
                      Utf8Case{"Cut", "\xE2\x82", 0}, Utf8Case{"PastUnicode", "\xF4\x90\x80\x80", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8, RoundTripAndLatin1ForInvalidBytes) {
    const std::wstring text = L"Gr\u00FC\u00DFe \u20AC \U0001F600";
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    EXPECT_EQ(ToUtf8(L"\u00FC"), "\xC3\xBC");
    EXPECT_EQ(FromUtf8("f\xFCr"), L"f\u00FCr");
}

}  // namespace
